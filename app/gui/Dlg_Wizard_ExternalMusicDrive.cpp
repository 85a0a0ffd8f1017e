/*
 * Walks the user through three pages (introduction, scan, format) held in one stacked widget and
 * turns the scan and format buttons into requests to the server. PerformAction sends one request
 * per step and holds the GUI thread until it ends. OnAgentFinished then copies the reply into
 * FConfig and acts on the request's tag: after a fetch it warns, shows the format page or
 * schedules a mount, and after a mount or format it accepts the dialog. Only the request
 * PerformAction is waiting for is tracked in FAgent, and CancelAgent detaches it so its late
 * termination event changes nothing.
 */
#include "app/gui/Dlg_Wizard_ExternalMusicDrive.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/gui/Gui_BusyIndicator.h"
#include "app/gui/Gui_DialogFrame.h"
#include "app/gui/Gui_Dialogs.h"
#include "app/gui/Gui_Text.h"
#include "foundation/Zyn_UriCoder.h"
#include "platform/Thread.h"
#include "server/Data_ExternalDrive.h"
#include "server/Data_ExternalDrive_List.h"
#include "server/Uri_ServerSystemAPI.h"

namespace {

// Fixed client size handed to SetupFixedDialog; the pages are laid out to fit inside it.
constexpr int kClientWidth = 535;
constexpr int kClientHeight = 304;
// Delay before the mount request starts; TimerMountTimer stops the timer on its first tick, so it
// fires once per start.
constexpr int kMountDelayMs = 100;
// How often the wait repaints the busy indicator.
constexpr int kWaitSliceMs = 40;

// Each name is sent as the action in the URL and also stored as the request's tag, which
// OnAgentFinished compares against these same constants.
const char* const kActionFetch = "fetch";
const char* const kActionFormat = "format";
const char* const kActionMount = "mount";

// Rich text, so the "<b>" markup in the notes renders; Indent is a left margin in pixels, 16 for
// the numbered points and 32 for the drive line.
QLabel* NoteLabel(const char* Name, const QString& Text, int Indent = 0) {
  auto* Label = new QLabel(Text);
  Label->setObjectName(Name);
  Label->setTextFormat(Qt::RichText);
  Label->setWordWrap(true);
  Label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Label->setContentsMargins(Indent, 0, 0, 0);
  return Label;
}

QPushButton* Button(const char* Name, const char* Caption, int Width) {
  auto* B = new QPushButton(Caption);
  B->setObjectName(Name);
  B->setFixedWidth(Width);
  // Not auto-default, so a focused button does not take the Enter key and act as the dialog's
  // default.
  B->setAutoDefault(false);
  return B;
}

// A page of the wizard: its text area (labels from the top, one label at the bottom) over its row of
// two buttons, one at each end.
QWidget* Page(const char* Name, const char* Title, QWidget*& Main, const char* MainName,
              std::initializer_list<QLabel*> Top, QLabel* Bottom, QWidget*& Buttons, const char* ButtonsName,
              QPushButton* Left, QPushButton* Right) {
  // Main is given stretch 1 in the page's column, so it takes all spare height while the button
  // row stays 41 pixels high; Main and Buttons are handed back through the reference parameters.
  auto* P = new QWidget;
  P->setObjectName(Name);
  P->setWindowTitle(Title);
  Main = new QWidget(P);
  Main->setObjectName(MainName);
  auto* Text = new QVBoxLayout(Main);
  Text->setContentsMargins(8, 8, 8, 4);
  Text->setSpacing(10);
  for (QLabel* L : Top) Text->addWidget(L);
  // The stretch keeps the Top labels at the top and pushes Bottom to the foot of the text area.
  Text->addStretch();
  Text->addWidget(Bottom);
  Buttons = new QWidget(P);
  Buttons->setObjectName(ButtonsName);
  Buttons->setFixedHeight(41);
  auto* Row = new QHBoxLayout(Buttons);
  Row->setContentsMargins(0, 0, 0, 0);
  Row->addWidget(Left);
  Row->addStretch();
  Row->addWidget(Right);
  auto* Rows = new QVBoxLayout(P);
  Rows->setContentsMargins(0, 0, 0, 0);
  Rows->setSpacing(0);
  Rows->addWidget(Main, 1);
  Rows->addWidget(Buttons);
  return P;
}

// An empty ResponseText leaves Message as it is; otherwise the server's text follows after one
// blank line.
std::string WithResponseText(std::string Message, const std::string& ResponseText) {
  if (!ResponseText.empty()) Message += "\r\n\r\n" + ResponseText;
  return Message;
}

}  // namespace

