#include "platform/Thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <deque>
#include <shared_mutex>
#include <utility>

#include "platform/Exception.h"

namespace {

// The queue lives for the whole process and is never destroyed: workers that still run at exit
// may queue into it after static destructors have begun.
struct TQueueState {
  std::mutex Mutex;
  std::condition_variable Arrived;
  std::deque<std::function<void()>> Calls;
  // Hook calls hold it shared; replacing the hook holds it exclusively, so an old hook is never
  // running once SetWakeUpHook has returned.
  std::shared_mutex HookMutex;
  std::function<void()> WakeUpHook;
};

TQueueState& State() {
  static TQueueState* const Instance = new TQueueState;
  return *Instance;
}

}  // namespace

namespace MainThread {

bool IsMainThread() {
  // The thread that started the process has the process's own id as its thread id.
  thread_local const bool IsMain = static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
  return IsMain;
}

void Queue(std::function<void()> Fn) {
  if (!Fn) return;
  TQueueState& S = State();
  {
    std::lock_guard Guard(S.Mutex);
    S.Calls.push_back(std::move(Fn));
  }
  S.Arrived.notify_all();
  std::shared_lock HookGuard(S.HookMutex);
  if (S.WakeUpHook) S.WakeUpHook();
}

void Synchronize(std::function<void()> Fn) {
  if (!Fn) return;
  if (IsMainThread()) {
    Fn();
    return;
  }
  struct TWait {
    std::mutex Mutex;
    std::condition_variable Done;
    bool Ran = false;
    std::exception_ptr Error;
  };
  auto Wait = std::make_shared<TWait>();
  Queue([Wait, Fn = std::move(Fn)] {
    std::exception_ptr Error;
    try {
      Fn();
    } catch (...) {
      Error = std::current_exception();
    }
    std::lock_guard Guard(Wait->Mutex);
    Wait->Error = std::move(Error);
    Wait->Ran = true;
    Wait->Done.notify_all();
  });
  std::exception_ptr Error;
  {
    std::unique_lock Lock(Wait->Mutex);
    Wait->Done.wait(Lock, [&] { return Wait->Ran; });
    // The error leaves the shared state here, so the last reference to it is this thread's: the
    // main thread, which may drop the queued call (and the state) later, never frees it.
    Error = std::exchange(Wait->Error, nullptr);
  }
  if (Error) std::rethrow_exception(Error);
}

bool CheckSynchronize(int TimeoutMs) {
  if (!IsMainThread()) return false;
  TQueueState& S = State();
  size_t Count;
  {
    std::unique_lock Lock(S.Mutex);
    if (S.Calls.empty() && TimeoutMs > 0)
      S.Arrived.wait_for(Lock, std::chrono::milliseconds(TimeoutMs), [&] { return !S.Calls.empty(); });
    Count = S.Calls.size();
  }
  // One call at a time, so that a call that pumps the queue itself keeps the order, and a call
  // that throws leaves the rest queued.
  bool Ran = false;
  for (; Count > 0; --Count) {
    std::function<void()> Fn;
    {
      std::lock_guard Guard(S.Mutex);
      if (S.Calls.empty()) break;
      Fn = std::move(S.Calls.front());
      S.Calls.pop_front();
    }
    Ran = true;
    Fn();
  }
  return Ran;
}

void SetWakeUpHook(std::function<void()> Hook) {
  TQueueState& S = State();
  std::unique_lock Guard(S.HookMutex);
  S.WakeUpHook = std::move(Hook);
}

size_t PendingCount() {
  TQueueState& S = State();
  std::lock_guard Guard(S.Mutex);
  return S.Calls.size();
}

}  // namespace MainThread

TThread::TThread() = default;

TThread::~TThread() {
  StopAndWait();
  if (FThread.joinable()) {
    if (FThread.get_id() == std::this_thread::get_id())
      FThread.detach();
    else
      FThread.join();
  }
}

void TThread::StopAndWait() {
  // From here on the object is going: its termination call must neither report nor free it.
  FDestroying.store(true);
  if (!FStarted || FTerminationDone.load()) return;
  OnTerminate = nullptr;
  Terminate();
  for (;;) {
    try {
      WaitUntilDone();
      return;
    } catch (...) {
      // Another queued call failed while we pumped; a destructor cannot pass it on.
    }
  }
}

void TThread::Start() {
  if (FStarted) throw Exception("Cannot call Start on a running or finished thread");
  FStarted = true;
  // Run waits for the handle to be stored: the object may be freed as soon as Execute has ended.
  std::lock_guard Guard(FMutex);
  FThread = std::thread([this] { Run(); });
}

void TThread::Run() {
  { std::lock_guard Guard(FMutex); }
  try {
    Execute();
  } catch (...) {
    FFatalException = std::current_exception();
  }
  FFinished.store(true);
  // Once queued, the object may be freed at any moment: nothing below may touch it.
  MainThread::Queue([this] { DoTerminate(); });
}

void TThread::DoTerminate() {
  std::exception_ptr Error;
  if (OnTerminate) {
    try {
      OnTerminate(this);
    } catch (...) {
      Error = std::current_exception();
    }
  }
  const bool Free = FFreeOnTerminate && !FDestroying;
  {
    std::lock_guard Guard(FMutex);
    FTerminationDone.store(true);
    FDone.notify_all();
  }
  if (Free) delete this;
  if (Error) std::rethrow_exception(Error);
}

int TThread::WaitFor() {
  if (FFreeOnTerminate) throw Exception("Cannot wait for a thread that frees itself");
  WaitUntilDone();
  return 0;
}

void TThread::WaitUntilDone() {
  if (!FStarted) return;
  if (MainThread::IsMainThread()) {
    while (!FTerminationDone.load()) MainThread::CheckSynchronize(100);
  } else {
    std::unique_lock Lock(FMutex);
    FDone.wait(Lock, [&] { return FTerminationDone.load(); });
  }
}

void TThread::Sleep(int Milliseconds) {
  if (Milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}
