/*
 * Implements the byte streams: TStream's generic helpers built on the virtual Read, Write and
 * Seek, a growable in-memory stream, and a file stream over a POSIX descriptor. The exact-count
 * helpers loop over the subclass's Read or Write and turn a short result into EStreamError, and
 * CopyFrom moves data through them in bounded chunks. TFileStream opens the file, takes a
 * non-blocking flock lock chosen by the mode, and truncates it only for fmCreate; each failure
 * closes the descriptor and throws. TTempFileStream hands a freshly created, already unlinked
 * descriptor to TFileStream's protected adopting constructor.
 */
#include "platform/Streams.h"

#include "platform/Files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

static_assert(sizeof(off_t) == 8, "files over 4 GiB need 64-bit offsets");

namespace {

// CopyFrom moves at most this many bytes (1 MiB) per step, so its buffer never grows past it,
// whatever the count.
constexpr int64_t CopyChunk = 1 << 20;

// The text is copied into the returned std::string before Buffer goes out of scope.
std::string ErrorText(int Error) {
  char Buffer[256];
  // The GNU variant returns the text, which may or may not live in Buffer.
  return strerror_r(Error, Buffer, sizeof Buffer);
}

int Whence(TSeekOrigin Origin) {
  switch (Origin) {
    case TSeekOrigin::soBeginning:
      return SEEK_SET;
    case TSeekOrigin::soCurrent:
      return SEEK_CUR;
    case TSeekOrigin::soEnd:
      return SEEK_END;
  }
  // Reached only by a value outside the three enumerators, which is treated as the start.
  return SEEK_SET;
}

// Creates a new file in Folder and removes its name again; returns the name and the descriptor.
std::pair<std::string, int> CreateUnnamedFile(const std::string& Folder) {
  // An empty Folder becomes ".", the working directory; mkostemp replaces the trailing XXXXXX in
  // place, so Name holds the real name afterwards.
  std::string Name = IncludeTrailingPathDelimiter(Folder.empty() ? std::string(".") : Folder) + ".qor-XXXXXX";
  int Fd;
  do Fd = ::mkostemp(Name.data(), O_CLOEXEC);  // O_CREAT | O_EXCL, mode 0600
  while (Fd < 0 && errno == EINTR);
  if (Fd < 0) throw EStreamError("Cannot create file \"" + Name + "\". " + ErrorText(errno));
  ::unlink(Name.c_str());
  return {std::move(Name), Fd};
}

}  // namespace

// TStream

int64_t TStream::Size() {
  // Saves the position, seeks to the end and seeks back: at position 5 in a 12-byte stream it
  // returns 12 and leaves the position at 5.
  const int64_t Pos = Seek(0, TSeekOrigin::soCurrent);
  const int64_t Result = Seek(0, TSeekOrigin::soEnd);
  Seek(Pos, TSeekOrigin::soBeginning);
  return Result;
}

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  auto* Out = static_cast<char*>(Buffer);
  int64_t Done = 0;
  while (Done < Count) {
    const int64_t Got = Read(Out + Done, Count - Done);
    // Read may return fewer bytes than asked; only 0 (the end came first) or an error result makes
    // the call throw.
    if (Got <= 0) throw EStreamError("Stream read error");
    Done += Got;
  }
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
  const auto* In = static_cast<const char*>(Buffer);
  int64_t Done = 0;
  while (Done < Count) {
    const int64_t Put = Write(In + Done, Count - Done);
    if (Put <= 0) throw EStreamError("Stream write error");
    Done += Put;
  }
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
  // Count 0 or below rewinds Source and copies all of it: a 3 MiB source then moves as three 1 MiB
  // chunks.
  if (Count <= 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  // Sized to the smaller of Count and the chunk, so copying 100 bytes allocates 100, not 1 MiB.
  std::string Buffer(static_cast<size_t>(std::min(Count, CopyChunk)), '\0');
  int64_t Left = Count;
  while (Left > 0) {
    const int64_t N = std::min(Left, CopyChunk);
    // A Source shorter than Count throws here, and the chunks already written stay in this stream.
    Source.ReadBuffer(Buffer.data(), N);
    WriteBuffer(Buffer.data(), N);
    Left -= N;
  }
  return Count;
}

// TMemoryStream

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
  const int64_t Size = static_cast<int64_t>(FData.size());
  // The position may lie past the end, because Seek allows it; reading there returns 0.
  if (Count <= 0 || FPosition >= Size) return 0;
  const int64_t N = std::min(Count, Size - FPosition);
  std::memcpy(Buffer, FData.data() + FPosition, static_cast<size_t>(N));
  FPosition += N;
  return N;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  const int64_t End = FPosition + Count;
  // Writing past the end fills the gap with zeros: size 4, position 10, 2 bytes written gives size
  // 12, with bytes 4 to 9 zero.
  if (End > static_cast<int64_t>(FData.size())) FData.resize(static_cast<size_t>(End), '\0');
  std::memcpy(FData.data() + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition = End;
  return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t Base = 0;
  if (Origin == TSeekOrigin::soCurrent) Base = FPosition;
  if (Origin == TSeekOrigin::soEnd) Base = static_cast<int64_t>(FData.size());
  const int64_t Pos = Base + Offset;
  // Only a negative result is refused; there is no upper bound.
  if (Pos < 0) throw EStreamError("Invalid stream position");
  FPosition = Pos;
  return FPosition;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) throw EStreamError("Invalid stream size");
  FData.resize(static_cast<size_t>(NewSize), '\0');
  // Shrinking below the position pulls the position back to the new end.
  FPosition = std::min(FPosition, NewSize);
}

