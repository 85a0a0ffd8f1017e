// The main window: controls, creation and destruction, first showing, the close question, the
// minimum size, the settings file, the discovery timer, the update actions and the status-bar
// icon's actions. The library watcher is in Frm_Main_Library.cpp, the server list in
// Frm_Main_Servers.cpp, the grid's server actions in Frm_Main_Actions.cpp.

#include "app/gui/Frm_Main.h"

#include <QAction>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/gui/Dlg_Config.h"
#include "app/gui/Gui_Dialogs.h"
#include "app/gui/Gui_StatusLamp.h"
#include "app/gui/Gui_Text.h"
#include "foundation/Zyn_Application_Version.h"
#include "platform/Exception.h"
#include "platform/Files.h"

namespace {

// Initial client size; the minimum below is set as the window's minimum size and enforced again in
// FormResize.
constexpr int kClientWidth = 593;
constexpr int kClientHeight = 252;
constexpr int kMinClientWidth = 400;
constexpr int kMinClientHeight = 200;
// Warning lists with at least this many lines are freed off the GUI thread; a smaller list is
// released when the lambda's local reference goes.
constexpr size_t kFreeAsideWarnings = 1000;
// Used both as the status-bar icon's tip and as the start-at-login entry's name.
constexpr const char* kTrayName = "zArevi Vuduza";
constexpr const char* kListHint = "Please control-click on the list above for options.";
constexpr const char* kCloseQuestion =
    "Closing this application will stop iTunes monitoring and updating.\r\n\r\n"
    "Choose \"No\" to minimize and continue monitoring iTunes.\r\n"
    "Choose \"Yes\" to exit and stop monitoring iTunes.\r\n\r\nClose Now?";

// Absolutely placed, 16 pixels high; plain text keeps file names and statuses from being read as
// markup.
QLabel* MakeLabel(QWidget* Parent, const char* Name, int X, int Y, int Width) {
  auto* Label = new QLabel(Parent);
  Label->setObjectName(Name);
  Label->setGeometry(X, Y, Width, 16);
  Label->setTextFormat(Qt::PlainText);
  return Label;
}

QAction* MakeAction(QObject* Parent, const char* Name, const char* Caption) {
  auto* Action = new QAction(QStr(Caption), Parent);
  Action->setObjectName(Name);
  return Action;
}

}  // namespace

// The flags list no maximize button: the window can be minimized and closed but not maximized from
// its title bar.
TfrmMain::TfrmMain(QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
  setObjectName("frmMain");
  CreateControls();
  CreateActions();
  // FormCreate needs the controls and menus already made: it gives popupApp to the status-bar
  // icon, fills lblListHint and checks for an update, which hides btnUpdate.
  FormCreate();
}

TfrmMain::~TfrmMain() {
  // Set before anything is torn down, so UpdateActions and InvalidateActions do nothing from here
  // on.
  FDestroying = true;
  // Both timers are stopped before FormDestroy frees what their handlers use.
  TimerMonitorXML->stop();
  TimerScanForQOR->stop();
  FormDestroy();
}

// ---- Controls ----------------------------------------------------------------------------------

