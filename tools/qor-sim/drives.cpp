/*
 * Holds the simulated drives behind one mutex: each public call locks FLock once and then uses the
 * Locked helpers, which expect the lock to be held. Each successful action answers with the whole
 * drive document. MountOnly keeps at most one drive mounted.
 */
#include "drives.h"

#include "documents.h"

namespace qorsim {

namespace {

const char* const kMusicLabel = "BW_MUSIC";
const char* const kMusicMountPoint = "/mnt/BW_MUSIC";

}  // namespace

DriveBay::DriveBay(int Count, bool Formatted, bool Mounted, std::string ForeignLabel)
    : FForeignLabel(std::move(ForeignLabel)) {
  for (int i = 0; i < Count; ++i) {
    // Drive i gets a letter counted from b: i = 2 gives /dev/sdd with partition /dev/sdd1.
    std::string device = std::string("/dev/sd") + static_cast<char>('b' + i);
    // Only one drive can sit at the music mount point.
    FDrives.push_back({device, device + "1", Formatted, Formatted && Mounted && i == 0});
  }
}

DriveBay::Drive* DriveBay::Find(const std::string& Device) {
  for (Drive& d : FDrives)
    if (d.Device == Device || d.Partition == Device) return &d;
  return nullptr;
}

bool DriveBay::AvailableLocked() const {
  for (const Drive& d : FDrives)
    if (d.Formatted && d.Mounted) return true;
  return false;
}

DriveAnswer DriveBay::AnswerLocked() const {
  std::vector<DriveView> views;
  for (size_t i = 0; i < FDrives.size(); ++i) {
    const Drive& d = FDrives[i];
    // Models are numbered from 1 and every size reads 2 TB; an unformatted partition shows
    // FForeignLabel and an unmounted one an empty mount point.
    views.push_back({d.Device, "QOR-SIM USB Disk " + std::to_string(i + 1), "2 TB", d.Partition,
                     d.Formatted ? kMusicLabel : FForeignLabel, d.Mounted ? kMusicMountPoint : ""});
  }
  return {200, ExternalMusicDriveDocument(AvailableLocked(), views)};
}

void DriveBay::MountOnly(Drive& D) {
  // Clearing every drive first keeps at most one at the music mount point.
  for (Drive& d : FDrives) d.Mounted = false;
  D.Mounted = true;
}

DriveAnswer DriveBay::Fetch() const {
  std::lock_guard lock(FLock);
  return AnswerLocked();
}

DriveAnswer DriveBay::Format(const std::string& Device) {
  std::lock_guard lock(FLock);
  if (Device.empty()) return {400, {}};
  Drive* d = Find(Device);
  if (!d) return {404, {}};
  // Formatting also mounts the drive, dismounting any other.
  d->Formatted = true;
  MountOnly(*d);
  return AnswerLocked();
}

DriveAnswer DriveBay::Mount(const std::string& Device) {
  std::lock_guard lock(FLock);
  if (Device.empty()) return {400, {}};
  Drive* d = Find(Device);
  if (!d) return {404, {}};
  if (!d->Formatted) return {409, {}};
  MountOnly(*d);
  return AnswerLocked();
}

DriveAnswer DriveBay::Dismount(const std::string& Device) {
  std::lock_guard lock(FLock);
  if (Device.empty()) {
    // The empty device dismounts every drive and still answers 200 with the document.
    for (Drive& d : FDrives) d.Mounted = false;
    return AnswerLocked();
  }
  Drive* d = Find(Device);
  if (!d) return {404, {}};
  // A drive that was not mounted is accepted and answered the same way.
  d->Mounted = false;
  return AnswerLocked();
}

bool DriveBay::Available() const {
  std::lock_guard lock(FLock);
  return AvailableLocked();
}

std::string DriveBay::SummaryJson() const {
  std::lock_guard lock(FLock);
  std::string json = "{\"available\":" + std::string(AvailableLocked() ? "true" : "false") + ",\"drives\":[";
  for (size_t i = 0; i < FDrives.size(); ++i) {
    const Drive& d = FDrives[i];
    if (i) json += ",";
    json += "{\"device\":\"" + d.Device + "\",\"formatted\":" + (d.Formatted ? "true" : "false") +
            ",\"mounted\":" + (d.Mounted ? "true" : "false") + "}";
  }
  return json + "]}";
}

}  // namespace qorsim
