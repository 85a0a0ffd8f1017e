/*
 * The constructor builds the control tree and only then calls FormCreate, which needs those
 * controls. FormCreate creates the working copy, writes the version and shows the start advice in
 * place of the check boxes. Execute copies the caller's record into FConfig, sets each control
 * from it and runs the modal loop. Each connected signal runs a handler that writes one field back
 * into FConfig, including signals raised by Execute's own setChecked and setText calls.
 */
#include "app/gui/Dlg_Config.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <array>

#include "app/gui/Gui_DialogFrame.h"
#include "app/gui/Gui_Dialogs.h"
#include "app/gui/Gui_Text.h"
#include "foundation/Zyn_Application_Version.h"

namespace {

// The entries of the interval list and the seconds each one stores.
struct TIntervalItem {
  const char* Caption;
  int32_t Seconds;
};
// The list order is the combo box index. IntervalOfItem reads entries by index and ItemOfInterval
// returns indices 0 to 2, so reordering or adding entries means changing both.
constexpr std::array<TIntervalItem, 3> kIntervalItems = {
    {{"Minute", 60}, {"10 minutes", 600}, {"Hour", 3600}}};

constexpr int kClientWidth = 557;
constexpr int kClientHeight = 341;
constexpr int kIndent = 24;

}  // namespace

TdlgConfig::TdlgConfig(QWidget* Parent) : QDialog(Parent) {
  setObjectName("dlgConfig");
  setWindowTitle("Settings");
  SetupFixedDialog(this, kClientWidth, kClientHeight);
  BuildControls();
  FormCreate();
}

TdlgConfig::~TdlgConfig() = default;

