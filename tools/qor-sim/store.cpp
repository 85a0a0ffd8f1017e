/*
 * Streams uploads into uniquely named part files and renames them over their targets on commit.
 * Only after a successful commit does it record a media file's stamp and size, or a library's
 * size, in memory. MediaStore builds every path from its root and hands out Upload objects through
 * the Begin methods. Stamp looks in the in-memory record first and falls back to the file's
 * modification time on disk.
 */
#include "store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string_view>

#include "documents.h"

namespace qorsim {

namespace fs = std::filesystem;

namespace {

// Together with the pid, this counter gives every part file a distinct name, even for concurrent
// uploads to one target.
std::atomic<uint64_t> gPartCounter{0};

}  // namespace

bool IsSafeSegment(const std::string& Name) {
  return !Name.empty() && Name != "." && Name != ".." && Name.find('/') == std::string::npos &&
         Name.find('\0') == std::string::npos;
}

bool IsSafeRelativeName(const std::string& Name) {
  if (Name.empty() || Name[0] == '/' || Name.find('\0') != std::string::npos) return false;
  size_t start = 0;
  // The test uses <= so that the segment after the last slash is checked too: "a/.." splits into
  // "a" and "..", which is refused. Empty segments, as in "a//b", pass.
  while (start <= Name.size()) {
    size_t slash = Name.find('/', start);
    if (slash == std::string::npos) slash = Name.size();
    std::string_view segment(Name.data() + start, slash - start);
    if (segment == "." || segment == "..") return false;
    start = slash + 1;
  }
  return Name.back() != '/';
}

Upload::Upload(fs::path Target, fs::path Part, int Fd)
    : FTarget(std::move(Target)), FPart(std::move(Part)), FFd(Fd) {}

std::unique_ptr<Upload> Upload::Open(const fs::path& Target) {
  std::error_code ec;
  fs::create_directories(Target.parent_path(), ec);
  if (ec) return nullptr;
  fs::path part = Target;
  // For example, a target song.flac gets a part file named song.flac.qor-sim-part.<pid>.<n>.
  part += ".qor-sim-part." + std::to_string(getpid()) + "." + std::to_string(++gPartCounter);
  int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  return std::unique_ptr<Upload>(new Upload(Target, part, fd));
}

Upload::~Upload() {
  if (FFd >= 0) ::close(FFd);
  if (!FCommitted) {
    std::error_code ec;
    fs::remove(FPart, ec);
  }
}

bool Upload::Write(const char* Data, size_t Length) {
  while (Length > 0) {
    ssize_t n = ::write(FFd, Data, Length);
    // Interrupted writes are retried, and partial writes advance the data pointer. FBytes counts
    // only the bytes actually written.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    Data += n;
    Length -= static_cast<size_t>(n);
    FBytes += static_cast<uint64_t>(n);
  }
  return true;
}

bool Upload::Commit(std::optional<std::time_t> ModificationTime) {
  int fd = FFd;
  // FFd is cleared before close, so the destructor never closes the descriptor a second time, even
  // when close fails.
  FFd = -1;
  if (::close(fd) != 0) return false;
  if (ModificationTime) {
    // Access and modification times are both set to the stamp's time, with zero nanoseconds.
    timespec times[2] = {{*ModificationTime, 0}, {*ModificationTime, 0}};
    ::utimensat(AT_FDCWD, FPart.c_str(), times, 0);
  }
  std::error_code ec;
  fs::rename(FPart, FTarget, ec);
  if (ec) return false;
  // Without this flag, set only after a successful rename, the destructor removes the part file.
  FCommitted = true;
  return true;
}

MediaStore::MediaStore(fs::path Root) : FRoot(std::move(Root)) {}

fs::path MediaStore::MediaPath(const std::string& LibraryId, const std::string& RelName) const {
  return FRoot / "media" / LibraryId / RelName;
}

fs::path MediaStore::LibraryPath(const std::string& LibraryId) const {
  return FRoot / "libraries" / (LibraryId + ".xml");
}

std::optional<std::string> MediaStore::Stamp(const std::string& LibraryId, const std::string& RelName) const {
  {
    std::lock_guard lock(FLock);
    auto it = FMedia.find({LibraryId, RelName});
    // A recorded upload stamp is returned as it was given, without touching the disk.
    if (it != FMedia.end()) return it->second.Stamp;
  }
  struct stat st {};
  // Missing files and entries that are not regular files, such as folders, count as not stored.
  if (::stat(MediaPath(LibraryId, RelName).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return StampFromTime(st.st_mtime);
}

std::unique_ptr<Upload> MediaStore::BeginMedia(const std::string& LibraryId,
                                               const std::string& RelName) const {
  return Upload::Open(MediaPath(LibraryId, RelName));
}

bool MediaStore::CommitMedia(Upload& U, const std::string& LibraryId, const std::string& RelName,
                             const std::string& Stamp) {
  // The file's time comes from the parsed stamp, while the record keeps the stamp text itself.
  if (!U.Commit(TimeFromStamp(Stamp))) return false;
  std::lock_guard lock(FLock);
  // Uploading the same name again replaces its entry, so media_files counts distinct files.
  FMedia[{LibraryId, RelName}] = {Stamp, U.Bytes()};
  return true;
}

std::unique_ptr<Upload> MediaStore::BeginLibrary(const std::string& LibraryId) const {
  return Upload::Open(LibraryPath(LibraryId));
}

bool MediaStore::CommitLibrary(Upload& U, const std::string& LibraryId) {
  if (!U.Commit(std::nullopt)) return false;
  std::lock_guard lock(FLock);
  FLibraries[LibraryId] = U.Bytes();
  return true;
}

std::string MediaStore::SummaryJson() const {
  std::lock_guard lock(FLock);
  uint64_t bytes = 0;
  // media_bytes sums only the uploads recorded by this process, not files left on disk by earlier
  // runs.
  for (const auto& [key, stored] : FMedia) bytes += stored.Bytes;
  std::string json = "\"media_files\":" + std::to_string(FMedia.size()) +
                     ",\"media_bytes\":" + std::to_string(bytes) + ",\"libraries\":{";
  bool first = true;
  for (const auto& [id, size] : FLibraries) {
    json += (first ? "\"" : ",\"") + JsonEscape(id) + "\":" + std::to_string(size);
    first = false;
  }
  return json + "}";
}

}  // namespace qorsim
