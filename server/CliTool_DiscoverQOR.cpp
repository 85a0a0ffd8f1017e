#include "server/CliTool_DiscoverQOR.h"

#include <algorithm>
#include <climits>
#include <random>
#include <utility>

#include "platform/LocalAddresses.h"
#include "platform/Thread.h"
#include "server/Uri_ServerSystemAPI.h"

namespace {

constexpr std::string_view kAllAddresses = "0.0.0.0";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr int kFirstPort = 1024;
constexpr int kLastPort = 65534;

std::function<uint16_t()> RandomPortPicker() {
  auto Engine = std::make_shared<std::mt19937>(std::random_device{}());
  return [Engine] {
    return static_cast<uint16_t>(std::uniform_int_distribution<int>(kFirstPort, kLastPort)(*Engine));
  };
}

// The bytes as ASCII text: every byte above 0x7F becomes "?".
std::string AsciiText(std::string_view Bytes) {
  std::string Text(Bytes);
  for (char& C : Text)
    if (static_cast<unsigned char>(C) > 0x7F) C = '?';
  return Text;
}

}  // namespace

TStringList ListLocalIPv4Addresses() {
  return LocalIPv4Addresses();
}

std::unique_ptr<TDOX_DiscoveredQOR> ReadDiscoveryReply(std::string_view Datagram,
                                                       std::string_view PeerAddress) {
  Datagram = Datagram.substr(0, std::min(Datagram.size(), TUdpSocket::MaxDatagramSize));
  // The record form begins with a UTF-8 byte-order mark, which is no ASCII text: leave it out.
  if (Datagram.starts_with(kUtf8Bom)) Datagram.remove_prefix(kUtf8Bom.size());
  auto Record = std::make_unique<TDOX_DiscoveredQOR>();
  // A reply that is not a record document leaves the record empty, and so it is dropped below.
  if (!Record->LoadFrom_String(AsciiText(Datagram))) return nullptr;
  Record->SetIPAddress(PeerAddress);
  if (Record->SwSerialNo().empty()) return nullptr;
  return Record;
}

// ---- TDiscoveredAddressIndex ----

size_t TDiscoveredAddressIndex::ShardOf(const std::string& Address) {
  // The tables hash again with the same function: the high bits choose the table, so that the low
  // bits, which choose the bucket inside it, are not all alike there.
  const size_t Hash = std::hash<std::string>{}(Address);
  return (Hash >> (sizeof(size_t) * 8 - 8)) % ShardCount;
}

bool TDiscoveredAddressIndex::Insert(const std::string& Address) {
  return FShards[ShardOf(Address)].insert(Address).second;
}

bool TDiscoveredAddressIndex::Erase(const std::string& Address) {
  return FShards[ShardOf(Address)].erase(Address) != 0;
}

bool TDiscoveredAddressIndex::Contains(const std::string& Address) const {
  return FShards[ShardOf(Address)].count(Address) != 0;
}

void TDiscoveredAddressIndex::Clear() {
  for (auto& Shard : FShards) Shard.clear();
}

size_t TDiscoveredAddressIndex::Count() const {
  size_t Count = 0;
  for (const auto& Shard : FShards) Count += Shard.size();
  return Count;
}

// ---- TCliTool_DiscoverQOR ----

TCliTool_DiscoverQOR::TCliTool_DiscoverQOR(TObject* AOwner)
    : TCliTool_DiscoverQOR(AOwner, TDiscoverQOR_BindPlan{}) {}

TCliTool_DiscoverQOR::TCliTool_DiscoverQOR(TObject* AOwner, TDiscoverQOR_BindPlan Plan)
    : TCliTool_Base(AOwner), FPickPort(Plan.PickPort ? std::move(Plan.PickPort) : RandomPortPicker()) {
  MainThread::AssertMain();
  CreateUdpServer(std::string(kAllAddresses));
  if (Plan.LocalAddresses) {
    for (const std::string& Address : Plan.LocalAddresses()) CreateUdpServer(Address);
  }

  FTimer_Waiting = std::make_unique<TTimer>();
  FTimer_Waiting->SetEnabled(false);
  FTimer_Waiting->SetInterval(1000);
  FTimer_Waiting->OnTimer = [this](TObject* Sender) { Timer_Waiting_HandleTimer(Sender); };

  FStopOnFirst = false;
  FStopOnSwSNo.clear();
}

