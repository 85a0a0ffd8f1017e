// The main window end to end, offscreen, against simulated servers in the private namespace: the
// start-up sequence, the server list and its posts, the configure question, the close question, the
// settings file under bad input, the questions when the library file is missing, painting.

#include "app/gui/Frm_Main.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include "app/gui/Gui_StatusLamp.h"
#include "gui/MainWindowFixture.h"

namespace {

using qortest::MainWindowTest;

const QRegularExpression kPostedRow(R"(^Data posted on \d\d:\d\d:\d\d (am|pm)$)");

TEST_F(MainWindowTest, StartsOnAFreshHomeReadsTheLibraryAndPostsToTheServerItFinds) {
  PutLibrary();
  TSimProcess& Sim = StartSim("127.0.0.2");
  TfrmMain& W = MakeWindow();

  // The settings file was written with the defaults, then read back with the six default extensions.
  ASSERT_TRUE(std::filesystem::is_regular_file(SettingsFile()));
  const std::string Written = TSimProcess::ReadAll(SettingsFile());
  EXPECT_NE(Written.find("<accepted_file_extensions/>"), std::string::npos);
  EXPECT_NE(Written.find("<itunes_xml_checkinterval_inseconds>600<"), std::string::npos);
  EXPECT_EQ(W.Config()->FileExtensions().size(), 6u);
  EXPECT_EQ(W.Xml_SecondsTillCheck(), 600);
  EXPECT_TRUE(FDialogs.Messages().empty());

  // The first reading runs; the first broadcast went out before the window returned.
  EXPECT_EQ(W.XmlFQFilename(), LibraryFile());
  EXPECT_EQ(W.XmlStatus(), TXmlStatus::xsReading);
  EXPECT_EQ(Label("lblXmlStatus"), "Reading...");
  EXPECT_TRUE(Sim.WaitForLog("--- UDP"));

  ASSERT_TRUE(WaitFor([&] { return ReadingDone(); }));
  EXPECT_EQ(W.XmlStatus(), TXmlStatus::xsOK);
  EXPECT_TRUE(Label("lblXmlStatus").startsWith("Not changed since: "));
  EXPECT_EQ(Label("lblXmlFQFilename").toStdString(), LibraryFile());
  ASSERT_NE(W.XmlLibrary(), nullptr);
  EXPECT_GT(W.XmlFileAge(), 0);

  ASSERT_TRUE(WaitFor([&] { return Rows() == 1 && kPostedRow.match(Cell(0, 3)).hasMatch(); }));
  EXPECT_EQ(Cell(0, 0), "127.0.0.2");
  EXPECT_TRUE(
      std::filesystem::exists(Sim.DataPath() / "libraries" / (W.XmlLibrary()->PersistentID() + ".xml")));
  EXPECT_TRUE(W.QORList()[0]->Status_DriveOK());
  EXPECT_EQ(W.windowTitle(), "zArevi Vuduza");  // from the identity record in the bundle
}

TEST_F(MainWindowTest, ListsEveryServerOnceAndPostsToEach) {
  PutLibrary();
  TSimProcess& Sim = StartSim("127.0.0.3", {"--addresses", "127.0.0.4"});
  TfrmMain& W = MakeWindow();
  ASSERT_TRUE(WaitFor([&] {
    return Rows() == 2 && kPostedRow.match(Cell(0, 3)).hasMatch() && kPostedRow.match(Cell(1, 3)).hasMatch();
  }));
  // Several broadcasts later the list is unchanged.
  QTest::qWait(2500);
  EXPECT_EQ(W.QORList().Count(), 2u);
  EXPECT_EQ(Rows(), 2);
  const QStringList Addresses = {Cell(0, 0), Cell(1, 0)};
  EXPECT_TRUE(Addresses.contains("127.0.0.3"));
  EXPECT_TRUE(Addresses.contains("127.0.0.4"));
  // One post when listed (before the library was read, or with it) and one after the reading.
  EXPECT_LE(Sim.LogCount("action=is_ready"), 4u);
  EXPECT_GE(Sim.LogCount("action=xml_store"), 2u);
  EXPECT_TRUE(FDialogs.Messages().empty());
}

TEST_F(MainWindowTest, AServerThatIsNotReadyBringsTheConfigureQuestionAfterEveryPost) {
  PutLibrary();
  StartSim("127.0.0.5", {"--status", "is_ready=204"});
  for (int i = 0; i < 3; ++i) FDialogs.Answer(TModalResult::mrNo);
  TfrmMain& W = MakeWindow();
  ASSERT_TRUE(WaitFor([&] { return ReadingDone(); }));
  const auto Questions = [&] {
    size_t N = 0;
    for (const auto& M : FDialogs.Messages())
      N += M.Text == "Your device must be configured...\r\nConfigure now?";
    return N;
  };
  ASSERT_TRUE(WaitFor(
      [&] { return W.QORList().Count() == 1 && W.QORList()[0]->Poster() == nullptr && Questions() >= 1; }));
  const size_t Before = Questions();
  EXPECT_EQ(FDialogs.Messages().back().Kind, TMsgDlgType::mtConfirmation);
  EXPECT_EQ(FDialogs.Messages().back().Buttons, unsigned(mbYes | mbNo));
  EXPECT_EQ(Cell(0, 3), "Error: The Vantora is not ready for iTunes.");
  EXPECT_FALSE(W.QORList()[0]->Status_DriveOK());

  W.PostToServers("127.0.0.5");
  ASSERT_TRUE(WaitFor([&] { return Questions() == Before + 1; }));
  EXPECT_EQ(Cell(0, 3), "Error: The Vantora is not ready for iTunes.");
}

TEST_F(MainWindowTest, TheCloseQuestionsThreeAnswers) {
  PutLibrary();
  TfrmMain& W = MakeWindow();
  W.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&W));
  const std::string Question =
      "Closing this application will stop iTunes monitoring and updating.\r\n\r\n"
      "Choose \"No\" to minimize and continue monitoring iTunes.\r\n"
      "Choose \"Yes\" to exit and stop monitoring iTunes.\r\n\r\nClose Now?";

  FDialogs.Answer(TModalResult::mrCancel);
  EXPECT_FALSE(W.close());
  EXPECT_TRUE(W.isVisible());
  EXPECT_FALSE(W.windowState() & Qt::WindowMinimized);

  FDialogs.Answer(TModalResult::mrNo);
  EXPECT_FALSE(W.close());
  EXPECT_TRUE(W.windowState() & Qt::WindowMinimized);
  W.actAppRestoreExecute(&W);
  EXPECT_FALSE(W.windowState() & Qt::WindowMinimized);

  FDialogs.Answer(TModalResult::mrYes);
  EXPECT_TRUE(W.close());
  EXPECT_FALSE(W.isVisible());

  ASSERT_EQ(FDialogs.Messages().size(), 3u);
  for (const auto& M : FDialogs.Messages()) {
    EXPECT_EQ(M.Text, Question);
    EXPECT_EQ(M.Kind, TMsgDlgType::mtConfirmation);
    EXPECT_EQ(M.Buttons, unsigned(mbYes | mbNo | mbCancel));
  }
}

