#include "itunes/iTunesPListReader.h"

#include <expat.h>
#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/Files.h"

namespace {

using TTrack = TDOC_iTunesLibrary_Track;
using TResult = TiTunesPListReader::TResult;

// Bytes handed to expat at a time.
constexpr size_t kReadSize = 1 << 20;
constexpr size_t kWorkerReadSize = 256 << 10;

// ---- Text helpers ------------------------------------------------------------------------------

// XML white space: what a whole-tree reading drops when a text holds nothing else.
inline bool IsXmlSpace(char C) {
  return C == ' ' || C == '\n' || C == '\t' || C == '\r';
}

inline bool AllXmlSpace(const char* S, int Len) {
  for (int I = 0; I < Len; ++I)
    if (!IsXmlSpace(S[I])) return false;
  return true;
}

// ---- Element names and key tables --------------------------------------------------------------

enum class TElem : uint8_t { Other, Key, String, Integer, Date, Dict, Array };

// True when the NUL-terminated N is Lit (compared byte by byte, so N is never read past its end).
template <size_t L>
inline bool NameIs(const XML_Char* N, const char (&Lit)[L]) {
  for (size_t I = 0; I < L; ++I)
    if (N[I] != Lit[I]) return false;
  return true;
}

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
    if (Key.size() >= FByLength.size()) return -1;
    for (uint32_t Bits = FByLength[Key.size()]; Bits; Bits &= Bits - 1) {
      const int I = __builtin_ctz(Bits);
      const char* K = FTests[I].Key.data();
      if (K[0] == Key[0] && std::memcmp(K, Key.data(), Key.size()) == 0) return I;
    }
    return -1;
  }
  TElem Type(int Index) const { return FTests[Index].Type; }

 private:
  const TKeyTest* FTests;
  std::array<uint32_t, 32> FByLength{};
};

enum TopKey { tkApplicationVersion, tkMusicFolder, tkLibraryPersistentID, tkTracks, tkPlaylists };
constexpr TKeyTest kTopTests[] = {{"Application Version", TElem::String},
                                  {"Music Folder", TElem::String},
                                  {"Library Persistent ID", TElem::String},
                                  {"Tracks", TElem::Dict},
                                  {"Playlists", TElem::Array}};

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

// ---- Parser state ------------------------------------------------------------------------------

// The elements whose children are read; everything else is skipped or collected as text.
enum class TFrameKind : uint8_t {
  Root,
  TopDict,
  TracksDict,
  TrackDict,
  PlaylistsArray,
  PlaylistDict,
  ItemsArray,
  ItemDict
};

struct TFrame {
  TFrameKind Kind;
  int8_t Expect = -1;      // dictionary walks: the known key just read, whose value may come next
  bool HaveKey = false;    // tracks dictionary: the previous child was a key
  bool SeenChild = false;  // root: its first child has been seen
  int32_t KeyID = 0;       // tracks dictionary: that key's number
};

// What the text being collected is for.
enum class TCapture : uint8_t { Key, TrackKey, Value };

// A playlist as read, linked to the tracks once the whole file has been read. An item refers to a
// track by id (Pid < 0) or by the persistent id FItemPids[Pid].
struct TItemRef {
  int32_t TrackID;
  int32_t Pid;
};
struct TPendingPlaylist {
  int32_t ID = 0;
  std::string PersistentID;
  std::string Name;
  std::vector<TItemRef> Items;
};

// What one reader does with the document.
enum class TMode : uint8_t {
  Document,  // the whole file
  Probe,     // the whole file, but stop where a large "Tracks" dictionary begins
  Fragment   // a run of entries of the "Tracks" dictionary, wrapped in "<dict>" ... "</dict>"
};

constexpr std::string_view kWrapOpen = "<dict>";
constexpr std::string_view kWrapClose = "</dict>";

using TTrackList = std::vector<std::unique_ptr<TTrack>>;

// Reads [From, To) of Fd into expat's own buffer in pieces of up to Step bytes, handing the length
// of each to Feed in order. False when a read fails or Feed says stop.
template <typename TFeed>
bool ReadRange(XML_Parser P, int Fd, int64_t From, int64_t To, size_t Step, TFeed&& Feed) {
  while (From < To) {
    const size_t Want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(Step), To - From));
    void* Buf = XML_GetBuffer(P, static_cast<int>(Want));
    if (!Buf) return false;
    ssize_t N;
    do N = ::pread(Fd, Buf, Want, From);
    while (N < 0 && errno == EINTR);
    if (N <= 0) return false;
    if (!Feed(static_cast<int>(N))) return false;
    From += N;
  }
  return true;
}

}  // namespace

