// bench_app: the main window at work, offscreen, inside tools/netns-run (bench/run-app). A generated
// library of 100,000 tracks sits at its usual place in a home folder of its own; the window reads it,
// finds the simulated servers by its discovery broadcast and posts the library to each. Every media
// file exists (a small stand-in) and the servers already hold it (their stamps lie in the future), so
// a post is the readiness request, a stamp request per file track and the library document, as on a
// user's day-to-day library; --no-media leaves the files out instead (every file track is skipped).
// Two runs, each in a child process of its own so that its peak resident memory is its own: one
// server, then 20.
// Each run starts as the program does (StartProgram, then the application object and the window).
// Per run: the window's start (window_start_ms: from its creation until it has been shown and
// painted once and the event loop first waits idle); the seconds from the window's creation until
// every row reads "Data posted"; the worst lateness of a 10 ms heartbeat timer on the GUI thread
// after the start, until then; and the peak resident memory. The lateness is split in two by the
// event dispatcher's aboutToBlock and awake signals: the longest stretch the GUI thread spent outside
// its idle wait after the start, working or blocked (on a lock, the allocator, a page fault), is
// max_main_block_ms; the longest it slept in that wait past the heartbeat's due time (woken late, or
// not given a processor in time) is max_late_wake_ms. Beside them, the GUI thread's processor time,
// preemptions, waits and time spent runnable without a processor (schedstat's run delay) within the
// worst lateness say which it was. A bare thread that sleeps 10 ms at a time over the same stretch of
// the run gives the machine's own worst wake-up lateness (machine_late_ms) and the longest a fixed
// piece of work of about 0.1 ms took it (machine_block_ms): what no event loop can do better than.
// The last line sums the figures up:
//   app: tracks=N servers=20 all_posted_s=T max_main_stall_ms=M max_main_block_ms=B peak_MB_1=A
//        peak_MB_20=P per_server_MB=C machine_late_ms=L machine_block_ms=K window_start_ms=W
// where the time, the stall, the block, the machine's lateness and the start are the 20-server run's
// and per_server_MB = (P - A) / 19.
//
//   bench_app --sim QOR_SIM --work DIR [--tracks N] [--no-media]
//   bench_app --child SERVERS --sim QOR_SIM --home HOME     (one run)

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/gui/Frm_Main.h"
#include "app/gui/Gui_MainThreadPump.h"
#include "app/gui/Gui_Program.h"
#include "bench/libgen/ItunesLibraryGenerator.h"
#include "tests/support/SimProcess.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kManyServers = 20;
constexpr int kHeartbeatMs = 10;
// A stretch outside the idle wait longer than this is counted.
constexpr double kLongStretchMs = 20;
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
  double StallCpuMs = 0;       // the GUI thread's own processor time within the worst lateness
  double StallRunDelayMs = 0;  // its time runnable without a processor within the worst lateness
  double MaxBusyMs = 0;        // the most processor time the GUI thread used between two beats
  TSwitches StallSwitches;     // the GUI thread's switches within the worst lateness
  double CreateMs = 0;         // the window's construction
  double FirstPaintMs = 0;     // from its creation until its first paint began
  double StartMs = 0;          // from its creation until, painted once, the event loop first waited
  double MaxBlockMs = 0;       // the longest stretch outside the event loop's idle wait after that
  double MaxBlockAtS = 0;      // when it ended, in seconds from the window's creation
  int LongStretches = 0;       // stretches after the start longer than kLongStretchMs
  double MaxLateWakeMs = 0;    // the longest sleep in that wait past the heartbeat's due time
  double MachineLateMs = 0;    // the worst lateness of a bare 10 ms sleep on a thread of its own
  double MachineBlockMs = 0;   // the longest its fixed piece of work of about 0.1 ms took
  std::vector<double> Stalls;  // every beat's lateness
  double P99StallMs = 0;
  double PeakMB = 0;
};

