#include "server/CliTool_Base.h"

#include "platform/Thread.h"

TCliTool_Base::TCliTool_Base(TObject* AOwner) : FOwner(AOwner) {}

void TCliTool_Base::Notify_OnBusyChange(bool IsBusy) {
  MainThread::AssertMain();
  // A copy: the handler may replace the event while it runs.
  if (const TOnBusyChange Handler = OnBusyChange) Handler(this, IsBusy);
}

void TCliTool_Base::Notify_OnFinished(bool Success) {
  MainThread::AssertMain();
  if (const TOnFinished Handler = OnFinished) Handler(this, Success);
}
