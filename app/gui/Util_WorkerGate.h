#pragma once
// TWorkerGate: lets at most Limit self-freeing worker threads run at once; the others wait, in order
// of arrival, until a running one has ended. A thread that is cancelled gives its place up at once
// (it may take long to end, say against a server that holds its connection) and lingers until it has
// ended. A turn starts only while the threads alive, running and lingering, number fewer than
// Limit + LingerLimit, so they never number more.
//
// A waiting turn costs only its place in the queue: Queue takes a maker that builds the thread when
// its turn comes. Every turn has a ticket; cancelling by ticket takes the same short time however
// many wait.
//
// Main thread only (the threads' termination events arrive there). The gate sets the termination
// event of every thread it is given. Freeing the gate detaches every thread it still knows: running
// ones are asked to terminate and end unheard, waiting ones are freed (or never made) without ever
// running.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <unordered_map>
#include <vector>

#include "platform/Object.h"
#include "platform/Thread.h"

class TWorkerGate {
 public:
  using TTicket = uint64_t;  // 0: none
  using TMaker = std::function<TThread*()>;

  explicit TWorkerGate(int Limit, int LingerLimit = 0);  // LingerLimit 0: four times Limit
  ~TWorkerGate();
  TWorkerGate(const TWorkerGate&) = delete;
  TWorkerGate& operator=(const TWorkerGate&) = delete;

  // Takes a created, not yet started, self-freeing thread. OnEnd runs (Sender: the thread) when it
  // has ended, unless it was cancelled first. The thread starts now when fewer than Limit run.
  TTicket Start(TThread* Thread, TNotifyEvent OnEnd);
  // The same with a thread that Make builds (created, not started, self-freeing) when its turn
  // comes; a maker that gives nothing gives up its turn.
  TTicket Queue(TMaker Make, TNotifyEvent OnEnd);
  // Forgets the turn's OnEnd: a waiting turn is dropped (its thread freed, or never made); a running
  // thread is asked to terminate and ends unheard. An unknown or ended turn is left alone.
  void Cancel(TTicket Ticket);
  // The same by thread (a thread the gate does not know is left alone).
  void Cancel(TThread* Thread);
  // Cancels every turn, waiting and running, without starting any in their place (the owner is about
  // to go). The gate takes new turns afterwards as before.
  void CancelAll();

  // Called for every thread that ends (cancelled ones too), after its report, before it is freed.
  std::function<void(TThread*)> OnThreadEnded;

  int Limit() const { return FLimit; }
  // Threads started, not cancelled and not yet ended.
  size_t Running() const { return FRunning.size(); }
  // Threads cancelled while they ran and not yet ended.
  size_t Lingering() const { return FLingering.size(); }
  size_t Waiting() const { return FWaiting.size(); }

 private:
  struct TEntry {
    TThread* Thread = nullptr;  // null while a waiting turn has not been made yet
    TMaker Make;
    TNotifyEvent OnEnd;
  };
  TTicket Enter(TEntry Entry);
  // Whether a turn may start now.
  bool HasRoom() const;
  // Starts waiting turns while there is room.
  void LaunchWaiting();
  void Launch(TTicket Ticket, TEntry Entry);
  void Ended(TThread* Thread);

  int FLimit;
  int FLingerLimit;
  TTicket FNextTicket = 1;
  std::vector<std::pair<TTicket, TEntry>> FRunning;
  std::vector<TThread*> FLingering;
  std::unordered_map<TTicket, TEntry> FWaiting;  // by ticket
  std::deque<TTicket> FOrder;                    // waiting tickets in order; cancelled ones are skipped
};
