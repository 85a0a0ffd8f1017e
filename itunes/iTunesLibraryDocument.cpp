/*
 * Writes the library's "itunes_library" document piece by piece. The writer is a small phase
 * machine (start, each track, each playlist, end) that appends text built from tag strings fixed
 * at compile time. The stream owns a writer and first runs a whole separate pass through Measure,
 * which gives it its size and tells whether any piece fails. After that, each Read pulls further
 * pieces into a pending buffer. The list elements are opened in one piece and closed in a later
 * one, so pieces must be taken in order; Rewind starts them again.
 */
#include "itunes/iTunesLibraryDocument.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "foundation/Zyn_DateTime.h"
#include "platform/Exception.h"
#include "platform/Strings.h"
#include "platform/XmlWriter.h"

namespace {

// The root element's name when DocumentName is empty after trimming.
constexpr std::string_view kDefaultRootName = "Configuration";
constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="utf-8" standalone="yes"?>)";
// The start piece is written only when the library's write code page equals this value; any other
// value makes the first Next fail.
constexpr uint16_t kUtf8CodePage = 65001;
// The most that a stream produces ahead of its reader.
constexpr int64_t kChunk = 64 * 1024;

// What a copy of the library writes with: line breaks in values as LF.
constexpr TXmlWriterLineBreak kLineBreak = TXmlWriterLineBreak::LF;

void OpenTag(std::string& Out, std::string_view Name) {
  Out += '<';
  Out += Name;
  Out += '>';
}

void CloseTag(std::string& Out, std::string_view Name) {
  Out += "</";
  Out += Name;
  Out += '>';
}

// An element name of the document with its three tags, made while compiling.
class TTag {
 public:
  // Lays out "<name>", "</name>" and "<name/>" back to back. For "id" the bytes are
  // "<id></id><id/>": Open is 4 bytes at 0, Close is 5 bytes at 4 and Empty is 5 bytes at 9.
  consteval explicit TTag(std::string_view Name) : FLength(Name.size()) {
    size_t P = 0;
    const auto Put = [&](std::string_view Part) {
      for (const char C : Part) FBytes[P++] = C;
    };
    Put("<"), Put(Name), Put(">");
    Put("</"), Put(Name), Put(">");
    Put("<"), Put(Name), Put("/>");
  }
  std::string_view Open() const { return {FBytes, FLength + 2}; }
  std::string_view Close() const { return {FBytes + FLength + 2, FLength + 3}; }
  std::string_view Empty() const { return {FBytes + 2 * FLength + 5, FLength + 3}; }

 private:
  // The three tags take 3n+8 bytes, so 80 bytes hold a name of 24 characters. A longer name writes
  // past FBytes during constant evaluation, which does not compile.
  static constexpr size_t kMaxName = 24;
  char FBytes[3 * kMaxName + 8] = {};
  size_t FLength;
};

constexpr TTag kId("id");
constexpr TTag kPersistentID("persistent_id");
constexpr TTag kName("name");
constexpr TTag kArtist("artist");
constexpr TTag kAlbum("album");
constexpr TTag kGenre("genre");
constexpr TTag kSortArtist("sort_artist");
constexpr TTag kTrackNumber("track_number");
constexpr TTag kYear("year");
constexpr TTag kDateAdded("date_added");
constexpr TTag kDateModified("date_modified");
constexpr TTag kSizeInBytes("size_in_bytes");
constexpr TTag kBitRate("bit_rate");
constexpr TTag kSampleRate("sample_rate");
constexpr TTag kTimeInSeconds("time_in_seconds");
constexpr TTag kOriginalLocation("original_location");
constexpr TTag kHostLocation("host_location");
constexpr TTag kRelativeLocation("relative_location");
constexpr TTag kTracks("tracks");
constexpr TTag kPlaylists("playlists");

// An element holding Text, or an empty element for the empty text.
bool TextElement(std::string& Out, const TTag& Tag, std::string_view Text) {
  // An empty text gives "<name/>" rather than an open and close pair.
  if (Text.empty()) {
    Out += Tag.Empty();
    return true;
  }
  Out += Tag.Open();
  // On false, part of the element is already in Out; Next cuts Out back to its mark.
  if (!TXmlWriter::AppendText(Out, Text, kLineBreak)) return false;
  Out += Tag.Close();
  return true;
}

// A string field: trimmed first, as the record's string writer does.
bool StringElement(std::string& Out, const TTag& Tag, std::string_view Value) {
  return TextElement(Out, Tag, TrimView(Value));
}

void IntegerElement(std::string& Out, const TTag& Tag, int64_t Value) {
  // Built on the stack and appended once: most of a track's elements are numbers.
  char Bytes[2 * sizeof(TTag) + 24];
  const std::string_view Open = Tag.Open(), Close = Tag.Close();
  std::memcpy(Bytes, Open.data(), Open.size());
  char* End = std::to_chars(Bytes + Open.size(), Bytes + Open.size() + 24, Value).ptr;
  std::memcpy(End, Close.data(), Close.size());
  Out.append(Bytes, static_cast<size_t>(End - Bytes) + Close.size());
}

