// Server discovery under load, inside a private network namespace (bench/run-discovery).
//
// Burst: many simulated servers (qor-sim) answer several broadcasts in a row. Every server must be
// listed exactly once, and the main thread must never be blocked for long: the longest single run of
// the main-thread queue (and of each broadcast call) is measured.
//
// Flood: a sender thread of this program sends replies from distinct spoofed source addresses
// (127.100.0.1 upwards, all local on loopback) at a fixed rate straight to the discovery socket,
// while the main thread runs its queue and broadcasts once a second as the main window does.
// Measured: how many servers are listed, and the longest single run of the main-thread queue.
//
// Usage: bench_discovery [--servers N] [--broadcasts N] [--limit-ms MS] [--flood-rate N]
//                        [--flood-seconds S]
// Lines: discovery: servers=N listed=L duplicates=D max_main_block_ms=M   (when --servers > 0)
//        flood: rate=R seconds=S distinct=yes listed=L max_main_block_ms=M   (when --flood-rate > 0)
// The exit status is 1 when a simulated server is missing, a server is listed twice, a flood reply
// could not be sent, or M > the limit.

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>

#include "bench/flood_sender.h"
#include "platform/Thread.h"
#include "server/CliTool_DiscoverQOR.h"

namespace {

using TClock = std::chrono::steady_clock;

double MillisecondsSince(TClock::time_point Start) {
  return std::chrono::duration<double, std::milli>(TClock::now() - Start).count();
}

// Runs the main-thread queue once: how long it took when anything ran, else -1.
double RunQueueOnce() {
  const auto Run = TClock::now();
  if (!MainThread::CheckSynchronize(0)) return -1;
  return MillisecondsSince(Run);
}

// The burst of simulated servers: prints its two lines; true when it met its targets.
bool RunBurst(int Servers, int Broadcasts, double LimitMs) {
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
    if (const double Ms = RunQueueOnce(); Ms >= 0) {
      ++Runs;
      MaxBlockMs = std::max(MaxBlockMs, Ms);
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
  return Listed == static_cast<size_t>(Servers) && Duplicates == 0 && MaxBlockMs <= LimitMs;
}

// The flood: prints its two lines; true when it met its targets.
bool RunFlood(int Rate, int Seconds, double LimitMs) {
  TCliTool_DiscoverQOR Tool(nullptr);
  // A cheap handler, as the flood measures the component and the hand-over to the main thread:
  // every event must list exactly one more server. The whole list is checked once at the end.
  int Events = 0;
  int Duplicates = 0;
  Tool.OnDiscovered = [&](TObject*) {
    ++Events;
    if (Tool.Discovered().Count() != static_cast<size_t>(Events)) ++Duplicates;
  };

  const int Total = Rate * Seconds;
  std::atomic<int> Sent{0};
  std::atomic<bool> Failed{false};
  std::atomic<bool> Done{false};
  const uint16_t Port = Tool.UdpServers()[0]->LocalPort();
  std::thread Sender([&] {
    qorbench::SendFlood(Port, Rate, Total, Sent, Failed);
    Done.store(true);
  });

  // The main loop as the window runs it: the queue, and a broadcast every second.
  double MaxBlockMs = 0;
  size_t Runs = 0;
  auto NextBroadcast = TClock::now();
  TClock::time_point SenderDone{};
  for (;;) {
    if (TClock::now() >= NextBroadcast) {
      const auto Call = TClock::now();
      Tool.BroadcastForQOR();
      MaxBlockMs = std::max(MaxBlockMs, MillisecondsSince(Call));
      NextBroadcast += std::chrono::seconds(1);
    }
    if (const double Ms = RunQueueOnce(); Ms >= 0) {
      ++Runs;
      MaxBlockMs = std::max(MaxBlockMs, Ms);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!Done.load()) continue;
    if (SenderDone == TClock::time_point{}) SenderDone = TClock::now();
    // Everything sent is listed, or what is missing was lost on the way.
    if (Tool.Discovered().Count() >= static_cast<size_t>(Sent.load())) break;
    if (TClock::now() - SenderDone > std::chrono::seconds(3)) break;
  }
  Sender.join();

  const size_t Listed = Tool.Discovered().Count();
  std::unordered_set<std::string> Addresses;
  for (const auto& Record : Tool.Discovered()) {
    if (!Addresses.insert(Record->IPAddress()).second) ++Duplicates;
  }
  rusage Usage{};
  ::getrusage(RUSAGE_SELF, &Usage);
  std::printf("flood_sent=%d send_failed=%s events=%d duplicates=%d queue_runs=%zu peak_rss_mb=%.1f\n",
              Sent.load(), Failed.load() ? "yes" : "no", Events, Duplicates, Runs,
              static_cast<double>(Usage.ru_maxrss) / 1024.0);
  std::printf("flood: rate=%d seconds=%d distinct=yes listed=%zu max_main_block_ms=%.2f\n", Rate, Seconds,
              Listed, MaxBlockMs);
  return !Failed.load() && Duplicates == 0 && MaxBlockMs <= LimitMs;
}

}  // namespace

int main(int argc, char** argv) {
  int Servers = 50;
  int Broadcasts = 5;
  double LimitMs = 50;
  int FloodRate = 0;
  int FloodSeconds = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--servers") == 0)
      Servers = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--broadcasts") == 0)
      Broadcasts = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--limit-ms") == 0)
      LimitMs = std::atof(argv[i + 1]);
    else if (std::strcmp(argv[i], "--flood-rate") == 0)
      FloodRate = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--flood-seconds") == 0)
      FloodSeconds = std::atoi(argv[i + 1]);
  }

  bool Ok = true;
  if (Servers > 0) Ok = RunBurst(Servers, Broadcasts, LimitMs);
  if (FloodRate > 0 && FloodSeconds > 0) Ok = RunFlood(FloodRate, FloodSeconds, LimitMs) && Ok;
  return Ok ? 0 : 1;
}
