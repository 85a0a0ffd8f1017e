// bench_app: the main window at work, offscreen, inside tools/netns-run (bench/run-app). A generated
// library of 100,000 tracks sits at its usual place in a home folder of its own; the window reads it,
// finds the simulated servers by its discovery broadcast and posts the library to each. Every media
// file exists (a small stand-in) and the servers already hold it (their stamps lie in the future), so
// a post is the readiness request, a stamp request per file track and the library document, as on a
// user's day-to-day library; --no-media leaves the files out instead (every file track is skipped).
// Two runs, each in a child process of its own so that its peak resident memory is its own: one
// server, then 20.
// Per run: the seconds from the window's creation until every row reads "Data posted", the worst
// lateness of a 10 ms heartbeat timer on the GUI thread over that time (the window's creation
// included), and the peak resident memory. Beside the lateness, the GUI thread's own processor time,
// preemptions and waits within it, and its most processor time between two beats, tell the thread's
// own work from a wait for a processor on a loaded machine. The last line sums the figures up:
//   app: tracks=N servers=20 all_posted_s=T max_main_stall_ms=M peak_MB_1=A peak_MB_20=B per_server_MB=C
// where the time and the stall are the 20-server run's and per_server_MB = (B - A) / 19.
//
//   bench_app --sim QOR_SIM --work DIR [--tracks N] [--no-media]
//   bench_app --child SERVERS --sim QOR_SIM --home HOME     (one run)

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/gui/Frm_Main.h"
#include "app/gui/Gui_MainThreadPump.h"
#include "bench/libgen/ItunesLibraryGenerator.h"
#include "tests/support/SimProcess.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kManyServers = 20;
constexpr int kHeartbeatMs = 10;
constexpr int kTimeoutMs = 15 * 60 * 1000;
constexpr int kStatusColumn = 3;
const char* const kLibrary = "Music/iTunes/iTunes Music Library.xml";
const char* const kFutureStamp = "2099-12-31_23:59:59";  // newer than every media file

// How often the calling thread was taken off a processor so far: against its will, and because it
// waited (the event loop's sleep, or a lock).
struct TSwitches {
  long Preempted = 0;
  long Waited = 0;
};

struct TRun {
  int Servers = 0;
  double AllPostedS = 0;
  double MaxStallMs = 0;
  double StallCpuMs = 0;    // the GUI thread's own processor time within the worst lateness
  double MaxBusyMs = 0;     // the most processor time the GUI thread used between two beats
  TSwitches StallSwitches;  // the GUI thread's switches within the worst lateness
  double PeakMB = 0;
};

[[noreturn]] void Fail(const std::string& Message) {
  throw std::runtime_error(Message);
}

// The peak resident memory of this process (VmHWM), in MiB.
double PeakMB() {
  std::ifstream Status("/proc/self/status");
  std::string Line;
  while (std::getline(Status, Line))
    if (Line.rfind("VmHWM:", 0) == 0) return std::stod(Line.substr(6)) / 1024.0;
  return 0;
}

std::string Arg(const std::vector<std::string>& Args, const std::string& Name,
                const std::string& Default = {}) {
  for (size_t I = 0; I + 1 < Args.size(); ++I)
    if (Args[I] == Name) return Args[I + 1];
  if (Default.empty()) Fail("missing " + Name);
  return Default;
}

// The address of the I-th server (0-based): 127.0.0.2 onwards.
std::string ServerAddress(int I) {
  return "127.0.0." + std::to_string(2 + I);
}

bool AllPosted(QTableView* Grid, int Servers) {
  if (!Grid || Grid->model()->rowCount() != Servers) return false;
  for (int Row = 0; Row < Servers; ++Row)
    if (!Grid->model()->index(Row, kStatusColumn).data().toString().startsWith("Data posted")) return false;
  return true;
}

double ThreadCpuMs() {
  timespec Now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
  return Now.tv_sec * 1e3 + Now.tv_nsec / 1e6;
}

// The calling thread's switches so far.
TSwitches ThreadSwitches() {
  rusage Usage{};
  getrusage(RUSAGE_THREAD, &Usage);
  return {Usage.ru_nivcsw, Usage.ru_nvcsw};
}