void TdlgConfig::BuildControls() {
  // Named returns a plain QWidget*, so it serves only the panel members declared as QWidget; the
  // typed controls set their object names by hand.
  auto Named = [](QWidget* W, const char* Name) {
    W->setObjectName(Name);
    return W;
  };

  // The start row: the check boxes of other platforms and this platform's advice, in one place.
  layoutStart = Named(new QWidget, "layoutStart");
  // The height holds either inner panel. The two panels overlap in one grid cell, so the row
  // height does not depend on which one is shown.
  layoutStart->setFixedHeight(65);
  layoutStart_Win = Named(new QWidget(layoutStart), "layoutStart_Win");
  cbxStartAutomatic = new QCheckBox("Start Automatically (on Log In)", layoutStart_Win);
  cbxStartAutomatic->setObjectName("cbxStartAutomatic");
  cbxStartMinimized = new QCheckBox("Start Minimized", layoutStart_Win);
  cbxStartMinimized->setObjectName("cbxStartMinimized");
  auto* WinRows = new QVBoxLayout(layoutStart_Win);
  WinRows->setContentsMargins(0, 0, 0, 0);
  WinRows->addWidget(cbxStartAutomatic);
  WinRows->addWidget(cbxStartMinimized);
  WinRows->addStretch();
  layoutStart_Mac = Named(new QWidget(layoutStart), "layoutStart_Mac");
  txtStartMac = new QLabel(layoutStart_Mac);
  txtStartMac->setObjectName("txtStartMac");
  txtStartMac->setTextFormat(Qt::RichText);
  txtStartMac->setWordWrap(true);
  txtStartMac->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  txtStartMac->setText(
      "We recommend configuring your Mac to run this program on Login. To do that, open \"System "
      "Preferences\" > \"Users  Groups\" and choose \"Login Items\" and add this application to open when "
      "you log in.");
  auto* MacRows = new QVBoxLayout(layoutStart_Mac);
  MacRows->setContentsMargins(0, 0, 0, 0);
  MacRows->addWidget(txtStartMac);
  auto* StartCell = new QGridLayout(layoutStart);
  StartCell->setContentsMargins(0, 0, 0, 0);
  StartCell->addWidget(layoutStart_Win, 0, 0);
  // Both panels share cell (0, 0); FormCreate hides one, otherwise they would be drawn on top of
  // each other.
  StartCell->addWidget(layoutStart_Mac, 0, 0);

  // The button is created without a parent and reparented to layoutMain when added below. Radio
  // buttons are auto-exclusive among siblings, so checking one unchecks the other and both emit
  // toggled.
  optiTunesXMLAutodiscover = new QRadioButton("Autodiscover iTunes XML");
  optiTunesXMLAutodiscover->setObjectName("optiTunesXMLAutodiscover");
  optiTunesXMLLocation = new QRadioButton("iTunes XML Location");
  optiTunesXMLLocation->setObjectName("optiTunesXMLLocation");

  // The location row: the read-only path with its browse button, and the hint under it.
  layoutXMLLocation = Named(new QWidget, "layoutXMLLocation");
  layoutXMLLocation->setFixedHeight(44);
  txtiTunesXMLLocation = new QLineEdit;
  txtiTunesXMLLocation->setObjectName("txtiTunesXMLLocation");
  // The path changes only through setText from Execute or the browse button. setText still emits
  // textChanged, so the copy follows.
  txtiTunesXMLLocation->setReadOnly(true);
  btniTunesXMLLocation = new QPushButton("...");
  btniTunesXMLLocation->setObjectName("btniTunesXMLLocation");
  btniTunesXMLLocation->setFixedWidth(24);
  // This keeps the button from taking Enter while focused, so Enter goes to the default OK.
  btniTunesXMLLocation->setAutoDefault(false);
  lbliTunesLocationHint = new QLabel("Note: This can be found in iTunes Preferences / Advanced.");
  lbliTunesLocationHint->setObjectName("lbliTunesLocationHint");
  auto* LocationGrid = new QGridLayout(layoutXMLLocation);
  LocationGrid->setContentsMargins(kIndent, 0, 0, 0);
  LocationGrid->setHorizontalSpacing(4);
  LocationGrid->setVerticalSpacing(2);
  LocationGrid->addWidget(txtiTunesXMLLocation, 0, 0);
  LocationGrid->addWidget(btniTunesXMLLocation, 0, 1);
  LocationGrid->addWidget(lbliTunesLocationHint, 1, 0, 1, 2);

  lbliTunesXML_CheckInterval_InSeconds = new QLabel("Look for iTunes XML changes every:");
  lbliTunesXML_CheckInterval_InSeconds->setObjectName("lbliTunesXML_CheckInterval_InSeconds");
  lstiTunesXML_CheckInterval_InSeconds = new QComboBox;
  lstiTunesXML_CheckInterval_InSeconds->setObjectName("lstiTunesXML_CheckInterval_InSeconds");
  for (const TIntervalItem& Item : kIntervalItems)
    lstiTunesXML_CheckInterval_InSeconds->addItem(Item.Caption);
  // Adding the first item selects it; this clears the selection until Execute. Index -1 maps to 0
  // seconds, which the change handler ignores. No handler runs yet because the connections come
  // later.
  lstiTunesXML_CheckInterval_InSeconds->setCurrentIndex(-1);
  lstiTunesXML_CheckInterval_InSeconds->setFixedWidth(160);
  auto* IntervalRow = new QHBoxLayout;
  IntervalRow->setContentsMargins(kIndent, 0, 0, 0);
  IntervalRow->addWidget(lstiTunesXML_CheckInterval_InSeconds);
  IntervalRow->addStretch();

  txtVersion = new QLabel;
  txtVersion->setObjectName("txtVersion");
  txtVersion->setTextFormat(Qt::RichText);

  layoutMain = Named(new QWidget, "layoutMain");
  auto* MainRows = new QVBoxLayout(layoutMain);
  MainRows->setContentsMargins(12, 10, 12, 0);
  MainRows->setSpacing(4);
  MainRows->addWidget(layoutStart);
  MainRows->addWidget(optiTunesXMLAutodiscover);
  MainRows->addWidget(optiTunesXMLLocation);
  MainRows->addWidget(layoutXMLLocation);
  MainRows->addSpacing(4);
  MainRows->addWidget(lbliTunesXML_CheckInterval_InSeconds);
  MainRows->addLayout(IntervalRow);
  MainRows->addStretch();
  MainRows->addWidget(txtVersion);

  layoutButtons = Named(new QWidget, "layoutButtons");
  layoutButtons->setFixedHeight(40);
  btnCancel = new QPushButton("Cancel");
  btnCancel->setObjectName("btnCancel");
  btnCancel->setFixedWidth(80);
  btnCancel->setAutoDefault(false);
  btnOK = new QPushButton("OK");
  btnOK->setObjectName("btnOK");
  btnOK->setFixedWidth(80);
  btnOK->setDefault(true);
  auto* ButtonRow = new QHBoxLayout(layoutButtons);
  ButtonRow->setContentsMargins(12, 0, 12, 8);
  ButtonRow->addWidget(btnCancel);
  ButtonRow->addStretch();
  ButtonRow->addWidget(btnOK);

  auto* Rows = new QVBoxLayout(this);
  Rows->setContentsMargins(0, 0, 0, 0);
  Rows->setSpacing(0);
  Rows->addWidget(layoutMain);
  Rows->addWidget(layoutButtons);

  connect(cbxStartAutomatic, &QCheckBox::toggled, this, &TdlgConfig::cbxStartAutomaticChange);
  connect(cbxStartMinimized, &QCheckBox::toggled, this, &TdlgConfig::cbxStartMinimizedChange);
  connect(optiTunesXMLAutodiscover, &QRadioButton::toggled, this,
          &TdlgConfig::optiTunesXMLAutodiscoverChange);
  connect(optiTunesXMLLocation, &QRadioButton::toggled, this, &TdlgConfig::optiTunesXMLLocationChange);
  connect(txtiTunesXMLLocation, &QLineEdit::textChanged, this, &TdlgConfig::txtiTunesXMLLocationChange);
  // The int argument of currentIndexChanged is dropped; the handler rereads currentIndex itself.
  connect(lstiTunesXML_CheckInterval_InSeconds, &QComboBox::currentIndexChanged, this,
          &TdlgConfig::lstiTunesXML_CheckInterval_InSecondsChange);
  connect(btniTunesXMLLocation, &QPushButton::clicked, this, &TdlgConfig::btniTunesXMLLocationClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

void TdlgConfig::FormCreate() {
  // FConfig is made once per dialog; Execute and every change handler dereference it without a
  // check.
  FConfig = std::make_unique<TDOX_Configuration>();
  // The version is escaped because the label is rich text, so any < or & in the version string
  // shows literally.
  txtVersion->setText("Version: " + QStr(TvoktUtil_ApplicationVersion::Version_AsString("")).toHtmlEscaped());
  // Starting at login is the system's business here: the dialog only says how to set it up.
  layoutStart_Win->hide();
  layoutStart_Mac->show();
}

bool TdlgConfig::Execute(const TDOX_Configuration& Config) {
  // Overwrites the copy from Config and leaves the caller's record untouched.
  FConfig->Duplicate(&Config);
  // setChecked emits toggled only when the state changes, so a handler may not run. The copy
  // already holds the same values from Duplicate, so nothing is lost.
  cbxStartAutomatic->setChecked(FConfig->StartAutomatic());
  cbxStartMinimized->setChecked(FConfig->StartMinimized());
  optiTunesXMLAutodiscover->setChecked(FConfig->iTunesXML_Autodiscover());
  // This matters when autodiscovery is off. A checked auto-exclusive radio button ignores
  // setChecked(false), so the pair switches only when its partner is checked.
  optiTunesXMLLocation->setChecked(!optiTunesXMLAutodiscover->isChecked());
  txtiTunesXMLLocation->setText(QStr(FConfig->iTunesXML_Location()));
  // Stored seconds are rounded up to an entry: 300 gives index 1 (10 minutes), and the handler
  // call below then stores 600 in the copy.
  lstiTunesXML_CheckInterval_InSeconds->setCurrentIndex(
      ItemOfInterval(FConfig->iTunesXML_CheckInterval_InSeconds()));
  // The copy stores the seconds of the entry shown, also when the selection did not change.
  lstiTunesXML_CheckInterval_InSecondsChange();
  CenterOnScreen(this);
  // Blocks in a local event loop while the handlers keep writing FConfig, until OK or Cancel ends
  // it.
  return exec() == QDialog::Accepted;
}

void TdlgConfig::FreeOSX() {
  // Destroys the dialog and, through Qt parentage, every control; nothing may touch the object
  // after this returns.
  delete this;
}

int32_t TdlgConfig::IntervalOfItem(int Index) {
  // Out-of-range indices, including -1 for no selection, give 0, the value the change handler
  // refuses to store.
  if (Index < 0 || Index >= static_cast<int>(kIntervalItems.size())) return 0;
  return kIntervalItems[static_cast<size_t>(Index)].Seconds;
}

int TdlgConfig::ItemOfInterval(int32_t Seconds) {
  // Each threshold is an entry's own seconds, so 60, 600 and 3600 map back exactly. Anything up to
  // 60, including zero and negatives, gives Minute. Anything above 600 gives Hour; for example
  // 7200 is stored back as 3600.
  if (Seconds <= 60) return 0;
  if (Seconds <= 600) return 1;
  return 2;
}

void TdlgConfig::cbxStartAutomaticChange() {
  FConfig->SetStartAutomatic(cbxStartAutomatic->isChecked());
}

void TdlgConfig::cbxStartMinimizedChange() {
  FConfig->SetStartMinimized(cbxStartMinimized->isChecked());
}

// Switching the pair fires both this handler and the location handler. Each writes the same value,
// so their order does not matter.
void TdlgConfig::optiTunesXMLAutodiscoverChange() {
  FConfig->SetiTunesXML_Autodiscover(optiTunesXMLAutodiscover->isChecked());
}

void TdlgConfig::optiTunesXMLLocationChange() {
  FConfig->SetiTunesXML_Autodiscover(!optiTunesXMLLocation->isChecked());
}

void TdlgConfig::txtiTunesXMLLocationChange() {
  FConfig->SetiTunesXML_Location(StdStr(txtiTunesXMLLocation->text()));
}

void TdlgConfig::lstiTunesXML_CheckInterval_InSecondsChange() {
  const int32_t Seconds = IntervalOfItem(lstiTunesXML_CheckInterval_InSeconds->currentIndex());
  // A value of 0 means no entry is selected, and the stored interval is then kept.
  if (Seconds > 0) FConfig->SetiTunesXML_CheckInterval_InSeconds(Seconds);
}

void TdlgConfig::btniTunesXMLLocationClick() {
  TFileDialogOptions Options;
  Options.Title = "Select iTunes Music Library (XML) Location";
  Options.Filter = "iTunes Music Library (*.xml)";
  Options.DefaultExt = "xml";
  // There is no value when the user cancels the file dialog, and nothing changes.
  const std::optional<std::string> Chosen = Dialogs().ChooseFile(this, Options);
  if (!Chosen) return;
  // Checking the location option switches autodiscovery off in the copy, through its handler,
  // before the new path lands.
  optiTunesXMLLocation->setChecked(true);
  txtiTunesXMLLocation->setText(QStr(*Chosen));
}
