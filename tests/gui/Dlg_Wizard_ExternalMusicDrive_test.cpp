// The external-drive wizard against the simulator: the fetch and what each answer leads to, the
// mount from the timer, the erase warning and the format request, failures with and without a
// response text, closing without success, and the wait that runs only the core's queue.

#include "app/gui/Dlg_Wizard_ExternalMusicDrive.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <atomic>
#include <functional>
#include <thread>

#include "gui/GuiTestApp.h"
#include "gui/ScriptedDialogs.h"
#include "platform/Thread.h"
#include "server/Data_ExternalDrive.h"
#include "support/SimProcess.h"

namespace {

const char* const kFetchLine = "GET /qor/api/1/manage/externalmusicdrive?action=fetch HTTP/1.1";
const char* const kErrorText = "There was an error fetching data.";
const char* const kEraseWarning =
    "Warning: Any data currently on the external USB drive\r\nwill be erased. This cannot be undone.\r\n\r\n"
    "Do you want to proceed?";

template <typename T>
T* Child(QWidget* Parent, const char* Name) {
  T* Found = Parent->findChild<T*>(Name);
  EXPECT_NE(Found, nullptr) << Name;
  return Found;
}

void Click(QWidget* Wizard, const char* Button) {
  Child<QPushButton>(Wizard, Button)->click();
}

std::string CurrentPage(QWidget* Wizard) {
  return Child<QStackedWidget>(Wizard, "tabMain")->currentWidget()->objectName().toStdString();
}

TEST(DlgWizardDescribeDrive, ModelSizeAndLabel) {
  struct TCase {
    const char* Label;
    const char* Description;
  };
  for (const TCase& C : {TCase{"", "Disk (2 TB)"}, TCase{"DATA", "Disk (2 TB) labeled \"DATA\""},
                         TCase{"<b>x</b>", "Disk (2 TB) labeled \"<b>x</b>\""}}) {
    TDOC_ExternalDrive Drive("/dev/sdb", "Disk", "2 TB");
    Drive.SetPartitionVolumeLabel(C.Label);
    EXPECT_EQ(TdlgWizard_ExternalMusicDrive::DescribeDrive(Drive), C.Description);
  }
}

class DlgWizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qortest::GuiApp();
    const std::string Skip = TSimProcess::SkipReason();
    if (!Skip.empty()) GTEST_SKIP() << Skip;
  }

  void StartSim(std::vector<std::string> Args) {
    ASSERT_TRUE(FSim.Start(std::move(Args))) << "qor-sim did not start";
  }

  // Runs a new wizard for the simulated server; Act runs once the modal loop has started. When the
  // wizard is still open after Act and whatever Act started, the test closes it.
  bool Run(std::function<void(TdlgWizard_ExternalMusicDrive*)> Act) {
    auto* Wizard = new TdlgWizard_ExternalMusicDrive(nullptr);
    FWizard = Wizard;
    QTimer::singleShot(0, Wizard, [Wizard, Act = std::move(Act)] { Act(Wizard); });
    const bool Result = Wizard->Execute(FSim.Address());
    if (FWizard) Wizard->FreeOSX();
    return Result;
  }

  // The drive requests the simulator received, as their query after "action=".
  std::vector<std::string> DriveRequests() const {
    std::vector<std::string> Actions;
    const std::string Prefix = "GET /qor/api/1/manage/externalmusicdrive?action=";
    for (const std::string& Line : FSim.RequestLines())
      if (Line.rfind(Prefix, 0) == 0)
        Actions.push_back(Line.substr(Prefix.size(), Line.rfind(' ') - Prefix.size()));
    return Actions;
  }

  TSimProcess FSim;
  TScriptedDialogs FScript;
  QPointer<TdlgWizard_ExternalMusicDrive> FWizard;
};

