// The program's end: closing the main window ends the event loop, and the core's shutdown then ends
// every worker, posts in flight to servers that never answer included, within a second.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTableView>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/gui/Frm_Main.h"
#include "gui/GuiTestApp.h"
#include "gui/ScriptedDialogs.h"
#include "platform/Shutdown.h"
#include "platform/Thread.h"
#include "support/ScopedEnv.h"
#include "support/SimProcess.h"
#include "support/TempDir.h"

namespace {

TEST(ProgramEnd, ClosingWithPostsInFlightEndsEveryWorkerWithinOneSecond) {
  QApplication& App = qortest::GuiApp();
  if (std::string Why = TSimProcess::SkipReason(); !Why.empty()) GTEST_SKIP() << Why;
  qortest::TTempDir Home("qor-home");
  qortest::TScopedEnv Env("HOME", Home.Str().c_str());
  Env.Set("XDG_CONFIG_HOME", Home.File(".config").c_str());
  std::filesystem::create_directories(Home / "Music/iTunes");
  std::filesystem::copy_file(std::string(QOR_TEST_DATA) + "/itunes/minimal.xml",
                             Home / "Music/iTunes/iTunes Music Library.xml");
  TSimProcess Sim("127.0.0.2");
  Sim.SetDiscovery(true);
  ASSERT_TRUE(Sim.Start({"--addresses", "127.0.0.3-127.0.0.21", "--never-answer"}));

  TScriptedDialogs Dialogs;
  Dialogs.Answer(TModalResult::mrYes);  // the close question
  auto Window = std::make_unique<TfrmMain>();
  Window->show();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Window->QORList().Count() == 20 && Window->XmlLibrary() != nullptr; }, 15000));
  ASSERT_EQ(Window->PosterGate().Running(), 8u);
  EXPECT_EQ(Window->QORList()[19]->Poster(), nullptr);  // a post waiting its turn has no poster yet
  EXPECT_EQ(Window->findChild<QTableView*>("strgridVantoras")->model()->index(19, 3).data().toString(),
            "Working...");

  QElapsedTimer Clock;
  QTimer::singleShot(0, Window.get(), [&] {
    Clock.start();
    Window->close();
  });
  QApplication::exec();
  const qint64 Ms = Clock.elapsed();
  Window.reset();
  EXPECT_TRUE(Shutdown::InProgress());
  EXPECT_TRUE(TThread::WaitForWorkers(0));
  std::printf("close to last worker gone: %lld ms, 20 servers, posts in flight\n",
              static_cast<long long>(Ms));
  EXPECT_LT(Ms, 1000);
  EXPECT_TRUE(Dialogs.AllAnswered());
  (void)App;
}

}  // namespace
