// The main window under a flood of spoofed discovery replies, inside a private network namespace
// (bench/run-window-flood).
//
// The window starts as the program does (StartProgram) and runs offscreen with a small library in a
// temporary home. A sender thread sends replies from distinct spoofed source addresses at a fixed rate
// straight to the window's discovery socket; every new server gets a row and a post, and as nothing
// listens on the spoofed addresses every post fails at once and brings the configure question. The
// questions are answered "No" by a user who leaves the first one open for the whole flood (a modal
// box runs the event loop meanwhile). A 10 ms heartbeat timer on the GUI thread measures its worst
// lateness from the first reply until the list has stopped growing and every post has ended.
//
// Usage: bench_window_flood --library FILE [--rate N] [--seconds S] [--limit-ms MS]
// Lines: flood_sent=N ... (details), then
//        window_flood: rate=R seconds=S listed=L max_main_stall_ms=M peak_MB=P
// The exit status is 1 when a reply could not be sent, a server is listed twice, or M > the limit.
// With QOR_BENCH_TRACE set, every beat more than 20 ms late is named on stderr (with the GUI thread's
// own CPU time in it, which tells work from waiting for a core).

#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unordered_set>

#include "app/gui/Frm_Main.h"
#include "app/gui/Gui_Dialogs.h"
#include "app/gui/Gui_MainThreadPump.h"
#include "app/gui/Gui_Program.h"
#include "bench/flood_sender.h"

namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

// CPU time of the calling thread.
double ThreadCpuMs() {
  timespec Time{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Time);
  return static_cast<double>(Time.tv_sec) * 1000.0 + static_cast<double>(Time.tv_nsec) / 1e6;
}

double PeakRssMB() {
  rusage Usage{};
  ::getrusage(RUSAGE_SELF, &Usage);
  return static_cast<double>(Usage.ru_maxrss) / 1024.0;
}

// Every answer is "No"; the first question stays open, its event loop running, until Release.
class TAwayUser final : public TDialogSeam {
 public:
  TModalResult MessageDlg(QWidget*, const std::string&, TMsgDlgType, TMsgDlgButtons,
                          TMsgDlgButtons) override {
    ++FQuestions;
    if (!FReleased) {
      QEventLoop Loop;
      FOpen = &Loop;
      Loop.exec();
      FOpen = nullptr;
    } else {
      QCoreApplication::processEvents();
    }
    return TModalResult::mrNo;
  }
  std::optional<std::string> ChooseFile(QWidget*, const TFileDialogOptions&) override { return std::nullopt; }
  void Release() {
    FReleased = true;
    if (FOpen) FOpen->quit();
  }
  long Questions() const { return FQuestions; }

 private:
  bool FReleased = false;
  QEventLoop* FOpen = nullptr;
  long FQuestions = 0;
};

}  // namespace

