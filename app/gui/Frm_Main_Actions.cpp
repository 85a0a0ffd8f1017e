// The server actions of the grid's menu, their enabling, and the drive requests.

#include <QAction>

#include "app/gui/Frm_Main.h"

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

void TfrmMain::ConfigureQOR(const std::string&) {}

void TfrmMain::Dismount(const std::string&) {
  CancelDismountAgent();
}

void TfrmMain::RescanLMS(const std::string&, bool) {}

void TfrmMain::CancelDismountAgent() {
  if (!FDismountAgent) return;
  auto* Agent = FDismountAgent;
  FDismountAgent = nullptr;
  Agent->OnTerminate = nullptr;
  Agent->Terminate();
}

void TfrmMain::OnDismountAgentFinished(TObject* Sender) {
  if (Sender == FDismountAgent) FDismountAgent = nullptr;
}
