// bench_poster: the library poster against the QOR server simulator, inside tools/netns-run
// (bench/run-poster). Five figures, all from one run:
//   upload  a library of 200 tracks whose files total 1 GiB, every file newer than the server's
//           stamp: the poster's MB/s against `curl --data-binary @file` posting the same files to
//           the same URLs one by one;
//   checks  20,000 tracks, all up to date: the poster's stamp checks per second (its run less a run
//           that refuses every track, which costs only the readiness request and the library
//           document) against a bare libcurl loop that sends the same GET requests, each on a new
//           handle;
//   memory  the poster's peak resident memory (child process, ru_maxrss) uploading one 2 GiB file;
//   post    a library of 100,000 tracks: the peak resident memory of a child that reads it and posts
//           it whole (a stamp request per track whose file exists, the library document) over that
//           of a child that only reads it;
//   doc     the same library's document written to the stream that an upload reads (64 KiB reads
//           into nothing): MB/s of the writing, and of the writing with the length measured first
//           as an upload does, after checking that its bytes are those of the record's tree path.
// The comparisons alternate the two sides over several rounds and take medians, so that both meet the
// same load. The last line sums the figures up for scripts.
//
//   bench_poster --sim QOR_SIM --gen GEN_ITUNES_LIBRARY --work DIR [--only memory|upload|checks|post|doc]
//   bench_poster --child-upload FILE ADDRESS      (the memory phase's child)
//   bench_poster --child-read LIBRARY_FILE        (the post phase's children)
//   bench_poster --child-post LIBRARY_FILE ADDRESS

#include <curl/curl.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/Zyn_UriCoder.h"
#include "itunes/Agent_iTunesQorPoster.h"
#include "itunes/Data_iTunesLibrary.h"
#include "itunes/iTunesLibraryDocument.h"
#include "platform/Files.h"
#include "server/Uri_ServerSystemAPI.h"
#include "tests/support/SimProcess.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kMiB = 1024.0 * 1024.0;
constexpr int64_t kUploadTotal = int64_t{1} << 30;  // 1 GiB over the upload library's files
constexpr int64_t kBigFile = int64_t{2} << 30;      // the memory phase's one file
constexpr int kUploadTracks = 200;
constexpr int kCheckTracks = 20000;
constexpr int kLargeTracks = 100000;  // the post and doc phases' library
constexpr int kDocRounds = 5;
// Rounds per comparison; in each the two sides run back to back, in alternating order.
constexpr int kUploadRounds = 3;
constexpr int kCheckRounds = 5;
const char* const kOldStamp = "2000-01-01_00:00:00";
const char* const kFutureStamp = "2099-12-31_23:59:59";

// Ends the run; thrown so that every simulator started so far is stopped on the way out.
[[noreturn]] void Fail(const std::string& Message) {
  throw std::runtime_error(Message);
}

double SecondsSince(Clock::time_point Start) {
  return std::chrono::duration<double>(Clock::now() - Start).count();
}

template <typename TFn>
double Timed(TFn&& Fn) {
  const auto Start = Clock::now();
  Fn();
  return SecondsSince(Start);
}

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  const size_t N = Values.size();
  return N == 0 ? 0 : N % 2 ? Values[N / 2] : (Values[N / 2 - 1] + Values[N / 2]) / 2;
}

