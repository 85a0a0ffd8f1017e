/*
 * Streams an iTunes library property-list XML through expat and builds its tracks and playlists
 * into a TDOC_iTunesLibrary. TStreamReader keeps a stack of frames for the dictionaries and arrays
 * it walks. Each start tag either captures text (FCaptureDepth), skips a whole subtree
 * (FSkipDepth) or pushes a frame. In a walked dictionary a key is looked up in that dictionary's
 * key table, and the table's expected element type decides whether the next element is taken as
 * its value. Finish then hands header values and tracks to the target and resolves playlist items
 * to track persistent ids; ReadFile chooses a parallel or a serial reading, and ReadFromPListXML
 * turns the result into a message.
 */
#include "itunes/iTunesPListReader.h"

#include <expat.h>
#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "itunes/iTunesPListStreamReader.h"
#include "platform/Files.h"

namespace {

using namespace plist_reader;
using TResult = TiTunesPListReader::TResult;

// ---- Text helpers ------------------------------------------------------------------------------

inline bool AllXmlSpace(const char* S, int Len) {
  // An empty run counts as all white space.
  for (int I = 0; I < Len; ++I)
    if (!IsXmlSpace(S[I])) return false;
  return true;
}

// ---- Element names and key tables --------------------------------------------------------------

// True when the NUL-terminated N is Lit (compared byte by byte, so N is never read past its end).
template <size_t L>
inline bool NameIs(const XML_Char* N, const char (&Lit)[L]) {
  // L includes Lit's terminating NUL, so "keys" fails against "key" at index 3, where 's' meets
  // '\0'.
  for (size_t I = 0; I < L; ++I)
    if (N[I] != Lit[I]) return false;
  return true;
}

// Dispatches on the first byte so that most names cost one comparison; 'd' covers both "date" and
// "dict", and names such as "true" or "real" fall to Other.
inline TElem Classify(const XML_Char* N) {
  switch (N[0]) {
    case 'k':
      return NameIs(N, "key") ? TElem::Key : TElem::Other;
    case 's':
      return NameIs(N, "string") ? TElem::String : TElem::Other;
    case 'i':
      return NameIs(N, "integer") ? TElem::Integer : TElem::Other;
    case 'd':
      return NameIs(N, "date") ? TElem::Date : NameIs(N, "dict") ? TElem::Dict : TElem::Other;
    case 'a':
      return NameIs(N, "array") ? TElem::Array : TElem::Other;
    default:
      return TElem::Other;
  }
}

// One known key and the element type its value must have; a value of any other type is skipped.
struct TKeyTest {
  std::string_view Key;
  TElem Type;
};

// The known keys of one kind of dictionary, in the order in which they are tried.
class TKeyTable {
 public:
  template <size_t N>
  constexpr explicit TKeyTable(const TKeyTest (&Tests)[N]) : FTests(Tests) {
    static_assert(N <= 32);
    for (size_t I = 0; I < N; ++I) FByLength[Tests[I].Key.size()] |= 1u << I;
  }
  // The index of the test for Key, or -1.
  int Find(std::string_view Key) const {
    // A key of 32 bytes or more has no slot and cannot be in the table.
    if (Key.size() >= FByLength.size()) return -1;
    // Visits set bits lowest first (Bits &= Bits - 1 clears the lowest), so keys of equal length
    // are tried in table order: in the track table "Size" checks index 2 ("Name") and index 8
    // ("Year") before it matches index 11.
    for (uint32_t Bits = FByLength[Key.size()]; Bits; Bits &= Bits - 1) {
      const int I = __builtin_ctz(Bits);
      const char* K = FTests[I].Key.data();
      // The first byte rejects most candidates before memcmp is called.
      if (K[0] == Key[0] && std::memcmp(K, Key.data(), Key.size()) == 0) return I;
    }
    return -1;
  }
  TElem Type(int Index) const { return FTests[Index].Type; }

