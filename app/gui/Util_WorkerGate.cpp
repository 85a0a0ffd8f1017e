#include "app/gui/Util_WorkerGate.h"

#include <algorithm>
#include <utility>

TWorkerGate::TWorkerGate(int Limit, int LingerLimit)
    : FLimit(std::max(1, Limit)), FLingerLimit(LingerLimit > 0 ? LingerLimit : 4 * std::max(1, Limit)) {}

TWorkerGate::~TWorkerGate() {
  for (auto& [Ticket, E] : FRunning) {
    E.Thread->OnTerminate = nullptr;
    E.Thread->Terminate();
  }
  for (TThread* Thread : FLingering) Thread->OnTerminate = nullptr;
  for (auto& [Ticket, E] : FWaiting) delete E.Thread;
}

bool TWorkerGate::HasRoom() const {
  const size_t Alive = FRunning.size() + FLingering.size();
  return static_cast<int>(FRunning.size()) < FLimit && Alive < static_cast<size_t>(FLimit + FLingerLimit);
}

TWorkerGate::TTicket TWorkerGate::Start(TThread* Thread, TNotifyEvent OnEnd) {
  if (!Thread) return 0;
  return Enter(TEntry{Thread, nullptr, std::move(OnEnd)});
}

TWorkerGate::TTicket TWorkerGate::Queue(TMaker Make, TNotifyEvent OnEnd) {
  if (!Make) return 0;
  return Enter(TEntry{nullptr, std::move(Make), std::move(OnEnd)});
}

TWorkerGate::TTicket TWorkerGate::Enter(TEntry Entry) {
  const TTicket Ticket = FNextTicket++;
  if (FWaiting.empty() && HasRoom()) {
    Launch(Ticket, std::move(Entry));
  } else {
    FWaiting.emplace(Ticket, std::move(Entry));
    FOrder.push_back(Ticket);
  }
  return Ticket;
}

void TWorkerGate::Cancel(TTicket Ticket) {
  if (Ticket == 0) return;
  if (const auto Waiting = FWaiting.find(Ticket); Waiting != FWaiting.end()) {
    TThread* Never = Waiting->second.Thread;
    FWaiting.erase(Waiting);
    delete Never;
    // Its place in the order is skipped when it comes up. Skipped places are swept out once they
    // outnumber the live ones, so the sweep's cost is spread over the cancels that made them.
    if (FWaiting.empty()) {
      FOrder.clear();
    } else if (FOrder.size() > 2 * FWaiting.size() + 1024) {
      std::erase_if(FOrder, [this](TTicket T) { return !FWaiting.contains(T); });
    }
    return;
  }
  const auto Running =
      std::find_if(FRunning.begin(), FRunning.end(), [&](const auto& R) { return R.first == Ticket; });
  if (Running == FRunning.end()) return;
  // It ends unheard, in its own time: its place goes to the next turn now.
  TThread* Thread = Running->second.Thread;
  FRunning.erase(Running);
  FLingering.push_back(Thread);
  Thread->Terminate();
  LaunchWaiting();
}

void TWorkerGate::CancelAll() {
  for (auto& [Ticket, E] : FWaiting) delete E.Thread;
  FWaiting.clear();
  FOrder.clear();
  for (auto& [Ticket, E] : FRunning) {
    FLingering.push_back(E.Thread);
    E.Thread->Terminate();
  }
  FRunning.clear();
}

void TWorkerGate::Cancel(TThread* Thread) {
  if (!Thread) return;
  const auto Running = std::find_if(FRunning.begin(), FRunning.end(),
                                    [&](const auto& R) { return R.second.Thread == Thread; });
  if (Running != FRunning.end()) return Cancel(Running->first);
  const auto Waiting = std::find_if(FWaiting.begin(), FWaiting.end(),
                                    [&](const auto& W) { return W.second.Thread == Thread; });
  if (Waiting != FWaiting.end()) Cancel(Waiting->first);
}

void TWorkerGate::Launch(TTicket Ticket, TEntry Entry) {
  if (!Entry.Thread) {
    Entry.Thread = Entry.Make();
    Entry.Make = nullptr;
    if (!Entry.Thread) return;  // the turn is given up
  }
  TThread* Thread = Entry.Thread;
  FRunning.emplace_back(Ticket, std::move(Entry));
  Thread->OnTerminate = [this, Thread](TObject*) { Ended(Thread); };
  Thread->Start();
}

void TWorkerGate::LaunchWaiting() {
  while (HasRoom() && !FOrder.empty()) {
    const TTicket Ticket = FOrder.front();
    FOrder.pop_front();
    const auto Waiting = FWaiting.find(Ticket);
    if (Waiting == FWaiting.end()) continue;  // cancelled
    TEntry Next = std::move(Waiting->second);
    FWaiting.erase(Waiting);
    Launch(Ticket, std::move(Next));
  }
}

void TWorkerGate::Ended(TThread* Thread) {
  TNotifyEvent OnEnd;
  if (auto It = std::find_if(FRunning.begin(), FRunning.end(),
                             [&](const auto& R) { return R.second.Thread == Thread; });
      It != FRunning.end()) {
    OnEnd = std::move(It->second.OnEnd);
    FRunning.erase(It);
  } else if (auto Lingered = std::find(FLingering.begin(), FLingering.end(), Thread);
             Lingered != FLingering.end()) {
    FLingering.erase(Lingered);
  } else {
    return;
  }
  // The next one starts before the ended thread is reported, so a report that posts again queues
  // behind the ones already waiting.
  LaunchWaiting();
  // The report may show a modal box; nothing of the gate is used after it.
  const std::function<void(TThread*)> Hook = OnThreadEnded;
  if (OnEnd) OnEnd(Thread);
  if (Hook) Hook(Thread);
}
