#pragma once
// The program's end, process-wide. Once it has begun, every HTTP transfer stops at once as a failed
// request, TThread::Sleep returns, TThread::Terminated() reads true, and worker threads that end
// neither raise their termination events (their owners are going away) nor are freed before the
// process exits (so an owner may still cancel a thread it holds); their system threads are joined.
//
// Use, on the main thread, when the event loop has ended its last iteration (the Qt application
// calls it from aboutToQuit, then removes its wake-up hook):
//   Shutdown::Begin();
//   TThread::WaitForWorkers(2000);
// It cannot be undone. A thread started after Begin runs under the same rules and ends promptly.

#include <functional>

namespace Shutdown {

// Starts the shutdown: sets the flag, stops running transfers and wakes sleeping threads. Any
// thread; calls after the first do nothing.
void Begin();

// True once Begin has been called. Any thread.
bool InProgress();

// For blocking waits inside platform/: while a watch exists, Begin runs its OnBegin once, on the
// thread that calls Begin, to wake that wait. A watch made after Begin never runs: check
// InProgress() after making it. OnBegin must not make or drop a watch. Destroying a watch waits
// until its OnBegin is not running.
class TWatch {
 public:
  explicit TWatch(std::function<void()> OnBegin);
  ~TWatch();
  TWatch(const TWatch&) = delete;
  TWatch& operator=(const TWatch&) = delete;

 private:
  friend void Begin();
  std::function<void()> FOnBegin;
};

}  // namespace Shutdown
