#pragma once
// The iTunes library file reader: streams the XML property list through expat and builds tracks and
// playlists as it goes, so memory follows the model, not the file (a value is held whole while it is
// read, in a buffer that grows by doubling: one very long value briefly takes up to about twice its
// size). Dictionaries are walked key by key as a whole-tree reading of the same file would walk them
// (known keys tried in table order, a key followed by a value of another type ignored, a repeated key
// read again); playlist items are linked after the whole file has been read, through an index of the
// tracks. No DTD is read and a file that declares entities is refused.
//
// A reading collects what it finds apart from the library it reads for, and moves it into that
// library only when it ends well; a failed reading leaves the library as it was.
//
// A large file's "Tracks" dictionary is split at track boundaries and its parts are parsed by
// worker threads (iTunesPListParallel.cpp); anything unexpected falls back to one sequential
// reading, so the result is always that of the sequential reading. Any thread; the workers share
// nothing but the file.
//
// This unit also holds the library's reading operations (TDOC_iTunesLibrary::ReadFromPListXML and
// its kin, declared with the model), so that the model needs nothing of the reader.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "itunes/Data_iTunesLibrary.h"
#include "platform/DateTime.h"

class TiTunesPListReader {
 public:
  TiTunesPListReader() = delete;

  enum class TResult {
    Ok,          // read; tracks and playlists appended
    LoadFailed,  // unreadable, not well-formed XML, or hostile (entity declarations)
    NotPList,    // the root element is not "plist"
    NoDict,      // the root's first child is not an element "dict"
    NoTracks     // no "Tracks" entry with a "dict" value (the header values were read)
  };

  // What a reading did (for tests and benchmarks).
  struct TStats {
    int Parts = 0;          // parts of "Tracks" that workers read (0: read sequentially)
    bool GuessHit = false;  // the rest of the file was parsed while the workers ran
    bool FellBack = false;  // the parallel reading gave way to the sequential one
  };
  struct TOptions {
    int Threads = 0;                     // workers for the tracks; 0: the machine's cores, at most 8
    int64_t ParallelMinBytes = 8 << 20;  // smaller files (or tracks) are read sequentially
    int64_t ChunkBytes = 4 << 20;        // the size of one worker's part
    TStats* Stats = nullptr;             // filled in when given
  };

  // Appends to Library. On NoTracks only the header values (version, music folder, persistent id)
  // are taken; on the other failures the library is left as it was.
  static TResult ReadFile(const std::string& Path, TDOC_iTunesLibrary& Library, const TOptions& Options);
  static TResult ReadFile(const std::string& Path, TDOC_iTunesLibrary& Library) {
    return ReadFile(Path, Library, TOptions());
  }
  static TResult ReadMemory(std::string_view Bytes, TDOC_iTunesLibrary& Library);

  // The value conversions of the library file. Integers: the trimmed text as a decimal number
  // (optional sign) within range, else 0. Dates: "yyyy-mm-ddThh:nn:ssZ" split at "T", "Z", "-" and
  // ":" (fields that are not numbers count as 0), the wall-clock value without time-zone conversion;
  // fields that do not form a valid date and time give the zero date-time.
  static int32_t ReadInteger(std::string_view Text);
  static int64_t ReadInt64(std::string_view Text);
  static TDateTime ReadDate(std::string_view Text);

  // The reader's own machinery (iTunesPListStreamReader.h), for its two source files only.
  class TStreamReader;

 private:
  static std::optional<TResult> ReadParallel(int Fd, int64_t FileSize, TDOC_iTunesLibrary& Library,
                                             const TOptions& Options, int Threads);
};