 private:
  const TKeyTest* FTests;
  std::array<uint32_t, 32> FByLength{};
};

// The enumerator values are the indices into the matching test array, since Find returns those
// indices and TakeValue switches on them.
enum TopKey { tkApplicationVersion, tkMusicFolder, tkLibraryPersistentID, tkTracks, tkPlaylists };
constexpr TKeyTest kTopTests[] = {{"Application Version", TElem::String},
                                  {"Music Folder", TElem::String},
                                  {"Library Persistent ID", TElem::String},
                                  {"Tracks", TElem::Dict},
                                  {"Playlists", TElem::Array}};

// Must stay in the same order as kTrackTests.
enum TrackKey {
  rkTrackID,
  rkPersistentID,
  rkName,
  rkArtist,
  rkAlbum,
  rkGenre,
  rkSortArtist,
  rkTrackNumber,
  rkYear,
  rkDateAdded,
  rkDateModified,
  rkSize,
  rkBitRate,
  rkSampleRate,
  rkTotalTime,
  rkLocation
};
constexpr TKeyTest kTrackTests[] = {
    {"Track ID", TElem::Integer},   {"Persistent ID", TElem::String}, {"Name", TElem::String},
    {"Artist", TElem::String},      {"Album", TElem::String},         {"Genre", TElem::String},
    {"Sort Artist", TElem::String}, {"Track Number", TElem::Integer}, {"Year", TElem::Integer},
    {"Date Added", TElem::Date},    {"Date Modified", TElem::Date},   {"Size", TElem::Integer},
    {"Bit Rate", TElem::Integer},   {"Sample Rate", TElem::Integer},  {"Total Time", TElem::Integer},
    {"Location", TElem::String}};

// Must stay in the same order as kPlaylistTests.
enum PlaylistKey { pkPlaylistID, pkPlaylistPersistentID, pkName, pkPlaylistItems };
constexpr TKeyTest kPlaylistTests[] = {{"Playlist ID", TElem::Integer},
                                       {"Playlist Persistent ID", TElem::String},
                                       {"Name", TElem::String},
                                       {"Playlist Items", TElem::Array}};

enum ItemKey { ikTrackID, ikTrackPersistentID };
constexpr TKeyTest kItemTests[] = {{"Track ID", TElem::Integer}, {"Track Persistent ID", TElem::String}};

const TKeyTable kTopTable(kTopTests);
const TKeyTable kTrackTable(kTrackTests);
const TKeyTable kPlaylistTable(kPlaylistTests);
const TKeyTable kItemTable(kItemTests);

// The two array frames take only dict children, so text directly inside them is ignored rather
// than treated as a child.
bool IsWalked(TFrameKind K) {
  return K != TFrameKind::PlaylistsArray && K != TFrameKind::ItemsArray;
}

// Root, TopDict and TracksDict all map to the top table, but only TopDict, TrackDict, PlaylistDict
// and ItemDict reach StartWalkChild, which is where a table is looked up.
const TKeyTable& TableOf(TFrameKind K) {
  switch (K) {
    case TFrameKind::TrackDict:
      return kTrackTable;
    case TFrameKind::PlaylistDict:
      return kPlaylistTable;
    case TFrameKind::ItemDict:
      return kItemTable;
    default:
      return kTopTable;
  }
}

// Test is an index into kTrackTests; text fields are trimmed, while the persistent id and the
// location are passed as read, and numeric text that does not parse becomes 0.
void TakeTrackValue(TTrack& T, int Test, std::string_view Text) {
  switch (Test) {
    case rkTrackID:
      return T.SetID(TiTunesPListReader::ReadInteger(Text));
    case rkPersistentID:
      return T.SetPersistentID(Text);
    case rkName:
      return T.SetName(std::string(TrimView(Text)));
    case rkArtist:
      return T.SetArtist(std::string(TrimView(Text)));
    case rkAlbum:
      return T.SetAlbum(std::string(TrimView(Text)));
    case rkGenre:
      return T.SetGenre(std::string(TrimView(Text)));
    case rkSortArtist:
      return T.SetSortArtist(std::string(TrimView(Text)));
    case rkTrackNumber:
      return T.SetTrackNumber(TiTunesPListReader::ReadInteger(Text));
    case rkYear:
      return T.SetYear(TiTunesPListReader::ReadInteger(Text));
    case rkDateAdded:
      return T.SetDateAdded(TiTunesPListReader::ReadDate(Text));
    case rkDateModified:
      return T.SetDateModified(TiTunesPListReader::ReadDate(Text));
    case rkSize:
      return T.SetSizeInBytes(TiTunesPListReader::ReadInt64(Text));
    case rkBitRate:
      return T.SetBitRate(TiTunesPListReader::ReadInteger(Text));
    case rkSampleRate:
      return T.SetSampleRate(TiTunesPListReader::ReadInteger(Text));
    case rkTotalTime:
      return T.SetTimeInSeconds(TiTunesPListReader::ReadInteger(Text));
    case rkLocation:
      return T.SetOriginalLocation(Text);
  }
}

}  // namespace

// ---- The streaming reader -----------------------------------------------------------------------

using TStreamReader = TiTunesPListReader::TStreamReader;

