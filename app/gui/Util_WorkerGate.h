#pragma once
// TWorkerGate: lets at most Limit self-freeing worker threads run at once; the others wait, in order
// of arrival, until a running one has ended. A thread that was cancelled keeps its place until it
// has really ended, so the gate bounds the threads alive, not only the ones still heard.
//
// Main thread only (the threads' termination events arrive there). The gate sets the termination
// event of every thread it is given. Freeing the gate detaches every thread it still knows: running
// ones are asked to terminate and end unheard, waiting ones are freed without ever running.

#include <cstddef>
#include <deque>
#include <functional>
#include <vector>

#include "platform/Object.h"
#include "platform/Thread.h"

class TWorkerGate {
 public:
  explicit TWorkerGate(int Limit);
  ~TWorkerGate();
  TWorkerGate(const TWorkerGate&) = delete;
  TWorkerGate& operator=(const TWorkerGate&) = delete;

  // Takes a created, not yet started, self-freeing thread. OnEnd runs (Sender: the thread) when it
  // has ended, unless it was cancelled first. The thread starts now when fewer than Limit run.
  void Start(TThread* Thread, TNotifyEvent OnEnd);
  // Forgets the thread's OnEnd: a waiting thread is freed without running; a running one is asked
  // to terminate and ends unheard. A thread the gate does not know is left alone.
  void Cancel(TThread* Thread);

  // Called for every thread that ends (cancelled ones too), after its report, before it is freed.
  std::function<void(TThread*)> OnThreadEnded;

  int Limit() const { return FLimit; }
  // Threads started and not yet ended (cancelled ones included).
  size_t Running() const { return FRunning.size(); }
  size_t Waiting() const { return FWaiting.size(); }

 private:
  struct TEntry {
    TThread* Thread;
    TNotifyEvent OnEnd;
  };
  void Launch(TEntry Entry);
  void Ended(TThread* Thread);

  int FLimit;
  std::vector<TEntry> FRunning;
  std::deque<TEntry> FWaiting;
};
