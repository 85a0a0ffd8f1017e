// Start at login keeps its settings and can never be switched on here.

#include "app/core/Util_Autostart.h"

#include <gtest/gtest.h>

namespace {

// Checks that an autostart object keeps its owner, per-user flag, application name and program
// path as given, starts per-user with empty names, and still reports Autostart as false after
// SetAutostart(true).
TEST(AutostartTest, StartsPerUserWithoutNames) {
  TObject Owner;
  TvoktAutostart Autostart(&Owner);
  EXPECT_EQ(Autostart.Owner(), &Owner);
  EXPECT_TRUE(Autostart.PerUser());
  EXPECT_EQ(Autostart.ApplicationName(), "");
  EXPECT_EQ(Autostart.AppFQFilename(), "");
  EXPECT_FALSE(Autostart.Autostart());
}

TEST(AutostartTest, ThreeArgumentConstructorKeepsNameAndPath) {
  // A null owner is accepted, and per-user is still the starting state.
  TvoktAutostart Autostart(nullptr, "zArevi Vuduza", "/Applications/Q.app/Contents/MacOS/Q");
  EXPECT_TRUE(Autostart.PerUser());
  EXPECT_EQ(Autostart.ApplicationName(), "zArevi Vuduza");
  EXPECT_EQ(Autostart.AppFQFilename(), "/Applications/Q.app/Contents/MacOS/Q");
}

TEST(AutostartTest, CannotBeSwitchedOn) {
  TvoktAutostart Autostart(nullptr);
  Autostart.SetAutostart(true);
  EXPECT_FALSE(Autostart.Autostart());
  // The other setters still store their values, so only the autostart flag refuses to change.
  Autostart.SetPerUser(false);
  Autostart.SetApplicationName("A");
  Autostart.SetAppFQFilename("/p");
  EXPECT_FALSE(Autostart.PerUser());
  EXPECT_EQ(Autostart.ApplicationName(), "A");
  EXPECT_EQ(Autostart.AppFQFilename(), "/p");
}

}  // namespace
