#pragma once
// TvoktTrayIcon: the status-bar icon. On this platform it keeps its settings and shows nothing: no
// status-bar item exists, so no click ever arrives and Active always reads false. The owner (the main
// window) holds and frees it; the popup menu belongs to the windows (app/gui/Gui_TrayIcon.h). Main
// thread only.

#include <cstdint>
#include <string>

#include "platform/Object.h"

// What a click on the icon does.
enum class TClickAction { caNothing, caPopupMenu, caRestore };

class TvoktTrayIcon : public TObject {
 public:
  explicit TvoktTrayIcon(TObject* AOwner);
  ~TvoktTrayIcon() override;

  TObject* Owner() const { return FOwner; }

  TClickAction ClickAction_Right() const { return FClickAction_Right; }
  void SetClickAction_Right(TClickAction Value) { FClickAction_Right = Value; }
  TClickAction ClickAction_Left() const { return FClickAction_Left; }
  void SetClickAction_Left(TClickAction Value) { FClickAction_Left = Value; }
  TClickAction ClickAction_Double() const { return FClickAction_Double; }
  void SetClickAction_Double(TClickAction Value) { FClickAction_Double = Value; }
  // Setting true shows the icon, false hides it; the value itself is not kept (reads false here).
  bool Active() const { return FActive; }
  void SetActive(bool Value);
  // Stored; an active icon is shown again with the new tip.
  const std::string& Tip() const { return FTip; }
  void SetTip(std::string Value);

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;

  // Window minimising to and restoring from the icon: nothing on this platform.
  void Minimize(uintptr_t WindowHandle);
  void Restore(uintptr_t WindowHandle);

 protected:
  // Empty on this platform.
  virtual void Tray_ShowIcon();
  virtual void Tray_HideIcon();

 private:
  TObject* FOwner;
  TClickAction FClickAction_Right = TClickAction::caPopupMenu;
  TClickAction FClickAction_Left = TClickAction::caRestore;
  TClickAction FClickAction_Double = TClickAction::caNothing;
  bool FActive = false;
  std::string FTip;
};