// The machine's own lateness over the same run, what the GUI thread cannot do better than: a plain
// thread (no event loop) at the GUI thread's priority that sleeps 10 ms at a time, notes how late it
// wakes, and then does a fixed piece of work (about 0.1 ms on a quiet processor) and notes the longest
// that took (the stretch any thread of the program may lose to the machine, however little it does).
class TMachineFloor {
 public:
  TMachineFloor()
      : FThread([this] {
          const auto NowMs = [] {
            timespec T{};
            clock_gettime(CLOCK_MONOTONIC, &T);
            return T.tv_sec * 1e3 + T.tv_nsec / 1e6;
          };
          // The piece of work: enough rounds of a loop the compiler cannot drop to take about 0.1 ms.
          const auto Work = [](long Rounds) {
            volatile unsigned long X = 1;
            for (long I = 0; I < Rounds; ++I) X = X * 2862933555777941757UL + 3037000493UL;
          };
          long Rounds = 1000;
          for (;;) {
            const double Start = NowMs();
            Work(Rounds);
            if (NowMs() - Start >= 0.1 || Rounds >= (1L << 30)) break;
            Rounds *= 2;
          }
          timespec Due{};
          clock_gettime(CLOCK_MONOTONIC, &Due);
          while (!FStop.load()) {
            if (FRestart.exchange(false)) {
              FMaxLateMs.store(0);
              FMaxWorkMs.store(0);
            }
            Due.tv_nsec += kHeartbeatMs * 1000000L;
            if (Due.tv_nsec >= 1000000000L) {
              Due.tv_nsec -= 1000000000L;
              ++Due.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &Due, nullptr);
            timespec Now{};
            clock_gettime(CLOCK_MONOTONIC, &Now);
            const double Late = (Now.tv_sec - Due.tv_sec) * 1e3 + (Now.tv_nsec - Due.tv_nsec) / 1e6;
            if (Late > FMaxLateMs.load()) FMaxLateMs.store(Late);
            if (Late > kHeartbeatMs) Due = Now;  // a long miss starts the count again
            const double Start = NowMs();
            Work(Rounds);
            const double Took = NowMs() - Start;
            if (Took > FMaxWorkMs.load()) FMaxWorkMs.store(Took);
          }
        }) {}
  ~TMachineFloor() {
    FStop.store(true);
    FThread.join();
  }
  TMachineFloor(const TMachineFloor&) = delete;
  TMachineFloor& operator=(const TMachineFloor&) = delete;
  // Forgets the worst so far: the figures cover the time from here on.
  void Restart() { FRestart.store(true); }
  double MaxLateMs() const { return FMaxLateMs.load(); }
  double MaxWorkMs() const { return FMaxWorkMs.load(); }

 private:
  std::atomic<bool> FStop{false};
  std::atomic<bool> FRestart{false};
  std::atomic<double> FMaxLateMs{0};
  std::atomic<double> FMaxWorkMs{0};
  std::thread FThread;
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

// Calls a function for every event the application delivers (it sees them all as the application's
// event filter) and lets the event pass.
class TEventWatch final : public QObject {
 public:
  explicit TEventWatch(std::function<void(QObject*, QEvent*)> Seen) : FSeen(std::move(Seen)) {}

 protected:
  bool eventFilter(QObject* Receiver, QEvent* Event) override {
    FSeen(Receiver, Event);
    return false;
  }

 private:
  std::function<void(QObject*, QEvent*)> FSeen;
};

// How long the GUI thread has been runnable without a processor so far (schedstat's run delay), in
// ms; 0 where the kernel does not keep it. The file is opened once: opening it on every beat would
// weigh on the very thread it measures.
class TRunDelay {
 public:
  TRunDelay() : FFd(open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}
  ~TRunDelay() {
    if (FFd >= 0) close(FFd);
  }
  TRunDelay(const TRunDelay&) = delete;
  TRunDelay& operator=(const TRunDelay&) = delete;

  double Ms() const {
    char Text[128] = {};
    if (FFd < 0 || pread(FFd, Text, sizeof Text - 1, 0) <= 0) return 0;
    unsigned long long OnCpu = 0, Waiting = 0;
    if (std::sscanf(Text, "%llu %llu", &OnCpu, &Waiting) != 2) return 0;
    return Waiting / 1e6;
  }