bool DateTimeElement(std::string& Out, const TTag& Tag, TDateTime Value) {
  return TextElement(Out, Tag, TDateTimeTool::DateTime_ToString(Value));
}

bool Attribute(std::string& Out, std::string_view Name, std::string_view Value) {
  Out += ' ';
  Out += Name;
  Out += "=\"";
  if (!TXmlWriter::AppendAttributeValue(Out, Value, kLineBreak)) return false;
  Out += '"';
  return true;
}

// The list element that holds the records: empty when there are none.
void OpenList(std::string& Out, const TTag& Tag, size_t Count) {
  // A count of 0 writes "<tracks/>", and CloseList then writes nothing, so both must be given the
  // same count.
  Out += Count == 0 ? Tag.Empty() : Tag.Open();
}

void CloseList(std::string& Out, const TTag& Tag, size_t Count) {
  if (Count > 0) Out += Tag.Close();
}

}  // namespace

// ---- Writer ------------------------------------------------------------------------------------

TiTunesLibraryDocumentWriter::TiTunesLibraryDocumentWriter(const TDOC_iTunesLibrary& Library,
                                                           std::string_view DocumentName)
    : FLibrary(Library), FRootName(TrimView(DocumentName)) {
  // The name is trimmed before this test, so a name of only spaces also falls back.
  if (FRootName.empty()) FRootName = kDefaultRootName;
}

// Clearing FFailed lets a writer that failed run again from the start.
void TiTunesLibraryDocumentWriter::Rewind() {
  FPhase = TPhase::Start;
  FIndex = 0;
  FFailed = false;
}

bool TiTunesLibraryDocumentWriter::Next(std::string& Out) {
  // The size before this piece, kept so that a failed piece can be undone.
  const size_t Mark = Out.size();
  bool Written = true;
  switch (FPhase) {
    case TPhase::Start:
      // The two names are checked before anything is written, and WriteStart runs only when every
      // check passes.
      Written = FLibrary.WriteCodePage() == kUtf8CodePage && TXmlWriter::IsName(FRootName) &&
                TXmlWriter::IsName(FLibrary.NodeName()) && WriteStart(Out);
      FPhase = TPhase::Tracks;
      break;
    case TPhase::Tracks: {
      const auto& Tracks = FLibrary.Tracks();
      // One track per call, in list order; FIndex moves on only when a track is written.
      if (FIndex < Tracks.Count()) {
        Written = WriteTrack(Out, *Tracks[FIndex++]);
        break;
      }
      // A piece with no record: it closes the track list and opens the playlist list. It reads the
      // counts again, which match those used in WriteStart only while the library is unchanged.
      CloseList(Out, kTracks, Tracks.Count());
      OpenList(Out, kPlaylists, FLibrary.Playlists().Count());
      FPhase = TPhase::Playlists;
      FIndex = 0;
      break;
    }
    case TPhase::Playlists: {
      const auto& Playlists = FLibrary.Playlists();
      if (FIndex < Playlists.Count()) {
        Written = WritePlaylist(Out, *Playlists[FIndex++]);
        break;
      }
      CloseList(Out, kPlaylists, Playlists.Count());
      // Closes the library element and then the root element, the reverse of the order in which
      // WriteStart opened them.
      CloseTag(Out, FLibrary.NodeName());
      CloseTag(Out, FRootName);
      FPhase = TPhase::Done;
      break;
    }
    // Once done, Out is not touched and the result stays false.
    case TPhase::Done:
      return false;
  }
  if (Written) return true;
  // A failed piece leaves Out as it was and ends the document: every later call returns false
  // until Rewind.
  Out.resize(Mark);
  FFailed = true;
  FPhase = TPhase::Done;
  return false;
}

bool TiTunesLibraryDocumentWriter::WriteStart(std::string& Out) const {
  // The UTF-8 byte-order mark, written only when the library asks for it.
  if (FLibrary.WriteBOM()) Out += "\xEF\xBB\xBF";
  Out += kDeclaration;
  OpenTag(Out, FRootName);
  Out += '<';
  Out += FLibrary.NodeName();
  // Four attributes, always in this order. A value that cannot be written fails the whole start
  // piece.
  if (!Attribute(Out, "application_version", FLibrary.ApplicationVersion()) ||
      !Attribute(Out, "original_music_folder", FLibrary.OriginalMusicLocation()) ||
      !Attribute(Out, "host_music_folder", FLibrary.HostMusicLocation()) ||
      !Attribute(Out, "persistent_id", FLibrary.PersistentID()))
    return false;
  Out += '>';
  OpenList(Out, kTracks, FLibrary.Tracks().Count());
  return true;
}

