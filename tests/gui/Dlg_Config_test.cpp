// The settings dialog: its controls and texts, the interval it stores for each stored interval, the
// location chooser, and the caller's record left untouched on Cancel.

#include "app/gui/Dlg_Config.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <functional>

#include "gui/GuiTestApp.h"
#include "gui/ScriptedDialogs.h"

namespace {

// A missing child is reported by its name as a non-fatal failure, and the null result is still
// returned to the caller.
template <typename T>
T* Child(QWidget* Parent, const char* Name) {
  T* Found = Parent->findChild<T*>(Name);
  EXPECT_NE(Found, nullptr) << Name;
  return Found;
}

// Runs the dialog on Config; Act runs once the modal loop has started and must close the dialog.
bool RunDialog(TdlgConfig& Dialog, const TDOX_Configuration& Config, std::function<void()> Act) {
  // A zero-delay timer fires only once Execute's modal loop is running, and the Dialog context
  // drops the call if the dialog is destroyed first. Act is moved in because Execute blocks until
  // the dialog closes.
  QTimer::singleShot(0, &Dialog, [&Dialog, Act = std::move(Act)] {
    Act();
    // A safety net: a test that forgot to close the dialog fails instead of hanging.
    if (Dialog.isVisible()) {
      ADD_FAILURE() << "the dialog is still open";
      Dialog.reject();
    }
  });
  // The result is true only when the dialog was confirmed: OK gives true, while Cancel or closing
  // the window gives false.
  return Dialog.Execute(Config);
}

void Click(QWidget* Dialog, const char* Button) {
  Child<QPushButton>(Dialog, Button)->click();
}

// A caller's record: the given location settings and interval, start minimised, one extension.
void Fill(TDOX_Configuration& Config, int32_t Interval, bool Autodiscover = true, std::string Location = {}) {
  Config.SetiTunesXML_CheckInterval_InSeconds(Interval);
  Config.SetiTunesXML_Autodiscover(Autodiscover);
  Config.SetiTunesXML_Location(std::move(Location));
  Config.SetStartMinimized(true);
  // This appends, so each call to Fill adds one more ".mp3" to the record.
  Config.FileExtensions().push_back(".mp3");
}

class DlgConfigTest : public ::testing::Test {
 protected:
  // The shared GUI application must exist before any dialog is constructed.
  void SetUp() override { qortest::GuiApp(); }
  // Answers the file chooser from a queue in the order it was filled, and records each request it
  // receives.
  TScriptedDialogs FScript;
};

TEST_F(DlgConfigTest, ShowsItsControlsAndTexts) {
  // The dialog has no parent and is released with FreeOSX at the end of each test rather than
  // deleted.
  auto* Dialog = new TdlgConfig(nullptr);
  EXPECT_EQ(Dialog->windowTitle(), "Settings");
  EXPECT_EQ(Dialog->size(), QSize(557, 341));
  // The minimum and maximum sizes are equal, so the dialog cannot be resized.
  EXPECT_EQ(Dialog->minimumSize(), Dialog->maximumSize());
  // Before Execute has loaded a record, no interval entry is selected.
  EXPECT_EQ(Child<QComboBox>(Dialog, "lstiTunesXML_CheckInterval_InSeconds")->currentIndex(), -1);
  EXPECT_TRUE(Child<QLineEdit>(Dialog, "txtiTunesXMLLocation")->isReadOnly());
  EXPECT_TRUE(Child<QLabel>(Dialog, "txtVersion")->text().startsWith("Version: "));
  TDOX_Configuration Config;
  Fill(Config, 600, false, "/music/Library.xml");
  // Texts and control states are checked inside the modal loop, after Execute has loaded Config
  // into the controls.
  RunDialog(*Dialog, Config, [Dialog] {
    struct TText {
      const char* Name;
      const char* Text;
    };
    for (const TText& T :
         {TText{"optiTunesXMLAutodiscover", "Autodiscover iTunes XML"},
          TText{"optiTunesXMLLocation", "iTunes XML Location"}, TText{"btniTunesXMLLocation", "..."},
          TText{"btnCancel", "Cancel"}, TText{"btnOK", "OK"},
          TText{"cbxStartAutomatic", "Start Automatically (on Log In)"},
          TText{"cbxStartMinimized", "Start Minimized"}}) {
      auto* Button = Child<QAbstractButton>(Dialog, T.Name);
      EXPECT_EQ(Button->text(), T.Text);
    }
    EXPECT_EQ(Child<QLabel>(Dialog, "lbliTunesLocationHint")->text(),
              "Note: This can be found in iTunes Preferences / Advanced.");
    EXPECT_EQ(Child<QLabel>(Dialog, "lbliTunesXML_CheckInterval_InSeconds")->text(),
              "Look for iTunes XML changes every:");
    EXPECT_EQ(Child<QLabel>(Dialog, "txtStartMac")->text(),
              "We recommend configuring your Mac to run this program on Login. To do that, open \"System "
              "Preferences\" > \"Users  Groups\" and choose \"Login Items\" and add this application to open "
              "when you log in.");
    auto* Intervals = Child<QComboBox>(Dialog, "lstiTunesXML_CheckInterval_InSeconds");
    ASSERT_EQ(Intervals->count(), 3);
    EXPECT_EQ(Intervals->itemText(0), "Minute");
    EXPECT_EQ(Intervals->itemText(1), "10 minutes");
    EXPECT_EQ(Intervals->itemText(2), "Hour");
    // This platform shows its advice on starting at login instead of the two check boxes.
    EXPECT_TRUE(Child<QWidget>(Dialog, "layoutStart_Mac")->isVisible());
    EXPECT_FALSE(Child<QWidget>(Dialog, "layoutStart_Win")->isVisible());
    // The controls show the record.
    EXPECT_FALSE(Child<QRadioButton>(Dialog, "optiTunesXMLAutodiscover")->isChecked());
    EXPECT_TRUE(Child<QRadioButton>(Dialog, "optiTunesXMLLocation")->isChecked());
    EXPECT_EQ(Child<QLineEdit>(Dialog, "txtiTunesXMLLocation")->text(), "/music/Library.xml");
    EXPECT_TRUE(Child<QCheckBox>(Dialog, "cbxStartMinimized")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(Dialog, "cbxStartAutomatic")->isChecked());
    // Rendering to a pixmap checks that the dialog can paint while it is shown.
    EXPECT_FALSE(Dialog->grab().isNull());
    Click(Dialog, "btnOK");
  });
  // The hidden start settings keep the record's values.
  EXPECT_TRUE(Dialog->Config().StartMinimized());
  EXPECT_FALSE(Dialog->Config().StartAutomatic());
  EXPECT_EQ(Dialog->Config().FileExtensions(), TStringList{".mp3"});
  Dialog->FreeOSX();
}

// Stored is the record's interval in seconds, Shown is the entry the combo box should display, and
// Confirmed is the number of seconds stored after OK.
struct TIntervalCase {
  int32_t Stored;
  const char* Shown;
  int32_t Confirmed;
};

class DlgConfigIntervalTest : public DlgConfigTest, public ::testing::WithParamInterface<TIntervalCase> {};

TEST_P(DlgConfigIntervalTest, OkStoresTheSecondsOfTheEntryShown) {
  const TIntervalCase& C = GetParam();
  TDOX_Configuration Config;
  Fill(Config, C.Stored);
  auto* Dialog = new TdlgConfig(nullptr);
  const bool Confirmed = RunDialog(*Dialog, Config, [Dialog, &C] {
    EXPECT_EQ(Child<QComboBox>(Dialog, "lstiTunesXML_CheckInterval_InSeconds")->currentText(), C.Shown);
    Click(Dialog, "btnOK");
  });
  EXPECT_TRUE(Confirmed);
  EXPECT_EQ(Dialog->Config().iTunesXML_CheckInterval_InSeconds(), C.Confirmed);
  // The caller's record keeps its own value even when it matches no entry, for example 45 rather
  // than 60.
  EXPECT_EQ(Config.iTunesXML_CheckInterval_InSeconds(), C.Stored);
  Dialog->FreeOSX();
}

// An interval of 60 seconds or less, including zero and negative values, shows "Minute". Values
// from 61 to 600 show "10 minutes", and anything above 600 shows "Hour". For example, 120 is above
// 60 but not above 600, so it shows "10 minutes" and OK stores 600.
INSTANTIATE_TEST_SUITE_P(Intervals, DlgConfigIntervalTest,
                         ::testing::Values(TIntervalCase{45, "Minute", 60},
                                           TIntervalCase{120, "10 minutes", 600},
                                           TIntervalCase{7200, "Hour", 3600}, TIntervalCase{-5, "Minute", 60},
                                           TIntervalCase{0, "Minute", 60}, TIntervalCase{60, "Minute", 60},
                                           TIntervalCase{61, "10 minutes", 600},
                                           TIntervalCase{600, "10 minutes", 600},
                                           TIntervalCase{601, "Hour", 3600}));

TEST_F(DlgConfigTest, ChoosingAFileSetsTheLocationAndCancelLeavesTheCallersRecord) {
  TDOX_Configuration Config;
  Fill(Config, 120);
  // The serialised record is kept so it can be compared after Cancel.
  const std::string Before = Config.SaveTo_String();
  // The first chooser is answered as cancelled and the second with a path, in this order.
  FScript.AnswerFile(std::nullopt);
  FScript.AnswerFile("/home/user/Music/iTunes/iTunes Music Library.xml");
  auto* Dialog = new TdlgConfig(nullptr);
  const bool Confirmed = RunDialog(*Dialog, Config, [Dialog] {
    auto* Autodiscover = Child<QRadioButton>(Dialog, "optiTunesXMLAutodiscover");
    auto* Location = Child<QLineEdit>(Dialog, "txtiTunesXMLLocation");
    // A cancelled choice changes nothing.
    Click(Dialog, "btniTunesXMLLocation");
    EXPECT_TRUE(Autodiscover->isChecked());
    EXPECT_TRUE(Location->text().isEmpty());
    Click(Dialog, "btniTunesXMLLocation");
    EXPECT_TRUE(Child<QRadioButton>(Dialog, "optiTunesXMLLocation")->isChecked());
    EXPECT_FALSE(Autodiscover->isChecked());
    EXPECT_EQ(Location->text(), "/home/user/Music/iTunes/iTunes Music Library.xml");
    // Back to autodiscovery: the chosen location stays.
    Autodiscover->click();
    // The working copy follows a radio button as soon as it is clicked, before OK or Cancel.
    EXPECT_TRUE(Dialog->Config().iTunesXML_Autodiscover());
    Child<QRadioButton>(Dialog, "optiTunesXMLLocation")->click();
    Click(Dialog, "btnCancel");
  });
  EXPECT_FALSE(Confirmed);
  // One request is expected for each click on the chooser button, and the first must be an open
  // request rather than a save.
  ASSERT_EQ(FScript.FileRequests().size(), 2u);
  EXPECT_FALSE(FScript.FileRequests()[0].Save);
  EXPECT_EQ(FScript.FileRequests()[0].Title, "Select iTunes Music Library (XML) Location");
  EXPECT_EQ(FScript.FileRequests()[0].Filter, "iTunes Music Library (*.xml)");
  // The working copy follows the controls; the caller's record is as it was.
  EXPECT_FALSE(Dialog->Config().iTunesXML_Autodiscover());
  EXPECT_EQ(Dialog->Config().iTunesXML_Location(), "/home/user/Music/iTunes/iTunes Music Library.xml");
  EXPECT_EQ(Config.SaveTo_String(), Before);
  Dialog->FreeOSX();
}

TEST_F(DlgConfigTest, ClosingTheWindowCancels) {
  TDOX_Configuration Config;
  Fill(Config, 600);
  auto* Dialog = new TdlgConfig(nullptr);
  // Closing the window counts as Cancel, so Execute returns false.
  EXPECT_FALSE(RunDialog(*Dialog, Config, [Dialog] { Dialog->close(); }));
  Dialog->FreeOSX();
}

}  // namespace