 private:
  int FFd;
};

// The calling thread's switches so far.
TSwitches ThreadSwitches() {
  rusage Usage{};
  getrusage(RUSAGE_THREAD, &Usage);
  return {Usage.ru_nivcsw, Usage.ru_nvcsw};
}

// One run: the window in this process against Servers simulated servers; prints its figures.
int ChildMain(int Servers, const std::string& Sim, const std::string& Home) {
  StartProgram();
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
  const TRunDelay RunDelayClock;
  // The GUI thread's clocks at a beat; a beat's lateness and its details are taken against the last.
  struct TBeat {
    qint64 Ns = 0;
    double CpuMs = 0;
    double RunDelayMs = 0;
    TSwitches Switches;
  };
  const auto ReadBeat = [&](qint64 Now) {
    return TBeat{Now, ThreadCpuMs(), RunDelayClock.Ms(), ThreadSwitches()};
  };
  TBeat Last = ReadBeat(0);
  bool Done = false;
  std::unique_ptr<TfrmMain> Window;
  QTableView* Grid = nullptr;
  std::optional<TMachineFloor> Floor;
  // The window's start: from its creation (CreatedNs) until it has been painted once (Painted) and
  // the event loop then first waits (Started). Every figure but the start's covers the time after.
  qint64 CreatedNs = 0;
  bool Painted = false;
  bool Started = false;

  QTimer Heartbeat;
  Heartbeat.setTimerType(Qt::PreciseTimer);
  Heartbeat.setInterval(kHeartbeatMs);
  QObject::connect(&Heartbeat, &QTimer::timeout, [&] {
    const qint64 Now = Clock.nsecsElapsed();
    const TBeat Beat = ReadBeat(Now);
    const double Stall = (Now - Last.Ns) / 1e6 - kHeartbeatMs;
    if (Started) {
      Run.Stalls.push_back(Stall);
      if (Stall > Run.MaxStallMs) {
        Run.MaxStallMs = Stall;
        Run.StallCpuMs = Beat.CpuMs - Last.CpuMs;
        Run.StallRunDelayMs = Beat.RunDelayMs - Last.RunDelayMs;
        Run.StallSwitches = {Beat.Switches.Preempted - Last.Switches.Preempted,
                             Beat.Switches.Waited - Last.Switches.Waited};
      }
      Run.MaxBusyMs = std::max(Run.MaxBusyMs, Beat.CpuMs - Last.CpuMs);
    }
    Last = Beat;
    if (!Grid) Grid = Window->findChild<QTableView*>("strgridVantoras");
    if (!Done && AllPosted(Grid, Servers)) {
      Done = true;
      Run.AllPostedS = Now / 1e9;
      Run.PeakMB = PeakMB();
      QApplication::exit(0);
    }
  });

  // The GUI thread's idle waits: it goes to sleep at aboutToBlock and wakes at the first thing it
  // does afterwards (the first event it delivers, the heartbeat or awake, whichever comes first). A
  // stretch outside the wait runs from a wake or a beat (the thread showed it was free) to the next
  // beat or the next wait. The heartbeat's due time is taken as a wait begins.
  bool Asleep = false;
  qint64 OutsideSinceNs = 0;  // the start of the current stretch (the window's creation starts one)
  qint64 DueNs = -1;          // when the heartbeat is due, as the current wait began; -1: not known
  const auto Woke = [&](qint64 Now) {
    if (!Asleep) return;
    Asleep = false;
    if (Started && DueNs >= 0) Run.MaxLateWakeMs = std::max(Run.MaxLateWakeMs, (Now - DueNs) / 1e6);
    OutsideSinceNs = Now;
  };
  const auto EndStretch = [&](qint64 Now) {
    const double Ms = (Now - OutsideSinceNs) / 1e6;
    OutsideSinceNs = Now;
    if (!Started) return;
    if (Ms > kLongStretchMs) ++Run.LongStretches;
    if (Ms > Run.MaxBlockMs) {
      Run.MaxBlockMs = Ms;
      Run.MaxBlockAtS = Now / 1e9;
    }
  };
  QAbstractEventDispatcher* Dispatcher = QAbstractEventDispatcher::instance();
  if (!Dispatcher) Fail("no event dispatcher");
  QObject::connect(Dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&] {
    const qint64 Now = Clock.nsecsElapsed();
    if (!Asleep) EndStretch(Now);
    Asleep = true;
    if (!Started && Painted) {
      // The start ends here. The heartbeat and the machine's floor begin anew, so that no lateness
      // of the start is counted after it.
      Started = true;
      Run.StartMs = (Now - CreatedNs) / 1e6;
      Heartbeat.start();
      Last = ReadBeat(Now);
      Floor->Restart();
    }
    const int Remaining = Heartbeat.isActive() ? Heartbeat.remainingTime() : -1;
    DueNs = Remaining >= 0 ? Now + qint64(Remaining) * 1000000 : -1;
  });
  QObject::connect(Dispatcher, &QAbstractEventDispatcher::awake, [&] { Woke(Clock.nsecsElapsed()); });
  TEventWatch Events([&](QObject* Receiver, QEvent* Event) {
    if (Asleep) Woke(Clock.nsecsElapsed());
    if (!Painted && Event->type() == QEvent::Paint && Window) {
      const auto* Widget = qobject_cast<QWidget*>(Receiver);
      if (Widget && Widget->window() == Window.get()) {
        Painted = true;
        Run.FirstPaintMs = (Clock.nsecsElapsed() - CreatedNs) / 1e6;
      }
    }
  });
  App.installEventFilter(&Events);
  QObject::connect(&Heartbeat, &QTimer::timeout, [&] {
    const qint64 Now = Clock.nsecsElapsed();
    Woke(Now);
    EndStretch(Now);
  });
  QTimer::singleShot(kTimeoutMs, [&] {
    if (!Done) QApplication::exit(1);
  });