void TfrmMain::CreateControls() {
  resize(kClientWidth, kClientHeight);
  setMinimumSize(kMinClientWidth, kMinClientHeight);

  auto* Root = new QVBoxLayout(this);
  Root->setContentsMargins(4, 2, 4, 4);
  Root->setSpacing(2);

  layoutTop = new QWidget(this);
  layoutTop->setObjectName("layoutTop");
  layoutTop->setFixedHeight(89);
  auto* Top = new QHBoxLayout(layoutTop);
  Top->setContentsMargins(0, 0, 0, 0);
  Top->setSpacing(4);
  Root->addWidget(layoutTop);

  grpXml = new QGroupBox("iTunes Music Library Status", layoutTop);
  grpXml->setObjectName("grpXml");
  grpXml->setContextMenuPolicy(Qt::CustomContextMenu);
  Top->addWidget(grpXml, 1);
  circleXml = new TStatusLamp(grpXml);
  circleXml->setObjectName("circleXml");
  circleXml->setGeometry(16, 24, 49, 49);
  lblXmlFQFilename = MakeLabel(grpXml, "lblXmlFQFilename", 72, 24, 416);
  lblXmlStatus = MakeLabel(grpXml, "lblXmlStatus", 72, 40, 416);
  lblXmlStatus2 = MakeLabel(grpXml, "lblXmlStatus2", 72, 56, 416);

  layoutTopRight = new QWidget(layoutTop);
  layoutTopRight->setObjectName("layoutTopRight");
  layoutTopRight->setFixedWidth(73);
  auto* Column = new QVBoxLayout(layoutTopRight);
  Column->setContentsMargins(0, 8, 0, 8);
  Column->setSpacing(4);
  Top->addWidget(layoutTopRight);
  btnSettings = new QPushButton("Settings...", layoutTopRight);
  btnSettings->setObjectName("btnSettings");
  btnSettings->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  Column->addWidget(btnSettings, 1);
  btnUpdate = new QPushButton("Update...", layoutTopRight);
  btnUpdate->setObjectName("btnUpdate");
  btnUpdate->setFixedHeight(22);
  btnUpdate->setVisible(false);
  Column->addWidget(btnUpdate);

  grpVantora = new QGroupBox("Vantora Status", this);
  grpVantora->setObjectName("grpVantora");
  Root->addWidget(grpVantora, 1);
  auto* Servers = new QVBoxLayout(grpVantora);
  Servers->setContentsMargins(6, 4, 6, 4);
  strgridVantoras = new QTableView(grpVantora);
  strgridVantoras->setObjectName("strgridVantoras");
  // The model gets the server list and its lock, the same FCS that guards the settings in
  // LoadConfiguration and SaveConfiguration.
  FQORModel = new TQORTableModel(FQOR, FCS, strgridVantoras);
  strgridVantoras->setModel(FQORModel);
  strgridVantoras->setColumnWidth(0, 80);
  strgridVantoras->setColumnWidth(1, 80);
  strgridVantoras->setColumnWidth(2, 80);
  strgridVantoras->setColumnWidth(3, 250);
  strgridVantoras->verticalHeader()->setVisible(false);
  strgridVantoras->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  strgridVantoras->verticalHeader()->setDefaultSectionSize(21);
  strgridVantoras->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  strgridVantoras->horizontalHeader()->setHighlightSections(false);
  strgridVantoras->horizontalHeader()->setStretchLastSection(true);
  strgridVantoras->setSelectionBehavior(QAbstractItemView::SelectRows);
  strgridVantoras->setSelectionMode(QAbstractItemView::SingleSelection);
  strgridVantoras->setEditTriggers(QAbstractItemView::NoEditTriggers);
  strgridVantoras->setAlternatingRowColors(true);
  strgridVantoras->setShowGrid(true);
  strgridVantoras->setWordWrap(false);
  strgridVantoras->setContextMenuPolicy(Qt::CustomContextMenu);
  // The filter on the viewport is what makes a control-click open the grid's menu; see
  // eventFilter.
  strgridVantoras->viewport()->installEventFilter(this);
  Servers->addWidget(strgridVantoras, 1);
  lblListHint = new QLabel(grpVantora);
  lblListHint->setObjectName("lblListHint");
  Servers->addWidget(lblListHint);

  TimerMonitorXML = new QTimer(this);
  TimerMonitorXML->setObjectName("TimerMonitorXML");
  TimerMonitorXML->setInterval(1000);
  // Both timers tick once a second; the first ticks can only come from the event loop, after the
  // constructor has finished.
  connect(TimerMonitorXML, &QTimer::timeout, this, [this] { TimerMonitorXMLTimer(this); });
  TimerScanForQOR = new QTimer(this);
  TimerScanForQOR->setObjectName("TimerScanForQOR");
  TimerScanForQOR->setInterval(1000);
  connect(TimerScanForQOR, &QTimer::timeout, this, [this] { TimerScanForQORTimer(this); });
  TimerMonitorXML->start();
  TimerScanForQOR->start();

  connect(btnSettings, &QPushButton::clicked, this, [this] { btnSettingsClick(this); });
  connect(strgridVantoras, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& At) { ShowPopup(popupQOR, strgridVantoras->viewport(), At); });
  connect(grpXml, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& At) { ShowPopup(popupXML, grpXml, At); });
  // Moving the current row changes which server the grid's actions apply to, so their enabling is
  // recomputed.
  connect(strgridVantoras->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { UpdateActions(); });
}

