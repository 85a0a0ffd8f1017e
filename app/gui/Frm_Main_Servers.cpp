// The main window's server list: one TQOR per discovered server, its poster and status text, the
// grid that shows them, the selection readers and the configure question after a post.

#include <QPointer>
#include <QTableView>

#include "app/gui/Frm_Main.h"
#include "app/gui/Gui_Dialogs.h"
#include "app/gui/Gui_Locale.h"
#include "app/gui/Gui_Text.h"

namespace {

constexpr const char* kConfigureQuestion = "Your device must be configured...\r\nConfigure now?";

}  // namespace

// ---- TQOR --------------------------------------------------------------------------------------

TQOR::TQOR(const TDOX_DiscoveredQOR* AData, TWorkerGate* Gate)
    : FData(std::make_unique<TDOX_DiscoveredQOR>(static_cast<const TDOX_Base*>(AData))), FGate(Gate) {}

TQOR::~TQOR() {
  OnStatusChanged = nullptr;
  OnFinished = nullptr;
  CancelPost();
}

void TQOR::SetStatus(std::string Value) {
  FStatus = std::move(Value);
  if (OnStatusChanged) OnStatusChanged(this);
}

std::string TQOR::PostedText(TDateTime Time) {
  return "Data posted on " + FormatDateTime("hh:nn:ss am/pm", Time, LocaleFormatSettings());
}

void TQOR::CancelPost() {
  TLock Guard(FCS);
  const TWorkerGate::TTicket Ticket = FTicket;
  TAgent_iTunesQorPoster* Poster = FPoster;
  FTicket = 0;
  FPoster = nullptr;
  if (FGate) {
    FGate->Cancel(Ticket);
  } else if (Poster) {
    Poster->OnTerminate = nullptr;
    Poster->Terminate();
  }
}

void TQOR::Post(const std::string& AIPAddress, TLibrarySnapshot AXmlLibrary, const TStringList* AExtensions) {
  CancelPost();
  FStatus_DriveOK = false;
  SetStatus("Working...");
  TLock Guard(FCS);
  const TNotifyEvent OnEnd = [this](TObject* Sender) { OnPosterTerminated(Sender); };
  if (!FGate) {
    auto* Poster = new TAgent_iTunesQorPoster(AIPAddress, std::move(AXmlLibrary), AExtensions);
    FPoster = Poster;
    Poster->OnTerminate = OnEnd;
    Poster->Start();
    return;
  }
  // The poster is made when its turn comes: a post that waits holds only the shared library and its
  // own small list of extensions.
  auto Extensions = std::make_shared<TStringList>(AExtensions ? *AExtensions : TStringList());
  FTicket = FGate->Queue(
      [this, Address = AIPAddress, Library = std::move(AXmlLibrary), Extensions]() -> TThread* {
        TLock Inner(FCS);
        FPoster = new TAgent_iTunesQorPoster(Address, Library, Extensions.get());
        return FPoster;
      },
      OnEnd);
}

void TQOR::OnPosterTerminated(TObject* Sender) {
  auto* Poster = dynamic_cast<TAgent_iTunesQorPoster*>(Sender);
  if (!Poster) return;
  {
    TLock Guard(FCS);
    if (Poster == FPoster) {
      FPoster = nullptr;
      FTicket = 0;
    }
  }
  FStatus_DriveOK = Poster->StatusDriveOK();
  FSuccess = Poster->Success();
  if (FSuccess)
    SetStatus(PostedText(Now()));
  else
    SetStatus("Error: " + Poster->ErrorMsg());
  if (OnFinished) OnFinished(this);
}

// ---- The grid's rows ---------------------------------------------------------------------------

TQORTableModel::TQORTableModel(const TGList<TQOR>& List, TCriticalSection& Lock, QObject* Parent)
    : QAbstractTableModel(Parent), FList(List), FLock(Lock) {}

void TQORTableModel::Grow() {
  int Count = 0;
  {
    TLock Guard(FLock);
    Count = static_cast<int>(FList.Count());
  }
  if (Count <= FRows) return;
  beginInsertRows(QModelIndex(), FRows, Count - 1);
  FRows = Count;
  endInsertRows();
}

void TQORTableModel::RowChanged(int Row) {
  if (Row < 0 || Row >= FRows) return;
  emit dataChanged(index(Row, 0), index(Row, 3), {Qt::DisplayRole});
}

void TQORTableModel::Reload() {
  beginResetModel();
  {
    TLock Guard(FLock);
    FRows = static_cast<int>(FList.Count());
  }
  endResetModel();
}

int TQORTableModel::rowCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : FRows;
}

int TQORTableModel::columnCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : 4;
}

QVariant TQORTableModel::data(const QModelIndex& Index, int Role) const {
  if (Role != Qt::DisplayRole || !Index.isValid() || Index.row() >= FRows) return {};
  TLock Guard(FLock);
  if (static_cast<size_t>(Index.row()) >= FList.Count()) return {};
  const TQOR* Entry = FList[static_cast<size_t>(Index.row())];
  switch (Index.column()) {
    case 0:
      return QStr(Entry->Data()->IPAddress());
    case 1:
      return QStr(Entry->Data()->SwSerialNo());
    case 2:
      return QStr(Entry->Data()->HwSerialNo());
    case 3:
      return QStr(Entry->Status());
    default:
      return {};
  }
}

