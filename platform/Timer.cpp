#include "platform/Timer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/Thread.h"

// One clock thread per running timer. A queued tick runs only while its clock still runs, which the
// main thread alone decides, so a tick never reaches a timer that was stopped or freed meanwhile.
struct TTimer::TClock {
  std::mutex Mutex;
  std::condition_variable Wake;
  std::atomic<bool> Stopped{false};
  std::atomic<bool> Pending{false};  // a tick waits in the main-thread queue
};

TTimer::TTimer() {
  MainThread::AssertMain();
  UpdateTimer();
}

TTimer::~TTimer() {
  MainThread::AssertMain();
  StopClock();
}

void TTimer::SetEnabled(bool Value) {
  MainThread::AssertMain();
  if (Value == FEnabled) return;
  FEnabled = Value;
  UpdateTimer();
}

void TTimer::SetInterval(int Milliseconds) {
  MainThread::AssertMain();
  if (Milliseconds < 0) Milliseconds = 0;
  if (Milliseconds == FInterval) return;
  FInterval = Milliseconds;
  UpdateTimer();
}

void TTimer::UpdateTimer() {
  StopClock();
  if (!FEnabled || FInterval <= 0) return;
  auto Clock = std::make_shared<TClock>();
  FClock = Clock;
  const auto Interval = std::chrono::milliseconds(FInterval);
  FThread = std::thread([this, Clock, Interval] {
    auto Next = std::chrono::steady_clock::now() + Interval;
    std::unique_lock Lock(Clock->Mutex);
    for (;;) {
      if (Clock->Wake.wait_until(Lock, Next, [&] { return Clock->Stopped.load(); })) return;
      if (!Clock->Pending.exchange(true)) {
        Lock.unlock();
        MainThread::Queue([this, Clock] {
          Clock->Pending.store(false);
          if (!Clock->Stopped.load()) Tick();
        });
        Lock.lock();
      }
      const auto Now = std::chrono::steady_clock::now();
      Next += Interval;
      if (Next <= Now) Next = Now + Interval;
    }
  });
}

void TTimer::StopClock() {
  if (!FClock) return;
  {
    std::lock_guard Guard(FClock->Mutex);
    FClock->Stopped.store(true);
  }
  FClock->Wake.notify_all();
  if (FThread.joinable()) FThread.join();
  FClock.reset();
}

void TTimer::Tick() {
  if (OnTimer) OnTimer(this);
}
