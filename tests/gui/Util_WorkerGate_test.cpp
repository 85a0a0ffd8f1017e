// The gate that lets at most so many workers run at once.

#include "app/gui/Util_WorkerGate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "support/MainThreadPump.h"

namespace {

std::atomic<int> GAlive{0};
std::atomic<int> GMaxAlive{0};
std::atomic<bool> GRelease{false};

// Runs until released; counts how many run at once.
class THeldThread final : public TThread {
 public:
  THeldThread() { ++GAlive; }
  ~THeldThread() override { --GAlive; }

 protected:
  void Execute() override {
    const int Now = ++FRunning;
    int Max = GMaxAlive.load();
    while (Now > Max && !GMaxAlive.compare_exchange_weak(Max, Now)) {
    }
    while (!GRelease.load()) TThread::Sleep(2);
    --FRunning;
  }

 private:
  static inline std::atomic<int> FRunning{0};
};

// Lets every held thread end and waits until the gate holds none and every thread is gone.
bool ReleaseAndDrain(const TWorkerGate& Gate) {
  GRelease = true;
  return qortest::PumpUntil(
      [&] { return Gate.Running() == 0 && Gate.Lingering() == 0 && Gate.Waiting() == 0 && GAlive == 0; });
}

TEST(WorkerGate, RunsAtMostItsLimitAndReportsAllButTheCancelled) {
  GRelease = false;
  GMaxAlive = 0;
  std::vector<int> Ended;
  int EndedAll = 0;  // cancelled ones too, but not the one that never ran
  {
    TWorkerGate Gate(3);
    Gate.OnThreadEnded = [&](TThread*) { ++EndedAll; };
    std::vector<THeldThread*> Threads;
    for (int i = 0; i < 10; ++i) {
      Threads.push_back(new THeldThread);
      Gate.Start(Threads.back(), [&Ended, i](TObject*) { Ended.push_back(i); });
    }
    EXPECT_EQ(Gate.Running(), 3u);
    EXPECT_EQ(Gate.Waiting(), 7u);
    Gate.Cancel(Threads[1]);  // running: ends unheard, and its place goes to the next at once
    Gate.Cancel(Threads[5]);  // waiting: freed without running
    EXPECT_EQ(Gate.Running(), 3u);
    EXPECT_EQ(Gate.Lingering(), 1u);
    EXPECT_EQ(Gate.Waiting(), 5u);
    ASSERT_TRUE(ReleaseAndDrain(Gate));
  }
  EXPECT_LE(GMaxAlive.load(), 4);
  EXPECT_EQ(EndedAll, 9);
  std::sort(Ended.begin(), Ended.end());
  EXPECT_EQ(Ended, (std::vector<int>{0, 2, 3, 4, 6, 7, 8, 9}));
}

// Cancelled threads that take long to end give their places up, but the threads alive, running and
// lingering, never number more than Limit + LingerLimit: beyond that the next turns wait.
TEST(WorkerGate, LingeringCancelledThreadsAreBounded) {
  GRelease = false;
  GMaxAlive = 0;
  std::vector<int> Ended;
  {
    TWorkerGate Gate(2, 2);
    std::vector<THeldThread*> Threads;
    for (int i = 0; i < 8; ++i) {
      Threads.push_back(new THeldThread);
      Gate.Start(Threads.back(), [&Ended, i](TObject*) { Ended.push_back(i); });
    }
    Gate.Cancel(Threads[0]);
    Gate.Cancel(Threads[1]);
    EXPECT_EQ(Gate.Running(), 2u);  // 2 and 3 took their places
    EXPECT_EQ(Gate.Lingering(), 2u);
    EXPECT_EQ(Gate.Waiting(), 4u);
    Gate.Cancel(Threads[2]);  // four alive: nothing takes its place
    EXPECT_EQ(Gate.Running(), 1u);
    EXPECT_EQ(Gate.Lingering(), 3u);
    EXPECT_EQ(Gate.Waiting(), 4u);
    ASSERT_TRUE(ReleaseAndDrain(Gate));
  }
  EXPECT_LE(GMaxAlive.load(), 4);
  std::sort(Ended.begin(), Ended.end());
  EXPECT_EQ(Ended, (std::vector<int>{3, 4, 5, 6, 7}));
}

// A queued turn makes its thread only when it comes up; a cancelled one never makes it, and one whose
// maker gives nothing passes its turn on.
TEST(WorkerGate, QueuedTurnsMakeTheirThreadWhenTheyComeUp) {
  GRelease = false;
  std::vector<int> Made;
  std::vector<int> Ended;
  {
    TWorkerGate Gate(2);
    std::vector<TWorkerGate::TTicket> Tickets;
    for (int i = 0; i < 6; ++i)
      Tickets.push_back(Gate.Queue(
          [&Made, i]() -> TThread* {
            Made.push_back(i);
            return i == 3 ? nullptr : new THeldThread;
          },
          [&Ended, i](TObject*) { Ended.push_back(i); }));
    EXPECT_EQ(Made, (std::vector<int>{0, 1}));
    EXPECT_EQ(Gate.Waiting(), 4u);
    Gate.Cancel(Tickets[2]);  // waiting: never made
    Gate.Cancel(Tickets[0]);  // running: ends unheard; 3 gives its turn up, 4 takes the place
    Gate.Cancel(Tickets[2]);  // twice: nothing more
    Gate.Cancel(TWorkerGate::TTicket{999});
    EXPECT_EQ(Gate.Waiting(), 1u);
    EXPECT_EQ(Made, (std::vector<int>{0, 1, 3, 4}));
    ASSERT_TRUE(ReleaseAndDrain(Gate));
  }
  EXPECT_EQ(Made, (std::vector<int>{0, 1, 3, 4, 5}));
  std::sort(Ended.begin(), Ended.end());
  EXPECT_EQ(Ended, (std::vector<int>{1, 4, 5}));
}

// Thousands of waiting turns cancelled (a long list dropped or sent again): the rest still run in
// their order.
TEST(WorkerGate, TurnsLeftAfterManyCancelsKeepTheirOrder) {
  GRelease = false;
  std::vector<int> Ended;
  {
    TWorkerGate Gate(1);
    std::vector<TWorkerGate::TTicket> Tickets;
    for (int i = 0; i < 5000; ++i)
      Tickets.push_back(Gate.Queue([]() -> TThread* { return new THeldThread; },
                                   [&Ended, i](TObject*) { Ended.push_back(i); }));
    for (int i = 1; i < 5000; ++i)
      if (i % 1000 != 0) Gate.Cancel(Tickets[static_cast<size_t>(i)]);
    EXPECT_EQ(Gate.Waiting(), 4u);
    ASSERT_TRUE(ReleaseAndDrain(Gate));
  }
  EXPECT_EQ(Ended, (std::vector<int>{0, 1000, 2000, 3000, 4000}));
}

TEST(WorkerGate, FreeingTheGateDetachesItsThreads) {
  GRelease = false;
  {
    TWorkerGate Gate(1);
    Gate.Start(new THeldThread, [](TObject*) { ADD_FAILURE() << "a detached thread reported"; });
    Gate.Start(new THeldThread, [](TObject*) { ADD_FAILURE() << "a waiting thread ran"; });
    Gate.Queue([]() -> TThread* { return new THeldThread; },
               [](TObject*) { ADD_FAILURE() << "a waiting turn ran"; });
  }
  EXPECT_EQ(GAlive, 1);  // the waiting one is gone at once
  GRelease = true;
  ASSERT_TRUE(qortest::PumpUntil([] { return GAlive == 0; }));
}

}  // namespace
