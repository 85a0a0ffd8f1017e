// bench_reader: the iTunes library file reader against its peers, each run in a child process of its
// own (wall time and peak RSS from wait4), and the write speed of the library document.
//
//   bench_reader suite FILE_SMALL FILE_LARGE   the whole comparison; the last line sums it up
//   bench_reader one KIND FILE                 one reading in this process (used by the suite)
//
// KIND: ours (ReadFromPListXML), sequential (ours in one thread), expat (a bare pass that counts elements),
// dom (pugixml load_file with default options and a walk of "Tracks"), libplist (plist_from_xml), write (the
// library document of FILE through SaveTo_Stream). Python's plistlib runs as python3 when it is installed.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <expat.h>
#include <pugixml.hpp>
#ifdef QOR_HAVE_LIBPLIST
#include <plist/plist.h>
#endif

#include "itunes/Data_iTunesLibrary.h"
#include "itunes/iTunesPListReader.h"
#include "platform/Streams.h"

namespace {

using TClock = std::chrono::steady_clock;

// Wall seconds on the monotonic clock since From; it times both whole children in the suite and
// the document writing inside the write child.
double Seconds(TClock::time_point From) {
  return std::chrono::duration<double>(TClock::now() - From).count();
}

// Every child ends with _exit: freeing a large model or tree at exit is nobody's reading time.
[[noreturn]] void Done(long Tracks) {
  // The suite reads this "tracks=N" back with Field; -1 means the reading counts no tracks, and
  // the suite then shows ours' count in its place.
  std::printf("tracks=%ld\n", Tracks);
  // _exit does not flush stdio, and stdout is a pipe here (fully buffered), so without this flush
  // the line would be lost.
  std::fflush(stdout);
  _exit(0);
}

// Sizes Bytes from fstat, then reads until it is full; true only when exactly st_size bytes
// arrived, so a file that shrank meanwhile gives false, and an empty file gives true with Bytes
// empty.
bool ReadWhole(const char* Path, std::string& Bytes) {
  const int Fd = ::open(Path, O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return false;
  struct stat St {};
  ::fstat(Fd, &St);
  Bytes.resize(static_cast<size_t>(St.st_size));
  size_t Got = 0;
  while (Got < Bytes.size()) {
    const ssize_t N = ::read(Fd, Bytes.data() + Got, Bytes.size() - Got);
    // End of file or a read error stops the loop; the final comparison turns either into false.
    if (N <= 0) break;
    Got += static_cast<size_t>(N);
  }
  ::close(Fd);
  return Got == Bytes.size();
}

// ---- The readings ------------------------------------------------------------------------------

[[noreturn]] void RunOurs(const char* Path) {
  // Never freed: Done ends the process with _exit, so the model's teardown stays out of the
  // child's measured time.
  auto* Lib = new TDOC_iTunesLibrary;
  std::string Msg;
  if (!TDOC_iTunesLibrary::ReadFromPListXML(Path, Lib, Msg)) {
    std::fprintf(stderr, "ours: %s\n", Msg.c_str());
    _exit(1);
  }
  Done(Lib->TrackCount());
}

// Ours without the parallel reading: the yardstick for what the worker threads buy.
[[noreturn]] void RunOursSequential(const char* Path) {
  auto* Lib = new TDOC_iTunesLibrary;
  TiTunesPListReader::TOptions O;
  O.Threads = 1;
  if (TiTunesPListReader::ReadFile(Path, *Lib, O) != TiTunesPListReader::TResult::Ok) _exit(1);
  Done(Lib->TrackCount());
}

// A global because the element handler gets no user data; RunExpat prints it as "elements=".
long GExpatElements = 0;
void XMLCALL CountElement(void*, const XML_Char*, const XML_Char**) {
  ++GExpatElements;
}

[[noreturn]] void RunExpat(const char* Path) {
  XML_Parser P = XML_ParserCreate("UTF-8");
  XML_SetElementHandler(P, CountElement, nullptr);
  const int Fd = ::open(Path, O_RDONLY | O_CLOEXEC);
  for (;;) {
    // XML_GetBuffer hands out expat's own 1 MiB buffer, so read fills it directly and
    // XML_ParseBuffer parses it in place; the last call, with N == 0 and isFinal set, lets expat
    // check that the document ended properly.
    void* Buf = XML_GetBuffer(P, 1 << 20);
    const ssize_t N = ::read(Fd, Buf, 1 << 20);
    if (N < 0 || XML_ParseBuffer(P, static_cast<int>(N), N == 0) != XML_STATUS_OK) _exit(1);
    if (N == 0) break;
  }
  std::printf("elements=%ld\n", GExpatElements);
  // This pass counts elements, not tracks: -1 makes the suite show ours' track count on this row.
  Done(-1);
}

[[noreturn]] void RunDom(const char* Path) {
  auto* Doc = new pugi::xml_document;
  if (!Doc->load_file(Path)) _exit(1);
  // document_element is <plist> and its first child the top dict; in a plist dict keys and values
  // alternate as siblings, so the value of the "Tracks" key is that key's next sibling.
  const pugi::xml_node Top = Doc->document_element().first_child();
  pugi::xml_node Tracks;
  for (pugi::xml_node K = Top.child("key"); K; K = K.next_sibling("key"))
    if (std::strcmp(K.child_value(), "Tracks") == 0) {
      Tracks = K.next_sibling();
      break;
    }
  long Count = 0, Values = 0;
  // Without a "Tracks" key, Tracks stays a null pugixml node whose child() is also null, so Count
  // stays 0.
  for (pugi::xml_node T = Tracks.child("dict"); T; T = T.next_sibling("dict")) {
    ++Count;
    // Counts the children of each track dict whose text is non-empty, keys included; elements
    // without text, such as <true/>, add nothing.
    for (pugi::xml_node V = T.first_child(); V; V = V.next_sibling()) Values += V.child_value()[0] != 0;
  }
  std::printf("values=%ld\n", Values);
  Done(Count);
}

[[noreturn]] void RunLibplist(const char* Path) {
#ifdef QOR_HAVE_LIBPLIST
  std::string Bytes;
  if (!ReadWhole(Path, Bytes)) _exit(1);
  plist_t Root = nullptr;
  // plist_from_xml takes a 32-bit length; failure shows only as Root left null.
  plist_from_xml(Bytes.data(), static_cast<uint32_t>(Bytes.size()), &Root);
  if (!Root) _exit(1);
  plist_t Tracks = plist_dict_get_item(Root, "Tracks");
  // Each entry of the Tracks dict is one track, so its size is the track count.
  Done(Tracks ? static_cast<long>(plist_dict_get_size(Tracks)) : 0);
#else
  (void)Path;
  // Exit status 2 for a build without libplist; the suite never asks for this kind then, since
  // HaveLibplist is false.
  _exit(2);
#endif
}

[[noreturn]] void RunWrite(const char* Path) {
  auto* Lib = new TDOC_iTunesLibrary;
  std::string Msg;
  if (!TDOC_iTunesLibrary::ReadFromPListXML(Path, Lib, Msg)) _exit(1);
  auto* S = new TMemoryStream;
  // Only SaveTo_Stream is timed here; reading the library before it is not, unlike the suite's
  // wall time for the child.
  const auto T0 = TClock::now();
  const bool Ok = Lib->SaveTo_Stream(S, "");
  const double Secs = Seconds(T0);
  if (!Ok || S->Size() == 0) _exit(1);
  // The suite reads "bytes=" with Field and the seconds after " s=".
  std::printf("bytes=%lld s=%.6f\n", static_cast<long long>(S->Size()), Secs);
  Done(Lib->TrackCount());
}

// ---- The suite ---------------------------------------------------------------------------------

struct TRun {
  bool Ok = false;
  double Secs = 0;
  double PeakMB = 0;
  std::string Out;
};

// Runs Argv in a child, its stdout captured; wall time from fork to wait4.
TRun RunChild(const std::vector<std::string>& Argv) {
  // Ok stays false unless the child exits with status 0, so a failed pipe returns a failed run.
  TRun R;
  int Pipe[2];
  if (::pipe(Pipe) != 0) return R;
  const auto T0 = TClock::now();
  const pid_t Pid = ::fork();
  if (Pid == 0) {
    ::dup2(Pipe[1], 1);
    ::close(Pipe[0]);
    ::close(Pipe[1]);
    std::vector<char*> Args;
    for (const std::string& A : Argv) Args.push_back(const_cast<char*>(A.c_str()));
    Args.push_back(nullptr);
    ::execvp(Args[0], Args.data());
    // Reached only when execvp fails; the nonzero status makes the run fail.
    _exit(127);
  }
  ::close(Pipe[1]);
  char Buf[4096];
  ssize_t N;
  while ((N = ::read(Pipe[0], Buf, sizeof Buf)) > 0) R.Out.append(Buf, static_cast<size_t>(N));
  ::close(Pipe[0]);
  int Status = 0;
  struct rusage Usage {};
  ::wait4(Pid, &Status, 0, &Usage);
  R.Secs = Seconds(T0);
  // ru_maxrss is in KiB on Linux, so dividing by 1024 gives MiB.
  R.PeakMB = static_cast<double>(Usage.ru_maxrss) / 1024.0;
  R.Ok = WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
  return R;
}

// The best of Repeats runs (the machine may be shared).
TRun Best(const std::vector<std::string>& Argv, int Repeats) {
  // The first failed run is returned at once; otherwise the fastest run, with its own output and
  // peak memory.
  TRun BestRun;
  for (int I = 0; I < Repeats; ++I) {
    TRun R = RunChild(Argv);
    if (!R.Ok) return R;
    if (!BestRun.Ok || R.Secs < BestRun.Secs) BestRun = R;
  }
  return BestRun;
}

// The value after the first "Name=" in Out, or -1 when absent: in "bytes=123 s=0.5\ntracks=10\n",
// Field(Out, "tracks") gives 10.
long Field(const std::string& Out, const char* Name) {
  const size_t P = Out.find(std::string(Name) + "=");
  return P == std::string::npos ? -1 : std::atol(Out.c_str() + P + std::strlen(Name) + 1);
}

// Decimal megabytes (1e6 bytes), 0 when stat fails.
double FileMB(const std::string& Path) {
  struct stat St {};
  return ::stat(Path.c_str(), &St) == 0 ? static_cast<double>(St.st_size) / 1e6 : 0;
}

// Ends with os._exit and prints "tracks=" like Done, so plistlib is timed and parsed the same way
// as the other readings.
const char* kPlistlibScript =
    "import os, plistlib, sys\n"
    "with open(sys.argv[1], 'rb') as f:\n"
    "    d = plistlib.load(f)\n"
    "print('tracks=%d' % len(d.get('Tracks', {})), flush=True)\n"
    "os._exit(0)\n";

int RunSuite(const std::string& Self, const std::string& Small, const std::string& Large) {
  const int Repeats = 3;
  // Succeeds only when python3 starts and imports plistlib.
  bool HavePython = RunChild({"python3", "-c", "import plistlib"}).Ok;
#ifdef QOR_HAVE_LIBPLIST
  const bool HaveLibplist = true;
#else
  const bool HaveLibplist = false;
#endif
  struct TKind {
    const char* Name;
    bool Present;
  };
  const TKind Kinds[] = {{"ours", true}, {"sequential", true},       {"expat", true},
                         {"dom", true},  {"libplist", HaveLibplist}, {"plistlib", HavePython}};

  std::printf("%-9s %-10s %9s %9s %8s %12s %9s\n", "file", "reader", "tracks", "s", "MB/s", "tracks/s",
              "peak_MB");
  double OursSmall = 0, OursLarge = 0, OursPeak = 0;
  long LargeTracks = 0;
  // Indexed like Kinds; left empty for a kind that is absent or failed on the large file, which
  // Ratio shows as "n/a".
  std::optional<double> Large_s[6];
  for (const std::string* File : {&Small, &Large}) {
    const double MB = FileMB(*File);
    long Tracks = 0;
    for (size_t K = 0; K < std::size(Kinds); ++K) {
      if (!Kinds[K].Present) continue;
      const std::string Kind = Kinds[K].Name;
      // Slow peers run once on the large file.
      const int Times = (Kind == "plistlib" || Kind == "libplist") && File == &Large ? 1 : Repeats;
      const TRun R = Kind == "plistlib" ? Best({"python3", "-c", kPlistlibScript, *File}, Times)
                                        : Best({Self, "one", Kind, *File}, Times);
      if (!R.Ok) {
        std::printf("%-9s %-10s failed\n", File == &Small ? "small" : "large", Kind.c_str());
        continue;
      }
      const long N = Field(R.Out, "tracks");
      // "ours" comes first in Kinds, so Tracks is set before expat's -1 needs it.
      if (Kind == "ours") Tracks = N;
      const long Shown = N >= 0 ? N : Tracks;
      std::printf("%-9s %-10s %9ld %9.3f %8.1f %12.0f %9.1f\n", File == &Small ? "small" : "large",
                  Kind.c_str(), Shown, R.Secs, MB / R.Secs, static_cast<double>(Shown) / R.Secs, R.PeakMB);
      std::fflush(stdout);
      if (File == &Large) Large_s[K] = R.Secs;
      if (Kind == "ours") {
        if (File == &Small) {
          OursSmall = R.Secs;
        } else {
          OursLarge = R.Secs;
          OursPeak = R.PeakMB;
          LargeTracks = N;
        }
      }
    }
  }

  const TRun W = RunChild({Self, "one", "write", Large});
  if (W.Ok) {
    const double Bytes = static_cast<double>(Field(W.Out, "bytes"));
    // The leading space matters: "bytes=" itself ends in "s=", so a bare "s=" search would land
    // inside it.
    const size_t P = W.Out.find(" s=");
    const double Secs = P == std::string::npos ? 0 : std::atof(W.Out.c_str() + P + 3);
    std::printf("write: library document %.1f MB in %.3f s = %.1f MB/s (SaveTo_Stream)\n", Bytes / 1e6, Secs,
                Secs > 0 ? Bytes / 1e6 / Secs : 0);
  } else {
    std::printf("write: failed\n");
  }
  // The second figure is the ratio of the two files' sizes in MB.
  std::printf("growth: large/small time %.2f for %.1fx the tracks\n",
              OursSmall > 0 ? OursLarge / OursSmall : 0, FileMB(Large) / FileMB(Small));

  // Ours' large-file time over kind K's, K indexing Kinds (1 sequential, 2 expat, 3 dom, 4
  // libplist, 5 plistlib): ours 2.0 s against expat 0.5 s gives "4.000".
  const auto Ratio = [&](int K) -> std::string {
    if (!Large_s[K] || *Large_s[K] <= 0) return "n/a";
    char Buf[32];
    std::snprintf(Buf, sizeof Buf, "%.3f", OursLarge / *Large_s[K]);
    return Buf;
  };
  const double LargeMB = FileMB(Large);
  std::printf(
      "reader: tracks=%ld file_MB=%.1f s=%.3f peak_MB=%.1f peak_over_file=%.3f vs_expat=%s vs_dom=%s "
      "vs_libplist=%s vs_plistlib=%s vs_sequential=%s\n",
      LargeTracks, LargeMB, OursLarge, OursPeak, LargeMB > 0 ? OursPeak / LargeMB : 0, Ratio(2).c_str(),
      Ratio(3).c_str(), Ratio(4).c_str(), Ratio(5).c_str(), Ratio(1).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "suite") {
    char Self[4096];
    // readlink does not add a terminating NUL, hence the room left for one and Self[N] = 0; the
    // suite runs this same executable with "one".
    const ssize_t N = ::readlink("/proc/self/exe", Self, sizeof Self - 1);
    if (N <= 0) return 1;
    Self[N] = 0;
    return RunSuite(Self, argv[2], argv[3]);
  }
  if (argc == 4 && std::string_view(argv[1]) == "one") {
    const std::string_view Kind = argv[2];
    // Each Run function ends the process, so the first match never returns; an unknown kind falls
    // through to the usage message.
    if (Kind == "ours") RunOurs(argv[3]);
    if (Kind == "sequential") RunOursSequential(argv[3]);
    if (Kind == "expat") RunExpat(argv[3]);
    if (Kind == "dom") RunDom(argv[3]);
    if (Kind == "libplist") RunLibplist(argv[3]);
    if (Kind == "write") RunWrite(argv[3]);
  }
  std::fprintf(stderr,
               "usage: bench_reader suite FILE_SMALL FILE_LARGE | one "
               "ours|sequential|expat|dom|libplist|write FILE\n");
  return 2;
}