TEST_F(MainWindowTest, PaintsItsControlsAndKeepsItsMinimumSize) {
  PutLibrary();
  TfrmMain& W = MakeWindow();
  ASSERT_TRUE(WaitFor([&] { return ReadingDone(); }));
  W.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&W));
  EXPECT_EQ(W.size(), QSize(593, 252));
  const QImage Shot = W.grab().toImage();
  ASSERT_FALSE(Shot.isNull());
  EXPECT_EQ(Shot.size() / Shot.devicePixelRatio(), QSize(593, 252));
  // The lamp is lit green: light green in its middle, dark green on its rim.
  auto* Lamp = W.findChild<TStatusLamp*>("circleXml");
  ASSERT_NE(Lamp, nullptr);
  const QImage LampShot = Lamp->grab().toImage();
  const QColor Middle = LampShot.pixelColor(LampShot.width() / 2, LampShot.height() / 2);
  EXPECT_EQ(Middle.name(), "#90ee90");
  EXPECT_EQ(Lamp->Dark(), QColor(0x00, 0x64, 0x00));

  W.resize(300, 100);
  EXPECT_GE(W.width(), 400);
  EXPECT_GE(W.height(), 200);
}

// A settings file that cannot be read leaves the window running with its defaults and is never
// overwritten.
TEST_F(MainWindowTest, BadSettingsFilesAreLeftAloneAndTheWindowRuns) {
  PutLibrary();
  const std::string Hostile =
      "\xEF\xBB\xBF<?xml version=\"1.0\"?><QOR_iTunes_Helper_Configuration><configuration>"
      "<itunes_xml_autodiscover>yes</itunes_xml_autodiscover>"
      "<itunes_xml_location> /nowhere/\x7F\t</itunes_xml_location>"
      "<itunes_xml_checkinterval_inseconds>-2147483648</itunes_xml_checkinterval_inseconds>"
      "</configuration></QOR_iTunes_Helper_Configuration>";
  struct TCase {
    const char* Name;
    std::string Content;  // empty: a folder in its place
  };
  const TCase Cases[] = {{"not XML", "this is no XML <<<"}, {"a folder", ""}, {"hostile values", Hostile}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::filesystem::remove_all(SettingsFile());
    if (C.Content.empty())
      std::filesystem::create_directory(SettingsFile());
    else
      WriteFile(SettingsFile(), C.Content);
    FDialogs.Clear();
    // "yes" reads as false: the location in the file is used, and it is not there.
    if (C.Content == Hostile) FDialogs.Answer(TModalResult::mrNo);
    TfrmMain& W = MakeWindow();
    for (int i = 0; i < 3; ++i) W.TimerMonitorXMLTimer(&W);
    QTest::qWait(100);
    if (C.Content.empty())
      EXPECT_TRUE(std::filesystem::is_directory(SettingsFile()));
    else
      EXPECT_EQ(TSimProcess::ReadAll(SettingsFile()), C.Content);
    EXPECT_FALSE(W.grab().isNull());
    EXPECT_TRUE(FDialogs.AllAnswered());
    FWindow.reset();
  }
}