TEST_F(DlgWizardTest, ShowsItsPagesAndCloseReturnsFalse) {
  StartSim({});
  EXPECT_FALSE(Run([](TdlgWizard_ExternalMusicDrive* W) {
    EXPECT_EQ(W->windowTitle(), "External Music Drive");
    EXPECT_EQ(W->size(), QSize(535, 304));
    EXPECT_EQ(CurrentPage(W), "tabIntro");
    EXPECT_EQ(
        Child<QLabel>(W, "lblIntro5")->text(),
        "<b>NOTE:</b> The fact that your iTunes data is copied to this external drive should not be used as "
        "a substitute for a reasonable backup strategy / plan / mechanism for your valuable iTunes data.");
    EXPECT_EQ(Child<QLabel>(W, "lblFormatDriveID")->text(), "[name and size]");
    // The drive's texts come from the server: shown as they are, never as markup.
    EXPECT_EQ(Child<QLabel>(W, "lblFormatDriveID")->textFormat(), Qt::PlainText);
    EXPECT_FALSE(Child<QWidget>(W, "aniBusy")->isVisible());
    struct TButton {
      const char* Name;
      const char* Caption;
      int Width;
    };
    for (const TButton& B : {TButton{"btnIntroClose", "Close", 80}, TButton{"btnIntroNext", "Next", 80},
                             TButton{"btnScanBack", "Back", 80},
                             TButton{"btnScanNext", "Search for attached USB hard drive", 273},
                             TButton{"btnFormatBack", "Back", 80},
                             TButton{"btnFormatNext", "Erase and use the attached USB hard drive", 313}}) {
      auto* Button = Child<QPushButton>(W, B.Name);
      EXPECT_EQ(Button->text(), B.Caption);
      EXPECT_EQ(Button->width(), B.Width) << B.Name;
    }
    Click(W, "btnIntroNext");
    EXPECT_EQ(CurrentPage(W), "tabScan");
    Click(W, "btnScanBack");
    EXPECT_EQ(CurrentPage(W), "tabIntro");
    EXPECT_FALSE(W->grab().isNull());
    Click(W, "btnIntroClose");
  }));
  EXPECT_TRUE(DriveRequests().empty());
}

// One formatted drive, Yes: the mount goes out from the timer, after the fetch's wait has returned.
TEST_F(DlgWizardTest, FormattedDriveAndYesMountsItFromTheTimer) {
  StartSim({"--not-ready"});
  FScript.Answer(TModalResult::mrYes);
  EXPECT_TRUE(Run([this](TdlgWizard_ExternalMusicDrive* W) {
    Click(W, "btnIntroNext");
    Click(W, "btnScanNext");
    EXPECT_EQ(DriveRequests(), std::vector<std::string>{"fetch"});
    auto* Timer = W->findChild<QTimer*>("TimerMount");
    ASSERT_NE(Timer, nullptr);
    EXPECT_TRUE(Timer->isActive());
    EXPECT_EQ(Timer->interval(), 100);
    EXPECT_EQ(CurrentPage(W), "tabScan");
    EXPECT_EQ(Child<QLabel>(W, "lblFormatDriveID")->text(), "QOR-SIM USB Disk 1 (2 TB) labeled \"BW_MUSIC\"");
  }));
  ASSERT_EQ(FScript.Messages().size(), 1u);
  EXPECT_EQ(
      FScript.Messages()[0].Text,
      "One drive has been found and appears to already be formatted.\r\nWould you like to use this drive?");
  EXPECT_EQ(FScript.Messages()[0].Kind, TMsgDlgType::mtConfirmation);
  EXPECT_EQ(FScript.Messages()[0].Buttons, unsigned(mbYes | mbNo));
  EXPECT_EQ(DriveRequests(), (std::vector<std::string>{"fetch", "mount&device=%2Fdev%2Fsdb"}));
  EXPECT_EQ(FSim.LogCount("device value: /dev/sdb\n"), 1u);
  EXPECT_EQ(FSim.RequestLines().front(), kFetchLine);
}