QVariant TQORTableModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  static const char* const Titles[] = {"IP Address", "Sw. Serial #", "Hw. Serial #", "Status"};
  if (Role != Qt::DisplayRole || Orientation != Qt::Horizontal || Section < 0 || Section >= 4) return {};
  return QStr(Titles[Section]);
}

Qt::ItemFlags TQORTableModel::flags(const QModelIndex& Index) const {
  return Index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

// ---- The list in the window --------------------------------------------------------------------

void TfrmMain::Handle_OnDiscovered(TObject*) {
  if (!FCliToolD || !FQORCreated) return;
  // The discovery list only grows (or is dropped by a scan): records handled before are listed.
  const auto& Discovered = FCliToolD->Discovered();
  if (Discovered.Count() < FDiscoveredSeen) FDiscoveredSeen = 0;
  for (; FDiscoveredSeen < Discovered.Count(); ++FDiscoveredSeen) AddQOR(Discovered[FDiscoveredSeen]);
}

bool TfrmMain::AddQOR(const TDOX_DiscoveredQOR* AData) {
  if (!AData) return false;
  TQOR* Added = nullptr;
  {
    TLock Guard(FCS);
    if (FQORAddresses.Insert(AData->IPAddress())) {
      Added = FQOR.Add(std::make_unique<TQOR>(AData, &FPosterGate));
      Added->SetRow(static_cast<int>(FQOR.Count() - 1));
      Added->OnStatusChanged = [this](TObject* Sender) { OnQORStatusChange(Sender); };
      Added->OnFinished = [this](TObject* Sender) { OnQORPostComplete(Sender); };
      Added->Post(AData->IPAddress(), FXmlLibrary, &FConfig->FileExtensions());
    }
  }
  if (Added) DisplayQORRow(Added);
  return Added != nullptr;
}

void TfrmMain::DisplayQOR() {
  if (FDestroying) return;
  FQORModel->Reload();
  UpdateActions();
}

void TfrmMain::DisplayQORRow(const TQOR* Entry) {
  if (FDestroying || !Entry || Entry->Row() < 0) return;
  // Rows come in list order: the grid first shows every entry listed so far.
  FQORModel->Grow();
  FQORModel->RowChanged(Entry->Row());
  // A row's drive flag and the list's count feed the actions' enabling.
  InvalidateActions();
}

void TfrmMain::GetSelectedQOR_Info(bool& AQORSelected, bool& AStatus_DriveOK, int32_t& ACount) {
  TLock Guard(FCS);
  const int Row = strgridVantoras->currentIndex().row();
  ACount = static_cast<int32_t>(FQOR.Count());
  AQORSelected = Row >= 0 && Row < ACount;
  AStatus_DriveOK = AQORSelected && FQOR[static_cast<size_t>(Row)]->Status_DriveOK();
}

std::string TfrmMain::GetSelectedQOR_IPAddress() {
  TLock Guard(FCS);
  const int Row = strgridVantoras->currentIndex().row();
  if (Row < 0 || Row >= static_cast<int>(FQOR.Count())) return {};
  return FQOR[static_cast<size_t>(Row)]->Data()->IPAddress();
}

void TfrmMain::DropAllQOR() {
  {
    TLock Guard(FCS);
    // Every post is cancelled at once, so that no waiting one starts as the others give their places up.
    FPosterGate.CancelAll();
    FQORAddresses.Clear();
    FQOR.Clear();
  }
  if (FQORModel) FQORModel->Reload();
}

// Only the sender's row can have changed: it alone is rewritten, so a long list costs nothing more.
void TfrmMain::OnQORStatusChange(TObject* Sender) {
  if (auto* Entry = dynamic_cast<TQOR*>(Sender)) DisplayQORRow(Entry);
}

void TfrmMain::OnQORPostComplete(TObject* Sender) {
  auto* Entry = dynamic_cast<TQOR*>(Sender);
  if (!Entry) return;
  DisplayQORRow(Entry);
  if (!Entry->Data() || Entry->Status_DriveOK()) return;
  AskConfigure(Entry->Data()->IPAddress());
}

void TfrmMain::AskConfigure(const std::string& AIPAddress) {
  if (!FConfigureQueue.Push(AIPAddress)) return;
  AskQueuedConfigure();
}

void TfrmMain::AskQueuedConfigure() {
  // Posts that end while a question or a wizard is open queue theirs behind it; the wizard asks them
  // when it has closed.
  if (FAskingConfigure || FWizardRunning) return;
  FAskingConfigure = true;
  QPointer<TfrmMain> Alive(this);
  while (!FConfigureQueue.Empty() && !FDestroying) {
    const std::string Address = FConfigureQueue.Pop();
    if (MessageDlg(kConfigureQuestion, TMsgDlgType::mtConfirmation, mbYes | mbNo, this) ==
        TModalResult::mrYes)
      ConfigureQOR(Address);
    if (!Alive) return;
  }
  FAskingConfigure = false;
}

void TfrmMain::PostToServers(const std::string& AIPAddress, bool All) {
  TLock Guard(FCS);
  for (const auto& Entry : FQOR)
    if (All || Entry->Data()->IPAddress() == AIPAddress)
      Entry->Post(Entry->Data()->IPAddress(), FXmlLibrary, &FConfig->FileExtensions());
}