bool TiTunesLibraryDocumentWriter::WriteTrack(std::string& Out, const TDOC_iTunesLibrary_Track& T) const {
  OpenTag(Out, T.NodeName());
  // The id is always written as a number, even 0. Empty strings become self-closing elements.
  IntegerElement(Out, kId, T.ID());
  const bool Ok = StringElement(Out, kPersistentID, T.PersistentID()) &&
                  StringElement(Out, kName, T.Name()) && StringElement(Out, kArtist, T.Artist()) &&
                  StringElement(Out, kAlbum, T.Album()) && StringElement(Out, kGenre, T.Genre()) &&
                  StringElement(Out, kSortArtist, T.SortArtist());
  if (!Ok) return false;
  IntegerElement(Out, kTrackNumber, T.TrackNumber());
  IntegerElement(Out, kYear, T.Year());
  if (!DateTimeElement(Out, kDateAdded, T.DateAdded()) ||
      !DateTimeElement(Out, kDateModified, T.DateModified()))
    return false;
  IntegerElement(Out, kSizeInBytes, T.SizeInBytes());
  IntegerElement(Out, kBitRate, T.BitRate());
  IntegerElement(Out, kSampleRate, T.SampleRate());
  IntegerElement(Out, kTimeInSeconds, T.TimeInSeconds());
  if (!StringElement(Out, kOriginalLocation, T.OriginalLocation()) ||
      !StringElement(Out, kHostLocation, T.HostLocation()) ||
      !StringElement(Out, kRelativeLocation, T.RelativeLocation()))
    return false;
  CloseTag(Out, T.NodeName());
  return true;
}

bool TiTunesLibraryDocumentWriter::WritePlaylist(std::string& Out,
                                                 const TDOC_iTunesLibrary_Playlist& P) const {
  OpenTag(Out, P.NodeName());
  IntegerElement(Out, kId, P.ID());
  if (!StringElement(Out, kPersistentID, P.PersistentID()) || !StringElement(Out, kName, P.Name()))
    return false;
  const TStringList& Entries = P.TrackPersistentIDs();
  // Each entry of the playlist becomes its own persistent_id element inside a tracks element, in
  // order, with duplicates kept.
  OpenList(Out, kTracks, Entries.size());
  for (const std::string& Entry : Entries)
    if (!StringElement(Out, kPersistentID, Entry)) return false;
  CloseList(Out, kTracks, Entries.size());
  CloseTag(Out, P.NodeName());
  return true;
}

int64_t TiTunesLibraryDocumentWriter::Measure(const TDOC_iTunesLibrary& Library,
                                              std::string_view DocumentName) {
  TiTunesLibraryDocumentWriter Writer(Library, DocumentName);
  std::string Piece;
  int64_t Length = 0;
  // Piece is cleared after each step, so only one piece is held in memory at a time.
  while (Writer.Next(Piece)) {
    Length += static_cast<int64_t>(Piece.size());
    Piece.clear();
  }
  // -1 when a piece failed, even after earlier pieces were counted.
  return Writer.Failed() ? -1 : Length;
}

// ---- Stream ------------------------------------------------------------------------------------

TiTunesLibraryDocumentStream::TiTunesLibraryDocumentStream(const TDOC_iTunesLibrary& Library,
                                                           std::string_view DocumentName)
    : FWriter(Library, DocumentName), FSize(TiTunesLibraryDocumentWriter::Measure(Library, DocumentName)) {}

int64_t TiTunesLibraryDocumentStream::Read(void* Buffer, int64_t Count) {
  // A stream whose document cannot be built reads 0 bytes.
  if (FSize < 0 || Count <= 0) return 0;
  auto* To = static_cast<char*>(Buffer);
  int64_t Done = 0;
  while (Done < Count) {
    // New pieces are produced only after everything already pending has been handed out.
    if (FPendingAt == FPending.size()) {
      FPending.clear();
      FPendingAt = 0;
      // Whole pieces until there is enough for the caller (at most one chunk ahead).
      const size_t Want = static_cast<size_t>(std::min<int64_t>(Count - Done, kChunk));
      while (FPending.size() < Want && FWriter.Next(FPending)) {
      }
      // Still empty after producing means the writer is done, so the read returns short.
      if (FPending.empty()) break;
    }
    const size_t Take = std::min(FPending.size() - FPendingAt, static_cast<size_t>(Count - Done));
    std::memcpy(To + Done, FPending.data() + FPendingAt, Take);
    FPendingAt += Take;
    Done += static_cast<int64_t>(Take);
  }
  FPosition += Done;
  return Done;
}

int64_t TiTunesLibraryDocumentStream::Write(const void*, int64_t) {
  throw EStreamError("The library document stream is read-only");
}

int64_t TiTunesLibraryDocumentStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  const int64_t Target = Origin == TSeekOrigin::soBeginning ? Offset
                         : Origin == TSeekOrigin::soCurrent ? FPosition + Offset
                                                            : Size() + Offset;
  // Seeking to where the stream stands, such as Seek(0, soCurrent), changes nothing and reports
  // the position.
  if (Target == FPosition) return FPosition;
  if (Target != 0) throw EStreamError("The library document stream seeks only to its start");
  // Going back to the start produces the document again from its first piece; FSize stays as it
  // was measured.
  FWriter.Rewind();
  FPending.clear();
  FPendingAt = 0;
  FPosition = 0;
  return 0;
}

void TiTunesLibraryDocumentStream::SetSize(int64_t) {
  throw EStreamError("The library document stream is read-only");
}
