// The server actions of the grid's menu, their enabling, the external-drive wizard run and the drive
// requests (dismount and rescan), which share one remembered request and one end handler.

#include <QAction>
#include <QPointer>
#include <algorithm>

#include "app/gui/Dlg_Wizard_ExternalMusicDrive.h"
#include "app/gui/Frm_Main.h"
#include "app/gui/Gui_Dialogs.h"
#include "platform/Strings.h"
#include "server/Uri_ServerSystemAPI.h"

namespace {

using TDriveAgent = TAgent_HttpToSystem<TDOC_ExternalMusicDrive>;

// What a drive request asked for, kept in its Tag.
enum TDriveRequestKind : int32_t { drDismount = 1, drRescan = 2 };

const char* const kDismountFailed =
    "The drive could not be dismounted.\r\n\r\n"
    "This can happen because the drive is in use.\r\n"
    "Try stopping all playback and clearing or unloading all playlists.\r\n"
    "If there are other copies of this software running on \r\n"
    "other computers, they should be terminated as well.";
const char* const kRescanFailed = "The library rescan could not be requested.";

}  // namespace

void TfrmMain::actQORConfigureExecute(TObject*) {
  ConfigureQOR(GetSelectedQOR_IPAddress());
}

void TfrmMain::actQORDismountExecute(TObject*) {
  Dismount(GetSelectedQOR_IPAddress());
}

void TfrmMain::actQORUpdateExecute(TObject*) {
  const std::string Address = GetSelectedQOR_IPAddress();
  if (!Address.empty()) PostToServers(Address);
}

void TfrmMain::actQORUpdateAllExecute(TObject*) {
  PostToServers({}, true);
}

void TfrmMain::actQORRescanLMSExecute(TObject*) {
  const std::string Address = GetSelectedQOR_IPAddress();
  if (!Address.empty()) RescanLMS(Address, false);
}

void TfrmMain::actQORConfigureUpdate(TObject*) {
  bool Selected = false, DriveOK = false;
  int32_t Count = 0;
  GetSelectedQOR_Info(Selected, DriveOK, Count);
  actQORConfigure->setEnabled(Selected && !DriveOK);
}

void TfrmMain::actQORDismountUpdate(TObject*) {
  bool Selected = false, DriveOK = false;
  int32_t Count = 0;
  GetSelectedQOR_Info(Selected, DriveOK, Count);
  actQORDismount->setEnabled(Selected && DriveOK);
}

void TfrmMain::actQORUpdateUpdate(TObject*) {
  bool Selected = false, DriveOK = false;
  int32_t Count = 0;
  GetSelectedQOR_Info(Selected, DriveOK, Count);
  actQORUpdate->setEnabled(Selected && DriveOK);
}

void TfrmMain::actQORUpdateAllUpdate(TObject*) {
  bool Selected = false, DriveOK = false;
  int32_t Count = 0;
  GetSelectedQOR_Info(Selected, DriveOK, Count);
  actQORUpdateAll->setEnabled(Count > 0 && DriveOK);
}

void TfrmMain::actQORRescanLMSUpdate(TObject*) {
  bool Selected = false, DriveOK = false;
  int32_t Count = 0;
  GetSelectedQOR_Info(Selected, DriveOK, Count);
  actQORRescanLMS->setEnabled(Selected);
}

void TfrmMain::ConfigureQOR(const std::string& AIPAddress) {
  if (Trim(AIPAddress).empty()) return;
  // Wizards never nest: one asked for while another is open runs once that one has closed.
  FWizardQueue.Push(AIPAddress);
  if (FWizardRunning) return;
  FWizardRunning = true;
  QPointer<TfrmMain> Alive(this);
  while (!FWizardQueue.Empty() && !FDestroying) {
    const std::string Address = FWizardQueue.Pop();
    QPointer<TdlgWizard_ExternalMusicDrive> Wizard(new TdlgWizard_ExternalMusicDrive(this));
    const bool Configured = Wizard->Execute(Address);
    // A window destroyed meanwhile took its wizard with it.
    if (!Alive) return;
    if (Configured) PostToServers(Address);
    if (Wizard) Wizard->FreeOSX();
  }
  FWizardRunning = false;
  // The configure questions of posts that ended while a wizard was open.
  AskQueuedConfigure();
}

void TfrmMain::Dismount(const std::string& AIPAddress) {
  CancelDismountAgent();
  if (AIPAddress.empty()) return;
  StartDriveRequest(AIPAddress, TUri_ServerSystemAPI_RelPath::sarpManage_ExternalMusicDrive, "dismount",
                    drDismount);
}

void TfrmMain::RescanLMS(const std::string& AIPAddress, bool AFull) {
  if (AIPAddress.empty()) return;
  // The request remembered so far is not cancelled: it runs on and still reports.
  StartDriveRequest(AIPAddress, TUri_ServerSystemAPI_RelPath::sarpManage_iTunes_Extended,
                    AFull ? "rescan_full" : "rescan", drRescan);
}

void TfrmMain::StartDriveRequest(const std::string& Address, TUri_ServerSystemAPI_RelPath Resource,
                                 const std::string& Action, int32_t Kind) {
  auto* Agent = new TDriveAgent(TUriTool_ServerSystemAPI::GetUrl(Address, Resource, Action));
  Agent->SetTag(Kind);
  Agent->SetTagString(Address);
  Agent->OnTerminate = [this](TObject* Sender) { OnDismountAgentFinished(Sender); };
  FDismountAgent = Agent;
  FDriveRequests.push_back(Agent);
  Agent->Start();
}

void TfrmMain::CancelDismountAgent() {
  // When the window goes, every request that would still report here is detached, not only the
  // remembered one.
  std::vector<TDriveAgent*> Cancelled;
  if (FDestroying)
    Cancelled.swap(FDriveRequests);
  else if (FDismountAgent)
    Cancelled.push_back(FDismountAgent);
  FDismountAgent = nullptr;
  for (TDriveAgent* Agent : Cancelled) {
    std::erase(FDriveRequests, Agent);
    Agent->OnTerminate = nullptr;
    Agent->Terminate();
  }
}

void TfrmMain::OnDismountAgentFinished(TObject* Sender) {
  auto* Agent = dynamic_cast<TDriveAgent*>(Sender);
  if (!Agent) return;
  std::erase(FDriveRequests, Agent);
  if (Agent == FDismountAgent) FDismountAgent = nullptr;
  if (Agent->Success()) {
    PostToServers(Agent->TagString());
    return;
  }
  std::string Message = Agent->Tag() == drDismount ? kDismountFailed : kRescanFailed;
  if (!Agent->ResponseText().empty()) Message += "\r\n\r\n" + Agent->ResponseText();
  MessageDlg(Message, TMsgDlgType::mtError, mbOK, this);
}
