#pragma once
// TCliTool_Base: the base of the non-visual client components. It carries the busy and finished
// notifications and the outcome of a subclass's last request. Main thread only (the notifications
// check it in debug builds): the notifications run their events on the calling thread with the
// component as Sender.
//
// Ownership: whoever creates a component frees it (the owner holds it); Owner is a plain reference
// kept for the handlers, never freed here.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Object.h"

// Raised when the component starts (IsBusy true) or stops (false) being busy.
using TOnBusyChange = std::function<void(TObject* Sender, bool IsBusy)>;
// Raised when an operation ends, with whether it succeeded.
using TOnFinished = std::function<void(TObject* Sender, bool Success)>;

class TCliTool_Base : public TObject {
 public:
  explicit TCliTool_Base(TObject* AOwner);
  ~TCliTool_Base() override = default;

  TCliTool_Base(const TCliTool_Base&) = delete;
  TCliTool_Base& operator=(const TCliTool_Base&) = delete;

  TObject* Owner() const { return FOwner; }

  // Status code and status text of the last request made by a subclass; 0 and empty until then.
  int32_t Agent_LastResponseCode() const { return FAgent_LastResponseCode; }
  const std::string& Agent_LastResponseText() const { return FAgent_LastResponseText; }

  TOnBusyChange OnBusyChange;
  TOnFinished OnFinished;

 protected:
  // Raise OnBusyChange / OnFinished (when set) with this component as Sender.
  virtual void Notify_OnBusyChange(bool IsBusy);
  virtual void Notify_OnFinished(bool Success);

  int32_t FAgent_LastResponseCode = 0;
  std::string FAgent_LastResponseText;

 private:
  TObject* FOwner;
};