// Runs Argv to its end; its exit status (-1 when it could not start), its resource use in Usage.
int RunProcess(std::vector<std::string> Argv, rusage* Usage = nullptr, bool Quiet = false) {
  std::vector<char*> Args;
  for (std::string& A : Argv) Args.push_back(A.data());
  Args.push_back(nullptr);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  if (Quiet) posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t Pid = -1;
  const int Rc = posix_spawnp(&Pid, Args[0], &Actions, nullptr, Args.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  if (Rc != 0) return -1;
  int Status = 0;
  rusage Ignored{};
  if (wait4(Pid, &Status, 0, Usage ? Usage : &Ignored) < 0) return -1;
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
}

struct TPosterRun {
  bool Success = false;
  size_t Warnings = 0;
  std::string Detail;  // the first warning or the error message
  double Seconds = 0;
};

// Runs a poster to its end on the main thread's queue, as the application does.
TPosterRun RunPoster(const std::string& Address, std::shared_ptr<const TDOC_iTunesLibrary> Library,
                     const TStringList* Extensions = nullptr) {
  TPosterRun Run;
  bool Done = false;
  auto* Poster = new TAgent_iTunesQorPoster(Address, std::move(Library), Extensions);
  Poster->OnTerminate = [&](TObject* Sender) {
    auto* P = static_cast<TAgent_iTunesQorPoster*>(Sender);
    Run.Success = P->Success();
    Run.Warnings = P->Errors().size();
    Run.Detail = P->Errors().empty() ? P->ErrorMsg() : P->Errors().front();
    Done = true;
  };
  const auto Start = Clock::now();
  Poster->Start();
  while (!Done) MainThread::CheckSynchronize(1000);
  Run.Seconds = SecondsSince(Start);
  return Run;
}

// A run that must succeed with the given number of warnings: the library's tracks without a local
// file (radio streams) each leave their "File not found", refused tracks their "not supported".
TPosterRun RunPosterChecked(const std::string& Address, std::shared_ptr<const TDOC_iTunesLibrary> Library,
                            size_t Warnings, const TStringList* Extensions = nullptr) {
  TPosterRun Run = RunPoster(Address, std::move(Library), Extensions);
  if (!Run.Success || Run.Warnings != Warnings)
    Fail("the poster run failed (" + std::to_string(Run.Warnings) + " warnings): " + Run.Detail);
  return Run;
}

// Writes Dir/library.xml with the generator (Extra: its further options) and returns its path.
std::string GenerateFile(const std::string& Gen, const fs::path& Dir, int Tracks, int Seed,
                         const std::vector<std::string>& Extra) {
  fs::remove_all(Dir);
  fs::create_directories(Dir);
  const std::string LibraryFile = (Dir / "library.xml").string();
  std::vector<std::string> Argv = {
      Gen, "--tracks", std::to_string(Tracks), "--seed", std::to_string(Seed), "--out", LibraryFile};
  Argv.insert(Argv.end(), Extra.begin(), Extra.end());
  if (RunProcess(Argv, nullptr, true) != 0) Fail("gen_itunes_library failed");
  return LibraryFile;
}

std::shared_ptr<TDOC_iTunesLibrary> ReadLibrary(const std::string& LibraryFile) {
  auto Library = std::make_shared<TDOC_iTunesLibrary>();
  std::string Error;
  if (!TDOC_iTunesLibrary::ReadFromPListXML(LibraryFile, Library.get(), Error))
    Fail("cannot read " + LibraryFile + ": " + Error);
  return Library;
}

// A library whose file tracks have small stand-in files below Dir.
std::shared_ptr<TDOC_iTunesLibrary> Generate(const std::string& Gen, const fs::path& Dir, int Tracks,
                                             int Seed, const std::vector<std::string>& Extra = {}) {
  std::vector<std::string> Options = {"--file-root", (Dir / "files").string(), "--make-files"};
  Options.insert(Options.end(), Extra.begin(), Extra.end());
  return ReadLibrary(GenerateFile(Gen, Dir, Tracks, Seed, Options));
}

// A track whose file exists: the file and the relative name the poster sends for it.
struct TTrackFile {
  std::string Path;
  std::string RelName;
};

std::vector<TTrackFile> FileTracks(const TDOC_iTunesLibrary& Library) {
  std::vector<TTrackFile> Files;
  for (int i = 0; i < Library.TrackCount(); ++i) {
    const auto* Track = Library.GetTrack(i);
    TTrackFile F{TAgent_iTunesQorPoster::DecodeLocation(Track->HostLocation()),
                 TAgent_iTunesQorPoster::DecodeLocation(Track->RelativeLocation())};
    if (FileExists(F.Path)) Files.push_back(std::move(F));
  }
  return Files;
}

std::string ItunesUrl(const std::string& Address, const char* Action, const std::string& LibraryID,
                      const std::string& RelName) {
  return TUriTool_ServerSystemAPI::GetUrl(Address, TUri_ServerSystemAPI_RelPath::sarpManage_iTunes_Extended,
                                          Action) +
         "&itunespid=" + TUriCoder::Encode(LibraryID) + "&relname=" + TUriCoder::Encode(RelName);
}

std::string StampOf(const std::string& Path) {
  return TiTunesLibrary_DateTimeHelper::ToString(UnixToDateTime(FileAgeUnix(Path), true));
}

TSimProcess& StartSim(std::unique_ptr<TSimProcess>& Sim, const std::string& SimBinary,
                      const std::string& Address, const fs::path& Dir, const char* Stamp) {
  Sim = std::make_unique<TSimProcess>(Address, Dir);
  Sim->SetLogging(false);
  if (!Sim->Start({"--stamp", Stamp}, SimBinary)) Fail("qor-sim did not start on " + Address);
  return *Sim;
}

// ---- upload -----------------------------------------------------------------------------------

struct TUploadFigures {
  double PosterMBps = 0;
  double VsCurl = 0;  // the poster's speed over curl's
};

TUploadFigures BenchUpload(const std::string& SimBinary, const std::string& Gen, const fs::path& Work) {
  const fs::path Dir = Work / "upload";
  auto Library = Generate(Gen, Dir, kUploadTracks, 1);
  std::vector<TTrackFile> Files = FileTracks(*Library);
  if (Files.empty()) Fail("the upload library has no files");
  // Sparse files of equal size, 1 GiB in all, modified now (newer than the server's stamps).
  const int64_t Each = kUploadTotal / static_cast<int64_t>(Files.size());
  int64_t Total = 0;
  for (size_t i = 0; i < Files.size(); ++i) {
    const int64_t Size = i + 1 < Files.size() ? Each : kUploadTotal - Each * static_cast<int64_t>(i);
    if (truncate(Files[i].Path.c_str(), Size) != 0 ||
        utimensat(AT_FDCWD, Files[i].Path.c_str(), nullptr, 0) != 0)
      Fail("cannot resize " + Files[i].Path);
    Total += Size;
  }

  std::unique_ptr<TSimProcess> Sim;
  StartSim(Sim, SimBinary, "127.0.0.2", Dir / "sim", kOldStamp);
  const std::string LibraryID = Library->PersistentID();
  const auto Poster = [&] { RunPosterChecked("127.0.0.2", Library, Library->TrackCount() - Files.size()); };
  const auto Curl = [&] {
    for (const TTrackFile& F : Files) {
      const std::string Url = ItunesUrl("127.0.0.2", "media_store", LibraryID, F.RelName) +
                              "&dts=" + TUriCoder::Encode(StampOf(F.Path));
      if (RunProcess({"curl", "-sS", "--fail", "--noproxy", "*", "-o", "/dev/null", "-H",
                      "Content-Type:", "-H", "Expect:", "--data-binary", "@" + F.Path, Url}) != 0)
        Fail("curl failed for " + F.Path);
    }
  };
  std::vector<double> PosterSeconds, CurlSeconds, Ratios;
  for (int Round = 0; Round < kUploadRounds; ++Round) {
    double P = 0, C = 0;
    if (Round % 2 == 0) {
      P = Timed(Poster);
      C = Timed(Curl);
    } else {
      C = Timed(Curl);
      P = Timed(Poster);
    }
    PosterSeconds.push_back(P);
    CurlSeconds.push_back(C);
    Ratios.push_back(C / P);
  }
  Sim.reset();
  fs::remove_all(Dir);

  const double P = Median(PosterSeconds), C = Median(CurlSeconds);
  TUploadFigures Figures{Total / kMiB / P, Median(Ratios)};
  std::printf(
      "upload: %zu files, %.0f MiB, median of %d rounds: poster %.1f MB/s (%.2f s), curl %.1f MB/s (%.2f s), "
      "ratio %.2f\n",
      Files.size(), Total / kMiB, kUploadRounds, Figures.PosterMBps, P, Total / kMiB / C, C, Figures.VsCurl);
  return Figures;
}

// ---- checks -----------------------------------------------------------------------------------

struct TCheckFigures {
  double PosterPerSecond = 0;
  double VsLibcurl = 0;  // the poster's rate over the libcurl loop's
};

size_t DiscardBody(char*, size_t Size, size_t Count, void*) {
  return Size * Count;
}

TCheckFigures BenchChecks(const std::string& SimBinary, const std::string& Gen, const fs::path& Work) {
  const fs::path Dir = Work / "checks";
  auto Library = Generate(Gen, Dir, kCheckTracks, 2, {"--max-file-size", "256"});
  const std::vector<TTrackFile> Files = FileTracks(*Library);
  std::vector<std::string> Urls;
  for (const TTrackFile& F : Files)
    Urls.push_back(ItunesUrl("127.0.0.3", "media_getdts", Library->PersistentID(), F.RelName));

  // The poster's run also reads the library, asks whether the server is ready and stores the
  // library document (23 MB here) once; a run whose extension list refuses every track costs just
  // that, and the difference is the stamp checks' own time.
  const TStringList RefuseAll = {".no-such-extension"};
  std::unique_ptr<TSimProcess> Sim;
  StartSim(Sim, SimBinary, "127.0.0.3", Dir / "sim", kFutureStamp);
  const size_t NotFiles = Library->TrackCount() - Files.size();
  const auto Poster = [&] { RunPosterChecked("127.0.0.3", Library, NotFiles); };
  const auto Fixed = [&] { RunPosterChecked("127.0.0.3", Library, Library->TrackCount(), &RefuseAll); };
  const auto Curl = [&] {
    for (const std::string& Url : Urls) {
      CURL* H = curl_easy_init();
      curl_easy_setopt(H, CURLOPT_URL, Url.c_str());
      curl_easy_setopt(H, CURLOPT_NOPROXY, "*");
      curl_easy_setopt(H, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(H, CURLOPT_WRITEFUNCTION, &DiscardBody);
      long Status = 0;
      if (curl_easy_perform(H) == CURLE_OK) curl_easy_getinfo(H, CURLINFO_RESPONSE_CODE, &Status);
      curl_easy_cleanup(H);
      if (Status != 200) Fail("a stamp request failed: " + Url);
    }
  };
  std::vector<double> RunSeconds, FixedSeconds, CurlSeconds, Rates, Ratios, WholeRatios;
  for (int Round = 0; Round < kCheckRounds; ++Round) {
    double P = 0, F = 0, C = 0;
    if (Round % 2 == 0) {
      P = Timed(Poster);
      F = Timed(Fixed);
      C = Timed(Curl);
    } else {
      C = Timed(Curl);
      F = Timed(Fixed);
      P = Timed(Poster);
    }
    const double Checks = std::max(P - F, 1e-6);
    RunSeconds.push_back(P);
    FixedSeconds.push_back(F);
    CurlSeconds.push_back(C);
    Rates.push_back(Files.size() / Checks);
    Ratios.push_back(C / Checks);
    WholeRatios.push_back(C / P);
  }
  Sim.reset();
  fs::remove_all(Dir);

  TCheckFigures Figures{Median(Rates), Median(Ratios)};
  const double C = Median(CurlSeconds);
  std::printf(
      "checks: %zu of %d tracks up to date, median of %d rounds: poster %.0f/s (run %.2f s less %.2f s for "
      "readiness and document), libcurl %.0f/s (%.2f s), ratio %.2f (whole runs: %.2f)\n",
      Files.size(), kCheckTracks, kCheckRounds, Figures.PosterPerSecond, Median(RunSeconds),
      Median(FixedSeconds), Files.size() / C, C, Figures.VsLibcurl, Median(WholeRatios));
  return Figures;
}

// ---- memory -----------------------------------------------------------------------------------

double BenchMemory(const std::string& SimBinary, const fs::path& Work) {
  const fs::path Dir = Work / "memory";
  fs::remove_all(Dir);
  fs::create_directories(Dir / "music");
  const std::string Big = (Dir / "music" / "big.m4a").string();
  {
    const int Fd = ::open(Big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (Fd < 0 || ftruncate(Fd, kBigFile) != 0) Fail("cannot create " + Big);
    ::close(Fd);
  }
  std::unique_ptr<TSimProcess> Sim;
  StartSim(Sim, SimBinary, "127.0.0.4", Dir / "sim", kOldStamp);
  rusage Usage{};
  const auto Start = Clock::now();
  if (RunProcess({GetProgramPath(), "--child-upload", Big, "127.0.0.4"}, &Usage) != 0)
    Fail("the 2 GiB upload failed");
  const double Seconds = SecondsSince(Start);
  Sim.reset();
  fs::remove_all(Dir);
  const double PeakMB = Usage.ru_maxrss / 1024.0;  // ru_maxrss is in KiB
  std::printf("memory: one %.0f MiB file uploaded in %.2f s, peak resident %.1f MB\n", kBigFile / kMiB,
              Seconds, PeakMB);
  return PeakMB;
}

// The child: posts a one-track library whose file is FilePath.
int ChildUpload(const std::string& FilePath, const std::string& Address) {
  auto Library = std::make_shared<TDOC_iTunesLibrary>();
  Library->SetPersistentID("B16F11E000000001");
  Library->SetOriginalMusicLocation("file://localhost" + ExtractFilePath(FilePath));
  auto Track = std::make_unique<TDOC_iTunesLibrary_Track>();
  Track->SetID(1);
  Track->SetName("Big");
  Track->SetOriginalLocation("file://localhost" + FilePath);
  Track->SetRelativeLocation(TDOC_iTunesLibrary_Track::HostLocation_to_RelativeLocation(
      Track->HostLocation(), Library->HostMusicLocation()));
  Library->AddTrack(std::move(Track));
  const TPosterRun Run = RunPoster(Address, Library);
  if (!Run.Success || Run.Warnings) {
    std::fprintf(stderr, "bench_poster: child: %s\n", Run.Detail.c_str());
    return 1;
  }
  return 0;
}

// ---- post: peak memory of a whole post over that of reading -----------------------------------

// The large library of the post and doc phases, with stand-in files of at most 256 bytes.
std::string GenerateLarge(const std::string& Gen, const fs::path& Dir) {
  return GenerateFile(Gen, Dir, kLargeTracks, 3,
                      {"--file-root", (Dir / "files").string(), "--make-files", "--max-file-size", "256"});
}

double BenchPostMemory(const std::string& SimBinary, const std::string& LibraryFile, const fs::path& Dir) {
  std::unique_ptr<TSimProcess> Sim;
  StartSim(Sim, SimBinary, "127.0.0.5", Dir / "sim", kFutureStamp);
  rusage Read{}, Post{};
  if (RunProcess({GetProgramPath(), "--child-read", LibraryFile}, &Read) != 0)
    Fail("reading the library failed");
  const auto Start = Clock::now();
  if (RunProcess({GetProgramPath(), "--child-post", LibraryFile, "127.0.0.5"}, &Post) != 0)
    Fail("posting the library failed");
  const double Seconds = SecondsSince(Start);
  Sim.reset();
  const double ReadMB = Read.ru_maxrss / 1024.0, PostMB = Post.ru_maxrss / 1024.0;
  const double Ratio = PostMB / ReadMB;
  std::printf(
      "post: %d tracks read and posted in %.2f s, peak resident %.1f MB; read alone %.1f MB; ratio %.2f\n",
      kLargeTracks, Seconds, PostMB, ReadMB, Ratio);
  return Ratio;
}

int ChildRead(const std::string& LibraryFile) {
  return ReadLibrary(LibraryFile)->TrackCount() > 0 ? 0 : 1;
}

int ChildPost(const std::string& LibraryFile, const std::string& Address) {
  const std::shared_ptr<const TDOC_iTunesLibrary> Library = ReadLibrary(LibraryFile);
  const TPosterRun Run = RunPoster(Address, Library);
  if (!Run.Success) {
    std::fprintf(stderr, "bench_poster: child: %s\n", Run.Detail.c_str());
    return 1;
  }
  return 0;
}

// ---- doc: the library document as an upload reads it --------------------------------------------

size_t DrainStream(TStream& S) {
  static char Buffer[64 * 1024];
  size_t Total = 0;
  for (int64_t Got; (Got = S.Read(Buffer, sizeof Buffer)) > 0;) Total += static_cast<size_t>(Got);
  return Total;
}

double BenchDocument(const std::string& LibraryFile) {
  const std::shared_ptr<const TDOC_iTunesLibrary> Library = ReadLibrary(LibraryFile);
  size_t Bytes = 0;
  {
    // The tree path of a copy, as every poster built the document before: the same bytes.
    TDOC_iTunesLibrary Copy(Library.get());
    const auto TreeStart = Clock::now();
    const std::string Tree = Copy.SaveTo_String("");
    const double TreeSeconds = SecondsSince(TreeStart);
    TiTunesLibraryDocumentStream Stream(*Library, "");
    std::string Streamed(static_cast<size_t>(Stream.Size()), '\0');
    Stream.ReadBuffer(Streamed.data(), Stream.Size());
    if (Tree.empty() || Streamed != Tree) Fail("the streamed library document differs from the tree path's");
    Bytes = Tree.size();
    std::printf("doc: %d tracks, %.1f MB, streamed bytes equal the tree path's (tree path: %.1f MB/s)\n",
                kLargeTracks, Bytes / kMiB, Bytes / kMiB / TreeSeconds);
  }
  // Each round as an upload does it: the stream measures the document (its length goes first),
  // then the document is written as it is read.
  std::vector<double> MeasureSeconds, WriteSeconds;
  for (int Round = 0; Round < kDocRounds; ++Round) {
    std::unique_ptr<TiTunesLibraryDocumentStream> Stream;
    MeasureSeconds.push_back(
        Timed([&] { Stream = std::make_unique<TiTunesLibraryDocumentStream>(*Library, ""); }));
    WriteSeconds.push_back(Timed([&] {
      if (DrainStream(*Stream) != Bytes) Fail("the library document stream ended early");
    }));
  }
  const double Write = Median(WriteSeconds), Measure = Median(MeasureSeconds);
  const double MBps = Bytes / kMiB / Write;
  std::printf(
      "doc: median of %d rounds: written as read %.0f MB/s (%.3f s); with the length measured first %.0f "
      "MB/s "
      "(%.3f s more)\n",
      kDocRounds, MBps, Write, Bytes / kMiB / (Write + Measure), Measure);
  return MBps;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::vector<std::string> Args(argv + 1, argv + argc);
  try {
    if (Args.size() == 3 && Args[0] == "--child-upload") return ChildUpload(Args[1], Args[2]);
    if (Args.size() == 2 && Args[0] == "--child-read") return ChildRead(Args[1]);
    if (Args.size() == 3 && Args[0] == "--child-post") return ChildPost(Args[1], Args[2]);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "bench_poster: child: %s\n", E.what());
    return 1;
  }

  std::string SimBinary, Gen, Work, Only;
  for (size_t i = 0; i + 1 < Args.size(); i += 2) {
    if (Args[i] == "--only")
      Only = Args[i + 1];
    else if (Args[i] == "--sim")
      SimBinary = Args[i + 1];
    else if (Args[i] == "--gen")
      Gen = Args[i + 1];
    else if (Args[i] == "--work")
      Work = Args[i + 1];
  }
  if (SimBinary.empty() || Gen.empty() || Work.empty())
    return std::fprintf(stderr, "usage: bench_poster --sim QOR_SIM --gen GEN_ITUNES_LIBRARY --work DIR\n"), 2;
  if (const char* Netns = std::getenv("QOR_IN_NETNS"); !Netns || std::string(Netns) != "1")
    return std::fprintf(stderr, "bench_poster: run inside tools/netns-run (bench/run-poster does)\n"), 2;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  TUploadFigures Upload;
  TCheckFigures Checks;
  double PeakMB = 0, PostRatio = 0, DocMBps = 0;
  try {
    fs::create_directories(Work);
    // Memory first: a child started later would inherit the parent's grown high-water mark.
    if (Only.empty() || Only == "memory") PeakMB = BenchMemory(SimBinary, Work);
    const fs::path LargeDir = fs::path(Work) / "large";
    std::string LargeFile;
    if (Only.empty() || Only == "post" || Only == "doc") LargeFile = GenerateLarge(Gen, LargeDir);
    if (Only.empty() || Only == "post") PostRatio = BenchPostMemory(SimBinary, LargeFile, LargeDir);
    if (Only.empty() || Only == "upload") Upload = BenchUpload(SimBinary, Gen, Work);
    if (Only.empty() || Only == "checks") Checks = BenchChecks(SimBinary, Gen, Work);
    if (Only.empty() || Only == "doc") DocMBps = BenchDocument(LargeFile);
    fs::remove_all(LargeDir);
    if (!Only.empty()) return 0;
  } catch (const std::exception& E) {
    std::fprintf(stderr, "bench_poster: %s\n", E.what());
    return 1;
  }

  const double VsCurl = Upload.VsCurl;
  const double VsLibcurl = Checks.VsLibcurl;
  std::vector<std::string> Missed;
  if (VsCurl < 0.9) Missed.push_back("vs_curl >= 0.9");
  if (VsLibcurl < 0.8) Missed.push_back("vs_libcurl >= 0.8");
  if (PeakMB > 64) Missed.push_back("upload_peak_MB <= 64");
  if (DocMBps < 400) Missed.push_back("doc_MBps >= 400");
  if (PostRatio > 1.3) Missed.push_back("post_peak_over_read_peak <= 1.3");
  std::string Verdict = "all met";
  if (!Missed.empty()) {
    Verdict = "MISSED:";
    for (const std::string& M : Missed) Verdict += " " + M;
  }
  std::printf(
      "targets (vs_curl >= 0.9, vs_libcurl >= 0.8, upload_peak_MB <= 64, doc_MBps >= 400, "
      "post_peak_over_read_peak <= 1.3): %s\n",
      Verdict.c_str());
  std::printf(
      "poster: upload_MBps=%.1f vs_curl=%.2f checks_per_s=%.0f vs_libcurl=%.2f upload_peak_MB=%.1f "
      "doc_MBps=%.0f "
      "post_peak_over_read_peak=%.2f\n",
      Upload.PosterMBps, VsCurl, Checks.PosterPerSecond, VsLibcurl, PeakMB, DocMBps, PostRatio);
  curl_global_cleanup();
  return 0;
}