TCliTool_DiscoverQOR::~TCliTool_DiscoverQOR() {
  MainThread::AssertMain();
  FDestroying = true;
  CancelAgent();
  FTimer_Waiting->SetEnabled(false);
  FTimer_Waiting->OnTimer = nullptr;
  FTimer_Waiting.reset();
  for (const auto& Socket : FUdpServers) {
    Socket->OnDatagram = nullptr;
    Socket->Close();
  }
  FUdpServers.Clear();
  DropAllDiscovered();
}

void TCliTool_DiscoverQOR::CreateUdpServer(const std::string& LocalAddress) {
  auto Socket = std::make_unique<TUdpSocket>();
  Socket->OnDatagram = [this](TUdpSocket* Sender, const std::string& Bytes, const std::string& PeerAddress,
                              uint16_t PeerPort) { HandleUDPRead(Sender, Bytes, PeerAddress, PeerPort); };
  // Only a port in use is worth another try, on a new random port; an address that cannot be
  // bound at all gets no socket.
  for (int Attempt = 0; Attempt < MaxBindAttempts; ++Attempt) {
    switch (Socket->Open(LocalAddress, FPickPort())) {
      case TUdpOpenResult::orOk:
        FUdpServers.Add(std::move(Socket));
        return;
      case TUdpOpenResult::orAddressInUse:
        continue;
      case TUdpOpenResult::orFailed:
        return;
    }
  }
}

void TCliTool_DiscoverQOR::BroadcastForQOR() {
  MainThread::AssertMain();
  for (const auto& Socket : FUdpServers) {
    // A socket that cannot broadcast is skipped and a send that fails is not repeated: the others
    // still send, and the next broadcast asks again.
    if (!Socket->SetBroadcast(true)) continue;
    [[maybe_unused]] const bool Sent =
        Socket->SendTo(std::string(BroadcastAddress), DiscoveryPort, DiscoveryRequest);
  }
}

void TCliTool_DiscoverQOR::HandleUDPRead(TUdpSocket* Sender, const std::string& Bytes,
                                         const std::string& PeerAddress, uint16_t PeerPort) {
  // A reply from an address already listed is dropped whatever it holds: it is not parsed at all.
  if (FDiscoveredAddresses.Contains(PeerAddress)) return;
  if (std::unique_ptr<TDOX_DiscoveredQOR> Record = ReadDiscoveryReply(Bytes, PeerAddress))
    AddDiscovered(std::move(Record));
}

bool TCliTool_DiscoverQOR::AddDiscovered(std::unique_ptr<TDOX_DiscoveredQOR> ARecord) {
  MainThread::AssertMain();
  if (!ARecord) return false;
  // The first answer from an address decides that server's record.
  if (!FDiscoveredAddresses.Insert(ARecord->IPAddress())) return false;
  TDOX_DiscoveredQOR* Added = FDiscovered.Add(std::move(ARecord));
  const uint64_t Generation = FDropGeneration;
  Notify_OnDiscovered();
  if (FDropGeneration != Generation) return true;  // the handler dropped the list meanwhile

  if (FStopOnFirst || (!FStopOnSwSNo.empty() && SameText(FStopOnSwSNo, Added->SwSerialNo()))) {
    FSelected = Added;
    Stop();
  } else if (!FSelected) {
    FSelected = Added;
  }
  return true;
}

void TCliTool_DiscoverQOR::Notify_OnDiscovered() {
  if (const TNotifyEvent Handler = OnDiscovered) Handler(this);
}