class TiTunesPListReader::TStreamReader {
 public:
  // Sink: where a fragment reader puts its tracks; the document modes add them to Library.
  TStreamReader(TDOC_iTunesLibrary& Library, TMode Mode, TTrackList* Sink = nullptr)
      : FLib(Library), FMode(Mode), FSink(Sink), FFirstNew(Library.FTracks.Count()) {
    if (Mode != TMode::Fragment) {
      FOldVersion = Library.FApplicationVersion;
      FOldMusic = Library.FOriginalMusicLocation;
      FOldHostMusic = Library.FHostMusicLocation;
      FOldPersistentID = Library.FPersistentID;
    }
    FParser = XML_ParserCreate("UTF-8");
    if (!FParser) return;
    XML_SetUserData(FParser, this);
    XML_SetParamEntityParsing(FParser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetEntityDeclHandler(FParser, OnEntityDecl);
    SetContentHandlers(true);
    FFrames.reserve(16);
    FText.reserve(4096);
  }
  ~TStreamReader() {
    if (FParser) XML_ParserFree(FParser);
  }
  TStreamReader(const TStreamReader&) = delete;
  TStreamReader& operator=(const TStreamReader&) = delete;

  // ---- Whole documents (Document and Probe modes) ----

  // Probe mode stops where a "Tracks" dictionary begins whose content may hold MinBytes or more of
  // a file of FileSize bytes.
  void SetProbe(int64_t FileSize, int64_t MinBytes) {
    FFileSize = FileSize;
    FProbeMinBytes = MinBytes;
  }
  bool ProbeStopped() const { return FProbeStopped; }
  // The music folder as known where the probe stopped.
  const std::string& ProbeMusic() const { return FProbeMusic; }
  int64_t TracksContentStart() const { return FTracksContentStart; }

  TResult ReadFd(int Fd) {
    if (!FParser) return TResult::LoadFailed;
    bool Ok = true;
    for (int64_t Pos = 0;;) {
      void* Buf = XML_GetBuffer(FParser, static_cast<int>(kReadSize));
      if (!Buf) {
        Ok = false;
        break;
      }
      ssize_t N;
      do N = ::pread(Fd, Buf, kReadSize, Pos);
      while (N < 0 && errno == EINTR);
      if (N < 0) {
        Ok = false;
        break;
      }
      Pos += N;
      if (XML_ParseBuffer(FParser, static_cast<int>(N), N == 0) != XML_STATUS_OK) {
        Ok = false;
        break;
      }
      if (N == 0) break;
    }
    if (FProbeStopped) {
      RollBack();
      return TResult::LoadFailed;
    }
    return Finish(Ok);
  }

  TResult ReadMemory(std::string_view Bytes) {
    if (!FParser) return TResult::LoadFailed;
    bool Ok = true;
    do {
      const size_t N = std::min(Bytes.size(), kReadSize);
      const bool Final = N == Bytes.size();
      if (XML_Parse(FParser, Bytes.data(), static_cast<int>(N), Final) != XML_STATUS_OK) {
        Ok = false;
        break;
      }
      Bytes.remove_prefix(N);
    } while (!Bytes.empty());
    return Finish(Ok);
  }

  // The file without the content of its first "Tracks" dictionary, [ContentStart, TracksEnd), whose
  // tracks the workers read, their relative locations made with RelativeBase. True when it parsed.
  bool ParseAround(int Fd, int64_t ContentStart, int64_t TracksEnd, int64_t FileSize,
                   const std::string& RelativeBase) {
    if (!FParser) return false;
    SetRelativeBase(RelativeBase);
    const auto Feed = [&](int N) { return XML_ParseBuffer(FParser, N, XML_FALSE) == XML_STATUS_OK; };
    return ReadRange(FParser, Fd, 0, ContentStart, kReadSize, Feed) &&
           ReadRange(FParser, Fd, TracksEnd, FileSize, kReadSize, Feed) &&
           XML_ParseBuffer(FParser, 0, XML_TRUE) == XML_STATUS_OK;
  }
  // Then the workers' tracks (Parts, in file order) join the library, unless a later "Tracks" entry
  // replaced them.
  TResult CompleteAround(bool ParsedOk, std::vector<TTrackList>& Parts) {
    if (ParsedOk && FFailure == TResult::Ok && FTracksTaken == 1) {
      size_t Total = FLib.FTracks.Count();
      for (const TTrackList& Part : Parts) Total += Part.size();
      FLib.FTracks.Reserve(Total);
      for (TTrackList& Part : Parts)
        for (std::unique_ptr<TTrack>& T : Part) FLib.FTracks.Add(std::move(T));
    }
    return Finish(ParsedOk);
  }
  // Undoes what a parse did to the library.
  void Discard() { RollBack(); }

  // Relative locations are made as tracks are read, from this music folder; Finish makes them again
  // when the file's music folder turns out to be another.
  void SetRelativeBase(const std::string& HostMusicLocation) {
    FRelativeBase = HostMusicLocation;
    FRelativeBaseSet = true;
  }
  const std::string& HostMusicLocation() const { return FLib.FHostMusicLocation; }

  // ---- Fragments ----

  enum class TFragment : uint8_t {
    Balanced,  // the part holds whole entries; the dictionary goes on after it
    EndFound,  // the dictionary ends inside the part, at TracksEnd()
    Failed     // not a run of whole entries: the split was wrong or the file is not well-formed
  };
  int64_t TracksEnd() const { return FTracksEnd; }

  TFragment ReadFragment(int Fd, int64_t Start, int64_t End, const std::string& RelativeBase) {
    if (!FParser) return TFragment::Failed;
    SetRelativeBase(RelativeBase);
    FFragmentStart = Start;
    FFragmentSize = End - Start;
    if (XML_Parse(FParser, kWrapOpen.data(), static_cast<int>(kWrapOpen.size()), XML_FALSE) != XML_STATUS_OK)
      return TFragment::Failed;
    const auto Feed = [&](int N) { return XML_ParseBuffer(FParser, N, XML_FALSE) == XML_STATUS_OK; };
    const bool Ok =
        ReadRange(FParser, Fd, Start, End, kWorkerReadSize, Feed) &&
        XML_Parse(FParser, kWrapClose.data(), static_cast<int>(kWrapClose.size()), XML_TRUE) == XML_STATUS_OK;
    if (FTracksEnd >= 0) return TFragment::EndFound;
    return Ok && FFrames.empty() ? TFragment::Balanced : TFragment::Failed;
  }

 private:
  // ---- expat callbacks ----

  static void XMLCALL OnStart(void* Self, const XML_Char* Name, const XML_Char**) {
    static_cast<TStreamReader*>(Self)->StartElement(Name);
  }
  static void XMLCALL OnEnd(void* Self, const XML_Char*) { static_cast<TStreamReader*>(Self)->EndElement(); }
  static void XMLCALL OnText(void* Self, const XML_Char* S, int Len) {
    static_cast<TStreamReader*>(Self)->CharacterData(S, Len);
  }
  static void XMLCALL OnCdataStart(void* Self) { static_cast<TStreamReader*>(Self)->CdataStart(); }
  static void XMLCALL OnCdataEnd(void* Self) { static_cast<TStreamReader*>(Self)->CdataEnd(); }
  static void XMLCALL OnComment(void* Self, const XML_Char*) {
    static_cast<TStreamReader*>(Self)->Boundary();
  }
  static void XMLCALL OnPI(void* Self, const XML_Char*, const XML_Char*) {
    static_cast<TStreamReader*>(Self)->Boundary();
  }
  static void XMLCALL OnSkippedEntity(void* Self, const XML_Char* Name, int IsParameterEntity) {
    if (!IsParameterEntity) static_cast<TStreamReader*>(Self)->SkippedEntity(Name);
  }
  // Entity declarations are never expanded: a file that declares any is refused.
  static void XMLCALL OnEntityDecl(void* Self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                   const XML_Char*, const XML_Char*, const XML_Char*) {
    XML_StopParser(static_cast<TStreamReader*>(Self)->FParser, XML_FALSE);
  }

  void SetContentHandlers(bool On) {
    XML_SetElementHandler(FParser, On ? OnStart : nullptr, On ? OnEnd : nullptr);
    XML_SetCharacterDataHandler(FParser, On ? OnText : nullptr);
    XML_SetCdataSectionHandler(FParser, On ? OnCdataStart : nullptr, On ? OnCdataEnd : nullptr);
    XML_SetCommentHandler(FParser, On ? OnComment : nullptr);
    XML_SetProcessingInstructionHandler(FParser, On ? OnPI : nullptr);
    XML_SetSkippedEntityHandler(FParser, On ? OnSkippedEntity : nullptr);
  }

  // The reading cannot succeed; expat goes on without our handlers only to learn whether the file
  // is well-formed, which decides the message.
  void Fail(TResult R) {
    FFailure = R;
    SetContentHandlers(false);
  }

  static bool IsWalked(TFrameKind K) {
    return K != TFrameKind::PlaylistsArray && K != TFrameKind::ItemsArray;
  }

  static const TKeyTable& TableOf(TFrameKind K) {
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

  // A whole-tree reading drops text that is only white space; a character reference to white space
  // is kept. A reference is reported on its own, and its source is at least 4 bytes ("&#9;").
  bool KeepsText(const XML_Char* S, int Len) const {
    return !AllXmlSpace(S, Len) || (Len == 1 && XML_GetCurrentByteCount(FParser) >= 4);
  }

  // ---- Collected text: the concatenated text inside a key or value, runs of white space dropped ----

  void BeginCapture(TCapture What, int Test = -1) {
    FCaptureDepth = 1;
    FCapture = What;
    FCaptureTest = static_cast<int8_t>(Test);
    FText.clear();
    FRunStart = 0;
    FRunKept = false;
  }
  void EndRun() {
    if (!FRunKept) FText.resize(FRunStart);
    FRunStart = FText.size();
    FRunKept = false;
  }

  // ---- Element events ----

  void StartElement(const XML_Char* Name) {
    if (FCaptureDepth) {
      EndRun();
      ++FCaptureDepth;
      return;
    }
    if (FSkipDepth) {
      ++FSkipDepth;
      return;
    }
    if (FFrames.empty()) {
      if (FMode == TMode::Fragment) {
        FFrames.push_back({TFrameKind::TracksDict});
        return;
      }
      if (!NameIs(Name, "plist")) return Fail(TResult::NotPList);
      FFrames.push_back({TFrameKind::Root});
      return;
    }
    FlushTextNode();
    if (FFailure != TResult::Ok) return;
    const TElem E = Classify(Name);
    TFrame& F = FFrames.back();
    switch (F.Kind) {
      case TFrameKind::Root:
        if (F.SeenChild) {
          FSkipDepth = 1;
          return;
        }
        F.SeenChild = true;
        if (E != TElem::Dict) return Fail(TResult::NoDict);
        FFrames.push_back({TFrameKind::TopDict});
        return;
      case TFrameKind::TracksDict:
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
  void StartWalkChild(TFrame& F, TElem E) {
    const TKeyTable& Table = TableOf(F.Kind);
    if (F.Expect >= 0 && E == Table.Type(F.Expect)) {
      const int Test = F.Expect;
      F.Expect = -1;
      if (E == TElem::Dict) return BeginTracks();
      if (E == TElem::Array) return BeginArray(F.Kind);
      return BeginCapture(TCapture::Value, Test);
    }
    if (E == TElem::Key) return BeginCapture(TCapture::Key);
    F.Expect = -1;
    FSkipDepth = 1;
  }

  void EndElement() {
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
    const TFrame F = FFrames.back();
    FFrames.pop_back();
    switch (F.Kind) {
      case TFrameKind::Root:
        if (!F.SeenChild) Fail(TResult::NoDict);
        break;
      case TFrameKind::TopDict:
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

  // The wrapper's own end tag comes after the part's bytes; an end tag within them is the end of
  // the "Tracks" dictionary.
  void EndFragment() {
    const int64_t At = XML_GetCurrentByteIndex(FParser) - static_cast<int64_t>(kWrapOpen.size());
    if (At < FFragmentSize) {
      FTracksEnd = FFragmentStart + At;
      XML_StopParser(FParser, XML_FALSE);
    }
  }

  void EndCapture() {
    TFrame& F = FFrames.back();
    switch (FCapture) {
      case TCapture::Key: {
        const int From = F.Expect + 1;
        const int Test = TableOf(F.Kind).Find(FText);
        F.Expect = static_cast<int8_t>(Test >= From ? Test : -1);
        return;
      }
      case TCapture::TrackKey:
        F.HaveKey = true;
        F.KeyID = TiTunesPListReader::ReadInteger(FText);
        return;
      case TCapture::Value:
        return TakeValue(F.Kind, FCaptureTest);
    }
  }

  // A text that is not only white space, or a CDATA section, directly inside a walked element is a
  // child of its own: it ends the key before it.
  void OtherChild() {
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

  void FlushTextNode() {
    if (!FTextNode) return;
    FTextNode = false;
    OtherChild();
  }

  void CharacterData(const XML_Char* S, int Len) {
    if (FCaptureDepth) {
      FText.append(S, static_cast<size_t>(Len));
      if (!FRunKept && (FInCdata || KeepsText(S, Len))) FRunKept = true;
      return;
    }
    if (FSkipDepth || FTextNode || FInCdata || FFrames.empty() || !IsWalked(FFrames.back().Kind)) return;
    if (KeepsText(S, Len)) FTextNode = true;
  }

  void CdataStart() {
    if (FCaptureDepth) {
      EndRun();
      FRunKept = true;
    } else if (!FSkipDepth && !FFrames.empty() && IsWalked(FFrames.back().Kind)) {
      FlushTextNode();
      OtherChild();
    }
    FInCdata = true;
  }
  void CdataEnd() {
    FInCdata = false;
    if (FCaptureDepth) EndRun();
  }

  // A comment or processing instruction: not part of the tree, but it ends a text run.
  void Boundary() {
    if (FCaptureDepth)
      EndRun();
    else if (!FSkipDepth && !FFrames.empty())
      FlushTextNode();
  }

  // An entity reference that nothing declares stays as written.
  void SkippedEntity(const XML_Char* Name) {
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

  void BeginTracks() {
    FFrames.push_back({TFrameKind::TracksDict});
    // A later "Tracks" entry replaces an earlier one.
    ++FTracksTaken;
    while (FLib.FTracks.Count() > FFirstNew) FLib.FTracks.Delete(FLib.FTracks.Count() - 1);
    if (FMode == TMode::Probe && FTracksTaken == 1) ProbeTracks();
  }

  // Stops the probe at a large "Tracks" dictionary (an empty-element tag has no content to share).
  void ProbeTracks() {
    int Offset = 0, Size = 0;
    const char* Context = XML_GetInputContext(FParser, &Offset, &Size);
    const int Count = XML_GetCurrentByteCount(FParser);
    if (!Context || Count < 2 || Offset + Count > Size || Context[Offset + Count - 2] == '/') return;
    const int64_t Start = XML_GetCurrentByteIndex(FParser) + Count;
    if (FFileSize - Start < FProbeMinBytes) return;
    FTracksContentStart = Start;
    FProbeMusic = FLib.FHostMusicLocation;
    FProbeStopped = true;
    XML_StopParser(FParser, XML_FALSE);
  }

  void BeginArray(TFrameKind Parent) {
    if (Parent == TFrameKind::TopDict) {
      // A later "Playlists" entry replaces an earlier one.
      FPlaylists.clear();
      FItemPids.clear();
      FFrames.push_back({TFrameKind::PlaylistsArray});
    } else {
      FPlaylists.back().Items.clear();
      FFrames.push_back({TFrameKind::ItemsArray});
    }
  }

  void BeginTrack(int32_t KeyID) {
    if (!FTrack) FTrack = std::make_unique<TTrack>();
    FTrackKeyID = KeyID;
    FFrames.push_back({TFrameKind::TrackDict});
  }

  void EndTrack() {
    if (FTrack->ID() == 0) FTrack->SetID(FTrackKeyID);
    if (!FTrack->IsValid()) {
      FTrack->Initialize();
      return;
    }
    const std::string& Music = FMode == TMode::Fragment ? FRelativeBase : FLib.FHostMusicLocation;
    if (!FRelativeBaseSet) {
      FRelativeBase = Music;
      FRelativeBaseSet = true;
    } else if (&Music != &FRelativeBase && Music != FRelativeBase) {
      FRelativeMixed = true;
    }
    FTrack->SetRelativeLocation(TTrack::HostLocation_to_RelativeLocation(FTrack->HostLocation(), Music));
    if (FSink) {
      FSink->push_back(std::move(FTrack));
    } else {
      FLib.FTracks.Add(std::move(FTrack));
    }
  }

  void TakeValue(TFrameKind Kind, int Test) {
    const std::string_view Text = FText;
    switch (Kind) {
      case TFrameKind::TopDict:
        switch (Test) {
          case tkApplicationVersion:
            FLib.FApplicationVersion.assign(TrimView(Text));
            return;
          case tkMusicFolder:
            FLib.SetOriginalMusicLocation(Text);
            return;
          case tkLibraryPersistentID:
            FLib.FPersistentID.assign(TrimView(Text));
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

  static void TakeTrackValue(TTrack& T, int Test, std::string_view Text) {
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

  // ---- Completing the reading ----

  TResult Finish(bool ParsedOk) {
    if (!ParsedOk || FFailure == TResult::LoadFailed) {
      RollBack();
      return TResult::LoadFailed;
    }
    if (FFailure != TResult::Ok) return FFailure;
    // The music folder is known for sure only now (it may follow "Tracks" in the file).
    const std::string& Music = FLib.FHostMusicLocation;
    if (FRelativeMixed || (FRelativeBaseSet && FRelativeBase != Music)) {
      for (size_t I = FFirstNew; I < FLib.FTracks.Count(); ++I) {
        TTrack* T = FLib.FTracks[I];
        T->SetRelativeLocation(TTrack::HostLocation_to_RelativeLocation(T->HostLocation(), Music));
      }
    }
    LinkPlaylists();
    return TResult::Ok;
  }

  void RollBack() {
    while (FLib.FTracks.Count() > FFirstNew) FLib.FTracks.Delete(FLib.FTracks.Count() - 1);
    FLib.FApplicationVersion = FOldVersion;
    FLib.FOriginalMusicLocation = FOldMusic;
    FLib.FHostMusicLocation = FOldHostMusic;
    FLib.FPersistentID = FOldPersistentID;
  }

  // Items refer to the first track in list order with that id or persistent id (letter case
  // ignored); the index is built once, over every track of the library.
  void LinkPlaylists() {
    if (FPlaylists.empty()) return;
    const TGList<TTrack>& Tracks = FLib.FTracks;
    const size_t N = Tracks.Count();
    bool ByID = false, ByPid = false;
    for (const TPendingPlaylist& P : FPlaylists)
      for (const TItemRef& R : P.Items) (R.Pid < 0 ? ByID : ByPid) = true;

    // Every persistent id once, side by side, so that linking reads no track.
    std::string Pids;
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
      if (Range <= static_cast<int64_t>(4 * N + 1024)) {
        Dense.assign(static_cast<size_t>(Range), -1);
        for (size_t I = N; I-- > 0;)
          Dense[static_cast<size_t>(Tracks[I]->ID() - MinID)] = static_cast<int32_t>(I);
      } else {
        Sorted.reserve(N);
        for (size_t I = 0; I < N; ++I) Sorted.emplace_back(Tracks[I]->ID(), static_cast<uint32_t>(I));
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
        const int64_t I = R.Pid < 0 ? FindByID(R.TrackID) : FindByPid(FItemPids[static_cast<size_t>(R.Pid)]);
        if (I == kNone) continue;
        const std::string_view Pid = PidOf(static_cast<size_t>(I));
        if (!Pid.empty()) Entries.emplace_back(Pid);
      }
      P.Items = {};
      if (Entries.empty()) continue;
      Entries.shrink_to_fit();
      FLib.AddPlaylist(std::move(Playlist));
    }
  }

  XML_Parser FParser = nullptr;
  TDOC_iTunesLibrary& FLib;
  const TMode FMode;
  TTrackList* const FSink;
  const size_t FFirstNew;
  std::string FOldVersion, FOldMusic, FOldHostMusic, FOldPersistentID;

  std::vector<TFrame> FFrames;
  int FSkipDepth = 0;     // inside an element whose content is not read
  int FCaptureDepth = 0;  // inside a key or value whose text is collected
  TCapture FCapture = TCapture::Key;
  int8_t FCaptureTest = -1;
  std::string FText;
  size_t FRunStart = 0;
  bool FRunKept = false;
  bool FInCdata = false;
  bool FTextNode =
      false;  // the current text run directly inside a walked element holds more than white space
  TResult FFailure = TResult::Ok;

  int FTracksTaken = 0;
  std::string FRelativeBase;  // the music folder that relative locations were made from
  bool FRelativeBaseSet = false;
  bool FRelativeMixed = false;  // from more than one
  std::unique_ptr<TTrack> FTrack;
  int32_t FTrackKeyID = 0;
  std::vector<TPendingPlaylist> FPlaylists;
  std::vector<std::string> FItemPids;

  // Probe mode.
  int64_t FFileSize = 0;
  int64_t FProbeMinBytes = 0;
  bool FProbeStopped = false;
  int64_t FTracksContentStart = -1;
  std::string FProbeMusic;
  // Fragment mode.
  int64_t FFragmentStart = 0;
  int64_t FFragmentSize = 0;
  int64_t FTracksEnd = -1;
};

namespace {

// The start of the next entry of the "Tracks" dictionary at or after From: a "<key>" that follows
// "</dict>" and white space. -1 when none is found within a few windows.
int64_t FindEntryBoundary(int Fd, int64_t From, int64_t FileSize) {
  constexpr size_t kWindow = 64 << 10;
  constexpr int kWindows = 8;
  constexpr std::string_view kEnd = "</dict>", kKey = "<key>";
  std::string Buf(kWindow, '\0');
  for (int W = 0; W < kWindows && From < FileSize; ++W) {
    ssize_t N;
    do N = ::pread(Fd, Buf.data(), kWindow, From);
    while (N < 0 && errno == EINTR);
    if (N <= 0) return -1;
    const std::string_view View(Buf.data(), static_cast<size_t>(N));
    for (size_t P = View.find(kEnd); P != std::string_view::npos; P = View.find(kEnd, P + 1)) {
      size_t Q = P + kEnd.size();
      while (Q < View.size() && IsXmlSpace(View[Q])) ++Q;
      if (Q + kKey.size() > View.size()) break;
      if (View.compare(Q, kKey.size(), kKey) == 0) return From + static_cast<int64_t>(Q);
    }
    // The next window overlaps this one by a little more than a boundary's text.
    if (static_cast<size_t>(N) < kWindow) return -1;
    From += static_cast<int64_t>(kWindow - 256);
  }
  return -1;
}

// Where the "Tracks" dictionary probably ends: the "</dict>" before the last "<key>Playlists</key>"
// in the last 64 MiB of the file, with only white space between them. -1 when there is none. Only a
// guess, checked against the end that the workers find.
int64_t GuessTracksEnd(int Fd, int64_t ContentStart, int64_t FileSize) {
  constexpr std::string_view kKey = "<key>Playlists</key>", kEnd = "</dict>";
  constexpr int64_t kWindow = 1 << 20, kScan = 64 << 20, kBack = 4096;
  const int64_t Lowest = std::max(ContentStart, FileSize - kScan);
  int64_t Found = -1;
  std::string Buf;
  for (int64_t From = Lowest; From < FileSize; From += kWindow) {
    const int64_t Len = std::min<int64_t>(kWindow + static_cast<int64_t>(kKey.size()), FileSize - From);
    Buf.resize(static_cast<size_t>(Len));
    if (::pread(Fd, Buf.data(), Buf.size(), From) != Len) return -1;
    for (size_t P = Buf.find(kKey); P != std::string::npos && P < static_cast<size_t>(kWindow);
         P = Buf.find(kKey, P + 1))
      Found = From + static_cast<int64_t>(P);
  }
  if (Found < 0) return -1;
  const int64_t From = std::max(ContentStart, Found - kBack);
  Buf.resize(static_cast<size_t>(Found - From));
  if (::pread(Fd, Buf.data(), Buf.size(), From) != static_cast<ssize_t>(Buf.size())) return -1;
  size_t E = Buf.size();
  while (E > 0 && IsXmlSpace(Buf[E - 1])) --E;
  if (E < kEnd.size() || std::string_view(Buf).substr(E - kEnd.size(), kEnd.size()) != kEnd) return -1;
  return From + static_cast<int64_t>(E - kEnd.size());
}

}  // namespace

// The tracks of a large file in parallel (see the header): the workers parse the parts of the
// "Tracks" dictionary while this thread parses the rest of the file around it, from where the
// dictionary probably ends. Empty when the sequential reading must decide: a part that does not
// parse, no end of the dictionary found, or a rest that does not parse.
std::optional<TiTunesPListReader::TResult> TiTunesPListReader::ReadParallel(
    int Fd, int64_t FileSize, int64_t ContentStart, const std::string& Music, TDOC_iTunesLibrary& Library,
    const TOptions& Options, int Threads) {
  std::vector<int64_t> Starts{ContentStart};
  const int64_t Chunk = std::max<int64_t>(Options.ChunkBytes, 1);
  for (int64_t Target = ContentStart + Chunk; Target < FileSize;) {
    const int64_t B = FindEntryBoundary(Fd, Target, FileSize);
    if (B < 0) break;
    if (B > Starts.back()) Starts.push_back(B);
    Target = B + Chunk;
  }
  const size_t Count = Starts.size();
  struct TPart {
    TTrackList Tracks;
    TStreamReader::TFragment State = TStreamReader::TFragment::Failed;
    bool Done = false;
    int64_t End = -1;
  };
  std::vector<TPart> Parts(Count);
  std::atomic<size_t> Next{0};
  std::atomic<int64_t> FirstEnd{INT64_MAX};
  const auto Work = [&] {
    for (;;) {
      const size_t I = Next.fetch_add(1);
      if (I >= Count) return;
      // Parts after the end of the dictionary are not tracks.
      if (Starts[I] > FirstEnd.load()) continue;
      TPart& Part = Parts[I];
      try {
        TDOC_iTunesLibrary Unused;
        TStreamReader Reader(Unused, TMode::Fragment, &Part.Tracks);
        Part.State = Reader.ReadFragment(Fd, Starts[I], I + 1 < Count ? Starts[I + 1] : FileSize, Music);
        Part.End = Reader.TracksEnd();
      } catch (...) {
        Part.State = TStreamReader::TFragment::Failed;
      }
      Part.Done = true;
      if (Part.State == TStreamReader::TFragment::EndFound) {
        int64_t Seen = FirstEnd.load();
        while (Part.End < Seen && !FirstEnd.compare_exchange_weak(Seen, Part.End)) {
        }
      }
    }
  };

  int64_t Guess = -1;
  std::optional<TStreamReader> Around;
  bool AroundOk = false;
  {
    // Joined when the block is left, also by an exception.
    std::vector<std::jthread> Workers;
    const size_t N = std::min<size_t>(static_cast<size_t>(Threads), Count);
    try {
      for (size_t I = 1; I < N; ++I) Workers.emplace_back(Work);
    } catch (const std::system_error&) {
      // Fewer threads, then.
    }
    Guess = GuessTracksEnd(Fd, ContentStart, FileSize);
    if (Guess >= 0) {
      Around.emplace(Library, TMode::Document);
      AroundOk = Around->ParseAround(Fd, ContentStart, Guess, FileSize, Music);
    }
    Work();
  }

  int64_t TracksEnd = -1;
  size_t Used = 0;
  for (; Used < Count; ++Used) {
    const TPart& Part = Parts[Used];
    if (!Part.Done || Part.State == TStreamReader::TFragment::Failed) break;
    if (Part.State == TStreamReader::TFragment::EndFound) {
      TracksEnd = Part.End;
      break;
    }
  }
  if (TracksEnd < 0) {
    if (Around) Around->Discard();
    return std::nullopt;
  }
  std::vector<TTrackList> Lists;
  Lists.reserve(Used + 1);
  for (size_t I = 0; I <= Used; ++I) Lists.push_back(std::move(Parts[I].Tracks));
  Parts.clear();
  if (TracksEnd != Guess) {
    if (Around) Around->Discard();
    Around.emplace(Library, TMode::Document);
    AroundOk = Around->ParseAround(Fd, ContentStart, TracksEnd, FileSize, Music);
  }
  const TResult R = Around->CompleteAround(AroundOk, Lists);
  if (R == TResult::LoadFailed) return std::nullopt;
  if (Options.Stats) {
    Options.Stats->Parts = static_cast<int>(Lists.size());
    Options.Stats->GuessHit = TracksEnd == Guess;
  }
  return R;
}

// ---- TiTunesPListReader ------------------------------------------------------------------------

TiTunesPListReader::TResult TiTunesPListReader::ReadFile(const std::string& Path, TDOC_iTunesLibrary& Library,
                                                         const TOptions& Options) {
  const int Fd = OpenRegularFile(Path, O_RDONLY);
  if (Fd < 0) return TResult::LoadFailed;
  struct FdCloser {
    int Fd;
    ~FdCloser() { ::close(Fd); }
  } Closer{Fd};
  struct stat St {};
  if (::fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode)) return TResult::LoadFailed;
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(Fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  const int64_t Size = St.st_size;
  const int Threads = Options.Threads > 0
                          ? Options.Threads
                          : static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  if (Threads > 1 && Size >= Options.ParallelMinBytes) {
    TStreamReader Probe(Library, TMode::Probe);
    Probe.SetProbe(Size, Options.ParallelMinBytes);
    const TResult R = Probe.ReadFd(Fd);
    if (!Probe.ProbeStopped()) return R;
    if (const auto P =
            ReadParallel(Fd, Size, Probe.TracksContentStart(), Probe.ProbeMusic(), Library, Options, Threads))
      return *P;
    if (Options.Stats) Options.Stats->FellBack = true;
  }
  TStreamReader Reader(Library, TMode::Document);
  return Reader.ReadFd(Fd);
}

TiTunesPListReader::TResult TiTunesPListReader::ReadMemory(std::string_view Bytes,
                                                           TDOC_iTunesLibrary& Library) {
  TStreamReader Reader(Library, TMode::Document);
  return Reader.ReadMemory(Bytes);
}

int32_t TiTunesPListReader::ReadInteger(std::string_view Text) {
  return StrToIntDef<int32_t>(TrimView(Text), 0);
}

int64_t TiTunesPListReader::ReadInt64(std::string_view Text) {
  return StrToIntDef<int64_t>(TrimView(Text), 0);
}

TDateTime TiTunesPListReader::ReadDate(std::string_view Text) {
  const auto F = TiTunesLibrary_DateTimeHelper::SplitFields(Text, "T", "Z");
  TDateTime D = 0, T = 0;
  if (!TryEncodeDate(F.Year, F.Month, F.Day, D) || !TryEncodeTime(F.Hour, F.Min, F.Sec, 0, T)) return 0;
  return ComposeDateTime(D, T);
}
