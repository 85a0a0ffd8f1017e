// The program's shutdown with posts in flight: POSTS library posters run against simulated servers
// that accept every connection and never answer (qor-sim --never-answer), and once every poster's
// request has arrived the shutdown begins. Measured: the time from Shutdown::Begin to the return of
// TThread::WaitForWorkers, that is until the last worker is gone. Each round runs in a child process
// of its own, since the shutdown cannot be undone. Run by bench/run-shutdown inside tools/netns-run.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "itunes/Agent_iTunesQorPoster.h"
#include "platform/Shutdown.h"
#include "platform/Thread.h"

namespace {

using TClock = std::chrono::steady_clock;

constexpr int kTargetMs = 1000;

// How often the simulator's request log holds a request that was never answered.
size_t NeverAnswered(const std::string& LogPath) {
  std::ifstream In(LogPath);
  std::stringstream All;
  All << In.rdbuf();
  const std::string Text = All.str();
  const std::string Mark = "=> (never answered)";
  size_t Count = 0;
  for (size_t At = Text.find(Mark); At != std::string::npos; At = Text.find(Mark, At + Mark.size())) ++Count;
  return Count;
}

struct TRound {
  double Ms = -1;  // Begin to the last worker gone
  int Left = -1;   // workers still alive when WaitForWorkers returned
  int Heard = -1;  // termination events raised (none should be)
};

// One round in the calling (child) process.
TRound RunRound(int Posts, const std::string& LogPath) {
  TRound Round;
  const size_t Before = NeverAnswered(LogPath);
  int Heard = 0;
  for (int I = 0; I < Posts; ++I) {
    auto* Poster = new TAgent_iTunesQorPoster("127.0.0." + std::to_string(2 + I), nullptr, nullptr);
    Poster->OnTerminate = [&](TObject*) { ++Heard; };
    Poster->Start();
  }
  const auto Limit = TClock::now() + std::chrono::seconds(20);
  while (NeverAnswered(LogPath) < Before + Posts && TClock::now() < Limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (NeverAnswered(LogPath) < Before + Posts) return Round;
  const auto Start = TClock::now();
  Shutdown::Begin();
  const bool AllGone = TThread::WaitForWorkers(10000);
  Round.Ms = std::chrono::duration<double, std::milli>(TClock::now() - Start).count();
  Round.Left = AllGone ? 0 : TThread::LiveCount();
  Round.Heard = Heard;
  return Round;
}

}  // namespace

int main(int argc, char** argv) {
  std::string LogPath;
  int Posts = 20, Rounds = 5;
  for (int I = 1; I + 1 < argc; I += 2) {
    if (!std::strcmp(argv[I], "--log")) LogPath = argv[I + 1];
    if (!std::strcmp(argv[I], "--posts")) Posts = std::atoi(argv[I + 1]);
    if (!std::strcmp(argv[I], "--rounds")) Rounds = std::atoi(argv[I + 1]);
  }
  if (LogPath.empty() || Posts < 1 || Posts > 250 || Rounds < 1)
    return std::fprintf(stderr, "usage: bench_shutdown --log SIM_REQUEST_LOG [--posts N] [--rounds N]\n"), 2;
  const char* Netns = std::getenv("QOR_IN_NETNS");
  if (!Netns || std::strcmp(Netns, "1") != 0)
    return std::fprintf(stderr, "bench_shutdown: run inside tools/netns-run (bench/run-shutdown does)\n"), 2;

  std::vector<double> Times;
  int Left = 0, Heard = 0;
  for (int R = 0; R < Rounds; ++R) {
    int Pipe[2];
    if (::pipe(Pipe) != 0) return 1;
    std::fflush(nullptr);
    const pid_t Pid = ::fork();
    if (Pid == 0) {
      ::close(Pipe[0]);
      const TRound Round = RunRound(Posts, LogPath);
      (void)!::write(Pipe[1], &Round, sizeof Round);
      std::exit(0);
    }
    ::close(Pipe[1]);
    TRound Round;
    const bool Got = ::read(Pipe[0], &Round, sizeof Round) == static_cast<ssize_t>(sizeof Round);
    ::close(Pipe[0]);
    int Status = 0;
    ::waitpid(Pid, &Status, 0);
    if (!Got || Round.Ms < 0 || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0) {
      std::fprintf(stderr, "bench_shutdown: round %d did not get %d posts in flight\n", R + 1, Posts);
      return 1;
    }
    std::printf("round %d: %d posts in flight, last worker gone %.1f ms after the shutdown began\n", R + 1,
                Posts, Round.Ms);
    Times.push_back(Round.Ms);
    Left += Round.Left;
    Heard += Round.Heard;
  }
  std::sort(Times.begin(), Times.end());
  const double Median = Times[Times.size() / 2], Max = Times.back();
  const bool Met = Max <= kTargetMs && Left == 0 && Heard == 0;
  std::printf("target (every round <= %d ms, no worker left, no termination event): %s\n", kTargetMs,
              Met ? "met" : "MISSED");
  std::printf("shutdown: posts=%d rounds=%d median_ms=%.1f max_ms=%.1f workers_left=%d events=%d\n", Posts,
              Rounds, Median, Max, Left, Heard);
  return Met ? 0 : 1;
}
