#pragma once
// Files and folders: existence, folders, modification times, the user's folders and whole-file
// reading and atomic writing. Paths are UTF-8, "/" separated.

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// A file exists at Path (a symbolic link to a file counts; a folder does not).
bool FileExists(const std::string& Path);
bool DirectoryExists(const std::string& Path);
// Creates the folder and every missing parent; true when the folder exists afterwards.
bool ForceDirectories(const std::string& Path);
bool DeleteFile(const std::string& Path);

// The modification time of the file (links followed) as seconds since 1970; false when unreadable.
bool FileAgeUnix(const std::string& Path, int64_t& Seconds);
// The same, 0 when the file cannot be read.
int64_t FileAgeUnix(const std::string& Path);
// The file's size in bytes, -1 when it cannot be read.
int64_t FileSize(const std::string& Path);

// $HOME (empty when unset; no fallback); the XDG music folder, else $HOME/Music; the temporary
// folder: TMP, else TMPDIR, else TEMP, else "/tmp". Folder paths come back without a trailing "/".
std::string GetHomePath();
std::string GetMusicPath();
std::string GetTempPath();
// The running program's own file (/proc/self/exe).
std::string GetProgramPath();

std::string ExtractFilePath(std::string_view Path);  // the folder part, with its trailing "/"
std::string ExtractFileDir(std::string_view Path);   // the folder part, without its trailing "/"
std::string ExtractFileName(std::string_view Path);  // the part after the last "/"
std::string ExtractFileExt(std::string_view Path);   // ".ext" of the file name, or empty
std::string IncludeTrailingPathDelimiter(std::string_view Path);
std::string ExcludeTrailingPathDelimiter(std::string_view Path);
std::string CombinePath(std::string_view Folder, std::string_view Name);

// Opens Path (open(2) Flags and Mode) without ever waiting on what is there: the open itself is
// non-blocking, and the opened descriptor must be a regular file, so a path swapped for something
// else after any earlier check is caught too. A folder fails with EISDIR; a FIFO, a device or a socket
// fails with ENXIO (what the system itself answers for a socket, or a FIFO without a reader). The
// descriptor is close-on-exec and back in blocking mode. Returns it, or -1 with errno set; Info, when
// given, receives what fstat(2) said of the opened file.
int OpenRegularFile(const std::string& Path, int Flags, mode_t Mode = 0, struct stat* Info = nullptr);

// Reads the whole file, shared with other readers but not with a writer holding a lock. False when
// it cannot be opened, locked or read.
bool ReadFileBytes(const std::string& Path, std::string& Bytes);

// Replaces Path's content with Bytes without ever leaving a torn file: writes a temporary file in the
// same folder, flushes it, then renames it over the target. A link at Path is followed to the real
// file, whose mode is kept. Fails (false, old file untouched) when another process holds the target
// under a lock, or when anything cannot be written.
bool AtomicWriteFile(const std::string& Path, std::string_view Bytes);
// The same with the new content written by Write into the descriptor it is handed (a new, empty file
// in the target's folder); Write returns false to fail the save.
bool AtomicWriteFile(const std::string& Path, const std::function<bool(int Fd)>& Write);

// Writes the whole content of the open file Source, from its start and without moving its position,
// to Target at Target's position. False when anything cannot be read or written.
bool CopyFileContent(int Source, int Target);
