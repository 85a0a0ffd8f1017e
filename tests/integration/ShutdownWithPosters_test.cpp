// The program's end with posts in flight to servers that accept connections and never answer: the
// shutdown stops every poster at once, none of them reports, and no worker is left. Runs in a child
// process, since the shutdown cannot be undone.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "itunes/Agent_iTunesQorPoster.h"
#include "platform/Shutdown.h"
#include "platform/Thread.h"
#include "support/ChildProcess.h"
#include "support/SimProcess.h"

namespace {

using namespace qortest;

constexpr int kPosts = 20;

TEST(ShutdownWithPosters, StopsEveryPostInFlightAndLeavesNoWorker) {
  if (const std::string Why = TSimProcess::SkipReason(); !Why.empty()) GTEST_SKIP() << Why;
  TSimProcess Sim("127.0.0.2");
  ASSERT_TRUE(
      Sim.Start({"--never-answer", "--addresses", "127.0.0.3-127.0.0." + std::to_string(1 + kPosts)}));
  const int Code = RunInChildProcess([&] {
    int Reported = 0;
    for (int I = 0; I < kPosts; ++I) {
      auto* Poster = new TAgent_iTunesQorPoster("127.0.0." + std::to_string(2 + I), nullptr, nullptr);
      Poster->OnTerminate = [&](TObject*) { ++Reported; };
      Poster->Start();
    }
    const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Sim.LogCount("(never answered)") < kPosts && std::chrono::steady_clock::now() < Limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    CHILD_CHECK(Sim.LogCount("(never answered)") == kPosts);
    CHILD_CHECK(TThread::LiveCount() == kPosts);
    Shutdown::Begin();
    CHILD_CHECK(TThread::WaitForWorkers(20000));
    CHILD_CHECK(TThread::LiveCount() == 0);
    CHILD_CHECK(Reported == 0);
    return 0;
  });
  EXPECT_EQ(Code, 0);
}

}  // namespace
