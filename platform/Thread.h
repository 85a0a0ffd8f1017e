#pragma once
// Worker threads with a termination event on the main thread, the main-thread call queue and the
// re-entrant lock.
//
// The main thread is the thread that started the process. Worker threads hand work to it through
// Queue (fire and forget) or Synchronize (wait until it ran). Somebody must pump the queue on the
// main thread: the Qt application installs a wake-up hook that posts a call to its event loop, which
// then calls CheckSynchronize; headless tests call CheckSynchronize (or TThread::WaitFor) themselves.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/Object.h"

namespace MainThread {
// True on the thread that started the process.
bool IsMainThread();
// Stops the program with a message naming the caller. The compiler fills in the caller's place
// (std::source_location is not there on every compiler we build with).
[[noreturn]] void FailCheck(const char* What, const char* File = __builtin_FILE(),
                            int Line = __builtin_LINE(), const char* Function = __builtin_FUNCTION());
// The rule for main-thread-only calls, checked in debug builds: stops the program when the caller
// is not on the main thread. Does nothing in release builds.
inline void AssertMain(const char* File = __builtin_FILE(), int Line = __builtin_LINE(),
                       const char* Function = __builtin_FUNCTION()) {
#ifndef NDEBUG
  if (!IsMainThread()) FailCheck("called off the main thread", File, Line, Function);
#else
  (void)File, (void)Line, (void)Function;
#endif
}
// Adds Fn to the main thread's queue and returns at once (any thread). On the main thread too it is
// only queued, never run inline.
void Queue(std::function<void()> Fn);
// Runs Fn on the main thread and waits until it has run; on the main thread itself it runs inline.
// An exception thrown by Fn is rethrown in the caller.
void Synchronize(std::function<void()> Fn);
// Main thread only (asserted; in release builds it does nothing elsewhere): runs every call queued
// so far, in order. When nothing
// is pending it waits up to TimeoutMs for a call to arrive. Returns true when at least one call ran.
// An exception thrown by a queued call leaves it here; the calls after it stay queued.
bool CheckSynchronize(int TimeoutMs = 0);
// Called (from any thread) whenever a call has been queued; an event loop uses it to wake up and
// then call CheckSynchronize on the main thread. Pass an empty function to remove it; once this
// returns, the old hook is neither running nor called again. The hook must not queue.
void SetWakeUpHook(std::function<void()> Hook);
// How many calls are waiting (for tests and shutdown).
size_t PendingCount();
}  // namespace MainThread

// A one-shot worker thread, created suspended. Start() runs Execute() once on a new thread. When
// Execute returns, or throws (the exception is kept in FatalException()), one call is queued to the
// main thread: it runs OnTerminate when it is still set, and then deletes the object when
// FreeOnTerminate is on (the default). Cancelling a self-freeing thread: clear OnTerminate, call
// Terminate() and forget the pointer; it ends unheard and frees itself. The termination call runs on
// the main thread and joins the system thread. Once the program's shutdown has begun (Shutdown.h),
// termination events are no longer raised and self-freeing threads are freed only at process exit.
// Workers run below the main thread: Execute starts at a nice value kWorkerNiceIncrement above the
// process's (threads it makes inherit it), so that a machine busy with them still gives the main
// thread, and with it the window, a processor as soon as it wakes.
class TThread : public TObject {
 public:
  TThread();
  // A thread that is not self-freeing and is destroyed while running is asked to terminate and
  // waited for (on the main thread, pending calls keep running meanwhile); its termination event is
  // not raised then. Every derived class of a thread that is not self-freeing calls StopAndWait()
  // first in its own destructor, so that Execute never runs on a half-destroyed object; debug builds
  // check that it did, and that a self-freeing thread is never destroyed while it runs.
  ~TThread() override;

  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  static constexpr int kWorkerNiceIncrement = 10;

  void Start();
  // Asks Execute to end: Terminated() reads true and a Sleep of this thread returns. Any thread.
  void Terminate();
  // True once Terminate was called or the program's shutdown has begun.
  bool Terminated() const;

  bool FreeOnTerminate() const { return FFreeOnTerminate; }
  void SetFreeOnTerminate(bool Value) { FFreeOnTerminate = Value; }

  // True once Execute has returned (the termination event may still be pending).
  bool Finished() const { return FFinished.load(); }
  // The exception that escaped Execute, if any.
  std::exception_ptr FatalException() const { return FFatalException; }

  // Waits until Execute has ended and the termination event has run. Called on the main thread it
  // keeps running queued calls while it waits, so the termination event runs inside the wait.
  // Not for self-freeing threads (raises Exception). A thread never started returns at once. Off the
  // main thread it blocks until the main thread has run the termination event; never from the
  // thread itself (checked in debug builds). Returns 0.
  int WaitFor();

  // Runs on the main thread after Execute has ended; Sender is this thread.
  TNotifyEvent OnTerminate;

  // Pauses the calling thread for Milliseconds. Returns early when the shutdown begins or, called
  // from a worker's Execute, when that worker is asked to terminate.
  static void Sleep(int Milliseconds);

  // Main thread only, for the program's end (after Shutdown::Begin): runs the main-thread queue
  // until every worker thread that was started has ended and its termination call has run (its
  // system thread joined), or TimeoutMs has passed. True when no worker is left.
  static bool WaitForWorkers(int TimeoutMs);

  // Started threads whose termination call has not yet run (any thread).
  static int LiveCount();

 protected:
  virtual void Execute() = 0;
  // For destructors: forgets the termination event, asks Execute to end and waits until it has.
  void StopAndWait();

 private:
  void Run();
  // Lowers the calling thread to the workers' priority.
  static void GiveWayToTheMainThread();
  void DoTerminate();
  void WaitUntilDone();

  std::thread FThread;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  std::atomic<bool> FTerminationDone{false};
  std::atomic<bool> FDestroying{false};
  std::mutex FMutex;              // guards the start hand-over and FDone
  std::condition_variable FDone;  // signalled when the termination event has run
  bool FStarted = false;
  bool FFreeOnTerminate = true;
  std::exception_ptr FFatalException;
};

// The re-entrant critical section: the same thread may enter it again while it holds it.
class TCriticalSection {
 public:
  void Enter() { FMutex.lock(); }
  void Leave() { FMutex.unlock(); }
  bool TryEnter() { return FMutex.try_lock(); }
  // BasicLockable, so std::lock_guard and std::unique_lock work on it.
  void lock() { Enter(); }
  void unlock() { Leave(); }
  bool try_lock() { return TryEnter(); }

 private:
  std::recursive_mutex FMutex;
};

// Scope guard for TCriticalSection.
using TLock = std::lock_guard<TCriticalSection>;