TdlgWizard_ExternalMusicDrive::TdlgWizard_ExternalMusicDrive(QWidget* Parent) : QDialog(Parent) {
  setObjectName("dlgWizard_ExternalMusicDrive");
  setWindowTitle("External Music Drive");
  SetupFixedDialog(this, kClientWidth, kClientHeight);
  // BuildControls must run first: FormCreate switches tabMain, which only exists afterwards.
  BuildControls();
  FormCreate();
}

TdlgWizard_ExternalMusicDrive::~TdlgWizard_ExternalMusicDrive() {
  // Detaches any running request before FConfig goes, so its termination event cannot reach a
  // half-destroyed wizard.
  FormDestroy();
}

void TdlgWizard_ExternalMusicDrive::BuildControls() {
  lblIntro1 = NoteLabel(
      "lblIntro1", "The Vantora requires an external hard drive to store iTunes music files and metadata.");
  lblIntro2 = NoteLabel("lblIntro2", "This external hard drive provides two benefits:");
  lblIntro3 =
      NoteLabel("lblIntro3",
                "1) You can access and play your iTunes library even when your computer is powered off.", 16);
  lblIntro4 =
      NoteLabel("lblIntro4",
                "2) In an emergency, you may be able to recover lost iTunes files from this hard drive.", 16);
  lblIntro5 =
      NoteLabel("lblIntro5",
                "<b>NOTE:</b> The fact that your iTunes data is copied to this external drive should not "
                "be used as a substitute for a reasonable backup strategy / plan / mechanism for your "
                "valuable iTunes data.");
  btnIntroClose = Button("btnIntroClose", "Close", 80);
  btnIntroNext = Button("btnIntroNext", "Next", 80);
  tabIntro = Page("tabIntro", "Introduction", layoutIntroMain, "layoutIntroMain",
                  {lblIntro1, lblIntro2, lblIntro3, lblIntro4}, lblIntro5, layoutIntroButtons,
                  "layoutIntroButtons", btnIntroClose, btnIntroNext);

  lblScan1 = NoteLabel("lblScan1", "Please plug in the external hard drive, power it on and click Next.");
  lblScan2 = NoteLabel("lblScan2",
                       "<b>Note:</b> Make sure the only USB device plugged in is the one to use for External "
                       "Music.");
  btnScanBack = Button("btnScanBack", "Back", 80);
  btnScanNext = Button("btnScanNext", "Search for attached USB hard drive", 273);
  tabScan = Page("tabScan", "Scan for Drive", layoutScanMain, "layoutScanMain", {lblScan1}, lblScan2,
                 layoutScanButtons, "layoutScanButtons", btnScanBack, btnScanNext);

  lblFormat1 = NoteLabel("lblFormat1", "The following external USB hard drive was found:");
  lblFormatDriveID = NoteLabel("lblFormatDriveID", "[name and size]", 32);
  // Plain text, so a model name or volume label sent by the server is never read as markup.
  lblFormatDriveID->setTextFormat(Qt::PlainText);
  lblFormat2 = NoteLabel(
      "lblFormat2", "To use this drive, it must be formatted. All data currently on the drive will be lost.");
  lblFormat3 = NoteLabel(
      "lblFormat3", "<b>WARNING:</b> All data currently on the external USB hard drive will be deleted.");
  btnFormatBack = Button("btnFormatBack", "Back", 80);
  btnFormatNext = Button("btnFormatNext", "Erase and use the attached USB hard drive", 313);
  tabFormat = Page("tabFormat", "Format Drive", layoutFormatMain, "layoutFormatMain",
                   {lblFormat1, lblFormatDriveID, lblFormat2}, lblFormat3, layoutFormatButtons,
                   "layoutFormatButtons", btnFormatBack, btnFormatNext);

  // Pages are stacked in wizard order; ShowTab switches between them by widget, not by index.
  tabMain = new QStackedWidget;
  tabMain->setObjectName("tabMain");
  tabMain->addWidget(tabIntro);
  tabMain->addWidget(tabScan);
  tabMain->addWidget(tabFormat);
  auto* Frame = new QVBoxLayout(this);
  Frame->setContentsMargins(8, 8, 8, 8);
  Frame->addWidget(tabMain);

  // Parented to the dialog rather than to tabMain, so disabling tabMain in Busy does not disable
  // the indicator.
  aniBusy = new TBusyIndicator(this);
  aniBusy->setObjectName("aniBusy");

  TimerMount = new QTimer(this);
  TimerMount->setObjectName("TimerMount");
  TimerMount->setInterval(kMountDelayMs);

  connect(btnIntroClose, &QPushButton::clicked, this, &TdlgWizard_ExternalMusicDrive::btnIntroCloseClick);
  connect(btnIntroNext, &QPushButton::clicked, this, &TdlgWizard_ExternalMusicDrive::btnIntroNextClick);
  connect(btnScanBack, &QPushButton::clicked, this, &TdlgWizard_ExternalMusicDrive::btnScanBackClick);
  connect(btnScanNext, &QPushButton::clicked, this, &TdlgWizard_ExternalMusicDrive::btnScanNextClick);
  connect(btnFormatBack, &QPushButton::clicked, this, &TdlgWizard_ExternalMusicDrive::btnFormatBackClick);
  connect(btnFormatNext, &QPushButton::clicked, this, &TdlgWizard_ExternalMusicDrive::btnFormatNextClick);
  connect(TimerMount, &QTimer::timeout, this, &TdlgWizard_ExternalMusicDrive::TimerMountTimer);
}

