#include "app/gui/Gui_Dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>

#include "gui/GuiTestApp.h"
#include "gui/ScriptedDialogs.h"
#include "platform/Thread.h"
#include "support/TempDir.h"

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

namespace {

// Calls Act with the modal widget on top whenever one is open, every 10 ms, while it lives. Each call
// runs from a timer of its own, so a call that opens a nested modal box does not hold up the next.
class TModalDriver {
 public:
  explicit TModalDriver(std::function<void(QWidget*)> Act) {
    QObject::connect(&FTimer, &QTimer::timeout, [this, Act = std::move(Act)] {
      QWidget* Modal = QApplication::activeModalWidget();
      if (!Modal || Modal == FActing) return;
      QTimer::singleShot(0, Modal, [this, Modal, Act] {
        QWidget* Outer = FActing;
        FActing = Modal;
        Act(Modal);
        FActing = Outer;
      });
    });
    FTimer.start(10);
  }

 private:
  QTimer FTimer;
  QWidget* FActing = nullptr;  // the modal widget Act is busy with
};

}  // namespace

// The program's own message box makes the button it is given the default one (Enter presses it).
TEST(GuiDialogs, QtMessageBoxTakesTheDefaultButtonGiven) {
  qortest::GuiApp();
  bool NoWasDefault = false;
  TModalDriver Driver([&](QWidget* Modal) {
    auto* Box = qobject_cast<QMessageBox*>(Modal);
    if (!Box) return;
    NoWasDefault = Box->defaultButton() == Box->button(QMessageBox::No);
    QTest::keyClick(Box, Qt::Key_Return);
  });
  EXPECT_EQ(Dialogs().MessageDlg(nullptr, "Erase?", TMsgDlgType::mtWarning, mbYes | mbNo, mbNo),
            TModalResult::mrNo);
  EXPECT_TRUE(NoWasDefault);
}

// The program's own save dialog keeps to existing folders: a file in a folder that does not exist is
// refused with a warning and the dialog stays open; one in a folder that exists is chosen.
TEST(GuiDialogs, QtSaveDialogRefusesAFolderThatDoesNotExist) {
  qortest::GuiApp();
  const qortest::TTempDir Dir("qor-dialogs.");
  const std::string Missing = Dir.File("missing/update.zip");
  const std::string Chosen = Dir.File("update.zip");
  int Warnings = 0;
  int Accepts = 0;
  bool StayedOpen = false;
  TModalDriver Driver([&](QWidget* Modal) {
    if (auto* Box = qobject_cast<QMessageBox*>(Modal)) {
      ++Warnings;
      EXPECT_TRUE(Box->text().contains("does not exist")) << Box->text().toStdString();
      Box->button(QMessageBox::Ok)->click();
      return;
    }
    auto* Dialog = qobject_cast<QFileDialog*>(Modal);
    if (!Dialog) return;
    auto* Name = Dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(Name, nullptr);
    if (Accepts++ == 0) {
      Name->setText(QString::fromStdString(Missing));
      QMetaObject::invokeMethod(Dialog, "accept", Qt::DirectConnection);
      StayedOpen = Dialog->isVisible();
      return;
    }
    Name->setText(QString::fromStdString(Chosen));
    QMetaObject::invokeMethod(Dialog, "accept", Qt::DirectConnection);
  });
  TFileDialogOptions Options;
  Options.Save = true;
  Options.Title = "Save Update (Zip)";
  Options.DefaultExt = ".zip";
  Options.FileName = "update.zip";
  Options.PathMustExist = true;
  EXPECT_EQ(Dialogs().ChooseFile(nullptr, Options), Chosen);
  EXPECT_EQ(Warnings, 1);
  EXPECT_TRUE(StayedOpen);
  EXPECT_FALSE(std::filesystem::exists(Dir.File("missing")));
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
