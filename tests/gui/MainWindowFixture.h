#pragma once
// A fixture for tests of the main window: a temporary home folder (HOME and XDG_CONFIG_HOME point
// into it before each window is made, since the program reads only the environment), the iTunes
// library file at its usual place, scripted dialogs, simulated servers, and helpers to wait while
// the Qt event loop (and with it the core's main-thread queue) runs. Header-only, tests only; needs
// the private network namespace of tools/netns-run, since the window broadcasts.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <QLabel>
#include <QTableView>
#include <QTest>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/gui/Frm_Main.h"
#include "gui/GuiTestApp.h"
#include "gui/ScriptedDialogs.h"
#include "support/ScopedEnv.h"
#include "support/SimProcess.h"
#include "support/TempDir.h"

namespace qortest {

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GuiApp();
    if (std::string Why = TSimProcess::SkipReason(); !Why.empty()) GTEST_SKIP() << Why;
    FHome = std::make_unique<TTempDir>("qor-home");
    UseHome(FHome->Str());
  }
  void TearDown() override {
    FWindow.reset();
    // Let the cancelled workers of this test end before the next one starts.
    QTest::qWait(50);
    FSims.clear();
  }

  // Restored when the test ends.
  void UseHome(const std::string& Home) {
    FEnv.Set("HOME", Home.c_str());
    FEnv.Set("XDG_CONFIG_HOME", (Home + "/.config").c_str());
  }

  // The usual place of the library file in the home folder.
  std::string LibraryFile() const { return FHome->File("Music/iTunes/iTunes Music Library.xml"); }
  std::string SettingsFile() const { return FHome->File("QORiTunesHelper.xml"); }
  // Copies the test library Fixture (a file of tests/data/itunes) to Path (default: the usual place).
  void PutLibrary(const std::string& Fixture = "minimal.xml", std::string Path = {}) {
    if (Path.empty()) Path = LibraryFile();
    std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
    std::filesystem::copy_file(std::string(QOR_TEST_DATA) + "/itunes/" + Fixture, Path,
                               std::filesystem::copy_options::overwrite_existing);
  }
  static void SetFileTime(const std::string& Path, std::time_t Time) {
    utimbuf Times{Time, Time};
    ASSERT_EQ(utime(Path.c_str(), &Times), 0);
  }
  static void WriteFile(const std::string& Path, const std::string& Text) {
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out << Text;
  }

  // A simulator answering discovery on Address (and the Extra addresses).
  TSimProcess& StartSim(const std::string& Address, std::vector<std::string> Args = {}) {
    auto Sim = std::make_unique<TSimProcess>(Address);
    Sim->SetDiscovery(true);
    EXPECT_TRUE(Sim->Start(std::move(Args))) << "simulator on " << Address;
    FSims.push_back(std::move(Sim));
    return *FSims.back();
  }

  TfrmMain& MakeWindow() {
    FWindow = std::make_unique<TfrmMain>();
    return *FWindow;
  }
  TfrmMain& Window() { return *FWindow; }

  template <typename TPred>
  static bool WaitFor(TPred Done, int Ms = 15000) {
    return QTest::qWaitFor(Done, Ms);
  }

  QTableView* Grid() { return FWindow->findChild<QTableView*>("strgridVantoras"); }
  int Rows() { return Grid()->model()->rowCount(); }
  void SelectRow(int Row) { Grid()->setCurrentIndex(Grid()->model()->index(Row, 0)); }
  QString Label(const char* Name) { return FWindow->findChild<QLabel*>(Name)->text(); }
  QString Cell(int Row, int Column) { return Grid()->model()->index(Row, Column).data().toString(); }
  bool ReadingDone() {
    return FWindow->XmlParser() == nullptr && FWindow->XmlStatus() != TXmlStatus::xsReading;
  }

  TScopedEnv FEnv;
  std::unique_ptr<TTempDir> FHome;
  TScriptedDialogs FDialogs;
  std::vector<std::unique_ptr<TSimProcess>> FSims;
  std::unique_ptr<TfrmMain> FWindow;
};

}  // namespace qortest
