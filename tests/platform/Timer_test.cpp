/*
 * Tests TTimer against the main-thread pump from the test support code. The cases cover a new
 * timer's defaults, ticks that run on the main thread until the handler disables the timer, and a
 * tick that is already queued being dropped when the timer is stopped, re-timed or freed. The last
 * case checks that ticks do not pile up in the main thread's queue while nothing pumps it.
 */
#include "platform/Timer.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/Thread.h"
#include "support/MainThreadPump.h"

namespace {

using qortest::PumpFor;
using qortest::PumpUntil;

TEST(TimerTest, NewTimerIsEnabledWithOneSecond) {
  TTimer Timer;
  EXPECT_TRUE(Timer.Enabled());
  EXPECT_EQ(Timer.Interval(), 1000);
}

TEST(TimerTest, TicksOnTheMainThreadUntilDisabled) {
  TTimer Timer;
  // The timer is disabled before it is configured, so no tick is queued before OnTimer is
  // assigned; enabling it starts the count from zero.
  Timer.SetEnabled(false);
  Timer.SetInterval(5);
  int Ticks = 0;
  bool AllOnMain = true;
  Timer.OnTimer = [&](TObject* Sender) {
    EXPECT_EQ(Sender, &Timer);
    AllOnMain = AllOnMain && MainThread::IsMainThread();
    if (++Ticks == 3) Timer.SetEnabled(false);
  };
  Timer.SetEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return Ticks == 3; }));
  // A further 100 ms of pumping shows that no tick arrives after the third one, which disabled the
  // timer.
  PumpFor(100);
  EXPECT_EQ(Ticks, 3);
  EXPECT_TRUE(AllOnMain);
  EXPECT_FALSE(Timer.Enabled());
}

TEST(TimerTest, AQueuedTickIsDroppedWhenTheTimerStopsOrGoes) {
  const struct {
    const char* Name;
    void (*Stop)(std::unique_ptr<TTimer>&);
  } Cases[] = {
      {"disabled", [](std::unique_ptr<TTimer>& T) { T->SetEnabled(false); }},
      {"interval changed", [](std::unique_ptr<TTimer>& T) { T->SetInterval(60000); }},
      {"interval zero", [](std::unique_ptr<TTimer>& T) { T->SetInterval(0); }},
      {"freed", [](std::unique_ptr<TTimer>& T) { T.reset(); }},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto Timer = std::make_unique<TTimer>();
    int Ticks = 0;
    Timer->OnTimer = [&](TObject*) { ++Ticks; };
    Timer->SetInterval(1);
    ASSERT_TRUE(qortest::WaitUntilQueued());  // a tick, not run yet
    C.Stop(Timer);
    PumpFor(100);
    EXPECT_EQ(Ticks, 0);
  }
}

TEST(TimerTest, TicksDoNotPileUpWhileTheMainThreadIsBusy) {
  TTimer Timer;
  int Ticks = 0;
  Timer.OnTimer = [&](TObject*) { ++Ticks; };
  Timer.SetInterval(1);
  // The main thread sleeps for 50 ms instead of pumping, which spans many 1 ms intervals, yet at
  // most one tick may wait in the queue.
  TThread::Sleep(50);
  EXPECT_LE(MainThread::PendingCount(), 1u);
  Timer.SetEnabled(false);
  PumpFor(100);
  // Disabling the timer before pumping drops that waiting tick, so the handler never runs.
  EXPECT_EQ(Ticks, 0);
}

}  // namespace