void TfrmMain::CreateActions() {
  actAppRestore = MakeAction(this, "actAppRestore", "Restore");
  actAppClose = MakeAction(this, "actAppClose", "Exit");
  actXMLRecheckNow = MakeAction(this, "actXMLRecheckNow", "Recheck now...");
  actXMLReparseNow = MakeAction(this, "actXMLReparseNow", "Reparse now...");
  actQORConfigure = MakeAction(this, "actQORConfigure", "Configure...");
  actQORDismount = MakeAction(this, "actQORDismount", "Dismount...");
  actQORUpdate = MakeAction(this, "actQORUpdate", "Re-send...");
  actQORUpdateAll = MakeAction(this, "actQORUpdateAll", "Re-send All...");
  actQORRescanLMS = MakeAction(this, "actQORRescanLMS", "Request LMS rescan...");
  actAppUpdateCheck = MakeAction(this, "actAppUpdateCheck", "Check for Update...");
  actAppPerformUpdate = MakeAction(this, "actAppPerformUpdate", "Update...");

  // Each action's triggered signal calls its Execute handler with the window as the sender.
  const std::pair<QAction*, void (TfrmMain::*)(TObject*)> Executes[] = {
      {actAppRestore, &TfrmMain::actAppRestoreExecute},
      {actAppClose, &TfrmMain::actAppCloseExecute},
      {actXMLRecheckNow, &TfrmMain::actXMLRecheckNowExecute},
      {actXMLReparseNow, &TfrmMain::actXMLReparseNowExecute},
      {actQORConfigure, &TfrmMain::actQORConfigureExecute},
      {actQORDismount, &TfrmMain::actQORDismountExecute},
      {actQORUpdate, &TfrmMain::actQORUpdateExecute},
      {actQORUpdateAll, &TfrmMain::actQORUpdateAllExecute},
      {actQORRescanLMS, &TfrmMain::actQORRescanLMSExecute},
      {actAppUpdateCheck, &TfrmMain::actAppUpdateCheckExecute},
      {actAppPerformUpdate, &TfrmMain::actAppPerformUpdateExecute},
  };
  for (const auto& [Action, Execute] : Executes)
    connect(Action, &QAction::triggered, this, [this, Handler = Execute] { (this->*Handler)(this); });

  connect(btnUpdate, &QPushButton::clicked, actAppPerformUpdate, &QAction::trigger);
  // Keeps the update button's enabled state in step with the action, which
  // actAppPerformUpdateUpdate sets.
  connect(actAppPerformUpdate, &QAction::changed, this,
          [this] { btnUpdate->setEnabled(actAppPerformUpdate->isEnabled()); });

  popupQOR = new QMenu(this);
  popupQOR->setObjectName("popupQOR");
  popupQOR->addAction(actQORConfigure);
  popupQOR->addAction(actQORDismount);
  popupQOR->addSeparator();
  popupQOR->addAction(actQORUpdate);
  popupQOR->addAction(actQORUpdateAll);
  popupQOR->addSeparator();
  popupQOR->addAction(actQORRescanLMS);
  popupXML = new QMenu(this);
  popupXML->setObjectName("popupXML");
  popupXML->addAction(actXMLRecheckNow);
  popupXML->addAction(actXMLReparseNow);
  popupApp = new QMenu(this);
  popupApp->setObjectName("popupApp");
  popupApp->addAction(actAppRestore);
  popupApp->addSeparator();
  popupApp->addAction(actAppClose);
  // Each menu recomputes the enabling of its actions just before it opens.
  for (QMenu* Menu : {popupQOR, popupXML, popupApp})
    connect(Menu, &QMenu::aboutToShow, this, &TfrmMain::UpdateActions);
}