TEST_F(MainWindowTest, AMissingOrReadOnlyHomeWritesNothing) {
  PutLibrary();
  UseHome(FHome->File("gone"));
  FDialogs.Answer(TModalResult::mrNo);  // no home, no Music folder: the library is not found
  TfrmMain& W = MakeWindow();
  EXPECT_EQ(W.Xml_SecondsTillCheck(), 0);
  EXPECT_EQ(W.Config()->FileExtensions().size(), 0u);
  EXPECT_FALSE(std::filesystem::exists(FHome->File("gone")));
  FWindow.reset();

  UseHome(FHome->Str());
  chmod(FHome->Str().c_str(), 0555);
  TfrmMain& W2 = MakeWindow();
  EXPECT_EQ(W2.Xml_SecondsTillCheck(), 600);
  if (geteuid() != 0) {
    EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
  }
  FWindow.reset();
  chmod(FHome->Str().c_str(), 0755);
}

// Accepts the settings dialog as soon as it shows.
void AcceptSettingsDialogWhenShown() {
  QTimer::singleShot(50, [] {
    if (auto* Dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
      Dialog->accept();
    else
      AcceptSettingsDialogWhenShown();
  });
}

TEST_F(MainWindowTest, AMissingLibraryFileBringsItsQuestions) {
  // At the usual place: one question; No leaves nothing watched.
  FDialogs.Answer(TModalResult::mrNo);
  TfrmMain& W = MakeWindow();
  ASSERT_EQ(FDialogs.Messages().size(), 1u);
  EXPECT_EQ(FDialogs.Messages()[0].Text,
            "I could not find the iTunes Music Library (XML) at its usual location.\r\n\r\n"
            "Would you like to specify the correct location now?");
  EXPECT_EQ(FDialogs.Messages()[0].Kind, TMsgDlgType::mtError);
  EXPECT_EQ(FDialogs.Messages()[0].Buttons, unsigned(mbYes | mbNo));
  EXPECT_EQ(W.XmlFQFilename(), "");
  EXPECT_EQ(W.XmlStatus(), TXmlStatus::xsNone);
  EXPECT_EQ(W.XmlParser(), nullptr);
  FWindow.reset();

  // At a chosen place: Yes opens the settings dialog; confirmed, the file is still missing.
  TDOX_Configuration Config;
  Config.SetiTunesXML_Autodiscover(false);
  Config.SetiTunesXML_Location("/nowhere/Library.xml");
  ASSERT_TRUE(Config.SaveTo_File(SettingsFile()));
  FDialogs.Clear();
  FDialogs.Answer(TModalResult::mrYes);
  FDialogs.Answer(TModalResult::mrOk);
  AcceptSettingsDialogWhenShown();
  TfrmMain& W2 = MakeWindow();
  ASSERT_EQ(FDialogs.Messages().size(), 2u);
  EXPECT_EQ(FDialogs.Messages()[0].Text,
            "I could not find the iTunes Music Library (XML) at the location specified \r\n"
            "(/nowhere/Library.xml).\r\n\r\nWould you like to specify the correct location now?");
  EXPECT_EQ(FDialogs.Messages()[1].Text,
            "I still can not find the iTunes Music Library (XML).\r\n\r\n"
            "Please verify iTunes is installed correctly and try again.");
  EXPECT_EQ(FDialogs.Messages()[1].Kind, TMsgDlgType::mtError);
  EXPECT_EQ(FDialogs.Messages()[1].Buttons, unsigned(mbOK));
  EXPECT_EQ(W2.XmlFQFilename(), "");
}

}  // namespace

