// The parallel reading of a large library file. The tracks make up nearly all of such a file, so
// the "Tracks" dictionary is split at track boundaries and its parts are parsed by worker threads,
// each as a fragment checked by its own parser, while this thread parses the rest of the file
// around it from where the dictionary probably ends. Anything unexpected (a part that does not
// parse, an end that is not where it was guessed) falls back to one sequential reading, so the
// result is always that of the sequential reading.
//
// What it buys, by make bench-reader ("ours" against "sequential", the same reader in one thread)
// on its 100k-track file of 171 MB, 8 cores shared with other work: 0.45 s against 1.82 s (4.1
// times as fast) when they were quiet, 1.0 s against 1.9 s when busy, for 2.7 MB more peak memory
// (119 MB in all). It is kept for that.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "itunes/iTunesPListStreamReader.h"

namespace {

using namespace plist_reader;
using TResult = TiTunesPListReader::TResult;
using TStreamReader = TiTunesPListReader::TStreamReader;

constexpr size_t kWorkerReadSize = 256 << 10;

// A part is wrapped in these, so that it parses as one dictionary.
constexpr std::string_view kWrapOpen = "<dict>";
constexpr std::string_view kWrapClose = "</dict>";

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

// ---- The streaming reader's part in it ------------------------------------------------------------

// Stops the probe at a large "Tracks" dictionary (an empty-element tag has no content to share).
void TStreamReader::ProbeTracks() {
  int Offset = 0, Size = 0;
  const char* Context = XML_GetInputContext(FParser, &Offset, &Size);
  const int Count = XML_GetCurrentByteCount(FParser);
  if (!Context || Count < 2 || Offset + Count > Size || Context[Offset + Count - 2] == '/') return;
  const int64_t Start = XML_GetCurrentByteIndex(FParser) + Count;
  if (FFileSize - Start < FProbeMinBytes) return;
  FTracksContentStart = Start;
  FProbeMusic = HostMusic();
  FProbeStopped = true;
  XML_StopParser(FParser, XML_FALSE);
}

bool TStreamReader::ParseAround(int Fd, int64_t ContentStart, int64_t TracksEnd, int64_t FileSize,
                                const std::string& RelativeBase) {
  if (!FParser) return false;
  SetRelativeBase(RelativeBase);
  const auto Feed = [&](int N) { return XML_ParseBuffer(FParser, N, XML_FALSE) == XML_STATUS_OK; };
  return ReadRange(FParser, Fd, 0, ContentStart, kReadSize, Feed) &&
         ReadRange(FParser, Fd, TracksEnd, FileSize, kReadSize, Feed) &&
         XML_ParseBuffer(FParser, 0, XML_TRUE) == XML_STATUS_OK;
}

TResult TStreamReader::CompleteAround(bool ParsedOk, std::vector<TTrackList>& Parts) {
  // One "Tracks" entry, whose content was left out: its tracks are the parts'.
  if (ParsedOk && FFailure == TResult::Ok && FTracksTaken == 1) {
    size_t Total = FTracks.size();
    for (const TTrackList& Part : Parts) Total += Part.size();
    FTracks.reserve(Total);
    for (TTrackList& Part : Parts) {
      for (std::unique_ptr<TTrack>& T : Part) FTracks.push_back(std::move(T));
      TTrackList().swap(Part);  // its room is not needed again
    }
  }
  return Finish(ParsedOk);
}

TStreamReader::TFragment TStreamReader::ReadFragment(int Fd, int64_t Start, int64_t End,
                                                     const std::string& RelativeBase) {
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

// The wrapper's own end tag comes after the part's bytes; an end tag within them is the end of
// the "Tracks" dictionary.
void TStreamReader::EndFragment() {
  const int64_t At = XML_GetCurrentByteIndex(FParser) - static_cast<int64_t>(kWrapOpen.size());
  if (At < FFragmentSize) {
    FTracksEnd = FFragmentStart + At;
    XML_StopParser(FParser, XML_FALSE);
  }
}

// ---- The parallel reading ---------------------------------------------------------------------------

// Empty when the sequential reading must decide: a part that does not parse, no end of the
// dictionary found, or a rest that does not parse. A file without a large "Tracks" dictionary is
// read whole by the probe, whose result this is then.
std::optional<TResult> TiTunesPListReader::ReadParallel(int Fd, int64_t FileSize, TDOC_iTunesLibrary& Library,
                                                        const TOptions& Options, int Threads) {
  int64_t ContentStart = 0;
  std::string Music;
  {
    TStreamReader Probe(&Library, TMode::Probe);
    Probe.SetProbe(FileSize, Options.ParallelMinBytes);
    const TResult R = Probe.ReadFd(Fd);
    if (!Probe.ProbeStopped()) return R;
    ContentStart = Probe.TracksContentStart();
    Music = Probe.ProbeMusic();
  }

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
        TStreamReader Reader(nullptr, TMode::Fragment);
        Part.State = Reader.ReadFragment(Fd, Starts[I], I + 1 < Count ? Starts[I + 1] : FileSize, Music);
        Part.End = Reader.TracksEnd();
        Part.Tracks = Reader.TakeTracks();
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
      Around.emplace(&Library, TMode::Document);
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
  if (TracksEnd < 0) return std::nullopt;
  std::vector<TTrackList> Lists;
  Lists.reserve(Used + 1);
  for (size_t I = 0; I <= Used; ++I) Lists.push_back(std::move(Parts[I].Tracks));
  Parts.clear();
  if (TracksEnd != Guess) {
    Around.emplace(&Library, TMode::Document);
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
