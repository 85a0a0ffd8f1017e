/*
 * SetActive and SetTip reach the display only through the two virtual hooks, which are empty here.
 */
#include "app/core/Util_TrayIcon.h"

TvoktTrayIcon::TvoktTrayIcon(TObject* AOwner) : FOwner(AOwner) {}

TvoktTrayIcon::~TvoktTrayIcon() = default;

void TvoktTrayIcon::SetActive(bool Value) {
  if (Value)
    Tray_ShowIcon();
  else
    Tray_HideIcon();
}

// The tip is stored before the hide and show pair, so a re-shown icon carries the new text.
void TvoktTrayIcon::SetTip(std::string Value) {
  FTip = std::move(Value);
  if (Active()) {
    Tray_HideIcon();
    Tray_ShowIcon();
  }
}

void TvoktTrayIcon::Minimize(uintptr_t) {}

void TvoktTrayIcon::Restore(uintptr_t) {}

void TvoktTrayIcon::Tray_ShowIcon() {}

void TvoktTrayIcon::Tray_HideIcon() {}