namespace {

class UpdateOfferTest : public MainWindowTest {
 protected:
  // Serves an update record of Kind ("ZIP": the archive, "EXE": the updater program) on 127.0.0.7,
  // makes the window check it and waits until "Update..." shows. Returns the payload's bytes.
  std::string OfferUpdate(const std::string& Kind) {
    PutLibrary();
    const std::string Base = "http://127.0.0.7:9720";
    const std::string Payload = std::string("PK\x03\x04\0\0", 6) + std::string(100, 'z');
    std::filesystem::create_directories(FHome->File("srv/payload"));
    WriteFile(FHome->File("srv/payload/setup.zip"), Payload);
    WriteFile(
        FHome->File("srv/record.xml"),
        "<?xml version=\"1.0\"?><QORv2_Application_Update><application_update><version>99.0.0.1</version>"
        "<updater_mac_url>" +
            Base + "/update/payload/setup.zip</updater_mac_url>" +
            "<setup_mac_filename>QORiTunesHelper 99.zip</setup_mac_filename><setup_mac_url>" + Base +
            "/update/payload/setup.zip</setup_mac_url><setup_mac_kind>" + Kind +
            "</setup_mac_kind></application_update></QORv2_Application_Update>");
    StartSim("127.0.0.7",
             {"--update-record", FHome->File("srv/record.xml"), "--payload-dir", FHome->File("srv/payload")});
    TfrmMain& W = MakeWindow();
    EXPECT_TRUE(Button()->isHidden());  // the identity record has no update address here
    W.AppConfig()->SetUpdateUrl(Base + "/update/record.xml");
    W.actAppUpdateCheckExecute(&W);
    EXPECT_TRUE(WaitFor([&] { return !Button()->isHidden(); }));
    EXPECT_TRUE(Button()->isEnabled());
    return Payload;
  }
  QPushButton* Button() { return Window().findChild<QPushButton*>("btnUpdate"); }
};

TEST_F(UpdateOfferTest, AnUpdateFoundIsOfferedAndItsArchiveSavedWhereTheUserChooses) {
  const std::string Archive = OfferUpdate("ZIP");
  TfrmMain& W = Window();
  std::filesystem::create_directories(FHome->File("saved"));
  FDialogs.AnswerFile(std::nullopt);  // cancelled: nothing happens
  FDialogs.AnswerFile(FHome->File("QORiTunesHelper.xml/in-a-file.zip"));
  FDialogs.Answer(TModalResult::mrOk);
  // A folder that does not exist is not made: the archive is not saved there.
  FDialogs.AnswerFile(FHome->File("missing/update.zip"));
  FDialogs.Answer(TModalResult::mrOk);
  FDialogs.AnswerFile(FHome->File("saved/update.zip"));
  WriteFile(SettingsFile(), "");
  for (int i = 0; i < 4; ++i) W.actAppPerformUpdateExecute(&W);
  EXPECT_TRUE(FDialogs.AllAnswered());
  EXPECT_EQ(TSimProcess::ReadAll(FHome->File("saved/update.zip")), Archive);
  EXPECT_FALSE(std::filesystem::exists(FHome->File("missing")));
  ASSERT_EQ(FDialogs.FileRequests().size(), 4u);
  const TFileDialogOptions& Options = FDialogs.FileRequests()[0];
  EXPECT_TRUE(Options.Save);
  EXPECT_EQ(Options.Title, "Save Update (Zip)");
  EXPECT_EQ(Options.DefaultExt, ".zip");
  EXPECT_EQ(Options.Filter, "");  // no file-type filter
  EXPECT_TRUE(Options.PathMustExist);
  EXPECT_EQ(Options.FileName, "QORiTunesHelper 99.zip");
  ASSERT_EQ(FDialogs.Messages().size(), 2u);
  for (const auto& Message : FDialogs.Messages()) {
    EXPECT_EQ(Message.Text, "Unable to save update archive.\r\nPlease download manually.");
    EXPECT_EQ(Message.Kind, TMsgDlgType::mtError);
  }
  EXPECT_TRUE(W.VerifyClose());
  // The archive stays: it can be saved again.
  EXPECT_TRUE(Button()->isEnabled());
}

// An updater program that cannot be started here (no "runas" command): it is released all the same,
// and "Update..." is disabled at once, not left enabled doing nothing.
TEST_F(UpdateOfferTest, TheUpdateActionFollowsTheReleasedUpdater) {
  FEnv.Set("TMPDIR", FHome->File("tmp").c_str());
  std::filesystem::create_directories(FHome->File("tmp"));
  const std::string Updater = OfferUpdate("EXE");
  TfrmMain& W = Window();
  Button()->click();
  EXPECT_EQ(TSimProcess::ReadAll(FHome->File("tmp/BWQORUpdater.exe")), Updater);
  EXPECT_FALSE(W.AppUpdate()->UpdateAvailable());
  EXPECT_FALSE(W.findChild<QAction*>("actAppPerformUpdate")->isEnabled());
  EXPECT_FALSE(Button()->isEnabled());
  EXPECT_TRUE(W.VerifyClose());
  EXPECT_TRUE(FDialogs.Messages().empty());
  EXPECT_TRUE(FDialogs.FileRequests().empty());
}

TEST_F(MainWindowTest, StartsMinimizedOnlyAtTheFirstShowingWhenTheSettingsSaySo) {
  PutLibrary();
  TDOX_Configuration Config;
  Config.SetStartMinimized(true);
  ASSERT_TRUE(Config.SaveTo_File(SettingsFile()));
  TfrmMain& W = MakeWindow();
  W.show();
  EXPECT_TRUE(W.windowState() & Qt::WindowMinimized);
  W.actAppRestoreExecute(&W);
  W.hide();
  W.show();
  EXPECT_FALSE(W.windowState() & Qt::WindowMinimized);
}

}  // namespace

