#pragma once
// The timer of non-visual components: while enabled it raises OnTimer every Interval milliseconds
// on the main thread, through the main-thread queue. Create, change and free it on the main thread
// (checked in debug builds). Ticks do not pile up: while one waits in the queue no other is queued.
// Disabling, changing the interval or freeing the timer drops a tick that is already queued.

#include <memory>
#include <thread>

#include "platform/Object.h"

class TTimer : public TObject {
 public:
  // Enabled, 1000 ms, as a new timer is; it ticks once OnTimer is set.
  TTimer();
  ~TTimer() override;

  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  // Milliseconds between ticks; 0 stops the ticks. Changing it while enabled starts the count anew.
  int Interval() const { return FInterval; }
  void SetInterval(int Milliseconds);

  // Raised on the main thread with the timer as Sender.
  TNotifyEvent OnTimer;

 private:
  struct TClock;

  void UpdateTimer();
  void StopClock();
  void Tick();

  bool FEnabled = true;
  int FInterval = 1000;
  std::shared_ptr<TClock> FClock;  // the running clock's state, shared with its queued ticks; or none
  std::thread FThread;
};