// One formatted drive, No: the Format page with the drive; No to the erase warning (its default
// answer) sends nothing.
TEST_F(DlgWizardTest, NoToTheQuestionAndToTheWarningSendsNothing) {
  StartSim({});
  FScript.Answer(TModalResult::mrNo);
  FScript.Answer(TModalResult::mrNo);
  EXPECT_FALSE(Run([](TdlgWizard_ExternalMusicDrive* W) {
    Click(W, "btnIntroNext");
    Click(W, "btnScanNext");
    EXPECT_EQ(CurrentPage(W), "tabFormat");
    Click(W, "btnFormatNext");
    EXPECT_EQ(CurrentPage(W), "tabFormat");
    Click(W, "btnFormatBack");
    EXPECT_EQ(CurrentPage(W), "tabScan");
    W->close();
  }));
  ASSERT_EQ(FScript.Messages().size(), 2u);
  EXPECT_EQ(FScript.Messages()[1].Text, kEraseWarning);
  EXPECT_EQ(FScript.Messages()[1].Kind, TMsgDlgType::mtWarning);
  EXPECT_EQ(FScript.Messages()[1].Buttons, unsigned(mbYes | mbNo));
  // Yes erases the drive: Enter answers No.
  EXPECT_EQ(FScript.Messages()[1].Default, unsigned(mbNo));
  EXPECT_EQ(DriveRequests(), std::vector<std::string>{"fetch"});
}

// One unformatted drive: described with its foreign label, erased after the warning.
TEST_F(DlgWizardTest, UnformattedDriveIsFormattedAfterTheWarning) {
  StartSim({"--unformatted", "--drive-label", "DATA"});
  FScript.Answer(TModalResult::mrYes);
  EXPECT_TRUE(Run([](TdlgWizard_ExternalMusicDrive* W) {
    Click(W, "btnIntroNext");
    Click(W, "btnScanNext");
    EXPECT_EQ(CurrentPage(W), "tabFormat");
    EXPECT_EQ(Child<QLabel>(W, "lblFormatDriveID")->text(), "QOR-SIM USB Disk 1 (2 TB) labeled \"DATA\"");
    Click(W, "btnFormatNext");
  }));
  ASSERT_EQ(FScript.Messages().size(), 1u);
  EXPECT_EQ(FScript.Messages()[0].Text, kEraseWarning);
  EXPECT_EQ(DriveRequests(), (std::vector<std::string>{"fetch", "format&device=%2Fdev%2Fsdb"}));
}

struct TFetchCase {
  const char* Name;
  std::vector<std::string> Args;
  std::string Message;
  TMsgDlgType Kind;
};

class DlgWizardFetchTest : public DlgWizardTest, public ::testing::WithParamInterface<TFetchCase> {};

// Answers that leave the wizard on the Scan page with a message, where the user can act again.
TEST_P(DlgWizardFetchTest, StaysOnTheScanPageWithItsMessage) {
  const TFetchCase& C = GetParam();
  StartSim(C.Args);
  FScript.Answer(TModalResult::mrOk);
  EXPECT_FALSE(Run([](TdlgWizard_ExternalMusicDrive* W) {
    Click(W, "btnIntroNext");
    Click(W, "btnScanNext");
    EXPECT_EQ(CurrentPage(W), "tabScan");
    EXPECT_TRUE(Child<QWidget>(W, "tabMain")->isEnabled());
    EXPECT_FALSE(Child<QWidget>(W, "aniBusy")->isVisible());
    W->close();
  }));
  ASSERT_EQ(FScript.Messages().size(), 1u);
  EXPECT_EQ(FScript.Messages()[0].Text, C.Message);
  EXPECT_EQ(FScript.Messages()[0].Kind, C.Kind);
  EXPECT_EQ(FScript.Messages()[0].Buttons, unsigned(mbOK));
  EXPECT_EQ(DriveRequests(), std::vector<std::string>{"fetch"});
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DlgWizardFetchTest,
    ::testing::Values(
        TFetchCase{"NoDrives",
                   {"--drives", "0"},
                   "No drives were found.\r\nPlease plug in your external drive and search again.",
                   TMsgDlgType::mtWarning},
        TFetchCase{
            "TwoDrives",
            {"--drives", "2"},
            "Too many drives were found.\r\nPlease remove all but the external drive and search again.",
            TMsgDlgType::mtWarning},
        TFetchCase{"NotFound",
                   {"--status", "fetch=404"},
                   std::string(kErrorText) + "\r\n\r\nNot Found",
                   TMsgDlgType::mtError},
        TFetchCase{"NoAnswer", {"--drop", "fetch"}, kErrorText, TMsgDlgType::mtError},
        // Accepted and never answered: the HTTP client's time-outs end the wait (in about 30 s).
        TFetchCase{"NeverAnswers", {"--stall", "fetch"}, kErrorText, TMsgDlgType::mtError}),
    [](const auto& Info) { return std::string(Info.param.Name); });

