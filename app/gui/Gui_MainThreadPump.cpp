#include "app/gui/Gui_MainThreadPump.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "platform/Shutdown.h"
#include "platform/Thread.h"

TMainThreadPump::TMainThreadPump(QCoreApplication* App) {
  MainThread::SetWakeUpHook([this] { WakeUp(); });
  FHooked = true;
  connect(App, &QCoreApplication::aboutToQuit, this, &TMainThreadPump::AboutToQuit);
  Drain();
}

TMainThreadPump::~TMainThreadPump() {
  if (FHooked) MainThread::SetWakeUpHook({});
}

void TMainThreadPump::WakeUp() {
  if (FPosted.exchange(true)) return;
  QMetaObject::invokeMethod(
      this, [this] { Drain(); }, Qt::QueuedConnection);
}

void TMainThreadPump::Drain() {
  FPosted.store(false);
  // A call that throws leaves CheckSynchronize with the calls after it still queued: go on with them.
  for (;;) {
    try {
      MainThread::CheckSynchronize(0);
      return;
    } catch (...) {
    }
  }
}

// The event loop has run its last iteration: transfers stop, sleeping workers wake, and every worker
// is waited for (their termination calls run here), so none outlives main. The window is freed
// afterwards and may still cancel the workers it holds.
void TMainThreadPump::AboutToQuit() {
  Shutdown::Begin();
  TThread::WaitForWorkers(kShutdownWaitMs);
  MainThread::SetWakeUpHook({});
  FHooked = false;
}