namespace {

// Configure questions never open one inside another, however many posts end while one is open.
TEST_F(MainWindowTest, ConfigureQuestionsComeOneAtATime) {
  PutLibrary();
  StartSim("127.0.0.8", {"--addresses", "127.0.0.9-127.0.0.12", "--status", "is_ready=204"});
  FDialogs.SetOpenFor(300);
  for (int i = 0; i < 40; ++i) FDialogs.Answer(TModalResult::mrNo);
  TfrmMain& W = MakeWindow();
  ASSERT_TRUE(WaitFor([&] { return W.QORList().Count() == 5 && FDialogs.Messages().size() >= 5; }));
  W.PostToServers({}, true);
  QTest::qWait(1500);
  EXPECT_EQ(FDialogs.MaxDepth(), 1);
  for (const auto& M : FDialogs.Messages())
    EXPECT_EQ(M.Text, "Your device must be configured...\r\nConfigure now?");
  FWindow.reset();
}

// A flood of listed servers (as spoofed discovery replies could bring) runs at most eight posters at
// once; the others wait, reading "Working...".
TEST_F(MainWindowTest, ManyServersArePostedToEightAtATime) {
  FDialogs.Answer(TModalResult::mrNo);  // no library file
  TfrmMain& W = MakeWindow();
  for (int i = 0; i < 300; ++i) FDialogs.Answer(TModalResult::mrNo);
  StartSim("127.0.0.13", {"--never-answer"});
  for (int i = 0; i < 300; ++i) {
    const std::string Address = i == 0
                                    ? std::string("127.0.0.13")
                                    : "127.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
    TDOX_DiscoveredQOR Record(Address);
    Record.SetSwSerialNo("SW" + std::to_string(i));
    ASSERT_TRUE(W.AddQOR(&Record));
  }
  EXPECT_FALSE(W.AddQOR(W.QORList()[5]->Data()));  // listed already
  EXPECT_EQ(Rows(), 300);
  EXPECT_LE(W.PosterGate().Running(), 8u);
  EXPECT_GE(W.PosterGate().Waiting(), 292u);
  EXPECT_EQ(Cell(299, 3), "Working...");
  EXPECT_EQ(Cell(299, 0), W.QORList()[299]->Data()->IPAddress().c_str());
  QTest::qWait(300);
  EXPECT_LE(W.PosterGate().Running(), 8u);
  FWindow.reset();
}

// Re-sends to a server that holds its connection on the library document: each cancelled post lingers
// until the stall rule ends it, but gives its place up at once, so a re-send to a healthy server
// is not kept waiting behind them.
TEST_F(MainWindowTest, CancelledPostsDoNotHoldTheOtherServersPosts) {
  PutLibrary();
  TfrmMain& W = MakeWindow();
  ASSERT_TRUE(WaitFor([&] { return ReadingDone() && W.XmlLibrary() != nullptr; }));
  TSimProcess& Held = StartSim("127.0.0.14", {"--stall", "xml_store", "--threads", "32"});
  ASSERT_TRUE(WaitFor([&] { return Rows() == 1; }));
  StartSim("127.0.0.15");
  ASSERT_TRUE(WaitFor([&] { return Rows() == 2 && Cell(1, 3).startsWith("Data posted on "); }));
  ASSERT_TRUE(WaitFor([&] { return Held.LogCount("action=xml_store") == 1; }));
  const int Resends = TfrmMain::kMaxRunningPosters;
  for (int i = 1; i <= Resends; ++i) {
    W.PostToServers("127.0.0.14");
    ASSERT_TRUE(WaitFor([&] { return Held.LogCount("action=xml_store") == static_cast<size_t>(i + 1); }));
  }
  EXPECT_EQ(W.PosterGate().Lingering(), static_cast<size_t>(Resends));
  EXPECT_EQ(W.PosterGate().Running(), 1u);
  QElapsedTimer Clock;
  Clock.start();
  W.PostToServers("127.0.0.15");
  ASSERT_TRUE(WaitFor([&] { return Cell(1, 3).startsWith("Data posted on "); }, 10000))
      << Cell(1, 3).toStdString();
  EXPECT_LT(Clock.elapsed(), 5000);
  EXPECT_EQ(Cell(0, 3), "Working...");
}

}  // namespace
