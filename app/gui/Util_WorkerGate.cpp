#include "app/gui/Util_WorkerGate.h"

#include <algorithm>
#include <utility>

TWorkerGate::TWorkerGate(int Limit) : FLimit(std::max(1, Limit)) {}

TWorkerGate::~TWorkerGate() {
  for (TEntry& E : FRunning) {
    E.Thread->OnTerminate = nullptr;
    E.Thread->Terminate();
  }
  for (TEntry& E : FWaiting) delete E.Thread;
}

void TWorkerGate::Start(TThread* Thread, TNotifyEvent OnEnd) {
  if (!Thread) return;
  TEntry Entry{Thread, std::move(OnEnd)};
  if (static_cast<int>(FRunning.size()) < FLimit)
    Launch(std::move(Entry));
  else
    FWaiting.push_back(std::move(Entry));
}

void TWorkerGate::Cancel(TThread* Thread) {
  auto Waiting =
      std::find_if(FWaiting.begin(), FWaiting.end(), [&](const TEntry& E) { return E.Thread == Thread; });
  if (Waiting != FWaiting.end()) {
    TThread* Never = Waiting->Thread;
    FWaiting.erase(Waiting);
    delete Never;
    return;
  }
  auto Running =
      std::find_if(FRunning.begin(), FRunning.end(), [&](const TEntry& E) { return E.Thread == Thread; });
  if (Running == FRunning.end()) return;
  Running->OnEnd = nullptr;
  Thread->Terminate();
}

void TWorkerGate::Launch(TEntry Entry) {
  TThread* Thread = Entry.Thread;
  FRunning.push_back(std::move(Entry));
  Thread->OnTerminate = [this, Thread](TObject*) { Ended(Thread); };
  Thread->Start();
}

void TWorkerGate::Ended(TThread* Thread) {
  auto It =
      std::find_if(FRunning.begin(), FRunning.end(), [&](const TEntry& E) { return E.Thread == Thread; });
  if (It == FRunning.end()) return;
  TNotifyEvent OnEnd = std::move(It->OnEnd);
  FRunning.erase(It);
  // The next one starts before the ended thread is reported, so a report that posts again queues
  // behind the ones already waiting.
  while (static_cast<int>(FRunning.size()) < FLimit && !FWaiting.empty()) {
    TEntry Next = std::move(FWaiting.front());
    FWaiting.pop_front();
    Launch(std::move(Next));
  }
  // The report may show a modal box; nothing of the gate is used after it.
  const std::function<void(TThread*)> Hook = OnThreadEnded;
  if (OnEnd) OnEnd(Thread);
  if (Hook) Hook(Thread);
}
