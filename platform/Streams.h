#pragma once
// Byte streams: the abstract stream, an in-memory stream, a UTF-8 string stream and a file stream
// with the share modes that records and the library poster rely on. Errors raise EStreamError.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Exception.h"
#include "platform/Object.h"

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
 public:
  // Reads up to Count bytes into Buffer; returns how many were read (0 at the end).
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  // Writes Count bytes; returns how many were written.
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
  virtual int64_t Size();
  virtual void SetSize(int64_t NewSize) = 0;

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t Pos) { Seek(Pos, TSeekOrigin::soBeginning); }
  // Reads or writes exactly Count bytes, or raises EStreamError.
  void ReadBuffer(void* Buffer, int64_t Count);
  void WriteBuffer(const void* Buffer, int64_t Count);
  void WriteString(std::string_view Bytes) { WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size())); }
  // Copies Count bytes from Source's position (0: all of Source from its start); returns the count.
  int64_t CopyFrom(TStream& Source, int64_t Count);
};

// Bytes held in memory.
class TMemoryStream : public TStream {
 public:
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return static_cast<int64_t>(FData.size()); }
  void SetSize(int64_t NewSize) override;
  void Clear() {
    FData.clear();
    FPosition = 0;
  }
  const char* Memory() const { return FData.data(); }
  const std::string& Bytes() const { return FData; }

 protected:
  std::string FData;
  int64_t FPosition = 0;
};

// A memory stream whose bytes are UTF-8 text.
class TStringStream : public TMemoryStream {
 public:
  TStringStream() = default;
  explicit TStringStream(std::string_view Utf8) { FData.assign(Utf8); }
  // The whole content as text, whatever the position.
  const std::string& DataString() const { return FData; }
};

// File open modes, as the records and the poster use them.
enum class TFileMode {
  fmCreate,            // create or truncate; read and write; exclusive (no other reader or writer)
  fmOpenRead,          // read only; shares with readers, refuses while somebody writes
  fmOpenReadShareAll,  // read only; shares with everybody
  fmOpenReadWrite      // read and write; exclusive
};

// A file on disk. The share rules are advisory flock() locks taken at open: a mode that cannot get
// its lock at once raises EStreamError, as does a file that cannot be opened.
class TFileStream : public TStream {
 public:
  TFileStream(const std::string& FileName, TFileMode Mode);
  ~TFileStream() override;
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(int64_t NewSize) override;
  // Flushes written bytes to the disk (fsync).
  void Flush();
  const std::string& FileName() const { return FFileName; }
  int Handle() const { return FHandle; }

 protected:
  // Takes over an open descriptor.
  TFileStream(std::string FileName, int Handle) : FFileName(std::move(FileName)), FHandle(Handle) {}

 private:
  std::string FFileName;
  int FHandle = -1;
};

// A scratch file of its own in Folder, read and write, that no other process can open by name: it
// is created new (never a file or link already there, mode 0600) and its name is removed at once,
// so its space goes back to the disk when the stream goes, even when the program ends abruptly.
// FileName() is the name it was created under. Raises EStreamError when it cannot be created.
class TTempFileStream : public TFileStream {
 public:
  explicit TTempFileStream(const std::string& Folder);

 private:
  explicit TTempFileStream(std::pair<std::string, int> File);
};