// If the parser cannot be created, FParser stays null and both reading methods return LoadFailed.
TStreamReader::TStreamReader(TDOC_iTunesLibrary* Target, TMode Mode) : FTarget(Target), FMode(Mode) {
  FParser = XML_ParserCreate("UTF-8");
  if (!FParser) return;
  XML_SetUserData(FParser, this);
  // Parameter entities are never read; together with OnEntityDecl this keeps every entity
  // unexpanded.
  XML_SetParamEntityParsing(FParser, XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetEntityDeclHandler(FParser, OnEntityDecl);
  SetContentHandlers(true);
  FFrames.reserve(16);
  FText.reserve(4096);
}

TStreamReader::~TStreamReader() {
  if (FParser) XML_ParserFree(FParser);
}

// Each pass asks expat for its own buffer, preads kReadSize bytes at Pos into it and parses them;
// a read of 0 bytes is passed as the final call and ends the loop.
TResult TStreamReader::ReadFd(int Fd) {
  if (!FParser) return TResult::LoadFailed;
  bool Ok = true;
  for (int64_t Pos = 0;;) {
    void* Buf = XML_GetBuffer(FParser, static_cast<int>(kReadSize));
    if (!Buf) {
      Ok = false;
      break;
    }
    ssize_t N;
    // Reading by offset leaves the descriptor's file position unused, and an interrupted read is
    // retried.
    do N = ::pread(Fd, Buf, kReadSize, Pos);
    while (N < 0 && errno == EINTR);
    if (N < 0) {
      Ok = false;
      break;
    }
    Pos += N;
    // A stop from OnEntityDecl also lands here as an error, so a file with entity declarations
    // becomes LoadFailed.
    if (XML_ParseBuffer(FParser, static_cast<int>(N), N == 0) != XML_STATUS_OK) {
      Ok = false;
      break;
    }
    if (N == 0) break;
  }
  // A probe that stopped has read only a part: that is no reading of its own.
  if (FProbeStopped) return TResult::LoadFailed;
  return Finish(Ok);
}

// Feeds the bytes in chunks of at most kReadSize; the do loop makes at least one call, so empty
// input is parsed once as final, and expat reports it as an error.
TResult TStreamReader::ReadMemory(std::string_view Bytes) {
  if (!FParser) return TResult::LoadFailed;
  bool Ok = true;
  do {
    const size_t N = std::min(Bytes.size(), kReadSize);
    // Only the last chunk is marked final, which lets expat report unclosed elements.
    const bool Final = N == Bytes.size();
    if (XML_Parse(FParser, Bytes.data(), static_cast<int>(N), Final) != XML_STATUS_OK) {
      Ok = false;
      break;
    }
    Bytes.remove_prefix(N);
  } while (!Bytes.empty());
  return Finish(Ok);
}

// ---- expat callbacks ----

void XMLCALL TStreamReader::OnStart(void* Self, const XML_Char* Name, const XML_Char**) {
  // The trampolines recover the reader from the user data set in the constructor.
  static_cast<TStreamReader*>(Self)->StartElement(Name);
}
void XMLCALL TStreamReader::OnEnd(void* Self, const XML_Char*) {
  static_cast<TStreamReader*>(Self)->EndElement();
}
void XMLCALL TStreamReader::OnText(void* Self, const XML_Char* S, int Len) {
  static_cast<TStreamReader*>(Self)->CharacterData(S, Len);
}
void XMLCALL TStreamReader::OnCdataStart(void* Self) {
  static_cast<TStreamReader*>(Self)->CdataStart();
}
void XMLCALL TStreamReader::OnCdataEnd(void* Self) {
  static_cast<TStreamReader*>(Self)->CdataEnd();
}
void XMLCALL TStreamReader::OnComment(void* Self, const XML_Char*) {
  static_cast<TStreamReader*>(Self)->Boundary();
}
void XMLCALL TStreamReader::OnPI(void* Self, const XML_Char*, const XML_Char*) {
  static_cast<TStreamReader*>(Self)->Boundary();
}
void XMLCALL TStreamReader::OnSkippedEntity(void* Self, const XML_Char* Name, int IsParameterEntity) {
  // Parameter entities are ignored; only general entities reach the capture.
  if (!IsParameterEntity) static_cast<TStreamReader*>(Self)->SkippedEntity(Name);
}
// Entity declarations are never expanded: a file that declares any is refused.
void XMLCALL TStreamReader::OnEntityDecl(void* Self, const XML_Char*, int, const XML_Char*, int,
                                         const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
  // A stop that cannot be resumed makes the pending parse call fail.
  XML_StopParser(static_cast<TStreamReader*>(Self)->FParser, XML_FALSE);
}

void TStreamReader::SetContentHandlers(bool On) {
  // Passing nullptr removes a handler; the entity declaration handler is never removed, so files
  // with declarations are still refused after a failure.
  XML_SetElementHandler(FParser, On ? OnStart : nullptr, On ? OnEnd : nullptr);
  XML_SetCharacterDataHandler(FParser, On ? OnText : nullptr);
  XML_SetCdataSectionHandler(FParser, On ? OnCdataStart : nullptr, On ? OnCdataEnd : nullptr);
  XML_SetCommentHandler(FParser, On ? OnComment : nullptr);
  XML_SetProcessingInstructionHandler(FParser, On ? OnPI : nullptr);
  XML_SetSkippedEntityHandler(FParser, On ? OnSkippedEntity : nullptr);
}

// The reading cannot succeed; expat goes on without our handlers only to learn whether the file is
// well-formed, which decides the message.
void TStreamReader::Fail(TResult R) {
  // With the handlers off, no later event can overwrite FFailure, so the first failure recorded is
  // the one returned.
  FFailure = R;
  SetContentHandlers(false);
}

// A whole-tree reading drops text that is only white space; a character reference to white space is
// kept. A reference is reported on its own, and its source is at least 4 bytes ("&#9;").
bool TStreamReader::KeepsText(const XML_Char* S, int Len) const {
  // A literal single space has a byte count of 1 and is dropped, while "&#10;" has a count of 5
  // and is kept.
  return !AllXmlSpace(S, Len) || (Len == 1 && XML_GetCurrentByteCount(FParser) >= 4);
}

// ---- Collected text: the concatenated text inside a key or value, runs of white space dropped ----

void TStreamReader::BeginCapture(TCapture What, int Test) {
  // Depth 1 stands for the captured element itself; nested elements raise it so that only the
  // matching end tag finishes the capture.
  FCaptureDepth = 1;
  FCapture = What;
  FCaptureTest = static_cast<int8_t>(Test);
  FText.clear();
  FRunStart = 0;
  FRunKept = false;
}

// A run is the text between two boundaries (tags, CDATA edges, comments, PIs); with FText "abc",
// run start 3 and an appended "  \n" that was never kept, it is cut back to "abc".
void TStreamReader::EndRun() {
  if (!FRunKept) FText.resize(FRunStart);
  FRunStart = FText.size();
  FRunKept = false;
}

// ---- Element events ----

void TStreamReader::StartElement(const XML_Char* Name) {
  // Nested elements inside a key or value are not interpreted; their text joins the captured text.
  if (FCaptureDepth) {
    EndRun();
    ++FCaptureDepth;
    return;
  }
  if (FSkipDepth) {
    ++FSkipDepth;
    return;
  }
  // In Fragment mode the outermost element is taken as the tracks dict whatever its name; in
  // Document mode it must be "plist".
  if (FFrames.empty()) {
    if (FMode == TMode::Fragment) {
      FFrames.push_back({TFrameKind::TracksDict});
      return;
    }
    if (!NameIs(Name, "plist")) return Fail(TResult::NotPList);
    FFrames.push_back({TFrameKind::Root});
    return;
  }
  // Text seen before this tag counts as an earlier child, which can fail the reading (text before
  // the root dict), so the failure check must follow it.
  FlushTextNode();
  if (FFailure != TResult::Ok) return;
  const TElem E = Classify(Name);
  TFrame& F = FFrames.back();
  switch (F.Kind) {
    case TFrameKind::Root:
      // Only the root's first child is read; later siblings are skipped whole.
      if (F.SeenChild) {
        FSkipDepth = 1;
        return;
      }
      F.SeenChild = true;
      if (E != TElem::Dict) return Fail(TResult::NoDict);
      FFrames.push_back({TFrameKind::TopDict});
      return;
    case TFrameKind::TracksDict:
      // Tracks come as key/dict pairs: <key>12</key><dict> starts a track with key id 12, while
      // two keys in a row skip the second and clear the key, so the dict after them is skipped as
      // well.
      if (F.HaveKey && E == TElem::Dict) {
        F.HaveKey = false;
        BeginTrack(F.KeyID);
      } else if (!F.HaveKey && E == TElem::Key) {
        BeginCapture(TCapture::TrackKey);
      } else {
        F.HaveKey = false;
        FSkipDepth = 1;
      }
      return;
    case TFrameKind::PlaylistsArray:
      // Each dict becomes a pending playlist at once, so TakeValue and BeginArray can use
      // FPlaylists.back().
      if (E == TElem::Dict) {
        FPlaylists.emplace_back();
        FFrames.push_back({TFrameKind::PlaylistDict});
      } else {
        FSkipDepth = 1;
      }
      return;
    case TFrameKind::ItemsArray:
      if (E == TElem::Dict)
        FFrames.push_back({TFrameKind::ItemDict});
      else
        FSkipDepth = 1;
      return;
    default:
      return StartWalkChild(F, E);
  }
}

// A child of a walked dictionary: the value of the key just read, a key, or anything else.
void TStreamReader::StartWalkChild(TFrame& F, TElem E) {
  // F.Expect is the table index of the key just read, or -1; a matching Dict can only be "Tracks"
  // and an Array is "Playlists" or "Playlist Items", since those are the only entries with those
  // types.
  const TKeyTable& Table = TableOf(F.Kind);
  if (F.Expect >= 0 && E == Table.Type(F.Expect)) {
    const int Test = F.Expect;
    F.Expect = -1;
    if (E == TElem::Dict) return BeginTracks();
    if (E == TElem::Array) return BeginArray(F.Kind);
    return BeginCapture(TCapture::Value, Test);
  }
  // A key arriving while a value is still expected keeps F.Expect, so EndCapture accepts the new
  // key only if it comes later in the table: after <key>Name</key>, <key>Artist</key> is kept in a
  // track but in the reverse order the second key is dropped.
  if (E == TElem::Key) return BeginCapture(TCapture::Key);
  // A value of the wrong type, or an element such as <true/>, loses the expectation and its
  // subtree is ignored.
  F.Expect = -1;
  FSkipDepth = 1;
}

void TStreamReader::EndElement() {
  if (FCaptureDepth) {
    EndRun();
    if (--FCaptureDepth == 0) EndCapture();
    return;
  }
  if (FSkipDepth) {
    --FSkipDepth;
    return;
  }
  FlushTextNode();
  if (FFailure != TResult::Ok) return;
  // The frame is copied because pop_back destroys the element a reference would point to.
  const TFrame F = FFrames.back();
  FFrames.pop_back();
  switch (F.Kind) {
    case TFrameKind::Root:
      // "<plist/>" or a plist holding only white space ends up here.
      if (!F.SeenChild) Fail(TResult::NoDict);
      break;
    case TFrameKind::TopDict:
      // FTracksTaken counts "Tracks" entries begun, so an empty "Tracks" dict still passes.
      if (FTracksTaken == 0) Fail(TResult::NoTracks);
      break;
    case TFrameKind::TracksDict:
      if (FMode == TMode::Fragment) EndFragment();
      break;
    case TFrameKind::TrackDict:
      EndTrack();
      break;
    case TFrameKind::PlaylistDict:
      // Without items it can never be kept.
      if (FPlaylists.back().Items.empty()) FPlaylists.pop_back();
      break;
    default:
      break;
  }
}

void TStreamReader::EndCapture() {
  TFrame& F = FFrames.back();
  switch (FCapture) {
    case TCapture::Key: {
      // From is 0 after a value was taken, since StartWalkChild resets Expect to -1 then.
      const int From = F.Expect + 1;
      const int Test = TableOf(F.Kind).Find(FText);
      F.Expect = static_cast<int8_t>(Test >= From ? Test : -1);
      return;
    }
    case TCapture::TrackKey:
      F.HaveKey = true;
      // Text that is not an integer gives a key id of 0.
      F.KeyID = TiTunesPListReader::ReadInteger(FText);
      return;
    case TCapture::Value:
      return TakeValue(F.Kind, FCaptureTest);
  }
}

// A text that is not only white space, or a CDATA section, directly inside a walked element is a
// child of its own: it ends the key before it.
void TStreamReader::OtherChild() {
  // Only the first stray child of the root fails; text inside the tracks dict drops a pending key,
  // and elsewhere it drops the pending value expectation.
  TFrame& F = FFrames.back();
  switch (F.Kind) {
    case TFrameKind::Root:
      if (!F.SeenChild) {
        F.SeenChild = true;
        Fail(TResult::NoDict);
      }
      return;
    case TFrameKind::TracksDict:
      F.HaveKey = false;
      return;
    default:
      F.Expect = -1;
      return;
  }
}

// Several text callbacks in a row set FTextNode once, so they count as a single child when the
// next boundary flushes them.
void TStreamReader::FlushTextNode() {
  if (!FTextNode) return;
  FTextNode = false;
  OtherChild();
}

void TStreamReader::CharacterData(const XML_Char* S, int Len) {
  if (FCaptureDepth) {
    FText.append(S, static_cast<size_t>(Len));
    // A run is kept once any chunk in it is CDATA or has non-white-space content.
    if (!FRunKept && (FInCdata || KeepsText(S, Len))) FRunKept = true;
    return;
  }
  // Outside a capture, text only raises a flag, and only in walked frames that are not inside
  // CDATA.
  if (FSkipDepth || FTextNode || FInCdata || FFrames.empty() || !IsWalked(FFrames.back().Kind)) return;
  if (KeepsText(S, Len)) FTextNode = true;
}

void TStreamReader::CdataStart() {
  if (FCaptureDepth) {
    // A CDATA section starts its own run and is always kept, even when it holds only white space.
    EndRun();
    FRunKept = true;
  } else if (!FSkipDepth && !FFrames.empty() && IsWalked(FFrames.back().Kind)) {
    // Pending text is flushed first, then the CDATA section counts as another child of its own.
    FlushTextNode();
    OtherChild();
  }
  FInCdata = true;
}
void TStreamReader::CdataEnd() {
  FInCdata = false;
  if (FCaptureDepth) EndRun();
}

// A comment or processing instruction: not part of the tree, but it ends a text run.
void TStreamReader::Boundary() {
  // In a capture, white space on either side of a comment is judged as a separate run, so "a
  // <!--x--> b" keeps both its pieces but drops runs that are only spaces.
  if (FCaptureDepth)
    EndRun();
  else if (!FSkipDepth && !FFrames.empty())
    FlushTextNode();
}

// An entity reference that nothing declares stays as written.
void TStreamReader::SkippedEntity(const XML_Char* Name) {
  // Outside a capture, the reference counts as text in a walked frame.
  if (FCaptureDepth) {
    FText += '&';
    FText += Name;
    FText += ';';
    FRunKept = true;
  } else if (!FSkipDepth && !FFrames.empty() && IsWalked(FFrames.back().Kind)) {
    FTextNode = true;
  }
}

// ---- Building the model ----

// The music folder that relative locations are made from: the file's, once it named one.
const std::string& TStreamReader::HostMusic() const {
  // kNone is returned when there is no target and the file named no music folder.
  static const std::string kNone;
  if (FMusicFolder) return FHostMusic;
  return FTarget ? FTarget->HostMusicLocation() : kNone;
}

void TStreamReader::BeginTracks() {
  FFrames.push_back({TFrameKind::TracksDict});
  // A later "Tracks" entry replaces an earlier one.
  ++FTracksTaken;
  FTracks.clear();
  // Only the first "Tracks" entry triggers the probe.
  if (FMode == TMode::Probe && FTracksTaken == 1) ProbeTracks();
}

void TStreamReader::BeginArray(TFrameKind Parent) {
  // Any other parent is a playlist dict, the only other table with an Array entry.
  if (Parent == TFrameKind::TopDict) {
    // A later "Playlists" entry replaces an earlier one.
    FPlaylists.clear();
    // Item refs hold indices into FItemPids, so it is cleared together with the playlists.
    FItemPids.clear();
    FFrames.push_back({TFrameKind::PlaylistsArray});
  } else {
    FPlaylists.back().Items.clear();
    FFrames.push_back({TFrameKind::ItemsArray});
  }
}

void TStreamReader::BeginTrack(int32_t KeyID) {
  // A valid track is moved out in EndTrack and replaced here, while an invalid one is reset and
  // reused.
  if (!FTrack) FTrack = std::make_unique<TTrack>();
  FTrackKeyID = KeyID;
  FFrames.push_back({TFrameKind::TrackDict});
}

void TStreamReader::EndTrack() {
  // A track without its own "Track ID" takes the id from its key: one under <key>42</key> gets 42.
  if (FTrack->ID() == 0) FTrack->SetID(FTrackKeyID);
  if (!FTrack->IsValid()) {
    FTrack->Initialize();
    return;
  }
  // The first track's music folder becomes the base; if a later "Music Folder" value changes it,
  // FRelativeMixed makes Finish recompute every relative location.
  const std::string& Music = FMode == TMode::Fragment ? FRelativeBase : HostMusic();
  if (!FRelativeBaseSet) {
    FRelativeBase = Music;
    FRelativeBaseSet = true;
  } else if (&Music != &FRelativeBase && Music != FRelativeBase) {
    FRelativeMixed = true;
  }
  FTrack->SetRelativeLocation(TTrack::HostLocation_to_RelativeLocation(FTrack->HostLocation(), Music));
  FTracks.push_back(std::move(FTrack));
}

void TStreamReader::TakeValue(TFrameKind Kind, int Test) {
  const std::string_view Text = FText;
  switch (Kind) {
    case TFrameKind::TopDict:
      switch (Test) {
        case tkApplicationVersion:
          FApplicationVersion.emplace(TrimView(Text));
          return;
        case tkMusicFolder:
          FMusicFolder.emplace(TrimView(Text));
          FHostMusic = TTrack::OriginalLocation_to_HostLocation(*FMusicFolder);
          return;
        case tkLibraryPersistentID:
          FPersistentID.emplace(TrimView(Text));
          return;
      }
      return;
    case TFrameKind::TrackDict:
      return TakeTrackValue(*FTrack, Test, Text);
    case TFrameKind::PlaylistDict: {
      TPendingPlaylist& P = FPlaylists.back();
      switch (Test) {
        case pkPlaylistID:
          P.ID = TiTunesPListReader::ReadInteger(Text);
          return;
        case pkPlaylistPersistentID:
          P.PersistentID.assign(TrimView(Text));
          return;
        case pkName:
          P.Name.assign(TrimView(Text));
          return;
      }
      return;
    }
    case TFrameKind::ItemDict: {
      TPendingPlaylist& P = FPlaylists.back();
      if (Test == ikTrackID) {
        // A Pid of -1 marks a reference by track id; otherwise Pid indexes FItemPids.
        P.Items.push_back({TiTunesPListReader::ReadInteger(Text), -1});
      } else {
        P.Items.push_back({0, static_cast<int32_t>(FItemPids.size())});
        FItemPids.emplace_back(TrimView(Text));
      }
      return;
    }
    default:
      return;
  }
}

// ---- Completing the reading ----

TResult TStreamReader::Finish(bool ParsedOk) {
  // A parse error, including a stop for entity declarations, outranks any recorded failure.
  if (!ParsedOk || FFailure == TResult::LoadFailed) return TResult::LoadFailed;
  // NotPList and NoDict return without touching the target.
  if (FFailure != TResult::Ok && FFailure != TResult::NoTracks) return FFailure;
  if (!FTarget) return FFailure;
  // The header values count even without tracks.
  if (FApplicationVersion) FTarget->SetApplicationVersion(std::move(*FApplicationVersion));
  if (FMusicFolder) FTarget->SetOriginalMusicLocation(*FMusicFolder);
  if (FPersistentID) FTarget->SetPersistentID(std::move(*FPersistentID));
  // NoTracks returns here, once the header values are set and before any track is added.
  if (FFailure != TResult::Ok) return FFailure;
  // The music folder is known for sure only now (it may follow "Tracks" in the file).
  const std::string& Music = FTarget->HostMusicLocation();
  // For example, a "Music Folder" that follows "Tracks" changes the target's folder after the
  // tracks were made relative to the old one.
  if (FRelativeMixed || (FRelativeBaseSet && FRelativeBase != Music)) {
    for (const std::unique_ptr<TTrack>& T : FTracks)
      T->SetRelativeLocation(TTrack::HostLocation_to_RelativeLocation(T->HostLocation(), Music));
  }
  FTarget->AddTracks(std::move(FTracks));
  FTracks.clear();
  // Linking follows AddTracks because it searches the target's full track list.
  LinkPlaylists();
  return TResult::Ok;
}

// Items refer to the first track in list order with that id or persistent id (letter case
// ignored), among every track of the target; the index is built once.
void TStreamReader::LinkPlaylists() {
  // ByID and ByPid record which kinds of reference occur, so only the indexes needed are built.
  if (FPlaylists.empty()) return;
  const TGList<TTrack>& Tracks = FTarget->Tracks();
  const size_t N = Tracks.Count();
  bool ByID = false, ByPid = false;
  for (const TPendingPlaylist& P : FPlaylists)
    for (const TItemRef& R : P.Items) (R.Pid < 0 ? ByID : ByPid) = true;

  // Every persistent id once, side by side, so that linking reads no track.
  std::string Pids;
  // Track I's persistent id spans Pids[PidAt[I], PidAt[I+1]): ids "AB", "" and "C" give "ABC" and
  // offsets {0, 2, 2, 3}.
  std::vector<uint32_t> PidAt(N + 1, 0);
  for (size_t I = 0; I < N; ++I) {
    Pids += Tracks[I]->PersistentID();
    PidAt[I + 1] = static_cast<uint32_t>(Pids.size());
  }
  const auto PidOf = [&](size_t I) {
    return std::string_view(Pids).substr(PidAt[I], PidAt[I + 1] - PidAt[I]);
  };

  // Ids: a table over their range when they are dense, else a sorted index. -1: no track.
  constexpr int64_t kNone = -1;
  int32_t MinID = 0;
  std::vector<int32_t> Dense;
  std::vector<std::pair<int32_t, uint32_t>> Sorted;
  if (ByID && N > 0) {
    int32_t MaxID = Tracks[0]->ID();
    MinID = MaxID;
    for (size_t I = 0; I < N; ++I) {
      MinID = std::min(MinID, Tracks[I]->ID());
      MaxID = std::max(MaxID, Tracks[I]->ID());
    }
    const int64_t Range = static_cast<int64_t>(MaxID) - MinID + 1;
    // Dense only when the table is small: 10 tracks with ids 100 to 5000 have a range of 4901,
    // above 4 * 10 + 1024, so the sorted index is used.
    if (Range <= static_cast<int64_t>(4 * N + 1024)) {
      Dense.assign(static_cast<size_t>(Range), -1);
      // Filling from the last track back lets the earlier of two tracks with one id win its slot.
      for (size_t I = N; I-- > 0;)
        Dense[static_cast<size_t>(Tracks[I]->ID() - MinID)] = static_cast<int32_t>(I);
    } else {
      Sorted.reserve(N);
      for (size_t I = 0; I < N; ++I) Sorted.emplace_back(Tracks[I]->ID(), static_cast<uint32_t>(I));
      // Pairs sort by id then index, so lower_bound with index 0 finds the earliest track with
      // that id.
      std::sort(Sorted.begin(), Sorted.end());
    }
  }
  const auto FindByID = [&](int32_t ID) -> int64_t {
    if (!Dense.empty()) {
      const int64_t Slot = static_cast<int64_t>(ID) - MinID;
      return (Slot >= 0 && Slot < static_cast<int64_t>(Dense.size())) ? Dense[static_cast<size_t>(Slot)]
                                                                      : kNone;
    }
    auto It = std::lower_bound(Sorted.begin(), Sorted.end(), std::make_pair(ID, uint32_t{0}));
    return (It != Sorted.end() && It->first == ID) ? static_cast<int64_t>(It->second) : kNone;
  };

  std::vector<std::pair<std::string, uint32_t>> PidIndex;  // upper-cased
  if (ByPid) {
    PidIndex.reserve(N);
    for (size_t I = 0; I < N; ++I) PidIndex.emplace_back(UpperCase(PidOf(I)), static_cast<uint32_t>(I));
    // Same rule as for ids: equal upper-cased ids sort by index, and lower_bound finds the first.
    std::sort(PidIndex.begin(), PidIndex.end());
  }
  const auto FindByPid = [&](const std::string& Pid) -> int64_t {
    const std::string Key = UpperCase(Pid);
    auto It = std::lower_bound(PidIndex.begin(), PidIndex.end(), std::make_pair(Key, uint32_t{0}));
    return (It != PidIndex.end() && It->first == Key) ? static_cast<int64_t>(It->second) : kNone;
  };

  for (TPendingPlaylist& P : FPlaylists) {
    auto Playlist = std::make_unique<TDOC_iTunesLibrary_Playlist>();
    Playlist->SetID(P.ID);
    Playlist->SetPersistentID(std::move(P.PersistentID));
    Playlist->SetName(std::move(P.Name));
    TStringList& Entries = Playlist->TrackPersistentIDs();
    Entries.reserve(P.Items.size());
    for (const TItemRef& R : P.Items) {
      // Items that find no track, or find a track with an empty persistent id, are left out.
      const int64_t I = R.Pid < 0 ? FindByID(R.TrackID) : FindByPid(FItemPids[static_cast<size_t>(R.Pid)]);
      if (I == kNone) continue;
      const std::string_view Pid = PidOf(static_cast<size_t>(I));
      if (!Pid.empty()) Entries.emplace_back(Pid);
    }
    // Assigning an empty list frees the items' memory, not only their contents.
    P.Items = {};
    // A playlist whose items all failed to resolve is dropped.
    if (Entries.empty()) continue;
    Entries.shrink_to_fit();
    FTarget->AddPlaylist(std::move(Playlist));
  }
}

// ---- TiTunesPListReader ------------------------------------------------------------------------

TResult TiTunesPListReader::ReadFile(const std::string& Path, TDOC_iTunesLibrary& Library,
                                     const TOptions& Options) {
  struct stat St {};
  // St receives the file's size for choosing the reading method.
  const int Fd = OpenRegularFile(Path, O_RDONLY, 0, &St);
  if (Fd < 0) return TResult::LoadFailed;
  struct FdCloser {
    int Fd;
    // Closes the descriptor on every return path, including the parallel one.
    ~FdCloser() { ::close(Fd); }
  } Closer{Fd};
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(Fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  const int64_t Size = St.st_size;
  const int Threads = Options.Threads > 0
                          ? Options.Threads
                          : static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  if (Threads > 1 && Size >= Options.ParallelMinBytes) {
    // An empty result means the parallel reading gave up; the serial reading then starts again
    // from offset 0 with pread, so the descriptor's position does not matter.
    if (const auto R = ReadParallel(Fd, Size, Library, Options, Threads)) return *R;
    if (Options.Stats) Options.Stats->FellBack = true;
  }
  TStreamReader Reader(&Library, TMode::Document);
  return Reader.ReadFd(Fd);
}

TResult TiTunesPListReader::ReadMemory(std::string_view Bytes, TDOC_iTunesLibrary& Library) {
  TStreamReader Reader(&Library, TMode::Document);
  return Reader.ReadMemory(Bytes);
}

int32_t TiTunesPListReader::ReadInteger(std::string_view Text) {
  // Text that does not parse as an integer after trimming gives 0.
  return StrToIntDef<int32_t>(TrimView(Text), 0);
}

int64_t TiTunesPListReader::ReadInt64(std::string_view Text) {
  return StrToIntDef<int64_t>(TrimView(Text), 0);
}

TDateTime TiTunesPListReader::ReadDate(std::string_view Text) {
  // Fields are split at "T" and "Z"; any date or time that does not encode gives 0.
  const auto F = TiTunesLibrary_DateTimeHelper::SplitFields(Text, "T", "Z");
  TDateTime D = 0, T = 0;
  if (!TryEncodeDate(F.Year, F.Month, F.Day, D) || !TryEncodeTime(F.Hour, F.Min, F.Sec, 0, T)) return 0;
  return ComposeDateTime(D, T);
}

// ---- The library's reading operations ------------------------------------------------------------

namespace {

bool ReportRead(TResult R, const std::string& Name, std::string& ErrorMsg) {
  switch (R) {
    case TResult::Ok:
      return true;
    case TResult::LoadFailed:
      ErrorMsg = "Failed to read " + Name;
      break;
    case TResult::NotPList:
      ErrorMsg = "This doesn't look like a PList. (Missing \"plist\" root)";
      break;
    case TResult::NoDict:
      ErrorMsg = "This doesn't look like a PList. (Missing \"dict\" element)";
      break;
    // NoTracks returns false with an empty message.
    case TResult::NoTracks:
      break;
  }
  return false;
}

}  // namespace

bool TDOC_iTunesLibrary::ReadFromPListXML(const std::string& FQFilename, TDOC_iTunesLibrary* iTunesLibrary,
                                          std::string& ErrorMsg) {
  ErrorMsg.clear();
  // Both checks set a message and return before any reading.
  if (!iTunesLibrary) {
    ErrorMsg = "iTunesLibrary must be assigned before call.";
    return false;
  }
  if (!FileExists(FQFilename)) {
    ErrorMsg = "iTunes Music Library XML not found at (" + FQFilename + ")";
    return false;
  }
  return ReportRead(TiTunesPListReader::ReadFile(FQFilename, *iTunesLibrary), FQFilename, ErrorMsg);
}

bool TDOC_iTunesLibrary::ReadFromPListXML_Memory(std::string_view Bytes, const std::string& SourceName,
                                                 TDOC_iTunesLibrary* iTunesLibrary, std::string& ErrorMsg) {
  ErrorMsg.clear();
  if (!iTunesLibrary) {
    ErrorMsg = "iTunesLibrary must be assigned before call.";
    return false;
  }
  return ReportRead(TiTunesPListReader::ReadMemory(Bytes, *iTunesLibrary), SourceName, ErrorMsg);
}

std::string TDOC_iTunesLibrary::FindMusicLibrary_DefaultLocation(std::string& ErrorMsg) {
  const std::string Music = GetMusicPath();
  if (Music.empty()) {
    ErrorMsg = "Unable to acquire the user's Music folder.";
    return {};
  }
  // Appends "iTunes" to the music folder and ends the path with a delimiter, so the file name can
  // be appended directly.
  const std::string Folder = IncludeTrailingPathDelimiter(IncludeTrailingPathDelimiter(Music) + "iTunes");
  if (!DirectoryExists(Folder)) {
    ErrorMsg = "Unable to locate the user's iTunes folder (" + Folder + ").";
    return {};
  }
  const std::string File = Folder + "iTunes Music Library.xml";
  if (!FileExists(File)) {
    ErrorMsg = "Unable to find the user's iTunes Music Library file (" + File + ").";
    return {};
  }
  return File;
}

std::string TDOC_iTunesLibrary::FindMusicLibrary_DefaultLocation() {
  std::string Ignored;
  // The message is discarded; an empty result is the only sign of failure.
  return FindMusicLibrary_DefaultLocation(Ignored);
}
