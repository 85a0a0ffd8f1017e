#pragma once
// Inside the library file reader: the streaming reader that one reading, or one part of a parallel
// reading, runs over expat. iTunesPListReader.cpp holds the reading itself, iTunesPListParallel.cpp
// the parts that only the parallel reading uses (the probe, the fragments and the reading around
// them). Not for use outside these two files.

#include <expat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "itunes/Data_iTunesLibrary.h"
#include "itunes/iTunesPListReader.h"

namespace plist_reader {

using TTrack = TDOC_iTunesLibrary_Track;
using TTrackList = std::vector<std::unique_ptr<TTrack>>;

// XML white space: what a whole-tree reading drops when a text holds nothing else.
inline bool IsXmlSpace(char C) {
  return C == ' ' || C == '\n' || C == '\t' || C == '\r';
}

// Bytes handed to expat at a time.
constexpr size_t kReadSize = 1 << 20;

// What one reader does with the document.
enum class TMode : uint8_t {
  Document,  // the whole file
  Probe,     // the whole file, but stop where a large "Tracks" dictionary begins
  Fragment   // a run of entries of the "Tracks" dictionary, wrapped in "<dict>" ... "</dict>"
};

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

enum class TElem : uint8_t { Other, Key, String, Integer, Date, Dict, Array };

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

}  // namespace plist_reader

// One pass of expat over a document (or a part of one). What it reads is kept apart from the
// library it reads for (Target): the header values it found, its tracks and playlists. Only a
// reading that ends well moves them into Target (Finish); one that fails leaves Target as it was.
// Target is only read before that: its music folder, until the file names one, and its tracks,
// which playlist items may refer to. Fragments have no Target.
class TiTunesPListReader::TStreamReader {
 public:
  using TMode = plist_reader::TMode;
  using TTrack = plist_reader::TTrack;
  using TTrackList = plist_reader::TTrackList;

  TStreamReader(TDOC_iTunesLibrary* Target, TMode Mode);
  ~TStreamReader();
  TStreamReader(const TStreamReader&) = delete;
  TStreamReader& operator=(const TStreamReader&) = delete;

  // ---- Whole documents (Document and Probe modes) ----

  TResult ReadFd(int Fd);
  TResult ReadMemory(std::string_view Bytes);

  // Relative locations are made as tracks are read, from this music folder; Finish makes them again
  // when the file's music folder turns out to be another.
  void SetRelativeBase(const std::string& HostMusicLocation) {
    FRelativeBase = HostMusicLocation;
    FRelativeBaseSet = true;
  }

  // ---- The parallel reading (iTunesPListParallel.cpp) ----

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

  // The file without the content of its first "Tracks" dictionary, [ContentStart, TracksEnd), whose
  // tracks the workers read, their relative locations made with RelativeBase. True when it parsed.
  bool ParseAround(int Fd, int64_t ContentStart, int64_t TracksEnd, int64_t FileSize,
                   const std::string& RelativeBase);
  // Then the workers' tracks (Parts, in file order) join the reading's own, unless a later "Tracks"
  // entry replaced them, and the reading finishes.
  TResult CompleteAround(bool ParsedOk, std::vector<TTrackList>& Parts);

  enum class TFragment : uint8_t {
    Balanced,  // the part holds whole entries; the dictionary goes on after it
    EndFound,  // the dictionary ends inside the part, at TracksEnd()
    Failed     // not a run of whole entries: the split was wrong or the file is not well-formed
  };
  TFragment ReadFragment(int Fd, int64_t Start, int64_t End, const std::string& RelativeBase);
  int64_t TracksEnd() const { return FTracksEnd; }
  // The tracks that a fragment read.
  TTrackList TakeTracks() { return std::move(FTracks); }

 private:
  using TFrameKind = plist_reader::TFrameKind;
  using TFrame = plist_reader::TFrame;
  using TElem = plist_reader::TElem;
  using TCapture = plist_reader::TCapture;

  // expat callbacks
  static void XMLCALL OnStart(void* Self, const XML_Char* Name, const XML_Char**);
  static void XMLCALL OnEnd(void* Self, const XML_Char*);
  static void XMLCALL OnText(void* Self, const XML_Char* S, int Len);
  static void XMLCALL OnCdataStart(void* Self);
  static void XMLCALL OnCdataEnd(void* Self);
  static void XMLCALL OnComment(void* Self, const XML_Char*);
  static void XMLCALL OnPI(void* Self, const XML_Char*, const XML_Char*);
  static void XMLCALL OnSkippedEntity(void* Self, const XML_Char* Name, int IsParameterEntity);
  static void XMLCALL OnEntityDecl(void* Self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                   const XML_Char*, const XML_Char*, const XML_Char*);
  void SetContentHandlers(bool On);
  void Fail(TResult R);
  bool KeepsText(const XML_Char* S, int Len) const;

  // collected text
  void BeginCapture(TCapture What, int Test = -1);
  void EndRun();

  // element events
  void StartElement(const XML_Char* Name);
  void StartWalkChild(TFrame& F, TElem E);
  void EndElement();
  void EndCapture();
  void OtherChild();
  void FlushTextNode();
  void CharacterData(const XML_Char* S, int Len);
  void CdataStart();
  void CdataEnd();
  void Boundary();
  void SkippedEntity(const XML_Char* Name);

  // the model
  const std::string& HostMusic() const;
  void BeginTracks();
  void BeginArray(TFrameKind Parent);
  void BeginTrack(int32_t KeyID);
  void EndTrack();
  void TakeValue(TFrameKind Kind, int Test);

  // the parallel reading
  void ProbeTracks();
  void EndFragment();

  // the end
  TResult Finish(bool ParsedOk);
  void LinkPlaylists();

  XML_Parser FParser = nullptr;
  TDOC_iTunesLibrary* const FTarget;
  const TMode FMode;

  // What the reading found.
  std::optional<std::string> FApplicationVersion, FMusicFolder, FPersistentID;
  std::string FHostMusic;  // derived from FMusicFolder
  TTrackList FTracks;
  std::vector<plist_reader::TPendingPlaylist> FPlaylists;
  std::vector<std::string> FItemPids;

  std::vector<TFrame> FFrames;
  int FSkipDepth = 0;     // inside an element whose content is not read
  int FCaptureDepth = 0;  // inside a key or value whose text is collected
  TCapture FCapture = TCapture::Key;
  int8_t FCaptureTest = -1;
  std::string FText;
  size_t FRunStart = 0;
  bool FRunKept = false;
  bool FInCdata = false;
  // The current text run directly inside a walked element holds more than white space.
  bool FTextNode = false;
  TResult FFailure = TResult::Ok;

  int FTracksTaken = 0;
  std::string FRelativeBase;  // the music folder that relative locations were made from
  bool FRelativeBaseSet = false;
  bool FRelativeMixed = false;  // from more than one
  std::unique_ptr<TTrack> FTrack;
  int32_t FTrackKeyID = 0;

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
