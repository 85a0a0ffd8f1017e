#pragma once
// The one QApplication of a GUI test binary (offscreen platform, set by ctest), with the pump of the
// core's main-thread queue as the program has it. Header-only, tests only.

#include <QApplication>

#include "app/gui/Gui_MainThreadPump.h"

namespace qortest {

// Made on first use and never freed: Qt's objects must not be torn down by the exit handlers of
// static storage, after the platform plugin has gone.
inline QApplication& GuiApp() {
  static int Argc = 1;
  static char Name[] = "qor-gui-test";
  static char* Argv[] = {Name, nullptr};
  static QApplication* App = new QApplication(Argc, Argv);
  static TMainThreadPump* Pump = new TMainThreadPump(App);
  (void)Pump;
  return *App;
}

}  // namespace qortest
