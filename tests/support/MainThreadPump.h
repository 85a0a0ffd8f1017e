#pragma once
// Runs the main thread's queue from a test body (the test thread is the main thread) while a test
// waits for events queued by worker threads. Header-only; tests only.

#include <chrono>
#include <cstddef>
#include <thread>

#include "platform/Thread.h"

namespace qortest {

// Runs the queue until Done() holds; false when it never does within LimitMs (a safety net only).
template <typename TPred>
bool PumpUntil(TPred Done, int LimitMs = 20000) {
  const auto Limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(LimitMs);
  while (!Done()) {
    if (std::chrono::steady_clock::now() > Limit) return false;
    MainThread::CheckSynchronize(20);
  }
  return true;
}

// Runs the queue for Milliseconds, whatever arrives.
inline void PumpFor(int Milliseconds) {
  const auto Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(Milliseconds);
  while (std::chrono::steady_clock::now() < Until) MainThread::CheckSynchronize(10);
}

// Waits, without running anything, until more than Before calls are queued; false when none comes
// within LimitMs.
inline bool WaitUntilQueued(size_t Before = 0, int LimitMs = 20000) {
  const auto Limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(LimitMs);
  while (MainThread::PendingCount() <= Before) {
    if (std::chrono::steady_clock::now() > Limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Runs the queue until a wait of QuietMs brings no call (0: until nothing is pending), so that
// threads that were ending have freed themselves; at most LimitMs (a safety net only).
inline void PumpUntilQuiet(int QuietMs = 0, int LimitMs = 20000) {
  const auto Limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(LimitMs);
  while (MainThread::CheckSynchronize(QuietMs) && std::chrono::steady_clock::now() < Limit) {
  }
}

}  // namespace qortest
