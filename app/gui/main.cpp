// The program: its start (StartProgram, before any thread), the application object, the pump of the
// core's main-thread queue, the main window and the event loop, which ends when the main window has
// closed.

#include <QApplication>
#include <memory>

#include "app/gui/Frm_Main.h"
#include "app/gui/Gui_MainThreadPump.h"
#include "app/gui/Gui_Program.h"

int main(int argc, char** argv) {
  StartProgram();
  QApplication App(argc, argv);
  QApplication::setApplicationName("QORiTunesHelper");
  TMainThreadPump Pump(&App);
  auto Window = std::make_unique<TfrmMain>();
  Window->show();
  const int Result = QApplication::exec();
  Window.reset();
  return Result;
}