void TdlgWizard_ExternalMusicDrive::FormCreate() {
  tabMain->setCurrentWidget(tabIntro);
  // A fresh, empty status: it is replaced by each successful reply in OnAgentFinished.
  FConfig = std::make_unique<TDOC_ExternalMusicDrive>();
}

void TdlgWizard_ExternalMusicDrive::FormDestroy() {
  CancelAgent();
  FConfig.reset();
}

bool TdlgWizard_ExternalMusicDrive::Execute(const std::string& AIPAddress) {
  // Kept for PerformAction, which builds every request URL from this address.
  FIPAddress = AIPAddress;
  ShowTab(tabIntro);
  CenterOnScreen(this);
  // Accepted only comes from accept() after a successful mount or format; Close, the window's
  // close button and Escape all give false.
  return exec() == QDialog::Accepted;
}

void TdlgWizard_ExternalMusicDrive::FreeOSX() {
  delete this;
}

std::string TdlgWizard_ExternalMusicDrive::DescribeDrive(const TDOC_ExternalDrive& Drive) {
  // For example a drive whose model is "Disk", with size "500 GB" and label "MUSIC", gives: Disk
  // (500 GB) labeled "MUSIC".
  std::string Text = Drive.DriveModel() + " (" + Drive.TotalSizeS() + ")";
  if (!Drive.PartitionVolumeLabel().empty()) Text += " labeled \"" + Drive.PartitionVolumeLabel() + "\"";
  return Text;
}

void TdlgWizard_ExternalMusicDrive::Busy(bool Value) {
  // Disabling tabMain disables every page and its buttons at once while a request runs.
  tabMain->setEnabled(!Value);
  if (Value)
    aniBusy->Start();
  else
    aniBusy->Stop();
}

void TdlgWizard_ExternalMusicDrive::ShowTab(QWidget* Page) {
  tabMain->setCurrentWidget(Page);
}

void TdlgWizard_ExternalMusicDrive::CancelAgent() {
  // The wizard is not the owner: the PerformAction call that made the request frees it, so this
  // only forgets it.
  if (!FAgent) return;
  TAgent* Agent = FAgent;
  FAgent = nullptr;
  // Clearing the event before Terminate keeps the abandoned request from running OnAgentFinished.
  Agent->OnTerminate = nullptr;
  Agent->Terminate();
}

void TdlgWizard_ExternalMusicDrive::PerformAction(const std::string& Action, const std::string& Device) {
  CancelAgent();
  Busy(true);
  std::string Url = TUriTool_ServerSystemAPI::GetUrl(
      FIPAddress, TUri_ServerSystemAPI_RelPath::sarpManage_ExternalMusicDrive, Action);
  // The device path is URL-encoded, so characters such as '/' or spaces cannot break the query.
  if (!Device.empty()) Url += "&device=" + TUriCoder::Encode(Device);

  // This call owns the request: the termination event only forgets it as the current one.
  auto Agent = std::make_unique<TAgent>(Url);
  FAgent = Agent.get();
  // Runs from the main-thread queue while the loop below calls CheckSynchronize, or at the latest
  // inside WaitFor.
  Agent->OnTerminate = [this](TObject* Sender) { OnAgentFinished(Sender); };
  Agent->SetTagString(Action);
  // The unique_ptr frees the request after WaitFor, so the thread must not free itself as well.
  Agent->SetFreeOnTerminate(false);
  // The wizard may be freed by a queued call during the wait; nothing of it is touched then.
  QPointer<TdlgWizard_ExternalMusicDrive> Alive(this);
  // No Qt event is handled during the wait, so the disabled pages and the indicator are painted
  // now or not at all.
  repaint();
  Agent->Start();
  while (!Agent->Finished()) {
    try {
      // Each slice runs queued main-thread calls for up to kWaitSliceMs; the indicator then steps
      // once, about every 40 ms.
      MainThread::CheckSynchronize(kWaitSliceMs);
    } catch (...) {
      // A failed call of somebody else's must not end the wait; the calls after it run next time.
    }
    if (Alive) aniBusy->Advance();
  }
  // Runs the termination event, if the loop above has not run it yet.
  for (;;) {
    try {
      Agent->WaitFor();
      break;
    } catch (...) {
    }
  }
  Agent.reset();
  // After the wizard has been freed, FAgent is no longer there to clear.
  if (Alive) FAgent = nullptr;
}

