#pragma once
// The status-bar icon as the windows use it: the core component plus the popup menu it would show
// (not owned; the main window's popupApp). On this platform nothing is shown, so the menu is only
// kept.

#include "app/core/Util_TrayIcon.h"

class QMenu;

class TvoktTrayIconQt final : public TvoktTrayIcon {
 public:
  using TvoktTrayIcon::TvoktTrayIcon;

  QMenu* PopupMenu() const { return FPopupMenu; }
  void SetPopupMenu(QMenu* Value) { FPopupMenu = Value; }

 private:
  QMenu* FPopupMenu = nullptr;
};