struct TFormatFailure {
  const char* Name;
  std::vector<std::string> Args;
  std::string Message;
};

class DlgWizardFormatFailureTest : public DlgWizardTest,
                                   public ::testing::WithParamInterface<TFormatFailure> {};

// A failed format shows the error and leaves the wizard on the Format page, where the user can erase
// again or close.
TEST_P(DlgWizardFormatFailureTest, ShowsTheErrorAndStaysOnTheFormatPage) {
  const TFormatFailure& C = GetParam();
  std::vector<std::string> Args = {"--unformatted"};
  Args.insert(Args.end(), C.Args.begin(), C.Args.end());
  StartSim(Args);
  FScript.Answer(TModalResult::mrYes);
  FScript.Answer(TModalResult::mrOk);
  EXPECT_FALSE(Run([](TdlgWizard_ExternalMusicDrive* W) {
    Click(W, "btnIntroNext");
    Click(W, "btnScanNext");
    Click(W, "btnFormatNext");
    EXPECT_EQ(CurrentPage(W), "tabFormat");
    EXPECT_EQ(W->DriveStatus().KnownDrives()->Count(), 1);
    W->close();
  }));
  ASSERT_EQ(FScript.Messages().size(), 2u);
  EXPECT_EQ(FScript.Messages()[1].Text, C.Message);
  EXPECT_EQ(FScript.Messages()[1].Kind, TMsgDlgType::mtError);
  EXPECT_EQ(DriveRequests(), (std::vector<std::string>{"fetch", "format&device=%2Fdev%2Fsdb"}));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, DlgWizardFormatFailureTest,
    ::testing::Values(TFormatFailure{"WithResponseText",
                                     {"--status", "format=500"},
                                     std::string(kErrorText) + "\r\n\r\nInternal Server Error"},
                      TFormatFailure{"WithoutResponseText", {"--drop", "format"}, kErrorText}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// While the request runs, the indicator covers the disabled pages and only the core's queue runs:
// a queued call runs inside the wait, a Qt timer does not.
TEST_F(DlgWizardTest, TheWaitRunsOnlyTheQueueWithTheIndicatorShown) {
  StartSim({"--stall", "fetch=1500", "--drives", "0"});
  FScript.Answer(TModalResult::mrOk);
  bool QueuedRan = false;
  bool Waiting = false;
  bool TimerFiredInWait = true;
  EXPECT_FALSE(Run([&](TdlgWizard_ExternalMusicDrive* W) {
    Click(W, "btnIntroNext");
    // Due at once, it fires only after the wait, and then closes the wizard.
    QTimer::singleShot(0, W, [&, W] {
      TimerFiredInWait = Waiting;
      W->close();
    });
    std::thread Worker([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      MainThread::Queue([&] {
        QueuedRan = true;
        EXPECT_TRUE(Child<QWidget>(W, "aniBusy")->isVisible());
        EXPECT_FALSE(Child<QWidget>(W, "tabMain")->isEnabled());
        EXPECT_TRUE(DriveRequests().empty());
      });
    });
    Waiting = true;
    Click(W, "btnScanNext");
    Waiting = false;
    Worker.join();
  }));
  EXPECT_TRUE(QueuedRan);
  EXPECT_FALSE(TimerFiredInWait);
}

// A wizard freed by a queued call while it waits: the request still ends and is freed, nothing of
// the wizard is touched afterwards.
TEST_F(DlgWizardTest, FreedDuringItsRequest) {
  StartSim({"--stall", "fetch=1500"});
  EXPECT_FALSE(Run([this](TdlgWizard_ExternalMusicDrive* W) {
    Click(W, "btnIntroNext");
    std::thread Worker([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      MainThread::Queue([this] { delete FWizard.data(); });
    });
    Click(W, "btnScanNext");
    Worker.join();
  }));
  EXPECT_FALSE(FWizard);
  EXPECT_TRUE(FScript.Messages().empty());
}

}  // namespace