// One run: the window in this process against Servers simulated servers; prints its figures.
int ChildMain(int Servers, const std::string& Sim, const std::string& Home) {
  setenv("HOME", Home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (Home + "/.config").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::string Runtime = Home + "/.runtime";
  fs::create_directories(Runtime);
  fs::permissions(Runtime, fs::perms::owner_all, fs::perm_options::replace);
  setenv("XDG_RUNTIME_DIR", Runtime.c_str(), 1);
  // The offscreen platform says for every window that it cannot pass size hints on.
  static QtMessageHandler Previous = qInstallMessageHandler(nullptr);
  qInstallMessageHandler([](QtMsgType Type, const QMessageLogContext& Context, const QString& Text) {
    if (!Text.contains("propagateSizeHints")) Previous(Type, Context, Text);
  });

  TSimProcess Simulator(ServerAddress(0), fs::path(Home).parent_path() / ("sim-" + std::to_string(Servers)));
  Simulator.SetLogging(false);
  Simulator.SetDiscovery(true);
  std::vector<std::string> SimArgs = {"--stamp", kFutureStamp};
  if (Servers > 1)
    SimArgs.insert(SimArgs.end(), {"--addresses", ServerAddress(1) + "-" + ServerAddress(Servers - 1)});
  if (!Simulator.Start(SimArgs, Sim)) Fail("the simulator did not start");

  int Argc = 1;
  char Name[] = "bench_app";
  char* Argv[] = {Name, nullptr};
  QApplication App(Argc, Argv);
  QApplication::setApplicationName("QORiTunesHelper");
  TMainThreadPump Pump(&App);

  TRun Run;
  Run.Servers = Servers;
  QElapsedTimer Clock;
  qint64 LastBeatNs = 0;
  double LastCpuMs = ThreadCpuMs();
  TSwitches LastSwitches = ThreadSwitches();
  bool Done = false;
  std::unique_ptr<TfrmMain> Window;

  QTimer Heartbeat;
  Heartbeat.setTimerType(Qt::PreciseTimer);
  Heartbeat.setInterval(kHeartbeatMs);
  QObject::connect(&Heartbeat, &QTimer::timeout, [&] {
    const qint64 Now = Clock.nsecsElapsed();
    const double Cpu = ThreadCpuMs();
    const TSwitches Switches = ThreadSwitches();
    const double Stall = (Now - LastBeatNs) / 1e6 - kHeartbeatMs;
    if (Stall > Run.MaxStallMs) {
      Run.MaxStallMs = Stall;
      Run.StallCpuMs = Cpu - LastCpuMs;
      Run.StallSwitches = {Switches.Preempted - LastSwitches.Preempted,
                           Switches.Waited - LastSwitches.Waited};
    }
    Run.MaxBusyMs = std::max(Run.MaxBusyMs, Cpu - LastCpuMs);
    LastBeatNs = Now;
    LastCpuMs = Cpu;
    LastSwitches = Switches;
    if (!Done && AllPosted(Window->findChild<QTableView*>("strgridVantoras"), Servers)) {
      Done = true;
      Run.AllPostedS = Now / 1e9;
      Run.PeakMB = PeakMB();
      QApplication::exit(0);
    }
  });
  QTimer::singleShot(kTimeoutMs, [&] {
    if (!Done) QApplication::exit(1);
  });

  Clock.start();
  Heartbeat.start();
  Window = std::make_unique<TfrmMain>();
  Window->show();
  const int Result = QApplication::exec();
  Heartbeat.stop();
  Window.reset();
  if (Result != 0 || !Done) Fail("not every row read \"Data posted\" in time");
  std::printf("app_run: servers=%d all_posted_s=%.2f max_main_stall_ms=%.1f peak_MB=%.1f\n", Run.Servers,
              Run.AllPostedS, Run.MaxStallMs, Run.PeakMB);
  // Whether the worst lateness was the GUI thread's own work or the thread waiting for a processor.
  std::printf(
      "        (GUI thread within the worst lateness: %.1f ms of processor time, %ld preemptions, %ld waits; "
      "at "
      "most %.1f ms of processor time between two beats)\n",
      Run.StallCpuMs, Run.StallSwitches.Preempted, Run.StallSwitches.Waited, Run.MaxBusyMs);
  return 0;
}

// Runs this program as a child for one run and reads its figures back.
TRun SpawnRun(const std::string& Self, int Servers, const std::string& Sim, const fs::path& Home) {
  const fs::path Out = Home.parent_path() / ("run-" + std::to_string(Servers) + ".txt");
  std::vector<std::string> Args = {Self,     "--child",    std::to_string(Servers), "--sim", Sim,
                                   "--home", Home.string()};
  std::vector<char*> Argv;
  for (std::string& A : Args) Argv.push_back(A.data());
  Argv.push_back(nullptr);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t Pid = -1;
  const int Rc = posix_spawn(&Pid, Self.c_str(), &Actions, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  if (Rc != 0) Fail("cannot start a run");
  int Status = 0;
  waitpid(Pid, &Status, 0);
  const std::string Text = TSimProcess::ReadAll(Out);
  std::fputs(Text.c_str(), stdout);
  std::fflush(stdout);
  if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
    Fail("the run with " + std::to_string(Servers) + " server(s) failed");
  TRun Run;
  Run.Servers = Servers;
  if (std::sscanf(Text.c_str(), "app_run: servers=%*d all_posted_s=%lf max_main_stall_ms=%lf peak_MB=%lf",
                  &Run.AllPostedS, &Run.MaxStallMs, &Run.PeakMB) != 3)
    Fail("cannot read the run's figures");
  return Run;
}

// A home folder with the library at its usual place (a hard link to Library where the file system
// allows, else a copy).
fs::path MakeHome(const fs::path& Work, const std::string& Name, const fs::path& Library) {
  const fs::path Home = Work / Name;
  fs::create_directories((Home / kLibrary).parent_path());
  std::error_code Error;
  fs::create_hard_link(Library, Home / kLibrary, Error);
  if (Error) fs::copy_file(Library, Home / kLibrary, fs::copy_options::overwrite_existing);
  return Home;
}

int ParentMain(const std::vector<std::string>& Args, const std::string& Self) {
  const std::string Sim = Arg(Args, "--sim");
  const fs::path Work = Arg(Args, "--work");
  const int64_t Tracks = std::stoll(Arg(Args, "--tracks", "100000"));
  fs::create_directories(Work);
  const fs::path Library = Work / "library.xml";
  TLibraryGenOptions Options;
  Options.Tracks = Tracks;
  Options.Seed = 42;
  Options.Out = Library.string();
  const bool Media = std::find(Args.begin(), Args.end(), "--no-media") == Args.end();
  if (Media) {
    Options.FileRoot = (Work / "media").string();
    Options.MakeFiles = true;
    Options.MaxFileSize = 64;
  }
  if (GenerateItunesLibrary(Options) != 0) Fail("cannot generate the library");
  std::printf(
      "== main window: a library of %lld tracks (%.0f MB, media files %s), 1 then %d simulated servers\n",
      static_cast<long long>(Tracks), fs::file_size(Library) / (1024.0 * 1024.0),
      Media ? "present and up to date on the servers" : "absent", kManyServers);
  std::fflush(stdout);
  const TRun One = SpawnRun(Self, 1, Sim, MakeHome(Work, "home-1", Library));
  const TRun Many = SpawnRun(Self, kManyServers, Sim, MakeHome(Work, "home-20", Library));
  std::printf(
      "app: tracks=%lld servers=%d all_posted_s=%.2f max_main_stall_ms=%.1f peak_MB_1=%.1f peak_MB_20=%.1f "
      "per_server_MB=%.2f\n",
      static_cast<long long>(Tracks), kManyServers, Many.AllPostedS, Many.MaxStallMs, One.PeakMB, Many.PeakMB,
      (Many.PeakMB - One.PeakMB) / (kManyServers - 1));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> Args(argv + 1, argv + argc);
  try {
    if (std::getenv("QOR_IN_NETNS") == nullptr || std::string(std::getenv("QOR_IN_NETNS")) != "1")
      Fail("run inside tools/netns-run (bench/run-app does)");
    const std::string Self = fs::canonical("/proc/self/exe").string();
    if (Args.size() >= 2 && Args[0] == "--child")
      return ChildMain(std::stoi(Args[1]), Arg(Args, "--sim"), Arg(Args, "--home"));
    return ParentMain(Args, Self);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "bench_app: %s\n", E.what());
    return 1;
  }
}
