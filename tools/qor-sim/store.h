#pragma once
// What one simulated server keeps on disk: uploaded media files under
// <root>/media/<library id>/<relative name> with the stamp each upload named, and library documents
// under <root>/libraries/<library id>.xml. Uploads are streamed into a part file beside the target and
// moved into place only when complete. Thread-safe.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qorsim {

// A library id is one plain path segment: not empty, no "/", not "." or "..", no NUL.
bool IsSafeSegment(const std::string& Name);
// A relative name stays below its folder: not empty, not absolute, no "." or ".." segment, no NUL,
// no trailing "/".
bool IsSafeRelativeName(const std::string& Name);

class Upload {
 public:
  static std::unique_ptr<Upload> Open(const std::filesystem::path& Target);  // null when it cannot be created
  ~Upload();  // drops the part file unless committed

  bool Write(const char* Data, size_t Length);
  bool Commit(std::optional<std::time_t> ModificationTime);
  uint64_t Bytes() const { return FBytes; }

 private:
  Upload(std::filesystem::path Target, std::filesystem::path Part, int Fd);

  std::filesystem::path FTarget;
  std::filesystem::path FPart;
  int FFd;
  uint64_t FBytes = 0;
  bool FCommitted = false;
};

class MediaStore {
 public:
  explicit MediaStore(std::filesystem::path Root);

  // The stamp of a stored file: the one its upload named, else (a file left by an earlier run) its
  // modification time; nullopt when the file is not stored.
  std::optional<std::string> Stamp(const std::string& LibraryId, const std::string& RelName) const;

  std::unique_ptr<Upload> BeginMedia(const std::string& LibraryId, const std::string& RelName) const;
  bool CommitMedia(Upload& U, const std::string& LibraryId, const std::string& RelName,
                   const std::string& Stamp);

  std::unique_ptr<Upload> BeginLibrary(const std::string& LibraryId) const;
  bool CommitLibrary(Upload& U, const std::string& LibraryId);

  std::filesystem::path MediaPath(const std::string& LibraryId, const std::string& RelName) const;
  std::filesystem::path LibraryPath(const std::string& LibraryId) const;
  std::string SummaryJson() const;

 private:
  struct Stored {
    std::string Stamp;
    uint64_t Bytes = 0;
  };

  std::filesystem::path FRoot;
  mutable std::mutex FLock;
  std::map<std::pair<std::string, std::string>, Stored> FMedia;
  std::map<std::string, uint64_t> FLibraries;
};

}  // namespace qorsim
