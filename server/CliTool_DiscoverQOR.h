#pragma once
// TCliTool_DiscoverQOR: finds the QOR servers on the machine's networks. It keeps one UDP socket on
// 0.0.0.0 and one on every IPv4 address of the non-loopback interfaces, each on a random local port
// from 1024 to 65534, and broadcasts the 8 bytes "Discover" from each to 255.255.255.255:9720 on
// request. Every reply (at most 8192 bytes, ASCII text holding a record document with a
// "discovered_qor" element under its root) becomes a TDOX_DiscoveredQOR whose address is the
// datagram's source address; one record per address text, the first reply decides it, and
// OnDiscovered is raised for every record added. Port, request bytes and reply form are on the wire.
//
// Threads: create, use and free on the main thread (checked in debug builds); replies, the
// busy-delay timer and the add-by-address request all report on the main thread. The component
// owns its sockets, records and timer; a running add-by-address request frees itself and is
// detached on Cancel and on destruction.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "foundation/Zyn_Generics.h"
#include "platform/Object.h"
#include "platform/Strings.h"
#include "platform/Timer.h"
#include "platform/Udp.h"
#include "server/Agent_HttpToSystem.h"
#include "server/CliTool_Base.h"
#include "server/Data_DiscoveredQOR.h"

// The text of every IPv4 address of every non-loopback network interface, in the order the system
// lists them; IPv6 addresses are left out. Any thread.
TStringList ListLocalIPv4Addresses();

// The record a discovery reply describes, with PeerAddress (the datagram's source) as its address;
// null when the reply is to be dropped: not a record document, no "discovered_qor" element under its
// root, or an empty software serial number. Only the first 8192 bytes are read; a leading UTF-8
// byte-order mark is skipped and every other byte above 0x7F reads as "?". Raises only when memory
// runs out.
std::unique_ptr<TDOX_DiscoveredQOR> ReadDiscoveryReply(std::string_view Datagram,
                                                       std::string_view PeerAddress);

// Where the sockets bind. The defaults are the machine's own addresses and random ports; tests
// replace them.
struct TDiscoverQOR_BindPlan {
  // The local addresses that get a socket beside the one on 0.0.0.0.
  std::function<TStringList()> LocalAddresses = ListLocalIPv4Addresses;
  // The next local port to try; empty: drawn at random from 1024 to 65534.
  std::function<uint16_t()> PickPort;
};

// A set of address texts with constant-time lookup that never stalls as it grows: the texts are
// spread by hash over many small tables, so each one's rehash touches only a small share of them.
class TDiscoveredAddressIndex {
 public:
  // Adds Address; false when it is in the set already.
  bool Insert(const std::string& Address);
  // Removes Address; false when it was not in the set.
  bool Erase(const std::string& Address);
  bool Contains(const std::string& Address) const;
  void Clear();
  size_t Count() const;

 private:
  static constexpr size_t ShardCount = 256;
  static size_t ShardOf(const std::string& Address);
  std::array<std::unordered_set<std::string>, ShardCount> FShards;
};

class TCliTool_DiscoverQOR : public TCliTool_Base {
 public:
  static constexpr uint16_t DiscoveryPort = 9720;
  static constexpr std::string_view DiscoveryRequest = "Discover";
  static constexpr std::string_view BroadcastAddress = "255.255.255.255";
  // A port in use is retried at once with a new random port, at most this many times in all, so
  // creation never hangs; an address that cannot be bound for any other reason is tried once and
  // gets no socket.
  static constexpr int MaxBindAttempts = 200;

  using TAgentD = TAgent_HttpToSystem<TDOX_DiscoveredQOR>;

  // Binds and starts every socket before it returns.
  explicit TCliTool_DiscoverQOR(TObject* AOwner);
  TCliTool_DiscoverQOR(TObject* AOwner, TDiscoverQOR_BindPlan Plan);
  ~TCliTool_DiscoverQOR() override;

  // Sends the discovery request from every socket; a socket that fails is skipped.
  void BroadcastForQOR();

  // The discovered servers in order of discovery; owned. OnDiscovered handlers may read them but
  // must neither free them nor change their addresses.
  const TGList<TDOX_DiscoveredQOR>& Discovered() const { return FDiscovered; }
  // One record of Discovered, or null.
  TDOX_DiscoveredQOR* Selected() const { return FSelected; }
  // Selects and returns the record at Index; null (selection unchanged) when out of range.
  TDOX_DiscoveredQOR* SelectByIndex(int Index);

  // Scans: each drops the list, reports busy and broadcasts once. Start and Start_StopOnFirst stop
  // after BusyDelay_InSeconds (none when 0 or less); Start_StopOnFirst also stops at the first new
  // server, Start_StopOnThis at the server with that software serial number (letter case ignored).
  void Start(int BusyDelay_InSeconds);
  void Start_StopOnFirst(int BusyDelay_InSeconds);
  void Start_StopOnThis(const std::string& SwSerialNo);
  // Ends a scan: not busy, then finished (success: a record is selected when a stop condition is
  // set, else the list is not empty). The stop conditions stay set.
  void Stop();
  bool StopOn() const { return FStopOnFirst || !FStopOnSwSNo.empty(); }
  // Stops the busy-delay timer and detaches the add-by-address request, reporting nothing.
  void Cancel();

  // Asks the server at IPAddress for its record over HTTP (GET of the "/discover" resource on port
  // 9720) and lists it under that address when the request succeeds. Busy while it runs.
  void AddQOR(const std::string& IPAddress);

  // The sockets in list order: first the one on 0.0.0.0, then one per local address that could be
  // bound.
  const TGList<TUdpSocket>& UdpServers() const { return FUdpServers; }

  // Raised after each record added and after the list is dropped, with this component as Sender.
  TNotifyEvent OnDiscovered;

 private:
  void CreateUdpServer(const std::string& LocalAddress);
  void HandleUDPRead(TUdpSocket* Sender, const std::string& Bytes, const std::string& PeerAddress,
                     uint16_t PeerPort);
  // Lists ARecord unless it is null or its address is listed already (then it is freed).
  bool AddDiscovered(std::unique_ptr<TDOX_DiscoveredQOR> ARecord);
  void Notify_OnDiscovered();
  void DropAllDiscovered();
  void BeginScan(bool StopOnFirst, const std::string& StopOnSwSNo, int BusyDelay_InSeconds);
  void Timer_Waiting_HandleTimer(TObject* Sender);
  void CancelAgent();
  void OnAgentDFinished(TObject* Sender);

  TGList<TUdpSocket> FUdpServers;
  TGList<TDOX_DiscoveredQOR> FDiscovered;
  // The address of every listed record, so that a reply is checked in constant time however many
  // servers are listed. A record's address must not change while it is listed.
  TDiscoveredAddressIndex FDiscoveredAddresses;
  uint64_t FDropGeneration = 0;  // counts DropAllDiscovered, so AddDiscovered sees a drop by a handler
  TDOX_DiscoveredQOR* FSelected = nullptr;
  bool FStopOnFirst = false;
  std::string FStopOnSwSNo;
  std::unique_ptr<TTimer> FTimer_Waiting;
  TAgentD* FAgentD = nullptr;  // not owned: the request frees itself
  std::function<uint16_t()> FPickPort;
  bool FDestroying = false;
};