int main(int argc, char** argv) {
  StartProgram();  // as the program starts
  std::string Library;
  int Rate = 10000;
  int Seconds = 10;
  double LimitMs = 50;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--library") == 0)
      Library = argv[i + 1];
    else if (std::strcmp(argv[i], "--rate") == 0)
      Rate = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--seconds") == 0)
      Seconds = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--limit-ms") == 0)
      LimitMs = std::atof(argv[i + 1]);
  }
  if (Library.empty() || Rate <= 0 || Seconds <= 0) {
    std::fprintf(stderr,
                 "usage: bench_window_flood --library FILE [--rate N] [--seconds S] [--limit-ms MS]\n");
    return 2;
  }

  // A home of its own with the library at its usual place.
  const fs::path Home = fs::temp_directory_path() / ("qor-window-flood-" + std::to_string(::getpid()));
  fs::create_directories(Home / "Music/iTunes");
  fs::copy_file(Library, Home / "Music/iTunes/iTunes Music Library.xml");
  ::setenv("HOME", Home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (Home / ".config").c_str(), 1);
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

  QApplication App(argc, argv);
  TMainThreadPump Pump(&App);
  TAwayUser User;
  SetDialogs(&User);
  auto Window = std::make_unique<TfrmMain>();
  Window->show();
  // The first reading ends before the flood starts.
  QElapsedTimer Ready;
  Ready.start();
  while ((Window->XmlParser() || !Window->XmlLibrary()) && Ready.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

  // The heartbeat: the worst lateness of a 10 ms timer.
  // Beside it, the GUI thread's own CPU time between two beats: on a busy machine a late beat may
  // be a thread that waited for a core rather than one that worked.
  double MaxStallMs = 0;
  double MaxBusyMs = 0;
  TClock::time_point Started{};
  auto LastBeat = TClock::now();
  double LastCpu = ThreadCpuMs();
  QTimer Heartbeat;
  Heartbeat.setTimerType(Qt::PreciseTimer);
  Heartbeat.setInterval(10);
  QObject::connect(&Heartbeat, &QTimer::timeout, [&] {
    const auto Beat = TClock::now();
    const double Late = std::chrono::duration<double, std::milli>(Beat - LastBeat).count() - 10.0;
    const double Cpu = ThreadCpuMs();
    MaxStallMs = std::max(MaxStallMs, Late);
    MaxBusyMs = std::max(MaxBusyMs, Cpu - LastCpu);
    if (Late > 20 && std::getenv("QOR_BENCH_TRACE"))
      std::fprintf(stderr, "late %.1f ms (busy %.1f ms) at %.2f s, listed %zu\n", Late, Cpu - LastCpu,
                   std::chrono::duration<double>(Beat - Started).count(), Window->QORList().Count());
    LastCpu = Cpu;
    LastBeat = Beat;
  });

  const int Total = Rate * Seconds;
  std::atomic<int> Sent{0};
  std::atomic<bool> Failed{false};
  std::atomic<bool> Done{false};
  const uint16_t Port = Window->CliToolD()->UdpServers()[0]->LocalPort();
  Started = TClock::now();
  LastBeat = Started;
  LastCpu = ThreadCpuMs();
  Heartbeat.start();
  std::thread Sender([&] {
    qorbench::SendFlood(Port, Rate, Total, Sent, Failed);
    Done.store(true);
  });

  // Until everything sent is listed (or what is missing was lost on the way), then until every post
  // has ended with the user answering again.
  QTimer Watch;
  Watch.setInterval(20);
  TClock::time_point SenderDone{};
  QEventLoop Run;
  QObject::connect(&Watch, &QTimer::timeout, [&] {
    if (!Done.load()) return;
    if (SenderDone == TClock::time_point{}) SenderDone = TClock::now();
    const bool AllListed = Window->QORList().Count() >= static_cast<size_t>(Sent.load()) ||
                           TClock::now() - SenderDone > std::chrono::seconds(3);
    if (!AllListed) return;
    User.Release();
    const TWorkerGate& Gate = Window->PosterGate();
    if ((Gate.Running() == 0 && Gate.Waiting() == 0) || TClock::now() - SenderDone > std::chrono::seconds(60))
      Run.quit();
  });
  Watch.start();
  Run.exec();
  Heartbeat.stop();
  const double RunS = std::chrono::duration<double>(TClock::now() - Started).count();
  Sender.join();

  const size_t Listed = Window->QORList().Count();
  std::unordered_set<std::string> Addresses;
  int Duplicates = 0;
  for (const auto& Entry : Window->QORList())
    if (!Addresses.insert(Entry->Data()->IPAddress()).second) ++Duplicates;
  const double PeakMB = PeakRssMB();
  const size_t Pending = Window->PosterGate().Running() + Window->PosterGate().Waiting();

  const auto Closing = TClock::now();
  Window.reset();
  const double CloseMs = std::chrono::duration<double, std::milli>(TClock::now() - Closing).count();
  SetDialogs(nullptr);
  std::error_code Ignored;
  fs::remove_all(Home, Ignored);

  std::printf(
      "flood_sent=%d send_failed=%s duplicates=%d questions=%ld posts_pending=%zu run_s=%.1f close_ms=%.0f "
      "max_main_busy_ms=%.1f\n",
      Sent.load(), Failed.load() ? "yes" : "no", Duplicates, User.Questions(), Pending, RunS, CloseMs,
      MaxBusyMs);
  std::printf("window_flood: rate=%d seconds=%d listed=%zu max_main_stall_ms=%.1f peak_MB=%.0f\n", Rate,
              Seconds, Listed, MaxStallMs, PeakMB);
  return !Failed.load() && Duplicates == 0 && MaxStallMs <= LimitMs ? 0 : 1;
}
