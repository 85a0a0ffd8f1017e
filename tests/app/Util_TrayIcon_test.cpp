// The status-bar icon keeps its settings and shows nothing on this platform.

#include "app/core/Util_TrayIcon.h"

#include <gtest/gtest.h>

namespace {

// Counts the calls of the two platform operations.
class CountingTrayIcon : public TvoktTrayIcon {
 public:
  using TvoktTrayIcon::TvoktTrayIcon;
  // Number of calls to each platform hook, read by the tests after SetActive or SetTip.
  int Shown = 0;
  int Hidden = 0;

 protected:
  // Override the platform operations so a test can count them without showing anything.
  void Tray_ShowIcon() override { ++Shown; }
  void Tray_HideIcon() override { ++Hidden; }
};

TEST(TrayIconTest, StartsWithItsInitialSettings) {
  TObject Owner;
  // A new icon is bound to its owner, with right click opening the popup menu, left click
  // restoring and double click doing nothing. It starts inactive, with no tip and no handlers.
  TvoktTrayIcon Icon(&Owner);
  EXPECT_EQ(Icon.Owner(), &Owner);
  EXPECT_EQ(Icon.ClickAction_Right(), TClickAction::caPopupMenu);
  EXPECT_EQ(Icon.ClickAction_Left(), TClickAction::caRestore);
  EXPECT_EQ(Icon.ClickAction_Double(), TClickAction::caNothing);
  EXPECT_FALSE(Icon.Active());
  EXPECT_EQ(Icon.Tip(), "");
  EXPECT_FALSE(Icon.OnClick);
  EXPECT_FALSE(Icon.OnDblClick);
}

TEST(TrayIconTest, ActiveIsPassedOnButNeverKept) {
  CountingTrayIcon Icon(nullptr);
  // SetActive(true) calls the show hook once, but Active still reads false, so the flag is passed
  // on and never stored.
  Icon.SetActive(true);
  EXPECT_FALSE(Icon.Active());
  EXPECT_EQ(Icon.Shown, 1);
  Icon.SetActive(false);
  // SetActive(false) calls the hide hook.
  EXPECT_EQ(Icon.Hidden, 1);
}

TEST(TrayIconTest, TipIsStoredWithoutShowingAnything) {
  CountingTrayIcon Icon(nullptr);
  // SetTip only stores the text, and neither hook runs.
  Icon.SetTip("zArevi Vuduza");
  EXPECT_EQ(Icon.Tip(), "zArevi Vuduza");
  EXPECT_EQ(Icon.Shown, 0);
  EXPECT_EQ(Icon.Hidden, 0);
}

TEST(TrayIconTest, SettingsAreKept) {
  TvoktTrayIcon Icon(nullptr);
  Icon.SetClickAction_Right(TClickAction::caNothing);
  Icon.SetClickAction_Left(TClickAction::caPopupMenu);
  Icon.SetClickAction_Double(TClickAction::caRestore);
  EXPECT_EQ(Icon.ClickAction_Right(), TClickAction::caNothing);
  EXPECT_EQ(Icon.ClickAction_Left(), TClickAction::caPopupMenu);
  EXPECT_EQ(Icon.ClickAction_Double(), TClickAction::caRestore);
  // Minimize and Restore are only run here, so these calls must complete without throwing.
  Icon.Minimize(1);
  Icon.Restore(1);
}

}  // namespace
