#pragma once
// The external drives of one simulated server and what the drive actions do to them. Thread-safe:
// every HTTP worker may call it. A drive that is formatted carries the music label and, when mounted,
// sits at the music mount point; the server is ready for iTunes while such a drive is mounted.

#include <mutex>
#include <string>
#include <vector>

namespace qorsim {

struct DriveAnswer {
  int Status = 200;
  std::string Body;  // the external-music-drive document after the action; empty on an error status
};

class DriveBay {
 public:
  // Count drives, /dev/sdb and on, each with one partition; ForeignLabel is the volume label of a
  // partition that does not carry the music label.
  DriveBay(int Count, bool Formatted, bool Mounted, std::string ForeignLabel = {});

  DriveAnswer Fetch() const;
  DriveAnswer Format(const std::string& Device);    // 400 without a device, 404 for an unknown one
  DriveAnswer Mount(const std::string& Device);     // also 409 for a drive without the music label
  DriveAnswer Dismount(const std::string& Device);  // an empty device dismounts every drive
  bool Available() const;
  std::string SummaryJson() const;

 private:
  struct Drive {
    std::string Device;
    std::string Partition;
    bool Formatted = false;
    bool Mounted = false;
  };

  Drive* Find(const std::string& Device);  // by device or partition path
  bool AvailableLocked() const;
  DriveAnswer AnswerLocked() const;
  void MountOnly(Drive& D);

  mutable std::mutex FLock;
  std::vector<Drive> FDrives;
  std::string FForeignLabel;
};

}  // namespace qorsim
