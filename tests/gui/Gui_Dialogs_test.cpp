#include "app/gui/Gui_Dialogs.h"

#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <stdexcept>
#include <thread>

#include "gui/GuiTestApp.h"
#include "gui/ScriptedDialogs.h"
#include "platform/Thread.h"

TEST(GuiDialogs, ScriptedSeamIsInstalledAndRestored) {
  qortest::GuiApp();
  TDialogSeam* Qt = &Dialogs();
  {
    TScriptedDialogs Script;
    EXPECT_EQ(&Dialogs(), &Script);
    Script.Answer(TModalResult::mrNo);
    Script.AnswerFile(std::nullopt);
    const std::string Text = "First line\r\n\r\nThird line";
    EXPECT_EQ(MessageDlg(Text, TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel), TModalResult::mrNo);
    TFileDialogOptions Options;
    Options.Save = true;
    Options.Title = "Save Update (Zip)";
    EXPECT_EQ(Dialogs().ChooseFile(nullptr, Options), std::nullopt);
    ASSERT_EQ(Script.Messages().size(), 1u);
    EXPECT_EQ(Script.Messages()[0].Text, Text);  // line breaks handed over unchanged
    EXPECT_EQ(Script.Messages()[0].Kind, TMsgDlgType::mtConfirmation);
    EXPECT_EQ(Script.Messages()[0].Buttons, unsigned(mbYes | mbNo | mbCancel));
    ASSERT_EQ(Script.FileRequests().size(), 1u);
    EXPECT_EQ(Script.FileRequests()[0].Title, "Save Update (Zip)");
    EXPECT_TRUE(Script.AllAnswered());
  }
  EXPECT_EQ(&Dialogs(), Qt);
}

// Calls queued by worker threads run on the GUI thread from the Qt event loop; one that throws does
// not stop the ones after it, nor leave the event loop.
TEST(GuiMainThreadPump, RunsQueuedCallsFromTheEventLoop) {
  qortest::GuiApp();
  std::atomic<int> Ran{0};
  bool OnGuiThread = true;
  std::thread Worker([&] {
    MainThread::Queue([&] {
      OnGuiThread = OnGuiThread && MainThread::IsMainThread();
      ++Ran;
    });
    MainThread::Queue([] { throw std::runtime_error("queued call failed"); });
    MainThread::Queue([&] {
      OnGuiThread = OnGuiThread && MainThread::IsMainThread();
      ++Ran;
    });
  });
  Worker.join();
  EXPECT_TRUE(QTest::qWaitFor([&] { return Ran.load() == 2; }, 5000));
  EXPECT_TRUE(OnGuiThread);
  EXPECT_EQ(MainThread::PendingCount(), 0u);
}
