#include "app/gui/Gui_MainThreadPump.h"

#include <QCoreApplication>
#include <QMetaObject>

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

void TMainThreadPump::AboutToQuit() {
  MainThread::SetWakeUpHook({});
  FHooked = false;
}
