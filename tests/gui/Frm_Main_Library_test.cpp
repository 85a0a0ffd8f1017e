// The main window's library watcher: the time forms and countdown texts, when the tick reads the
// file again, the first failed reading, two readings in quick succession.

#include <QLabel>
#include <array>
#include <ctime>

#include "app/gui/Frm_Main.h"
#include "gui/MainWindowFixture.h"
#include "platform/DateTime.h"

namespace {

using qortest::MainWindowTest;

// Midnight prints as 12, the short form drops the hour's leading zero and the long form keeps it,
// so 13:00:00 becomes "01:00:00 pm".
TEST(MainWindowTexts, TimeFormsAndCountdown) {
  qortest::GuiApp();
  EXPECT_EQ(TfrmMain::FormatShortTime(0), "12:00:00 am");
  EXPECT_EQ(TfrmMain::FormatShortTime(EncodeTime(9, 5, 7, 0)), "9:05:07 am");
  EXPECT_EQ(TfrmMain::FormatLongTime(EncodeTime(9, 5, 7, 0)), "09:05:07 am");
  EXPECT_EQ(TfrmMain::FormatLongTime(EncodeTime(13, 0, 0, 0)), "01:00:00 pm");
  EXPECT_EQ(TfrmMain::FormatDate(EncodeDate(2016, 4, 5)), "Apr 5, 2016");
  EXPECT_EQ(TQOR::PostedText(EncodeDateTime(2020, 1, 2, 9, 5, 7, 0)), "Data posted on 09:05:07 am");

  struct TCase {
    int32_t Seconds;
    const char* Tail;
  };
  // From 60 seconds up the tail reads minutes:seconds with two-digit seconds (61 gives 1:01);
  // below 60 it reads plain seconds, and zero or negative counts are printed as they are.
  const std::array<TCase, 7> Cases = {{{600, " (Checking again in 10:00 minutes)"},
                                       {599, " (Checking again in 9:59 minutes)"},
                                       {61, " (Checking again in 1:01 minutes)"},
                                       {60, " (Checking again in 1:00 minutes)"},
                                       {59, " (Checking again in 59 seconds)"},
                                       {1, " (Checking again in 1 seconds)"},
                                       {-5, " (Checking again in -5 seconds)"}}};
  // Time 0 fixes the prefix at the midnight text, so only the tail differs from case to case.
  for (const TCase& C : Cases)
    EXPECT_EQ(TfrmMain::LastCheckedText(0, C.Seconds), std::string("Last Checked: 12:00:00 am") + C.Tail);
}

class LibraryWatcherTest : public MainWindowTest {
 protected:
  // "Recheck now..." and one tick: the check happens at once.
  void CheckNow() {
    Window().actXMLRecheckNowExecute(&Window());
    // The tick is called directly, so the check finishes before the next assertion runs.
    Window().TimerMonitorXMLTimer(&Window());
  }
};

TEST_F(LibraryWatcherTest, RereadsOnlyWhenTheFileTimeGrew) {
  PutLibrary();
  // An hour back, so both T0 - 10 and T0 + 10 stay earlier than the clock.
  const std::time_t T0 = std::time(nullptr) - 3600;
  SetFileTime(LibraryFile(), T0);
  TfrmMain& W = MakeWindow();
  ASSERT_TRUE(WaitFor([&] { return ReadingDone(); }));
  ASSERT_EQ(W.XmlStatus(), TXmlStatus::xsOK);
  // The stored age is the file's modification time in seconds, cut to 32 bits.
  EXPECT_EQ(W.XmlFileAge(), static_cast<int32_t>(T0));

  // The count runs down from the interval; the last check is the successful reading.
  const int32_t Left = W.Xml_SecondsTillCheck();
  W.TimerMonitorXMLTimer(&W);
  // One tick takes exactly one second off the count.
  EXPECT_EQ(W.Xml_SecondsTillCheck(), Left - 1);
  EXPECT_EQ(Label("lblXmlStatus2").toStdString(), TfrmMain::LastCheckedText(W.Xml_LastCheckDTS(), Left - 1));

  // The same time and an older one: no reading. The check restarts the count.
  CheckNow();
  // No parser is made when the file time has not grown.
  EXPECT_EQ(W.XmlParser(), nullptr);
  EXPECT_EQ(W.Xml_SecondsTillCheck(), 600);
  EXPECT_TRUE(Label("lblXmlStatus2").endsWith(" (Checking again in 10:00 minutes)"));
  // The check stamps the current time as the last check, so the label no longer shows the time-0
  // text.
  EXPECT_FALSE(Label("lblXmlStatus2").contains("12:00:00 am"));
  SetFileTime(LibraryFile(), T0 - 10);
  CheckNow();
  EXPECT_EQ(W.XmlParser(), nullptr);

  // Gone: nothing read.
  std::filesystem::rename(LibraryFile(), LibraryFile() + ".away");
  // A missing file counts as unchanged: no reading and no error.
  CheckNow();
  EXPECT_EQ(W.XmlParser(), nullptr);
  // Back under its own name, so the next check finds the file again.
  std::filesystem::rename(LibraryFile() + ".away", LibraryFile());

  // Later: read again.
  SetFileTime(LibraryFile(), T0 + 10);
  CheckNow();
  EXPECT_NE(W.XmlParser(), nullptr);
  // Right after the check the reading is still running and the old library is already dropped.
  EXPECT_EQ(W.XmlStatus(), TXmlStatus::xsReading);
  EXPECT_EQ(W.XmlLibrary(), nullptr);
  ASSERT_TRUE(WaitFor([&] { return ReadingDone(); }));
  EXPECT_EQ(W.XmlFileAge(), static_cast<int32_t>(T0 + 10));
}

TEST_F(LibraryWatcherTest, AFirstFailedReadingIsNotRetriedByTheTimer) {
  PutLibrary("not_plist.xml");
  TfrmMain& W = MakeWindow();
  ASSERT_TRUE(WaitFor([&] { return ReadingDone(); }));
  EXPECT_EQ(W.XmlStatus(), TXmlStatus::xsError);
  EXPECT_TRUE(Label("lblXmlStatus").startsWith("Last error: "));
  // A failed reading records no file age.
  EXPECT_EQ(W.XmlFileAge(), 0);

  PutLibrary();
  // Even a file time in the future does not make the timer read again after a failed first
  // reading.
  SetFileTime(LibraryFile(), std::time(nullptr) + 60);
  CheckNow();
  EXPECT_EQ(W.XmlParser(), nullptr);

  // Only an explicit reparse reads the file again.
  W.actXMLReparseNowExecute(&W);
  ASSERT_TRUE(WaitFor([&] { return ReadingDone(); }));
  EXPECT_EQ(W.XmlStatus(), TXmlStatus::xsOK);
}

TEST_F(LibraryWatcherTest, OfTwoQuickReadingsOnlyTheSecondReportsAndPosts) {
  PutLibrary();
  TSimProcess& Sim = StartSim("127.0.0.6");
  TfrmMain& W = MakeWindow();
  // Waits for the first post, so the store count below starts from a settled value.
  ASSERT_TRUE(WaitFor([&] { return ReadingDone() && Rows() == 1 && Cell(0, 3).startsWith("Data"); }));
  const size_t Stores = Sim.LogCount("action=xml_store");

  W.actXMLReparseNowExecute(&W);
  TAgent_iTunesXmlParser* First = W.XmlParser();
  W.actXMLReparseNowExecute(&W);
  // The second reparse replaces the parser, so the first reading's result must be dropped.
  ASSERT_NE(W.XmlParser(), First);
  ASSERT_TRUE(WaitFor([&] { return ReadingDone() && Cell(0, 3).startsWith("Data"); }));
  QTest::qWait(1500);  // long enough for the first reading to have ended too
  // Exactly one more store: the replaced reading posts nothing.
  EXPECT_EQ(Sim.LogCount("action=xml_store"), Stores + 1);
  EXPECT_EQ(W.XmlStatus(), TXmlStatus::xsOK);
}

TEST_F(LibraryWatcherTest, ReparseWithoutAWatchedFileEndsInTheErrorState) {
  // "No" to the missing-library question leaves no file watched.
  FDialogs.Answer(TModalResult::mrNo);
  TfrmMain& W = MakeWindow();
  W.actXMLReparseNowExecute(&W);
  ASSERT_TRUE(WaitFor([&] { return ReadingDone(); }));
  EXPECT_EQ(W.XmlStatus(), TXmlStatus::xsError);
  // With no watched file the filename label stays empty.
  EXPECT_EQ(Label("lblXmlFQFilename"), "");
}

}  // namespace