  Floor.emplace();
  Clock.start();
  Heartbeat.start();
  CreatedNs = Clock.nsecsElapsed();
  Window = std::make_unique<TfrmMain>();
  Run.CreateMs = (Clock.nsecsElapsed() - CreatedNs) / 1e6;
  Window->show();
  const int Result = QApplication::exec();
  Heartbeat.stop();
  Run.MachineLateMs = Floor->MaxLateMs();
  Run.MachineBlockMs = Floor->MaxWorkMs();
  if (!Run.Stalls.empty()) {
    std::sort(Run.Stalls.begin(), Run.Stalls.end());
    Run.P99StallMs = Run.Stalls[Run.Stalls.size() * 99 / 100];
  }
  Floor.reset();
  Window.reset();
  if (Result != 0 || !Done) Fail("not every row read \"Data posted\" in time");
  std::printf(
      "app_run: servers=%d all_posted_s=%.2f max_main_stall_ms=%.1f max_main_block_ms=%.1f "
      "max_late_wake_ms=%.1f machine_late_ms=%.1f window_start_ms=%.1f peak_MB=%.1f machine_block_ms=%.1f "
      "p99_stall_ms=%.1f blocks_over_20ms=%d\n",
      Run.Servers, Run.AllPostedS, Run.MaxStallMs, Run.MaxBlockMs, Run.MaxLateWakeMs, Run.MachineLateMs,
      Run.StartMs, Run.PeakMB, Run.MachineBlockMs, Run.P99StallMs, Run.LongStretches);
  // Whether the worst lateness was the GUI thread's own work or the thread waiting for a processor.
  std::printf(
      "        (GUI thread within the worst lateness: %.1f ms of processor time, %.1f ms runnable without a "
      "processor, %ld preemptions, %ld waits; at most %.1f ms of processor time between two beats; the "
      "longest stretch outside the idle wait ended %.2f s in; the window was made in %.1f ms and first "
      "painted %.1f ms after it was made)\n",
      Run.StallCpuMs, Run.StallRunDelayMs, Run.StallSwitches.Preempted, Run.StallSwitches.Waited,
      Run.MaxBusyMs, Run.MaxBlockAtS, Run.CreateMs, Run.FirstPaintMs);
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
  if (std::sscanf(Text.c_str(),
                  "app_run: servers=%*d all_posted_s=%lf max_main_stall_ms=%lf max_main_block_ms=%lf "
                  "max_late_wake_ms=%lf machine_late_ms=%lf window_start_ms=%lf peak_MB=%lf "
                  "machine_block_ms=%lf",
                  &Run.AllPostedS, &Run.MaxStallMs, &Run.MaxBlockMs, &Run.MaxLateWakeMs, &Run.MachineLateMs,
                  &Run.StartMs, &Run.PeakMB, &Run.MachineBlockMs) != 8)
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
      "app: tracks=%lld servers=%d all_posted_s=%.2f max_main_stall_ms=%.1f max_main_block_ms=%.1f "
      "peak_MB_1=%.1f peak_MB_20=%.1f per_server_MB=%.2f machine_late_ms=%.1f machine_block_ms=%.1f "
      "window_start_ms=%.1f\n",
      static_cast<long long>(Tracks), kManyServers, Many.AllPostedS, Many.MaxStallMs, Many.MaxBlockMs,
      One.PeakMB, Many.PeakMB, (Many.PeakMB - One.PeakMB) / (kManyServers - 1), Many.MachineLateMs,
      Many.MachineBlockMs, Many.StartMs);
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
