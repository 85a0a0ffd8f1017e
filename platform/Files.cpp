/*
 * Wraps POSIX calls for file and folder queries, path splitting, the user's home, music, temporary
 * and program paths, and whole-file reading and replacing. Reading and atomic writing both open
 * through OpenRegularFile, so neither blocks on a FIFO or a device. Both take flock locks without
 * waiting: readers share a lock, and a writer holds the old file exclusively. AtomicWriteFile
 * resolves links, writes a uniquely named temporary beside the target, flushes it, copies the old
 * mode and renames it over the target. The small TFd owner closes each descriptor on every early
 * return.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace {

// Closes a descriptor when it goes out of scope.
class TFd {
 public:
  // Holds -1 when empty; copying is deleted so that one descriptor is never closed by two owners.
  explicit TFd(int Fd = -1) : FFd(Fd) {}
  ~TFd() { Close(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  // Closes what this owner held before taking Other's descriptor, and leaves Other at -1 so its
  // destructor does nothing; the self check keeps a self-move from closing the kept descriptor.
  TFd& operator=(TFd&& Other) noexcept {
    if (this != &Other) {
      Close();
      FFd = Other.FFd;
      Other.FFd = -1;
    }
    return *this;
  }
  int Get() const { return FFd; }
  bool Valid() const { return FFd >= 0; }
  // Returns close's result so that a caller can see a failed close (AtomicWriteFile fails the save
  // on one); the descriptor is marked gone even then, so it is never closed twice.
  int Close() {
    const int Result = FFd >= 0 ? ::close(FFd) : 0;
    FFd = -1;
    return Result;
  }

 private:
  int FFd;
};

// Repeats open only when a signal interrupted it; O_CLOEXEC is added to every open so descriptors
// are not inherited across exec.
int OpenRetry(const char* Path, int Flags, mode_t Mode = 0) {
  int Fd;
  do Fd = ::open(Path, Flags | O_CLOEXEC, Mode);
  while (Fd < 0 && errno == EINTR);
  return Fd;
}

// LOCK_NB is always added, so a conflicting lock held elsewhere gives false at once instead of a
// wait.
bool FlockNow(int Fd, int Operation) {
  int Result;
  do Result = ::flock(Fd, Operation | LOCK_NB);
  while (Result < 0 && errno == EINTR);
  return Result == 0;
}

// Reads from Fd to its end.
bool ReadAll(int Fd, std::string& Bytes) {
  // Reads in 64 KiB pieces until a zero-byte read marks the end, retrying reads that a signal
  // interrupted; Bytes is appended to, not replaced.
  char Buffer[1 << 16];
  for (;;) {
    const ssize_t Got = ::read(Fd, Buffer, sizeof Buffer);
    if (Got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (Got == 0) return true;
    Bytes.append(Buffer, static_cast<size_t>(Got));
  }
}

// Loops because write may take fewer bytes than asked; each call is capped at 16 MiB, and a
// zero-byte write counts as failure so the loop cannot spin forever.
bool WriteAll(int Fd, std::string_view Bytes) {
  size_t Done = 0;
  while (Done < Bytes.size()) {
    const size_t Want = std::min<size_t>(Bytes.size() - Done, 1u << 24);
    const ssize_t Put = ::write(Fd, Bytes.data() + Done, Want);
    if (Put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (Put == 0) return false;
    Done += static_cast<size_t>(Put);
  }
  return true;
}

// An unset variable and an empty one both come back as an empty string.
std::string EnvValue(const char* Name) {
  const char* Value = std::getenv(Name);
  return Value ? std::string(Value) : std::string();
}

// Drops trailing "/" but keeps the root itself.
std::string StripTrailingSlashes(std::string Path) {
  while (Path.size() > 1 && Path.back() == '/') Path.pop_back();
  // For example "/a/b//" becomes "/a/b", "/" stays "/" and "//" becomes "/".
  return Path;
}

// Follows a chain of links at Path to the file they end in, which may not exist (a dangling link).
bool ResolveLinks(const std::string& Path, std::string& Target) {
  // A missing path ends the chain there (the dangling target). A relative link is taken against
  // the link's own folder, so "/m/a.txt" linking to "b.txt" continues at "/m/b.txt". After 40 hops
  // the chain counts as a loop.
  std::string Current = Path;
  for (int Hops = 0; Hops < 40; ++Hops) {
    struct stat Info {};
    if (::lstat(Current.c_str(), &Info) < 0) {
      if (errno != ENOENT) return false;
      Target = Current;
      return true;
    }
    if (!S_ISLNK(Info.st_mode)) {
      Target = Current;
      return true;
    }
    char Buffer[PATH_MAX];
    const ssize_t N = ::readlink(Current.c_str(), Buffer, sizeof Buffer);
    // A link text that fills the whole buffer may be cut short, so it is refused rather than
    // followed.
    if (N < 0 || N == static_cast<ssize_t>(sizeof Buffer)) return false;
    std::string Link(Buffer, static_cast<size_t>(N));
    Current = Link.front() == '/' ? Link : ExtractFilePath(Current) + Link;
  }
  return false;  // a loop of links
}

// Builds a hidden name such as "/m/.a.txt.tmp-<pid>-<counter>-<ticks>" in the target's own folder,
// which keeps the later rename within one file system; the counter separates names made by threads
// of one process.
std::string TempNameFor(const std::string& Target) {
  static std::atomic<unsigned> Counter{0};
  const auto Ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  return ExtractFilePath(Target) + "." + ExtractFileName(Target) + ".tmp-" + std::to_string(getpid()) + "-" +
         std::to_string(Counter.fetch_add(1)) + "-" +
         std::to_string(static_cast<uint64_t>(Ticks) % 1000000007u);
}

// Reads one value of a user-dirs.dirs file: "$HOME/..." or an absolute path, in double quotes.
bool ReadUserDir(const std::string& Line, const std::string& Key, const std::string& Home,
                 std::string& Value) {
  // The key must open the line after blanks and be followed directly by "=". For example
  // XDG_MUSIC_DIR="$HOME/Music" with Home "/home/u" gives "/home/u/Music".
  size_t I = Line.find_first_not_of(" \t");
  if (I == std::string::npos || Line.compare(I, Key.size(), Key) != 0) return false;
  I += Key.size();
  if (I >= Line.size() || Line[I] != '=') return false;
  ++I;
  std::string Raw;
  if (I < Line.size() && Line[I] == '"') {
    // Inside quotes a backslash takes the next character as it stands; a value whose closing quote
    // is missing is refused.
    for (++I; I < Line.size() && Line[I] != '"'; ++I) {
      if (Line[I] == '\\' && I + 1 < Line.size()) ++I;
      Raw += Line[I];
    }
    if (I >= Line.size()) return false;
  } else {
    // An unquoted value ends at the first blank, tab or "#".
    const size_t End = Line.find_first_of(" \t#", I);
    Raw = Line.substr(I, End == std::string::npos ? std::string::npos : End - I);
  }
  // "$HOME" is expanded only as a whole first segment, so "$HOMEX/a" is not expanded and, not
  // being absolute, is refused.
  if (Raw.rfind("$HOME", 0) == 0 && (Raw.size() == 5 || Raw[5] == '/')) {
    if (Home.empty()) return false;
    Raw = Home + Raw.substr(5);
  } else if (Raw.empty() || Raw.front() != '/') {
    return false;
  }
  Value = StripTrailingSlashes(Raw);
  return true;
}

}  // namespace

// stat follows links, so a link to a regular file counts, while a dangling link, a folder or an
// empty path gives false.
bool FileExists(const std::string& Path) {
  struct stat Info {};
  return !Path.empty() && ::stat(Path.c_str(), &Info) == 0 && S_ISREG(Info.st_mode);
}

bool DirectoryExists(const std::string& Path) {
  struct stat Info {};
  return !Path.empty() && ::stat(Path.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode);
}

// Tries each prefix that ends before a "/", then the whole path: "/a/b/c" tries "/a", "/a/b" and
// "/a/b/c". A doubled slash yields no extra prefix. EEXIST is accepted, since another process may
// create a folder at the same moment; the final check decides, so a file standing at the path
// gives false.
bool ForceDirectories(const std::string& Path) {
  if (Path.empty()) return false;
  const std::string Folder = StripTrailingSlashes(Path);
  if (DirectoryExists(Folder)) return true;
  for (size_t I = 1; I <= Folder.size(); ++I) {
    if (I < Folder.size() && Folder[I] != '/') continue;
    if (Folder[I - 1] == '/') continue;
    const std::string Part = Folder.substr(0, I);
    if (!DirectoryExists(Part) && ::mkdir(Part.c_str(), 0777) < 0 && errno != EEXIST) return false;
  }
  return DirectoryExists(Folder);
}

bool DeleteFile(const std::string& Path) {
  return !Path.empty() && ::unlink(Path.c_str()) == 0;
}

// Only the whole seconds of the modification time are kept.
bool FileAgeUnix(const std::string& Path, int64_t& Seconds) {
  struct stat Info {};
  if (Path.empty() || ::stat(Path.c_str(), &Info) < 0) return false;
  Seconds = static_cast<int64_t>(Info.st_mtim.tv_sec);
  return true;
}

// A file whose time is 0 also gives 0 here; the bool form tells it from a failure.
int64_t FileAgeUnix(const std::string& Path) {
  int64_t Seconds = 0;
  return FileAgeUnix(Path, Seconds) ? Seconds : 0;
}

// Links are followed; only a regular file has a size here, so a folder gives -1.
int64_t FileSize(const std::string& Path) {
  struct stat Info {};
  if (Path.empty() || ::stat(Path.c_str(), &Info) < 0 || !S_ISREG(Info.st_mode)) return -1;
  return static_cast<int64_t>(Info.st_size);
}

std::string GetHomePath() {
  return StripTrailingSlashes(EnvValue("HOME"));
}

// XDG_CONFIG_HOME counts only when absolute, else $HOME/.config is used; opening through
// OpenRegularFile means a FIFO standing at user-dirs.dirs cannot hang the call.
std::string GetMusicPath() {
  const std::string Home = GetHomePath();
  std::string ConfigHome = EnvValue("XDG_CONFIG_HOME");
  if (ConfigHome.empty() || ConfigHome.front() != '/')
    ConfigHome = Home.empty() ? std::string() : Home + "/.config";
  std::string Music;
  if (!ConfigHome.empty()) {
    TFd File(OpenRegularFile(StripTrailingSlashes(ConfigHome) + "/user-dirs.dirs", O_RDONLY));
    std::string Text;
    if (File.Valid() && ReadAll(File.Get(), Text)) {
      std::istringstream In(Text);
      std::string Line, Value;
      while (std::getline(In, Line))
        if (ReadUserDir(Line, "XDG_MUSIC_DIR", Home, Value)) Music = Value;  // the last one counts
    }
  }
  if (!Music.empty()) return Music;
  return Home.empty() ? std::string() : CombinePath(Home, "Music");
}

// The first non-empty variable wins; its value is not checked to be an existing folder.
std::string GetTempPath() {
  for (const char* Name : {"TMP", "TMPDIR", "TEMP"}) {
    const std::string Value = EnvValue(Name);
    if (!Value.empty()) return StripTrailingSlashes(Value);
  }
  return "/tmp";
}

// readlink writes no terminator; a result filling the buffer may be truncated and is refused, so
// any failure gives an empty string.
std::string GetProgramPath() {
  char Buffer[PATH_MAX];
  const ssize_t N = ::readlink("/proc/self/exe", Buffer, sizeof Buffer);
  if (N <= 0 || N == static_cast<ssize_t>(sizeof Buffer)) return std::string();
  return std::string(Buffer, static_cast<size_t>(N));
}

// "/m/a.txt" gives "/m/", and "a.txt" gives an empty string.
std::string ExtractFilePath(std::string_view Path) {
  const size_t I = Path.rfind('/');
  return I == std::string_view::npos ? std::string() : std::string(Path.substr(0, I + 1));
}

// "/m/a.txt" gives "/m", "/a" gives "/", and "a" gives an empty string.
std::string ExtractFileDir(std::string_view Path) {
  const size_t I = Path.rfind('/');
  if (I == std::string_view::npos) return std::string();
  // The root keeps its "/"; so does a run of slashes, whose last one alone is dropped.
  if (I == 0 || Path[I - 1] == '/') return std::string(Path.substr(0, I + 1));
  return std::string(Path.substr(0, I));
}

std::string ExtractFileName(std::string_view Path) {
  const size_t I = Path.rfind('/');
  return std::string(I == std::string_view::npos ? Path : Path.substr(I + 1));
}

// Searching for "." and "/" together keeps a dot in a folder name from counting: "/m.d/a" gives
// "", "/m/a.tar.gz" gives ".gz".
std::string ExtractFileExt(std::string_view Path) {
  const size_t I = Path.find_last_of("./");
  if (I == std::string_view::npos || Path[I] != '.') return std::string();
  return std::string(Path.substr(I));
}

std::string IncludeTrailingPathDelimiter(std::string_view Path) {
  std::string Result(Path);
  if (Result.empty() || Result.back() != '/') Result += '/';
  return Result;
}

std::string ExcludeTrailingPathDelimiter(std::string_view Path) {
  std::string Result(Path);
  if (!Result.empty() && Result.back() == '/') Result.pop_back();
  return Result;
}

// An absolute Name replaces Folder: ("/m", "/x") gives "/x", ("/m", "a") gives "/m/a", and an
// empty Folder gives Name.
std::string CombinePath(std::string_view Folder, std::string_view Name) {
  if (Folder.empty() || (!Name.empty() && Name.front() == '/')) return std::string(Name);
  if (Name.empty()) return std::string(Folder);
  return IncludeTrailingPathDelimiter(Folder) + std::string(Name);
}

int OpenRegularFile(const std::string& Path, int Flags, mode_t Mode, struct stat* Info) {
  if (Path.empty()) {
    errno = ENOENT;
    return -1;
  }
  // O_NONBLOCK keeps open itself from waiting on a FIFO without a writer or on a device; the type
  // test then runs on the opened descriptor, not the path.
  const int Fd = OpenRetry(Path.c_str(), Flags | O_NONBLOCK | O_NOCTTY, Mode);
  if (Fd < 0) return -1;
  int Error = 0;
  struct stat Opened {};
  if (::fstat(Fd, &Opened) < 0) {
    Error = errno;
  } else if (S_ISDIR(Opened.st_mode)) {
    Error = EISDIR;
  } else if (!S_ISREG(Opened.st_mode)) {
    Error = ENXIO;
  } else {
    const int Status = ::fcntl(Fd, F_GETFL);
    // A regular file gets blocking mode back, so callers' reads and writes wait normally.
    if (Status < 0 || ::fcntl(Fd, F_SETFL, Status & ~O_NONBLOCK) < 0) Error = errno;
  }
  if (Error == 0) {
    if (Info) *Info = Opened;
    return Fd;
  }
  ::close(Fd);
  // errno is set again after close, which may change it, so the caller sees the reason chosen
  // above.
  errno = Error;
  return -1;
}

// Fails at once while a writer holds an exclusive lock. The fstat size only sizes the reservation;
// the read runs to the file's real end. Bytes is left as it was on any failure.
bool ReadFileBytes(const std::string& Path, std::string& Bytes) {
  struct stat Info {};
  TFd Fd(OpenRegularFile(Path, O_RDONLY, 0, &Info));
  if (!Fd.Valid()) return false;
  if (!FlockNow(Fd.Get(), LOCK_SH)) return false;
  std::string Result;
  Result.reserve(static_cast<size_t>(Info.st_size));
  if (!ReadAll(Fd.Get(), Result)) return false;
  Bytes = std::move(Result);
  return true;
}

bool AtomicWriteFile(const std::string& Path, std::string_view Bytes) {
  return AtomicWriteFile(Path, [Bytes](int Fd) { return WriteAll(Fd, Bytes); });
}

// Steps in order: resolve links, lock the old file, create the temporary, write and flush it, copy
// the old mode, close, rename, then flush the folder.
bool AtomicWriteFile(const std::string& Path, const std::function<bool(int Fd)>& Write) {
  std::string Target;
  if (Path.empty() || !ResolveLinks(Path, Target)) return false;

  // The file being replaced is held exclusively until the new one stands in its place.
  // Whatever stands there must be a regular file; a FIFO, a device or a folder is never waited on.
  struct stat OldInfo {};
  TFd Old(OpenRegularFile(Target, O_RDONLY | O_NOFOLLOW, 0, &OldInfo));
  // A file that may be written but not read is opened write-only instead, so it can still be
  // locked and its mode read; ENOENT means no old file, and the target is then created.
  if (!Old.Valid() && errno == EACCES) Old = TFd(OpenRegularFile(Target, O_WRONLY | O_NOFOLLOW, 0, &OldInfo));
  if (!Old.Valid() && errno != ENOENT) return false;
  // A reader's shared lock or another writer's lock makes this fail at once, so the save fails
  // rather than waits.
  if (Old.Valid() && !FlockNow(Old.Get(), LOCK_EX)) return false;

  std::string TempName;
  TFd Temp;
  // O_EXCL turns a name collision into EEXIST, and a new name is tried, up to 100 times; any other
  // error, such as no write access to the folder, fails at once.
  for (int Attempt = 0; Attempt < 100 && !Temp.Valid(); ++Attempt) {
    TempName = TempNameFor(Target);
    Temp = TFd(OpenRetry(TempName.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666));  // the umask applies
    if (!Temp.Valid() && errno != EEXIST) return false;
  }
  if (!Temp.Valid()) return false;

  bool Ok = Write(Temp.Get()) && ::fsync(Temp.Get()) == 0;
  // The old file's permission bits, setuid, setgid and sticky included, pass to the new file; a
  // new target keeps 0666 less the umask.
  if (Ok && Old.Valid()) Ok = ::fchmod(Temp.Get(), OldInfo.st_mode & 07777) == 0;
  // Close runs before Ok is tested, so it always happens, and a failed close also fails the save.
  Ok = Temp.Close() == 0 && Ok;
  if (Ok) Ok = ::rename(TempName.c_str(), Target.c_str()) == 0;
  // On any failure the temporary is removed and the target is left as it was.
  if (!Ok) {
    ::unlink(TempName.c_str());
    return false;
  }
  // Makes the rename itself durable; the new content already stands, so a failure here is no failure.
  const std::string Folder = ExtractFileDir(Target);
  // A target without any "/" lies in the working folder, hence ".".
  TFd Dir(OpenRetry(Folder.empty() ? "." : Folder.c_str(), O_RDONLY | O_DIRECTORY));
  if (Dir.Valid()) ::fsync(Dir.Get());
  return true;
}

// pread with its own offset leaves Source's position untouched; copying uses a 1 MiB heap buffer
// and stops at the first zero-byte read.
bool CopyFileContent(int Source, int Target) {
  constexpr size_t Chunk = 1 << 20;
  const std::unique_ptr<char[]> Buffer(new char[Chunk]);
  for (off_t Offset = 0;;) {
    const ssize_t Got = ::pread(Source, Buffer.get(), Chunk, Offset);
    if (Got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (Got == 0) return true;
    if (!WriteAll(Target, std::string_view(Buffer.get(), static_cast<size_t>(Got)))) return false;
    Offset += Got;
  }
}
