#include "platform/Thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "platform/Exception.h"
#include "platform/Shutdown.h"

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

// Sleeping threads wait here; Terminate and the shutdown wake them. Immortal, like the queue.
struct TSleepState {
  std::mutex Mutex;
  std::condition_variable Wake;
  std::unique_ptr<Shutdown::TWatch> ShutdownWatch;
};

TSleepState& Sleepers() {
  static TSleepState* const Instance = [] {
    auto* S = new TSleepState;
    S->ShutdownWatch = std::make_unique<Shutdown::TWatch>([S] {
      std::lock_guard Guard(S->Mutex);
      S->Wake.notify_all();
    });
    return S;
  }();
  return *Instance;
}

// The worker whose Execute runs on this thread, if any.
thread_local TThread* CurrentThread = nullptr;

std::atomic<int> LiveThreads{0};

// Self-freeing threads that ended after the shutdown began: their owners may still hold them, so
// they are freed only when the process exits.
struct TEndedAtShutdown {
  std::mutex Mutex;
  std::vector<TThread*> Threads;
};

TEndedAtShutdown& EndedAtShutdown() {
  static TEndedAtShutdown* const Instance = new TEndedAtShutdown;
  return *Instance;
}

void KeepUntilExit(TThread* Thread) {
  static std::once_flag Once;
  std::call_once(Once, [] {
    std::atexit([] {
      std::vector<TThread*> Threads;
      {
        TEndedAtShutdown& E = EndedAtShutdown();
        std::lock_guard Guard(E.Mutex);
        Threads.swap(E.Threads);
      }
      for (TThread* T : Threads) delete T;
    });
  });
  TEndedAtShutdown& E = EndedAtShutdown();
  std::lock_guard Guard(E.Mutex);
  E.Threads.push_back(Thread);
}

}  // namespace

namespace MainThread {

bool IsMainThread() {
  // The thread that started the process has the process's own id as its thread id.
  thread_local const bool IsMain = static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
  return IsMain;
}

void FailCheck(const char* What, const char* File, int Line, const char* Function) {
  std::fprintf(stderr, "%s:%d: %s: %s\n", File, Line, Function, What);
  std::abort();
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
  AssertMain();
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
#ifndef NDEBUG
  if (FStarted && !FDestroying.load()) {
    if (!FFreeOnTerminate)
      MainThread::FailCheck(
          "a thread that does not free itself must be stopped by its subclass's destructor");
    if (!FTerminationDone.load()) MainThread::FailCheck("a self-freeing thread was destroyed while it runs");
  }
#endif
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

// On Linux a nice value belongs to a thread: this lowers the calling one alone. Lowering needs no
// privilege; a failure leaves the thread as it was.
void TThread::GiveWayToTheMainThread() {
  const auto Self = static_cast<id_t>(::syscall(SYS_gettid));
  errno = 0;
  const int Current = ::getpriority(PRIO_PROCESS, Self);
  if (Current == -1 && errno != 0) return;
  ::setpriority(PRIO_PROCESS, Self, std::min(Current + kWorkerNiceIncrement, 19));
}

void TThread::Start() {
  if (FStarted) throw Exception("Cannot call Start on a running or finished thread");
  // Run waits for the handle to be stored: the object may be freed as soon as Execute has ended.
  std::lock_guard Guard(FMutex);
  LiveThreads.fetch_add(1);
  try {
    FThread = std::thread([this] { Run(); });
  } catch (...) {
    LiveThreads.fetch_sub(1);
    throw;
  }
  FStarted = true;
}

void TThread::Terminate() {
  FTerminated.store(true);
  // Under the sleepers' lock, so that a Sleep that has just checked the flag cannot miss it.
  TSleepState& S = Sleepers();
  std::lock_guard Guard(S.Mutex);
  S.Wake.notify_all();
}

bool TThread::Terminated() const {
  return FTerminated.load() || Shutdown::InProgress();
}

int TThread::LiveCount() {
  return LiveThreads.load();
}

void TThread::Run() {
  { std::lock_guard Guard(FMutex); }
  CurrentThread = this;
  GiveWayToTheMainThread();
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
  MainThread::AssertMain();
  // Run has queued this call as its last act: the system thread ends at once.
  if (FThread.joinable()) FThread.join();
  // Past the start of the shutdown the owners are going away: nobody is told.
  const bool ShuttingDown = Shutdown::InProgress();
  std::exception_ptr Error;
  if (OnTerminate && !ShuttingDown) {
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
  if (Free) {
    if (ShuttingDown)
      KeepUntilExit(this);
    else
      delete this;
  }
  LiveThreads.fetch_sub(1);
  if (Error) std::rethrow_exception(Error);
}

int TThread::WaitFor() {
  if (FFreeOnTerminate) throw Exception("Cannot wait for a thread that frees itself");
  if (CurrentThread == this) MainThread::FailCheck("a thread cannot wait for itself");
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
  if (Milliseconds <= 0) return;
  TThread* const Self = CurrentThread;
  TSleepState& S = Sleepers();
  std::unique_lock Lock(S.Mutex);
  S.Wake.wait_for(Lock, std::chrono::milliseconds(Milliseconds),
                  [&] { return Shutdown::InProgress() || (Self && Self->FTerminated.load()); });
}

bool TThread::WaitForWorkers(int TimeoutMs) {
  MainThread::AssertMain();
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (LiveCount() > 0) {
    if (std::chrono::steady_clock::now() >= Deadline) return false;
    try {
      MainThread::CheckSynchronize(10);
    } catch (...) {
      // A queued call failed; the program is ending and the workers still have to be waited for.
    }
  }
  return true;
}