void TfrmMain::UpdateActions() {
  // Calls each action's Update handler in turn; skipped while the window is being destroyed.
  if (FDestroying) return;
  actQORConfigureUpdate(this);
  actQORDismountUpdate(this);
  actQORUpdateUpdate(this);
  actQORUpdateAllUpdate(this);
  actQORRescanLMSUpdate(this);
  actAppPerformUpdateUpdate(this);
}

void TfrmMain::InvalidateActions() {
  // Many calls before the event loop runs again yield a single UpdateActions: the flag holds off
  // new posts until the queued call clears it.
  if (FActionsInvalid || FDestroying) return;
  FActionsInvalid = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        FActionsInvalid = false;
        UpdateActions();
      },
      Qt::QueuedConnection);
}

void TfrmMain::ShowPopup(QMenu* Menu, QWidget* Over, const QPoint& At) {
  if (Over == strgridVantoras->viewport()) {
    // A right-click on a row makes it current before the menu opens, keeping the current column;
    // with no current index the column is -1 and std::max gives 0. A click below the last row
    // gives -1 and changes nothing.
    const int Row = strgridVantoras->rowAt(At.y());
    if (Row >= 0)
      strgridVantoras->setCurrentIndex(
          FQORModel->index(Row, std::max(0, strgridVantoras->currentIndex().column())));
  }
  UpdateActions();
  Menu->popup(Over->mapToGlobal(At));
}

// A control-click on the grid opens its menu as a right-click does.
bool TfrmMain::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == strgridVantoras->viewport() && Event->type() == QEvent::MouseButtonPress) {
    auto* Mouse = static_cast<QMouseEvent*>(Event);
    if (Mouse->button() == Qt::LeftButton && (Mouse->modifiers() & Qt::ControlModifier)) {
      ShowPopup(popupQOR, strgridVantoras->viewport(), Mouse->position().toPoint());
      // Consumed, so the press does not also reach the view as an ordinary left-click.
      return true;
    }
  }
  return QWidget::eventFilter(Watched, Event);
}

// ---- Creation and destruction ------------------------------------------------------------------

void TfrmMain::FormCreate() {
  FConfig = std::make_unique<TDOX_Configuration>();
  FFirstTime = true;
  FVerifyClose = true;

  FAppConfig = std::make_unique<TDOC_ApplicationConfig>();
  const std::string AppConfigFile = ApplicationConfig_FileForProgram(GetProgramPath());
  // With no settings file for the program the built-in defaults stay; the window title comes from
  // them either way.
  if (!AppConfigFile.empty() && FileExists(AppConfigFile)) FAppConfig->LoadFrom_File(AppConfigFile);
  setWindowTitle(QStr(FAppConfig->ApplicationName()));

  FTray = std::make_unique<TvoktTrayIconQt>(this);
  FTray->SetTip(kTrayName);
  FTray->SetPopupMenu(popupApp);
  FTray->SetActive(true);

  FTool_Autostart = std::make_unique<TvoktAutostart>(this);
  FTool_Autostart->SetPerUser(true);
  FTool_Autostart->SetApplicationName(kTrayName);
  FTool_Autostart->SetAppFQFilename(GetProgramPath());

  FCliToolD = std::make_unique<TCliTool_DiscoverQOR>(this);
  FCliToolD->OnDiscovered = [this](TObject* Sender) { Handle_OnDiscovered(Sender); };

  FAppUpdate =
      std::make_unique<TCliTool_ApplicationUpdate>(this, TvoktUtil_ApplicationVersion::Version_AsString(""));
  FAppUpdate->OnUpdateAvailable = [this](TObject* Sender) { OnAppUpdateAvailable(Sender); };
  // An update check starts at once; OnAppUpdateAvailable shows the button if one is found.
  actAppUpdateCheckExecute(this);

  FXmlFQFilename.clear();
  FXmlFileAge = 0;
  FXmlLibrary.reset();
  ReportXmlStatus(TXmlStatus::xsNone, 0, "");
  // Zeroed here, then set to the configured interval by LoadConfiguration below.
  FXml_SecondsTillCheck = 0;
  FXml_LastCheckDTS = 0;

  FQOR.Clear();
  // Tells FormDestroy that the server list exists and must be dropped.
  FQORCreated = true;
  // A poster that ends may hold the last reference to a library the window has already replaced, and
  // a warning line for every track it skipped: both are freed off the GUI thread.
  FPosterGate.OnThreadEnded = [](TThread* Thread) {
    auto* Poster = dynamic_cast<TAgent_iTunesQorPoster*>(Thread);
    if (!Poster) return;
    // Handed to ReleaseLibraryLater so that, if this was the last reference, the library is not
    // freed on this thread.
    ReleaseLibraryLater(Poster->Data());
    std::shared_ptr<const TStringList> Warnings = Poster->TakeErrors();
    if (Warnings->size() >= kFreeAsideWarnings) FreeOffThread(std::move(Warnings));
  };

  // Settings are loaded before the library is first acquired and before the first discovery
  // broadcast.
  LoadConfiguration();
  AquireXML();
  FCliToolD->BroadcastForQOR();
  lblListHint->setText(kListHint);
  UpdateActions();
}