// TFileStream

TFileStream::TFileStream(const std::string& FileName, TFileMode Mode) : FFileName(FileName) {
  int Flags = 0;
  int Lock = 0;
  switch (Mode) {
    case TFileMode::fmCreate:
      Flags |= O_RDWR | O_CREAT;
      Lock = LOCK_EX;
      break;
    case TFileMode::fmOpenRead:
      Flags |= O_RDONLY;
      Lock = LOCK_SH;
      break;
    case TFileMode::fmOpenReadShareAll:
      Flags |= O_RDONLY;
      // No lock is taken, so this mode opens even while another process holds an exclusive lock.
      break;
    case TFileMode::fmOpenReadWrite:
      Flags |= O_RDWR;
      Lock = LOCK_EX;
      break;
  }
  const std::string Verb = Mode == TFileMode::fmCreate ? "Cannot create file \"" : "Cannot open file \"";
  FHandle = OpenRegularFile(FileName, Flags, 0666);
  if (FHandle < 0) {
    const int Error = errno;
    throw EStreamError(Verb + FileName + "\". " +
                       (Error == ENXIO ? std::string("Not a regular file.") : ErrorText(Error)));
  }
  if (Lock != 0) {
    int Result;
    // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK instead of waiting; EINTR
    // is retried.
    do Result = flock(FHandle, Lock | LOCK_NB);
    while (Result < 0 && errno == EINTR);
    if (Result < 0) {
      const int Error = errno;
      ::close(FHandle);
      FHandle = -1;
      throw EStreamError(
          Verb + FileName + "\". " +
          (Error == EWOULDBLOCK ? std::string("The file is in use by another process.") : ErrorText(Error)));
    }
  }
  // Truncated only once it is ours: a file that somebody else holds is never emptied.
  if (Mode == TFileMode::fmCreate && ftruncate(FHandle, 0) < 0) {
    const int Error = errno;
    ::close(FHandle);
    FHandle = -1;
    throw EStreamError(Verb + FileName + "\". " + ErrorText(Error));
  }
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

int64_t TFileStream::Read(void* Buffer, int64_t Count) {
  auto* Out = static_cast<char*>(Buffer);
  int64_t Done = 0;
  while (Done < Count) {
    // Each system call asks for at most INT_MAX bytes; the loop stops only at Count or at end of
    // file, so a short result means the end was reached.
    const size_t Want = static_cast<size_t>(std::min<int64_t>(Count - Done, std::numeric_limits<int>::max()));
    const ssize_t Got = ::read(FHandle, Out + Done, Want);
    if (Got < 0) {
      if (errno == EINTR) continue;
      throw EStreamError("Cannot read file \"" + FFileName + "\". " + ErrorText(errno));
    }
    if (Got == 0) break;
    Done += Got;
  }
  return Done;
}

int64_t TFileStream::Write(const void* Buffer, int64_t Count) {
  const auto* In = static_cast<const char*>(Buffer);
  int64_t Done = 0;
  while (Done < Count) {
    const size_t Want = static_cast<size_t>(std::min<int64_t>(Count - Done, std::numeric_limits<int>::max()));
    const ssize_t Put = ::write(FHandle, In + Done, Want);
    if (Put < 0) {
      if (errno == EINTR) continue;
      throw EStreamError("Cannot write file \"" + FFileName + "\". " + ErrorText(errno));
    }
    // A write that moves nothing ends the loop with a short count, which WriteBuffer turns into an
    // error.
    if (Put == 0) break;
    Done += Put;
  }
  return Done;
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  const off_t Pos = ::lseek(FHandle, static_cast<off_t>(Offset), Whence(Origin));
  if (Pos < 0) throw EStreamError("Cannot seek in file \"" + FFileName + "\". " + ErrorText(errno));
  return Pos;
}

void TFileStream::SetSize(int64_t NewSize) {
  // A negative size skips ftruncate and reports the EINVAL text.
  if (NewSize < 0 || ftruncate(FHandle, static_cast<off_t>(NewSize)) < 0)
    throw EStreamError("Cannot resize file \"" + FFileName + "\". " +
                       ErrorText(NewSize < 0 ? EINVAL : errno));
  // A position of 100 after resizing to 40 moves to 40.
  if (Position() > NewSize) Seek(NewSize, TSeekOrigin::soBeginning);
}

void TFileStream::Flush() {
  if (fsync(FHandle) < 0) throw EStreamError("Cannot flush file \"" + FFileName + "\". " + ErrorText(errno));
}

// TTempFileStream

TTempFileStream::TTempFileStream(const std::string& Folder) : TTempFileStream(CreateUnnamedFile(Folder)) {}

// The name and descriptor come from a single CreateUnnamedFile call; FileName() keeps the name
// even though it no longer exists on disk.
TTempFileStream::TTempFileStream(std::pair<std::string, int> File)
    : TFileStream(std::move(File.first), File.second) {}
