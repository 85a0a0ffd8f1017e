#pragma once
// One simulated QOR server (its address, identity, stored media and drives, and request counts) and
// the fleet of them that one qor-sim process runs. Thread-safe: HTTP workers and the discovery thread
// share it. The fleet keeps the optional state file, a JSON summary rewritten after every change.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "documents.h"
#include "drives.h"
#include "options.h"
#include "store.h"

namespace qorsim {

class SimulatedServer {
 public:
  SimulatedServer(std::string Address, ServerIdentity Identity, std::filesystem::path DataRoot,
                  const Options& Opts);

  const std::string& Address() const { return FAddress; }
  const ServerIdentity& Identity() const { return FIdentity; }
  MediaStore& Media() { return FMedia; }
  DriveBay& Drives() { return FDrives; }

  void Count(const std::string& Endpoint);
  std::string SummaryJson() const;

 private:
  std::string FAddress;
  ServerIdentity FIdentity;
  MediaStore FMedia;
  DriveBay FDrives;
  mutable std::mutex FLock;
  std::map<std::string, uint64_t> FCounts;
};

class Fleet {
 public:
  Fleet(const Options& Opts, const std::filesystem::path& DataDir);

  const std::vector<std::unique_ptr<SimulatedServer>>& Servers() const { return FServers; }
  // Rewrites the state file (when one is kept) so that it is complete before the answer leaves.
  void Changed();

 private:
  std::vector<std::unique_ptr<SimulatedServer>> FServers;
  std::string FStateFile;
  std::mutex FStateLock;
};

}  // namespace qorsim
