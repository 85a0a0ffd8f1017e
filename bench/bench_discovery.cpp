// Reliability of server discovery under a burst: many simulated servers (qor-sim, started by
// bench/run-discovery in a private network namespace) answer several broadcasts in a row. Every
// server must be listed exactly once, and the main thread must never be blocked for long: the
// longest single run of the main-thread queue (and of each broadcast call) is measured.
//
// Usage: bench_discovery [--servers N] [--broadcasts N] [--limit-ms MS]
// Last line: discovery: servers=N listed=L duplicates=D max_main_block_ms=M; the exit status is 1
// when L != N, D != 0 or M > the limit.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "platform/Thread.h"
#include "server/CliTool_DiscoverQOR.h"

namespace {

using TClock = std::chrono::steady_clock;

double MillisecondsSince(TClock::time_point Start) {
  return std::chrono::duration<double, std::milli>(TClock::now() - Start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int Servers = 50;
  int Broadcasts = 5;
  double LimitMs = 50;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--servers") == 0)
      Servers = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--broadcasts") == 0)
      Broadcasts = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--limit-ms") == 0)
      LimitMs = std::atof(argv[i + 1]);
  }

  auto Started = TClock::now();
  TCliTool_DiscoverQOR Tool(nullptr);
  const double CreateMs = MillisecondsSince(Started);

  // The handler does what the main window does: walk the whole list.
  std::set<std::string> Seen;
  int Duplicates = 0;
  int Events = 0;
  Tool.OnDiscovered = [&](TObject*) {
    ++Events;
    std::set<std::string> Listed;
    for (const auto& Record : Tool.Discovered()) {
      if (!Listed.insert(Record->IPAddress()).second) ++Duplicates;  // listed twice
    }
    if (Listed.size() == Seen.size()) ++Duplicates;  // an event that listed nothing new
    Seen = std::move(Listed);
  };

  double MaxBlockMs = 0;
  Started = TClock::now();
  for (int i = 0; i < Broadcasts; ++i) {
    const auto Call = TClock::now();
    Tool.BroadcastForQOR();
    MaxBlockMs = std::max(MaxBlockMs, MillisecondsSince(Call));
  }

  // The main loop: run what is queued, measure each run; idle briefly when nothing is pending.
  // After the last server is listed, keep listening a while for late duplicates.
  const auto GiveUp = TClock::now() + std::chrono::seconds(15);
  TClock::time_point AllListed{};
  double AllListedMs = -1;
  size_t Runs = 0;
  while (TClock::now() < GiveUp) {
    const auto Run = TClock::now();
    if (MainThread::CheckSynchronize(0)) {
      ++Runs;
      MaxBlockMs = std::max(MaxBlockMs, MillisecondsSince(Run));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (AllListedMs < 0 && Tool.Discovered().Count() >= static_cast<size_t>(Servers)) {
      AllListedMs = MillisecondsSince(Started);
      AllListed = TClock::now();
    }
    if (AllListedMs >= 0 && TClock::now() - AllListed > std::chrono::milliseconds(1000)) break;
  }

  const size_t Listed = Tool.Discovered().Count();
  std::printf("sockets=%zu create_ms=%.2f broadcasts=%d events=%d queue_runs=%zu all_listed_ms=%.2f\n",
              Tool.UdpServers().Count(), CreateMs, Broadcasts, Events, Runs, AllListedMs);
  std::printf("discovery: servers=%d listed=%zu duplicates=%d max_main_block_ms=%.2f\n", Servers, Listed,
              Duplicates, MaxBlockMs);
  const bool Ok = Listed == static_cast<size_t>(Servers) && Duplicates == 0 && MaxBlockMs <= LimitMs;
  return Ok ? 0 : 1;
}
