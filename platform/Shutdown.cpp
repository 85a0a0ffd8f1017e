#include "platform/Shutdown.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

namespace {

// Lives for the whole process: threads may still look at it while static destructors run.
struct TShutdownState {
  std::atomic<bool> Begun{false};
  std::mutex Mutex;  // guards Watches; held while Begin runs them
  std::vector<Shutdown::TWatch*> Watches;
};

TShutdownState& State() {
  static TShutdownState* const Instance = new TShutdownState;
  return *Instance;
}

}  // namespace

namespace Shutdown {

TWatch::TWatch(std::function<void()> OnBegin) : FOnBegin(std::move(OnBegin)) {
  TShutdownState& S = State();
  std::lock_guard Guard(S.Mutex);
  if (!S.Begun.load()) S.Watches.push_back(this);
}

TWatch::~TWatch() {
  TShutdownState& S = State();
  std::lock_guard Guard(S.Mutex);
  std::erase(S.Watches, this);
}

void Begin() {
  TShutdownState& S = State();
  std::lock_guard Guard(S.Mutex);
  if (S.Begun.exchange(true)) return;
  for (TWatch* Watch : S.Watches)
    if (Watch->FOnBegin) Watch->FOnBegin();
  S.Watches.clear();
}

bool InProgress() {
  return State().Begun.load();
}

}  // namespace Shutdown