void TCliTool_DiscoverQOR::DropAllDiscovered() {
  MainThread::AssertMain();
  FSelected = nullptr;
  FDiscovered.Clear();
  FDiscoveredAddresses.Clear();
  ++FDropGeneration;
  if (!FDestroying) Notify_OnDiscovered();
}

TDOX_DiscoveredQOR* TCliTool_DiscoverQOR::SelectByIndex(int Index) {
  MainThread::AssertMain();
  if (Index < 0 || static_cast<size_t>(Index) >= FDiscovered.Count()) return nullptr;
  FSelected = FDiscovered[static_cast<size_t>(Index)];
  return FSelected;
}

void TCliTool_DiscoverQOR::BeginScan(bool StopOnFirst, const std::string& StopOnSwSNo,
                                     int BusyDelay_InSeconds) {
  MainThread::AssertMain();
  // A delay left over from an earlier scan must not end this one.
  FTimer_Waiting->SetEnabled(false);
  DropAllDiscovered();
  FStopOnFirst = StopOnFirst;
  FStopOnSwSNo = StopOnSwSNo;
  Notify_OnBusyChange(true);
  BroadcastForQOR();
  if (BusyDelay_InSeconds > 0) {
    const int64_t Milliseconds = std::min<int64_t>(int64_t{BusyDelay_InSeconds} * 1000, INT_MAX);
    FTimer_Waiting->SetInterval(static_cast<int>(Milliseconds));
    FTimer_Waiting->SetEnabled(true);
  }
}

void TCliTool_DiscoverQOR::Start(int BusyDelay_InSeconds) {
  BeginScan(false, {}, BusyDelay_InSeconds);
}

void TCliTool_DiscoverQOR::Start_StopOnFirst(int BusyDelay_InSeconds) {
  BeginScan(true, {}, BusyDelay_InSeconds);
}

void TCliTool_DiscoverQOR::Start_StopOnThis(const std::string& SwSerialNo) {
  BeginScan(false, SwSerialNo, 0);
}

void TCliTool_DiscoverQOR::Timer_Waiting_HandleTimer(TObject* Sender) {
  FTimer_Waiting->SetEnabled(false);
  Stop();
}

void TCliTool_DiscoverQOR::Stop() {
  MainThread::AssertMain();
  FTimer_Waiting->SetEnabled(false);
  Notify_OnBusyChange(false);
  Notify_OnFinished(StopOn() ? FSelected != nullptr : !FDiscovered.Empty());
}

void TCliTool_DiscoverQOR::Cancel() {
  MainThread::AssertMain();
  FTimer_Waiting->SetEnabled(false);
  CancelAgent();
}

void TCliTool_DiscoverQOR::AddQOR(const std::string& IPAddress) {
  MainThread::AssertMain();
  CancelAgent();
  const std::string Url =
      TUriTool_ServerSystemAPI::GetUrl(IPAddress, TUri_ServerSystemAPI_RelPath::sarpDiscover);
  Notify_OnBusyChange(true);
  auto Agent = std::make_unique<TAgentD>(Url);
  Agent->OnTerminate = [this](TObject* Sender) { OnAgentDFinished(Sender); };
  Agent->SetTagString(IPAddress);
  Agent->Start();
  FAgentD = Agent.release();  // running: it frees itself after reporting
}

void TCliTool_DiscoverQOR::CancelAgent() {
  if (!FAgentD) return;
  FAgentD->OnTerminate = nullptr;
  FAgentD->Terminate();
  FAgentD = nullptr;
}

void TCliTool_DiscoverQOR::OnAgentDFinished(TObject* Sender) {
  auto* Agent = dynamic_cast<TAgentD*>(Sender);
  // Forgotten before any handler runs, so that a handler may start the next request at once.
  if (Agent && Agent == FAgentD) FAgentD = nullptr;
  Notify_OnBusyChange(false);
  if (!Agent || !Agent->Success()) return;
  std::unique_ptr<TDOX_DiscoveredQOR> Record = Agent->ReleaseData_Received();
  if (!Record) return;
  Record->SetIPAddress(Agent->TagString());
  AddDiscovered(std::move(Record));
}