void TdlgWizard_ExternalMusicDrive::OnAgentFinished(TObject* Sender) {
  auto* Agent = dynamic_cast<TAgent*>(Sender);
  if (!Agent) return;
  // The pages are re-enabled before any message box, so the user can act once the box is closed.
  if (Agent == FAgent) FAgent = nullptr;
  Busy(false);

  if (!Agent->Success()) {
    // On failure the page stays as it was, so the user can retry with the same button.
    MessageDlg(WithResponseText("There was an error fetching data.", Agent->ResponseText()),
               TMsgDlgType::mtError, mbOK, this);
    return;
  }
  // Every successful reply replaces the stored status, whatever the action; btnFormatNextClick
  // later reads the drives from it.
  FConfig->Duplicate(Agent->Data_Received());
  const std::string& Tag = Agent->TagString();
  if (Tag == kActionFetch) {
    const TDOC_ExternalDriveList& Drives = *FConfig->KnownDrives();
    // Exactly one drive is needed: none or several only warn and leave the scan page in place.
    if (Drives.Count() == 0) {
      MessageDlg("No drives were found.\r\nPlease plug in your external drive and search again.",
                 TMsgDlgType::mtWarning, mbOK, this);
    } else if (Drives.Count() == 1) {
      const TDOC_ExternalDrive& Drive = *Drives.GetEntry(0);
      // Filled in before the question, so the format page is ready whichever answer follows.
      lblFormatDriveID->setText(QStr(DescribeDrive(Drive)));
      if (Drive.IsFormatted() &&
          MessageDlg("One drive has been found and appears to already be formatted.\r\nWould you like to use "
                     "this drive?",
                     TMsgDlgType::mtConfirmation, mbYes | mbNo, this) == TModalResult::mrYes) {
        // The mount starts from the timer, once this request's wait has returned.
        FMountDevice = Drive.DevicePath();
        TimerMount->start();
      } else {
        ShowTab(tabFormat);
      }
    } else {
      MessageDlg("Too many drives were found.\r\nPlease remove all but the external drive and search again.",
                 TMsgDlgType::mtWarning, mbOK, this);
    }
  } else if (Tag == kActionMount || Tag == kActionFormat) {
    // Ends exec with Accepted; a fetch reply never closes the wizard.
    accept();
  }
}

void TdlgWizard_ExternalMusicDrive::btnIntroCloseClick() {
  // Ends exec with Rejected, so Execute returns false.
  reject();
}

void TdlgWizard_ExternalMusicDrive::btnIntroNextClick() {
  ShowTab(tabScan);
}

void TdlgWizard_ExternalMusicDrive::btnScanBackClick() {
  ShowTab(tabIntro);
}

void TdlgWizard_ExternalMusicDrive::btnScanNextClick() {
  PerformAction(kActionFetch, {});
}

void TdlgWizard_ExternalMusicDrive::btnFormatBackClick() {
  ShowTab(tabScan);
}

void TdlgWizard_ExternalMusicDrive::btnFormatNextClick() {
  const TDOC_ExternalDriveList& Drives = *FConfig->KnownDrives();
  // The drive list comes from the last stored reply; without exactly one drive the format target
  // is unclear, so nothing is sent.
  if (Drives.Count() != 1) {
    MessageDlg("Please return to the previous step and re-scan for external drives.", TMsgDlgType::mtError,
               mbOK, this);
    return;
  }
  const std::string Device = Drives.GetEntry(0)->DevicePath();
  // Yes erases the drive: Enter must not.
  if (MessageDlg("Warning: Any data currently on the external USB drive\r\nwill be erased. This cannot be "
                 "undone.\r\n\r\nDo you want to proceed?",
                 TMsgDlgType::mtWarning, mbYes | mbNo, this, mbNo) == TModalResult::mrYes)
    PerformAction(kActionFormat, Device);
}

void TdlgWizard_ExternalMusicDrive::TimerMountTimer() {
  // Stopped first so the repeating timer fires once; an empty device sends nothing.
  TimerMount->stop();
  if (!FMountDevice.empty()) PerformAction(kActionMount, FMountDevice);
}
