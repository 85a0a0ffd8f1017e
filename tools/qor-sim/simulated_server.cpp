/*
 * Counts requests per endpoint for each simulated server and builds each server's JSON summary
 * from its counts, media store and drive bay. The fleet creates one server per address, each with
 * its own serial numbers and data folder. Changed then rewrites the state file from every server's
 * summary.
 */
#include "simulated_server.h"

#include <cstdio>

namespace qorsim {

SimulatedServer::SimulatedServer(std::string Address, ServerIdentity Identity, std::filesystem::path DataRoot,
                                 const Options& Opts)
    : FAddress(std::move(Address)),
      FIdentity(std::move(Identity)),
      FMedia(std::move(DataRoot)),
      FDrives(Opts.Drives, !Opts.Unformatted, !Opts.NotReady && !Opts.Unformatted, Opts.DriveLabel) {}

void SimulatedServer::Count(const std::string& Endpoint) {
  std::lock_guard lock(FLock);
  ++FCounts[Endpoint];
}

std::string SimulatedServer::SummaryJson() const {
  std::string json = "{\"address\":\"" + FAddress + "\",\"software_serial_number\":\"" +
                     JsonEscape(FIdentity.SwSerialNo) + "\",\"requests\":{";
  {
    std::lock_guard lock(FLock);
    bool first = true;
    // FCounts is a std::map, so endpoints appear in name order, and no requests yield an empty
    // object.
    for (const auto& [name, count] : FCounts) {
      json += (first ? "\"" : ",\"") + JsonEscape(name) + "\":" + std::to_string(count);
      first = false;
    }
  }
  json += "}," + FMedia.SummaryJson() + ",\"drive\":" + FDrives.SummaryJson() + "}";
  return json;
}

Fleet::Fleet(const Options& Opts, const std::filesystem::path& DataDir) : FStateFile(Opts.StateFile) {
  for (size_t i = 0; i < Opts.Addresses.size(); ++i) {
    int index = static_cast<int>(i);
    ServerIdentity id{NthSerial(Opts.SerialBase, index), NthSerial(Opts.HwSerialBase, index), Opts.Model,
                      Opts.Version};
    // Each server's data lives in a folder named after its address under DataDir.
    FServers.push_back(
        std::make_unique<SimulatedServer>(Opts.Addresses[i], id, DataDir / Opts.Addresses[i], Opts));
  }
}

void Fleet::Changed() {
  if (FStateFile.empty()) return;
  // The lock serialises writers so that two threads never write the same .part file at once.
  std::lock_guard lock(FStateLock);
  std::string json = "{\"servers\":[";
  for (size_t i = 0; i < FServers.size(); ++i) json += (i ? ",\n" : "\n") + FServers[i]->SummaryJson();
  json += "\n]}\n";
  // Written beside the file and renamed over it, so a reader never sees half a summary.
  std::string part = FStateFile + ".part";
  if (FILE* f = std::fopen(part.c_str(), "wb")) {
    bool ok = std::fwrite(json.data(), 1, json.size(), f) == json.size();
    ok = std::fclose(f) == 0 && ok;
    // When the write or the close fails, the rename is skipped and the previous state file stays
    // as it was.
    if (ok) std::rename(part.c_str(), FStateFile.c_str());
  }
}

}  // namespace qorsim
