#pragma once
// TMainThreadPump: runs the core's main-thread queue (MainThread::Queue/Synchronize, thread
// termination events, TTimer ticks) from the Qt event loop. Made once, right after the application
// object, on the GUI thread, and destroyed before it. Its wake-up hook may be called from any thread: it
// posts at most one queued call at a time, which runs everything pending. No exception from a queued call
// crosses the Qt event loop. When the application is about to quit, the core's workers are stopped and the
// hook is removed; the destructor removes it too.

#include <QObject>
#include <atomic>

class QCoreApplication;

class TMainThreadPump final : public QObject {
  Q_OBJECT
 public:
  explicit TMainThreadPump(QCoreApplication* App);
  ~TMainThreadPump() override;

  // Runs every call pending now (GUI thread). Used once at start for calls queued before the hook.
  void Drain();

  // How long the program's end waits for its workers at most.
  static constexpr int kShutdownWaitMs = 2000;

 private:
  void WakeUp();
  void AboutToQuit();

  std::atomic<bool> FPosted{false};
  bool FHooked = false;
};
