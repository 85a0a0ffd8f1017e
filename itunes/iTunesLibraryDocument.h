#pragma once
// The library document (the "itunes_library" record inside the document's root element, stored on
// a server with "xml_store") written as it is produced, one track or playlist at a time, with no
// tree in memory. The bytes are those that SaveTo_String writes for a copy of the library: one line,
// line breaks in values as LF, the library's byte-order mark setting; for a library with the default
// layout settings that is its own SaveTo_String. Never change them.
//
// The library is read, never changed: it must stay alive and unchanged while a writer or stream
// reads it. Several writers may read one library at the same time, from any threads.

#include <cstdint>
#include <string>
#include <string_view>

#include "itunes/Data_iTunesLibrary.h"
#include "platform/Streams.h"

class TiTunesLibraryDocumentWriter {
 public:
  // An empty DocumentName (after trimming) names the root "Configuration".
  TiTunesLibraryDocumentWriter(const TDOC_iTunesLibrary& Library, std::string_view DocumentName);

  // Appends the next piece of the document (the start, one track, one playlist, the end) to Out.
  // False at the end, and when the piece cannot be written (a character XML cannot carry, bytes
  // that are not UTF-8, a name that is not an XML name); Out then keeps only what it held before.
  bool Next(std::string& Out);
  // A piece could not be written: the document cannot be built, and nothing more is produced.
  bool Failed() const { return FFailed; }
  // Starts again from the first piece.
  void Rewind();

  // The whole document's length in bytes; -1 when it cannot be built. Produces it once.
  static int64_t Measure(const TDOC_iTunesLibrary& Library, std::string_view DocumentName);

 private:
  enum class TPhase { Start, Tracks, Playlists, Done };

  bool WriteStart(std::string& Out) const;
  bool WriteTrack(std::string& Out, const TDOC_iTunesLibrary_Track& Track) const;
  bool WritePlaylist(std::string& Out, const TDOC_iTunesLibrary_Playlist& Playlist) const;

  const TDOC_iTunesLibrary& FLibrary;
  std::string FRootName;
  TPhase FPhase = TPhase::Start;
  size_t FIndex = 0;
  bool FFailed = false;
};

// The document as a read-only stream for an upload body: its size is known before the first byte
// is read (the document is produced once to measure and check it), and each Read produces the
// document further, at most 64 KiB ahead of its reader, however large the library is.
// Seeks only to the start or to where it stands; writing raises EStreamError.
class TiTunesLibraryDocumentStream final : public TStream {
 public:
  TiTunesLibraryDocumentStream(const TDOC_iTunesLibrary& Library, std::string_view DocumentName);

  // The document can be built; when false the stream is empty.
  bool Valid() const { return FSize >= 0; }

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return FSize < 0 ? 0 : FSize; }
  void SetSize(int64_t NewSize) override;

 private:
  TiTunesLibraryDocumentWriter FWriter;
  int64_t FSize;
  int64_t FPosition = 0;
  std::string FPending;  // produced, not yet read
  size_t FPendingAt = 0;
};
