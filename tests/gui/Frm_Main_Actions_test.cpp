// The server actions of the main window against simulated servers: the wizard run from the configure
// question and what is posted after it, the actions' enabling, the dismount and rescan requests with
// their one end handler, and a window closed while requests run.

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <thread>

#include "app/gui/Dlg_Wizard_ExternalMusicDrive.h"
#include "gui/MainWindowFixture.h"
#include "platform/Thread.h"

namespace {

using qortest::MainWindowTest;

const char* const kConfigureQuestion = "Your device must be configured...\r\nConfigure now?";
const char* const kDismountFailed =
    "The drive could not be dismounted.\r\n\r\nThis can happen because the drive is in use.\r\nTry stopping "
    "all "
    "playback and clearing or unloading all playlists.\r\nIf there are other copies of this software running "
    "on "
    "\r\nother computers, they should be terminated as well.";
const char* const kRescanFailed = "The library rescan could not be requested.";

// Runs Act on the external-drive wizard as soon as one shows (polled from the event loop).
void OnWizard(std::function<void(TdlgWizard_ExternalMusicDrive*)> Act) {
  auto* Poll = new QTimer;
  Poll->setInterval(10);
  QObject::connect(Poll, &QTimer::timeout, [Poll, Act = std::move(Act)] {
    for (QWidget* W : QApplication::topLevelWidgets()) {
      auto* Wizard = qobject_cast<TdlgWizard_ExternalMusicDrive*>(W);
      if (!Wizard || !Wizard->isVisible()) continue;
      Poll->stop();
      Poll->deleteLater();
      Act(Wizard);
      return;
    }
  });
  Poll->start();
}

void Click(QWidget* Wizard, const char* Button) {
  QPushButton* B = Wizard->findChild<QPushButton*>(Button);
  ASSERT_NE(B, nullptr) << Button;
  B->click();
}

class FrmMainActionsTest : public MainWindowTest {
 protected:
  // A window that has read its library, then a simulator on Address that it discovers: so each
  // server gets exactly one first post, with the library.
  TSimProcess& Start(const std::string& Address, std::vector<std::string> Args = {}) {
    PutLibrary();
    MakeWindow();
    EXPECT_TRUE(WaitFor([&] { return ReadingDone() && Window().XmlLibrary() != nullptr; }));
    return StartSim(Address, std::move(Args));
  }
  // The position of the first request line holding Text in the log of Sim, or -1.
  static int Position(const TSimProcess& Sim, const std::string& Text, int From = 0) {
    const std::vector<std::string> Lines = Sim.RequestLines();
    for (int i = From; i < static_cast<int>(Lines.size()); ++i)
      if (Lines[static_cast<size_t>(i)].find(Text) != std::string::npos) return i;
    return -1;
  }
  // The messages shown so far with this text.
  size_t Count(const std::string& Text) const {
    size_t N = 0;
    for (const auto& M : FDialogs.Messages()) N += M.Text == Text;
    return N;
  }
  // Waits until the window lists Servers servers and none of them posts any more.
  bool PostsDone(size_t Servers) {
    return WaitFor([&] {
      if (Window().QORList().Count() != Servers) return false;
      for (const auto& Entry : Window().QORList())
        if (Entry->Poster() || Entry->Status() == "Working...") return false;
      return true;
    });
  }
  // Selects the grid row of the server at Address (none for an empty address) and recomputes the
  // actions' enabling.
  void Select(const std::string& Address) {
    SelectRow(-1);
    for (int Row = 0; Row < Rows(); ++Row)
      if (Cell(Row, 0) == QString::fromStdString(Address)) SelectRow(Row);
    Window().UpdateActions();
  }
  bool Enabled(const char* Action) {
    auto* A = Window().findChild<QAction*>(Action);
    EXPECT_NE(A, nullptr) << Action;
    return A && A->isEnabled();
  }
};

struct TWizardFlow {
  const char* Name;
  std::vector<std::string> Args;
  bool Erase;             // the Format page's erase, else the mount of a formatted drive
  std::string Requested;  // the drive action that prepares the drive
};

class FrmMainWizardTest : public FrmMainActionsTest, public ::testing::WithParamInterface<TWizardFlow> {};

// A server that is not ready: Yes to the configure question runs the wizard, which prepares the drive;
// the server is then posted the window's library, successfully this time.
TEST_P(FrmMainWizardTest, PreparesTheDriveAndPostsAgain) {
  const TWizardFlow& C = GetParam();
  FDialogs.Answer(TModalResult::mrYes);  // configure now
  FDialogs.Answer(TModalResult::mrYes);  // use the formatted drive, or erase the unformatted one
  OnWizard([&C](TdlgWizard_ExternalMusicDrive* Wizard) {
    Click(Wizard, "btnIntroNext");
    Click(Wizard, "btnScanNext");
    if (C.Erase) Click(Wizard, "btnFormatNext");
  });
  TSimProcess& Sim = Start("127.0.0.2", C.Args);
  ASSERT_TRUE(WaitFor([&] { return Cell(0, 3).startsWith("Data posted on "); }, 20000))
      << Cell(0, 3).toStdString();
  EXPECT_EQ(Count(kConfigureQuestion), 1u);
  EXPECT_TRUE(FDialogs.AllAnswered());
  EXPECT_EQ(Sim.LogCount("GET /qor/api/1/manage/externalmusicdrive?action=" + C.Requested + " HTTP/1.1"), 1u);
  EXPECT_EQ(Sim.LogCount("device value: /dev/sdb\n"), 1u);
  // The library went to the server after the drive was prepared.
  const int Prepared = Position(Sim, "action=" + C.Requested);
  ASSERT_GE(Prepared, 0);
  EXPECT_GT(Position(Sim, "action=xml_store", Prepared), Prepared);
  EXPECT_EQ(Sim.LogCount("action=is_ready"), 2u);
  EXPECT_TRUE(Window().QORList()[0]->Status_DriveOK());
}

INSTANTIATE_TEST_SUITE_P(
    Drives, FrmMainWizardTest,
    ::testing::Values(TWizardFlow{"Formatted", {"--not-ready"}, false, "mount&device=%2Fdev%2Fsdb"},
                      TWizardFlow{"Unformatted", {"--unformatted"}, true, "format&device=%2Fdev%2Fsdb"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

struct TNestedCase {
  const char* Name;
  bool FromMenu;  // the first wizard opened from "Configure...", else from the configure question
};

class FrmMainNestedWizardTest : public FrmMainActionsTest,
                                public ::testing::WithParamInterface<TNestedCase> {};

// A post that ends not ready while a wizard is open: its configure question waits until that wizard
// has closed, and its Yes then runs the wizard for its own server, which is posted to afterwards.
TEST_P(FrmMainNestedWizardTest, AQuestionRaisedWhileAWizardIsOpenRunsItsWizardAfterwards) {
  const bool FromMenu = GetParam().FromMenu;
  // The first server is not ready: Yes to its question opens its wizard, or No and then "Configure...".
  FDialogs.Answer(FromMenu ? TModalResult::mrNo : TModalResult::mrYes);
  FDialogs.Answer(TModalResult::mrYes);  // configure the second server now
  FDialogs.Answer(TModalResult::mrYes);  // use its formatted drive
  TSimProcess* Second = nullptr;
  size_t QuestionsWhileOpen = 0;
  OnWizard([&](TdlgWizard_ExternalMusicDrive* First) {
    Second = &StartSim("127.0.0.3", {"--not-ready"});
    EXPECT_TRUE(WaitFor([&] { return Rows() == 2 && Cell(1, 3).startsWith("Error: "); }));
    QuestionsWhileOpen = Count(kConfigureQuestion);
    OnWizard([](TdlgWizard_ExternalMusicDrive* Next) {
      Click(Next, "btnIntroNext");
      Click(Next, "btnScanNext");
    });
    Click(First, "btnIntroClose");
  });
  TSimProcess& FirstSim = Start("127.0.0.2", {"--not-ready"});
  if (FromMenu) {
    ASSERT_TRUE(PostsDone(1));
    ASSERT_TRUE(WaitFor([&] { return Count(kConfigureQuestion) == 1; }));
    Select("127.0.0.2");
    Window().findChild<QAction*>("actQORConfigure")->trigger();
  }
  ASSERT_TRUE(WaitFor([&] { return Rows() == 2 && Cell(1, 3).startsWith("Data posted on "); }, 20000))
      << Cell(1, 3).toStdString();
  EXPECT_EQ(QuestionsWhileOpen, 1u);  // the first server's own
  EXPECT_EQ(Count(kConfigureQuestion), 2u);
  EXPECT_TRUE(FDialogs.AllAnswered());
  ASSERT_NE(Second, nullptr);
  // The second wizard asked the second server for its drives and mounted it; the first server was
  // asked nothing.
  EXPECT_EQ(FirstSim.LogCount("action=fetch"), 0u);
  EXPECT_EQ(Second->LogCount("action=fetch"), 1u);
  EXPECT_EQ(Second->LogCount("action=mount"), 1u);
  EXPECT_EQ(Second->LogCount("action=xml_store"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Routes, FrmMainNestedWizardTest,
                         ::testing::Values(TNestedCase{"FromTheMenu", true},
                                           TNestedCase{"FromTheQuestion", false}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// "Close" in the wizard: nothing is posted.
TEST_F(FrmMainActionsTest, AWizardClosedPostsNothing) {
  FDialogs.Answer(TModalResult::mrNo);
  TSimProcess& Sim = Start("127.0.0.2", {"--not-ready"});
  ASSERT_TRUE(PostsDone(1));
  ASSERT_EQ(Count(kConfigureQuestion), 1u);
  Select("127.0.0.2");
  EXPECT_TRUE(Enabled("actQORConfigure"));
  OnWizard([](TdlgWizard_ExternalMusicDrive* Wizard) { Click(Wizard, "btnIntroClose"); });
  Window().findChild<QAction*>("actQORConfigure")->trigger();
  QTest::qWait(200);
  EXPECT_EQ(Sim.LogCount("action=is_ready"), 1u);
  EXPECT_EQ(Window().QORList()[0]->Status(), "Error: The Vantora is not ready for iTunes.");
}

// Configure and Dismount are never enabled together; Re-send All needs the selected server's drive
// flag, and then posts to every server.
TEST_F(FrmMainActionsTest, EnablingFollowsTheSelectedServersDriveFlag) {
  FDialogs.Answer(TModalResult::mrNo);
  TSimProcess& Ready = Start("127.0.0.2");
  TSimProcess& NotReady = StartSim("127.0.0.3", {"--not-ready"});
  ASSERT_TRUE(PostsDone(2));
  struct TRow {
    std::string Selected;
    bool Configure, Dismount, Update, UpdateAll, Rescan;
  };
  for (const TRow& R :
       {TRow{"127.0.0.2", false, true, true, true, true}, TRow{"127.0.0.3", true, false, false, false, true},
        TRow{"", false, false, false, false, false}}) {
    SCOPED_TRACE(R.Selected);
    Select(R.Selected);
    EXPECT_EQ(Enabled("actQORConfigure"), R.Configure);
    EXPECT_EQ(Enabled("actQORDismount"), R.Dismount);
    EXPECT_EQ(Enabled("actQORUpdate"), R.Update);
    EXPECT_EQ(Enabled("actQORUpdateAll"), R.UpdateAll);
    EXPECT_EQ(Enabled("actQORRescanLMS"), R.Rescan);
  }
  Select("127.0.0.2");
  FDialogs.Answer(TModalResult::mrNo);
  Window().findChild<QAction*>("actQORUpdateAll")->trigger();
  ASSERT_TRUE(PostsDone(2));
  ASSERT_TRUE(WaitFor([&] { return Count(kConfigureQuestion) == 2; }));
  EXPECT_EQ(Ready.LogCount("action=xml_store"), 2u);
  EXPECT_EQ(NotReady.LogCount("action=is_ready"), 2u);
}

// Two dismounts in quick succession: the first is cancelled and only the second reports.
TEST_F(FrmMainActionsTest, OnlyTheSecondOfTwoDismountsReports) {
  TSimProcess& Sim = Start("127.0.0.2", {"--stall", "dismount=200", "--status", "dismount=503"});
  ASSERT_TRUE(PostsDone(1));
  FDialogs.Answer(TModalResult::mrOk);
  Window().Dismount("127.0.0.2");
  Window().Dismount("127.0.0.2");
  ASSERT_TRUE(WaitFor([&] { return Sim.LogCount("action=dismount") == 2; }));
  QTest::qWait(200);
  ASSERT_EQ(FDialogs.Messages().size(), 1u);
  EXPECT_EQ(FDialogs.Messages()[0].Text, std::string(kDismountFailed) + "\r\n\r\nService Unavailable");
  EXPECT_EQ(FDialogs.Messages()[0].Kind, TMsgDlgType::mtError);
  EXPECT_EQ(FDialogs.Messages()[0].Buttons, unsigned(mbOK));
}

// A rescan started while a dismount runs takes its place without cancelling it: both report. A
// successful request posts to its server again; a failed rescan has a message of its own.
TEST_F(FrmMainActionsTest, ARescanDuringADismountAndBothReport) {
  TSimProcess& Sim = Start("127.0.0.2", {"--stall", "dismount=300", "--status", "rescan=500"});
  ASSERT_TRUE(PostsDone(1));
  FDialogs.Answer(TModalResult::mrOk);
  FDialogs.Answer(TModalResult::mrNo);  // the configure question after the post that follows the dismount
  Window().Dismount("127.0.0.2");
  Window().RescanLMS("127.0.0.2", false);
  ASSERT_TRUE(WaitFor([&] { return Count(kConfigureQuestion) == 1; }));
  ASSERT_TRUE(PostsDone(1));
  ASSERT_EQ(FDialogs.Messages().size(), 2u);
  EXPECT_EQ(FDialogs.Messages()[0].Text, std::string(kRescanFailed) + "\r\n\r\nInternal Server Error");
  EXPECT_EQ(FDialogs.Messages()[0].Kind, TMsgDlgType::mtError);
  EXPECT_EQ(Sim.LogCount("GET /qor/api/1/manage/itunes/extended?action=rescan HTTP/1.1"), 1u);
  // The dismount succeeded and brought a post, which found the drive gone.
  EXPECT_EQ(Sim.LogCount("action=is_ready"), 2u);
  EXPECT_EQ(Window().QORList()[0]->Status(), "Error: The Vantora is not ready for iTunes.");
}

// A rescan that succeeds posts to the server again; the menu asks for a plain rescan.
TEST_F(FrmMainActionsTest, ASuccessfulRescanPostsAgain) {
  TSimProcess& Sim = Start("127.0.0.2");
  ASSERT_TRUE(PostsDone(1));
  Select("127.0.0.2");
  Window().findChild<QAction*>("actQORRescanLMS")->trigger();
  ASSERT_TRUE(WaitFor([&] { return Sim.LogCount("action=xml_store") == 2; }));
  ASSERT_TRUE(PostsDone(1));
  EXPECT_TRUE(Cell(0, 3).startsWith("Data posted on "));
  EXPECT_EQ(Sim.LogCount("GET /qor/api/1/manage/itunes/extended?action=rescan HTTP/1.1"), 1u);
  EXPECT_TRUE(FDialogs.Messages().empty());
}

// The window closed while two drive requests run: neither reports, nothing is left behind.
TEST_F(FrmMainActionsTest, ClosingWhileDriveRequestsRun) {
  TSimProcess& Sim = Start("127.0.0.2", {"--stall", "dismount=1500", "--stall", "rescan_full=1500"});
  ASSERT_TRUE(PostsDone(1));
  Window().Dismount("127.0.0.2");
  Window().RescanLMS("127.0.0.2", true);
  QTest::qWait(100);
  FWindow.reset();
  // Both requests end (the simulator logs them as it answers) and report nothing.
  ASSERT_TRUE(WaitFor(
      [&] { return Sim.LogCount("action=dismount") == 1 && Sim.LogCount("action=rescan_full") == 1; }));
  QTest::qWait(200);
  EXPECT_TRUE(FDialogs.Messages().empty());
  EXPECT_EQ(MainThread::PendingCount(), 0u);
}

// The window destroyed while the wizard waits for its request: the wizard goes with it and nothing
// of either is touched afterwards.
TEST_F(FrmMainActionsTest, ClosingWhileTheWizardsRequestRuns) {
  TSimProcess& Sim = Start("127.0.0.2", {"--stall", "fetch=1500"});
  ASSERT_TRUE(PostsDone(1));
  OnWizard([this](TdlgWizard_ExternalMusicDrive* Wizard) {
    Click(Wizard, "btnIntroNext");
    std::thread Closer([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      MainThread::Queue([this] { FWindow.reset(); });
    });
    Click(Wizard, "btnScanNext");
    Closer.join();
  });
  QTimer::singleShot(0, [this] { FWindow->ConfigureQOR("127.0.0.2"); });
  ASSERT_TRUE(WaitFor([&] { return FWindow == nullptr; }));
  QTest::qWait(100);
  EXPECT_EQ(Sim.LogCount("action=fetch"), 1u);
  EXPECT_TRUE(FDialogs.Messages().empty());
}

}  // namespace