void TfrmMain::FormDestroy() {
  FConfig.reset();
  FXmlLibrary.reset();
  // Servers are dropped only once, and only if FormCreate got as far as creating them.
  if (FQORCreated) {
    DropAllQOR();
    FQORCreated = false;
  }
  CancelXMLParse();
  CancelDismountAgent();
  FAppConfig.reset();
  FAppUpdate.reset();
  // The status-bar icon, start-at-login and discovery components go with the window's members.
}

// ---- Showing, closing, size --------------------------------------------------------------------

void TfrmMain::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  FormShow();
}

void TfrmMain::FormShow() {
  // Runs on the first show only; later restores from the status-bar icon leave the window state
  // alone.
  if (!FFirstTime) return;
  FFirstTime = false;
  if (FConfig && FConfig->StartMinimized()) setWindowState(windowState() | Qt::WindowMinimized);
}

void TfrmMain::closeEvent(QCloseEvent* Event) {
  bool CanClose = true;
  FormCloseQuery(CanClose);
  if (CanClose)
    Event->accept();
  else
    Event->ignore();
}

void TfrmMain::FormCloseQuery(bool& CanClose) {
  // Cleared only after an update has been started, so the window closes without the question.
  if (!FVerifyClose) return;
  switch (MessageDlg(kCloseQuestion, TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel, this)) {
    case TModalResult::mrYes:
      CanClose = true;
      break;
    case TModalResult::mrNo:
      CanClose = false;
      // No keeps the program running: the window only minimizes and the close is refused.
      setWindowState((windowState() & ~Qt::WindowActive) | Qt::WindowMinimized);
      break;
    // Cancel, or closing the box, leaves the window as it was.
    default:
      CanClose = false;
      break;
  }
}

void TfrmMain::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  FormResize();
}

void TfrmMain::FormResize() {
  // For example a height of 150 is raised to 200 and a width of 350 to 400.
  if (height() < kMinClientHeight) resize(width(), kMinClientHeight);
  if (width() < kMinClientWidth) resize(kMinClientWidth, height());
}

// ---- Settings ----------------------------------------------------------------------------------

std::string TfrmMain::ConfigurationFile() {
  return Configuration_SettingsFile();
}

bool TfrmMain::LoadConfiguration() {
  // Defaults come first, so whatever the file lacks, or a failed load, leaves default values.
  FConfig->Initialize();
  const std::string File = ConfigurationFile();
  if (File.empty()) return false;
  // A missing file is first written from the defaults, then read back below.
  if (!FileExists(File)) SaveConfiguration();
  try {
    TLock Guard(FCS);
    const bool Result = FConfig->LoadFrom_File(File);
    // The check countdown starts from the interval just loaded, under the same lock.
    FXml_SecondsTillCheck = FConfig->iTunesXML_CheckInterval_InSeconds();
    return Result;
  } catch (const std::exception&) {
    // The catch runs after Guard has been released, so SaveConfiguration can take FCS again; the
    // file is rewritten from what FConfig now holds.
    SaveConfiguration();
    return false;
  }
}

bool TfrmMain::SaveConfiguration() {
  const std::string File = ConfigurationFile();
  if (File.empty()) return false;
  try {
    TLock Guard(FCS);
    // Written under FCS so no other holder of the lock sees the settings change halfway.
    return FConfig->SaveTo_File(File);
  } catch (const std::exception&) {
    return false;
  }
}

bool TfrmMain::EditConfiguration() {
  auto* Dialog = new TdlgConfig(this);
  const bool Confirmed = Dialog->Execute(*FConfig);
  if (Confirmed) {
    {
      TLock Guard(FCS);
      // The edited settings are copied back and the check interval refreshed together under FCS;
      // the file is saved after the lock is released.
      FConfig->Duplicate(&Dialog->Config());
      FXml_SecondsTillCheck = FConfig->iTunesXML_CheckInterval_InSeconds();
    }
    if (!SaveConfiguration()) MessageDlg("Unable to save configuration", TMsgDlgType::mtWarning, mbOK, this);
  }
  // The dialog is freed whether or not it was confirmed.
  Dialog->FreeOSX();
  return Confirmed;
}

void TfrmMain::btnSettingsClick(TObject*) {
  EditConfiguration();
}

// ---- Discovery timer ---------------------------------------------------------------------------

void TfrmMain::TimerScanForQORTimer(TObject*) {
  // Repeated once a second, so servers that come up later are still found.
  if (FCliToolD) FCliToolD->BroadcastForQOR();
}

// ---- Update ------------------------------------------------------------------------------------

void TfrmMain::actAppUpdateCheckExecute(TObject*) {
  // The button stays hidden until OnAppUpdateAvailable reports an update; without an application
  // config an empty URL is passed.
  btnUpdate->setVisible(false);
  if (FAppUpdate) FAppUpdate->CheckForUpdate(FAppConfig ? FAppConfig->UpdateUrl() : std::string());
}

void TfrmMain::OnAppUpdateAvailable(TObject* Sender) {
  // Only the window's own updater is heeded; any other sender is ignored.
  if (!FAppUpdate || Sender != FAppUpdate.get()) return;
  if (FAppUpdate->UpdateAvailable()) btnUpdate->setVisible(true);
  UpdateActions();
}

void TfrmMain::actAppPerformUpdateUpdate(TObject*) {
  actAppPerformUpdate->setEnabled(FAppUpdate && FAppUpdate->UpdateAvailable());
}

void TfrmMain::actAppPerformUpdateExecute(TObject*) {
  if (!FAppUpdate) return;
  PerformOrSaveUpdate();
  // Starting the updater releases it whether or not it started: the action's enabling follows.
  UpdateActions();
}

void TfrmMain::PerformOrSaveUpdate() {
  // A started updater closes the window at once and skips the close question; otherwise the
  // archive may be saved by hand.
  if (FAppUpdate->CanPerformUpdate() && FAppUpdate->PerformUpdate()) {
    FVerifyClose = false;
    close();
    return;
  }
  if (!FAppUpdate->CanSaveUpdate()) return;
  TFileDialogOptions Options;
  Options.Save = true;
  Options.Title = "Save Update (Zip)";
  Options.DefaultExt = ".zip";
  // The suggested file name comes from the update's data when there is any, otherwise it is empty.
  Options.FileName = FAppUpdate->Data() ? FAppUpdate->Data()->Setup_Filename() : std::string();
  Options.PathMustExist = true;
  const std::optional<std::string> Chosen = Dialogs().ChooseFile(this, Options);
  if (!Chosen) return;
  // The dialog keeps to existing folders; one that went away meanwhile is not made again.
  if (!FolderOfPathExists(*Chosen) || !FAppUpdate->SaveUpdate(*Chosen))
    MessageDlg("Unable to save update archive.\r\nPlease download manually.", TMsgDlgType::mtError, mbOK,
               this);
}

// ---- Status-bar icon menu ----------------------------------------------------------------------

void TfrmMain::actAppRestoreExecute(TObject*) {
  // Clears minimized, maximized and full-screen together, so the window comes back at its normal
  // size.
  setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

void TfrmMain::actAppCloseExecute(TObject*) {
  // Goes through closeEvent, so the close question is asked unless an update has cleared
  // FVerifyClose.
  close();
}
