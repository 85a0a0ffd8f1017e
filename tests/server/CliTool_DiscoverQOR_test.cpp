/*
 * Tests TCliTool_DiscoverQOR, which gathers QOR servers from UDP discovery replies and from HTTP
 * requests. ReadDiscoveryReply is run over a table of datagrams, each either giving a record
 * stamped with the source address or being dropped. TDiscoveredAddressIndex is checked to key on
 * exact address text. The DiscoverQOR fixture starts simulator processes and pumps the main thread
 * until the tool's list, Selected and events match, using a sentinel reply in Settle as an
 * ordering barrier. DiscoverQORReplies and DiscoverQORBinding run only inside a private network
 * namespace, and a death test checks the main-thread assertions of debug builds.
 */
#include "server/CliTool_DiscoverQOR.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Thread.h"
#include "support/MainThreadPump.h"
#include "support/SimProcess.h"

namespace {

using qortest::PumpFor;
using qortest::PumpUntil;

// kBom is the UTF-8 byte order mark; with kDeclaration it forms the head of a reply in simulator
// form.
const std::string kBom = "\xEF\xBB\xBF";
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>";

// Wraps Element in the byte order mark, the declaration and a root element. For example,
// Reply("<x/>") gives the head followed by "<QOR><x/></QOR>".
std::string Reply(const std::string& Element, const std::string& Root = "QOR") {
  return kBom + kDeclaration + "<" + Root + ">" + Element + "</" + Root + ">";
}

const std::string kGoodElement =
    "<discovered_qor software_serial_number=\"SN-1\" hardware_serial_number=\"HW-1\" model=\"QOR2\" "
    "software_version=\"2.1.0\"/>";

// Only the exact value "1" counts; an unset variable or any other text makes the namespace
// fixtures skip.
bool InNamespace() {
  const char* Netns = std::getenv("QOR_IN_NETNS");
  return Netns && std::string(Netns) == "1";
}

// 127.0.1.1, 127.0.1.2, ... : distinct loopback addresses, each usable as a source.
std::string ManyAddress(int i) {
  return "127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
}

// ---- the reply parser ----

struct TReplyCase {
  const char* Name;
  std::string Datagram;
  // The remaining expected fields are checked only when this one is not empty.
  const char* SwSerialNo;  // "" when the reply is dropped
  const char* HwSerialNo;
  TQORModel Model;
  const char* SwVersion;
};

// Over 9000 bytes of padding; the table expects this reply to be dropped, while kAtLimit is read.
const std::string kOverLimit = [] {
  std::string Doc =
      Reply("<discovered_qor software_serial_number=\"SN-9\" padding=\"" + std::string(9000, 'x') + "\"/>");
  return Doc;
}();

// The padding is sized so the whole datagram is exactly TUdpSocket::MaxDatagramSize bytes: head
// plus padding plus tail.
const std::string kAtLimit = [] {
  const std::string Head =
      kBom + kDeclaration + "<QOR><discovered_qor software_serial_number=\"SN-8\" pad=\"";
  const std::string Tail = "\"/></QOR>";
  return Head + std::string(TUdpSocket::MaxDatagramSize - Head.size() - Tail.size(), 'y') + Tail;
}();

const std::array kReplyCases = {
    TReplyCase{"SimulatorForm", Reply(kGoodElement), "SN-1", "HW-1", TQORModel::qmQOR2, "2.1.0"},
    TReplyCase{"NoByteOrderMarkAnyRoot", kDeclaration + "<Anything>" + kGoodElement + "</Anything>", "SN-1",
               "HW-1", TQORModel::qmQOR2, "2.1.0"},
    TReplyCase{"NoDeclaration", "<r>" + kGoodElement + "</r>", "SN-1", "HW-1", TQORModel::qmQOR2, "2.1.0"},
    TReplyCase{"OtherChildFirst", Reply("<other/>" + kGoodElement), "SN-1", "HW-1", TQORModel::qmQOR2,
               "2.1.0"},
    TReplyCase{"OnlySerial", Reply("<discovered_qor software_serial_number=\"A&amp;B\"/>"), "A&B", "",
               TQORModel::qmUnknown, ""},
    TReplyCase{"NonAsciiBytesReadAsQuestionMarks",
               Reply("<discovered_qor software_serial_number=\"SN-\xC3\xA9\" model=\"Wren\"/>"), "SN-??", "",
               TQORModel::qmWren, ""},
    TReplyCase{"AtTheSizeLimit", kAtLimit, "SN-8", "", TQORModel::qmUnknown, ""},
    TReplyCase{"NotXml", "QOR SN-1 QOR3 (not a record)", "", "", TQORModel::qmUnknown, ""},
    TReplyCase{"Empty", "", "", "", TQORModel::qmUnknown, ""},
    TReplyCase{"RecordAsRoot", kGoodElement, "", "", TQORModel::qmUnknown, ""},
    TReplyCase{"NoRecordElement", Reply("<server software_serial_number=\"SN-1\"/>"), "", "",
               TQORModel::qmUnknown, ""},
    TReplyCase{"NoSerial", Reply("<discovered_qor hardware_serial_number=\"HW-1\" model=\"QOR3\"/>"), "", "",
               TQORModel::qmUnknown, ""},
    TReplyCase{"EmptySerial", Reply("<discovered_qor software_serial_number=\"\" model=\"QOR3\"/>"), "", "",
               TQORModel::qmUnknown, ""},
    TReplyCase{"CutAtTheSizeLimit", kOverLimit, "", "", TQORModel::qmUnknown, ""},
    TReplyCase{"Unclosed", Reply("<discovered_qor software_serial_number=\"SN-1\">"), "", "",
               TQORModel::qmUnknown, ""},
    TReplyCase{"TextBeforeTheRoot", "junk<r>" + kGoodElement + "</r>", "", "", TQORModel::qmUnknown, ""},
    TReplyCase{"DuplicateAttribute",
               Reply("<discovered_qor software_serial_number=\"SN-1\" software_serial_number=\"SN-2\"/>"), "",
               "", TQORModel::qmUnknown, ""},
};

TEST(DiscoveryReply, ReadsTheRecordOrDropsTheReply) {
  for (const TReplyCase& Case : kReplyCases) {
    SCOPED_TRACE(Case.Name);
    // Every kept record takes the address passed here, whatever the datagram holds.
    const std::unique_ptr<TDOX_DiscoveredQOR> Record = ReadDiscoveryReply(Case.Datagram, "127.0.0.7");
    if (std::string(Case.SwSerialNo).empty()) {
      EXPECT_EQ(Record, nullptr);
      continue;
    }
    ASSERT_NE(Record, nullptr);
    EXPECT_EQ(Record->SwSerialNo(), Case.SwSerialNo);
    EXPECT_EQ(Record->HwSerialNo(), Case.HwSerialNo);
    EXPECT_EQ(Record->Model(), Case.Model);
    EXPECT_EQ(Record->SwVersion(), Case.SwVersion);
    EXPECT_EQ(Record->IPAddress(), "127.0.0.7");
  }
}

TEST(DiscoveryReply, TheAddressIsTheSourceNeverTheReply) {
  // The reply's own ip_address attribute is ignored.
  const auto Record = ReadDiscoveryReply(
      Reply("<discovered_qor software_serial_number=\"SN-1\" ip_address=\"10.1.1.1\"/>"), "127.0.0.3");
  ASSERT_NE(Record, nullptr);
  EXPECT_EQ(Record->IPAddress(), "127.0.0.3");
}

TEST(DiscoveredAddressIndex, KeepsEachAddressOnceUntilCleared) {
  TDiscoveredAddressIndex Index;
  // The 5000 addresses are all distinct, so each first insert succeeds. The two addresses
  // re-inserted next are those for i = 0 and i = 4999.
  for (int i = 0; i < 5000; ++i) EXPECT_TRUE(Index.Insert(ManyAddress(i)));
  for (const char* Address : {"127.0.1.1", "127.0.20.250"}) EXPECT_FALSE(Index.Insert(Address));
  EXPECT_TRUE(Index.Insert(""));  // identity is the text, whatever it holds
  EXPECT_FALSE(Index.Insert(""));
  EXPECT_TRUE(Index.Insert("127.0.1.1 "));
  EXPECT_EQ(Index.Count(), 5002u);
  // A removed address is gone and may come back; removing one twice or one never added does nothing.
  EXPECT_TRUE(Index.Erase("127.0.1.1"));
  EXPECT_FALSE(Index.Contains("127.0.1.1"));
  EXPECT_TRUE(Index.Contains("127.0.1.1 "));
  EXPECT_FALSE(Index.Erase("127.0.1.1"));
  EXPECT_FALSE(Index.Erase("10.0.0.1"));
  EXPECT_EQ(Index.Count(), 5001u);
  // An erased address can be inserted again; after Clear, any address can be.
  EXPECT_TRUE(Index.Insert("127.0.1.1"));
  Index.Clear();
  EXPECT_EQ(Index.Count(), 0u);
  EXPECT_TRUE(Index.Insert("127.0.1.1"));
}

// ---- the simulator ----

// What a component reported.
struct TEvents {
  int Discovered = 0;
  std::vector<bool> Busy;
  std::vector<bool> Finished;

  void Attach(TCliTool_DiscoverQOR& Tool) {
    Tool.OnDiscovered = [this, &Tool](TObject* Sender) {
      EXPECT_EQ(Sender, &Tool);
      EXPECT_TRUE(MainThread::IsMainThread());
      ++Discovered;
    };
    Tool.OnBusyChange = [this](TObject*, bool IsBusy) { Busy.push_back(IsBusy); };
    Tool.OnFinished = [this](TObject*, bool Success) { Finished.push_back(Success); };
  }
};

// IP addresses of the listed records, in list order.
std::vector<std::string> Addresses(const TCliTool_DiscoverQOR& Tool) {
  std::vector<std::string> Result;
  for (const auto& Record : Tool.Discovered()) Result.push_back(Record->IPAddress());
  return Result;
}

// Local address of each UDP socket of the tool, in the tool's order.
std::vector<std::string> Bindings(const TCliTool_DiscoverQOR& Tool) {
  std::vector<std::string> Result;
  for (const auto& Socket : Tool.UdpServers()) Result.push_back(Socket->LocalAddress());
  return Result;
}

// Lies outside every simulator range used here, so a record from it can only come from Settle or
// SendReply.
constexpr const char* kSentinelAddress = "127.0.0.99";

class DiscoverQOR : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips the test when TSimProcess gives a non-empty reason.
    if (const std::string Reason = TSimProcess::SkipReason(); !Reason.empty()) GTEST_SKIP() << Reason;
  }

  // A simulator that answers discovery, each in a temporary folder of its own: its first server is
  // on 127.0.0.2, Args may add more.
  TSimProcess& StartSim(std::vector<std::string> Args) {
    // FSims owns each simulator for the fixture's lifetime, and the unique_ptr keeps the returned
    // reference valid when the vector grows.
    FSims.push_back(std::make_unique<TSimProcess>("127.0.0.2"));
    FSims.back()->SetDiscovery(true);
    EXPECT_TRUE(FSims.back()->Start(std::move(Args))) << "qor-sim did not start";
    return *FSims.back();
  }

  // Waits until the simulator has answered Broadcasts requests, then sends one last good reply from
  // the sentinel address to the socket on 0.0.0.0: once it is listed, every earlier reply has been
  // handled (one socket hands its datagrams over in order).
  static void Settle(TCliTool_DiscoverQOR& Tool, const TSimProcess& Sim, size_t Broadcasts) {
    // Waits until the simulator log shows at least Broadcasts replies.
    ASSERT_TRUE(PumpUntil([&] { return Sim.LogCount("=> replied from") >= Broadcasts; }));
    TUdpSocket Sender;
    // Port 0 lets the system pick the sender's port; only the sentinel source address matters.
    ASSERT_EQ(Sender.Open(kSentinelAddress, 0), TUdpOpenResult::orOk);
    ASSERT_TRUE(Sender.SendTo("127.0.0.1", Tool.UdpServers()[0]->LocalPort(),
                              Reply("<discovered_qor software_serial_number=\"SENTINEL\"/>")));
    // The sentinel must be the last record, not just present, for the barrier to hold.
    ASSERT_TRUE(PumpUntil(
        [&] { return !Tool.Discovered().Empty() && Tool.Discovered().Last()->SwSerialNo() == "SENTINEL"; }));
  }

  std::vector<std::unique_ptr<TSimProcess>> FSims;
};

TEST_F(DiscoverQOR, ListsOneServerWithItsRecord) {
  StartSim({"--address", "127.0.0.2", "--serial-base", "QA-100", "--hw-serial", "HW-7", "--model", "QOR2",
            "--version", "3.1.4"});
  TCliTool_DiscoverQOR Tool(nullptr);
  TEvents Events;
  Events.Attach(Tool);
  // A machine whose only address is the loopback one gets the single socket on 0.0.0.0.
  EXPECT_TRUE(ListLocalIPv4Addresses().empty());
  ASSERT_EQ(Bindings(Tool), std::vector<std::string>{"0.0.0.0"});
  // The port the tool picked lies in 1024..65534.
  EXPECT_GE(Tool.UdpServers()[0]->LocalPort(), 1024);
  EXPECT_LE(Tool.UdpServers()[0]->LocalPort(), 65534);

  Tool.BroadcastForQOR();
  ASSERT_TRUE(PumpUntil([&] { return Tool.Discovered().Count() == 1; }));
  const TDOX_DiscoveredQOR& Record = *Tool.Discovered()[0];
  EXPECT_EQ(Record.IPAddress(), "127.0.0.2");
  EXPECT_EQ(Record.SwSerialNo(), "QA-100");
  EXPECT_EQ(Record.HwSerialNo(), "HW-7");
  EXPECT_EQ(Record.Model(), TQORModel::qmQOR2);
  EXPECT_EQ(Record.SwVersion(), "3.1.4");
  // The first record listed becomes Selected.
  EXPECT_EQ(Tool.Selected(), Tool.Discovered()[0]);
  EXPECT_EQ(Events.Discovered, 1);
  // A broadcast alone raises neither busy nor finished; only scans and AddQOR do.
  EXPECT_TRUE(Events.Busy.empty());
  EXPECT_TRUE(Events.Finished.empty());
  EXPECT_EQ(Tool.Agent_LastResponseCode(), 0);
  EXPECT_EQ(Tool.Agent_LastResponseText(), "");
}

TEST_F(DiscoverQOR, RepeatedBroadcastsListEveryServerOnceInOrder) {
  // Twenty servers answer each of three broadcasts, yet each address is listed once. That gives 20
  // + sentinel = 21 records and 21 OnDiscovered calls.
  TSimProcess& Sim = StartSim({"--addresses", "127.0.0.2-127.0.0.21"});
  TCliTool_DiscoverQOR Tool(nullptr);
  TEvents Events;
  Events.Attach(Tool);
  for (int i = 0; i < 3; ++i) Tool.BroadcastForQOR();
  Settle(Tool, Sim, 3);

  std::vector<std::string> Expected;
  for (int Host = 2; Host <= 21; ++Host) Expected.push_back("127.0.0." + std::to_string(Host));
  Expected.push_back(kSentinelAddress);
  EXPECT_EQ(Addresses(Tool), Expected);
  EXPECT_EQ(Tool.Discovered()[19]->SwSerialNo(), "SIM-0020");
  EXPECT_EQ(Events.Discovered, 21);
}

TEST_F(DiscoverQOR, AServerAnsweringTwiceKeepsItsFirstRecord) {
  TSimProcess& Sim = StartSim({"--address", "127.0.0.2", "--reply-twice"});
  TCliTool_DiscoverQOR Tool(nullptr);
  TEvents Events;
  Events.Attach(Tool);
  Tool.BroadcastForQOR();
  // The second answer adds nothing: the two events are the server and the sentinel.
  Settle(Tool, Sim, 1);
  EXPECT_EQ(Addresses(Tool), (std::vector<std::string>{"127.0.0.2", kSentinelAddress}));
  EXPECT_EQ(Events.Discovered, 2);

  // A later answer from a listed address never refreshes its record.
  Sim.Stop();
  // The new simulator answers from the same address with other values.
  TSimProcess& Newer = StartSim({"--address", "127.0.0.2", "--version", "9.9.9", "--serial-base", "X-1"});
  Tool.BroadcastForQOR();
  ASSERT_TRUE(PumpUntil([&] { return Newer.LogCount("=> replied from") >= 1; }));
  // No sentinel here, so a fixed pump gives the reply time to be handled.
  PumpFor(200);
  // SIM-0001 and 2.0.0 are the first simulator's values, which were left at the simulator's
  // defaults.
  EXPECT_EQ(Tool.Discovered()[0]->SwSerialNo(), "SIM-0001");
  EXPECT_EQ(Tool.Discovered()[0]->SwVersion(), "2.0.0");
  EXPECT_EQ(Events.Discovered, 2);
}

TEST_F(DiscoverQOR, BrokenRepliesListNothingAndRaiseNoEvent) {
  // Three servers each send a malformed reply of one kind; only the sentinel is listed, with one
  // event.
  for (const char* Kind : {"not-xml", "no-serial", "oversize"}) {
    SCOPED_TRACE(Kind);
    TSimProcess& Sim = StartSim({"--addresses", "127.0.0.2-127.0.0.4", "--malformed", Kind});
    TCliTool_DiscoverQOR Tool(nullptr);
    TEvents Events;
    Events.Attach(Tool);
    Tool.BroadcastForQOR();
    Settle(Tool, Sim, 1);
    EXPECT_EQ(Addresses(Tool), std::vector<std::string>{kSentinelAddress});
    EXPECT_EQ(Events.Discovered, 1);
    Sim.Stop();
  }
}

TEST_F(DiscoverQOR, ScanReportsBusyUntilStopAndDropsTheList) {
  StartSim({"--addresses", "127.0.0.2-127.0.0.4"});
  TCliTool_DiscoverQOR Tool(nullptr);
  TEvents Events;
  Events.Attach(Tool);
  // Start raises busy at once, and dropping the list raises OnDiscovered once before any reply
  // comes.
  Tool.Start(0);
  EXPECT_EQ(Events.Busy, std::vector<bool>{true});
  EXPECT_EQ(Events.Discovered, 1);  // the list was dropped
  ASSERT_TRUE(PumpUntil([&] { return Tool.Discovered().Count() == 3; }));
  // A plain Start does not stop on any server.
  EXPECT_FALSE(Tool.StopOn());
  Tool.Cancel();  // neither busy nor finished
  EXPECT_EQ(Events.Busy, std::vector<bool>{true});
  Tool.Stop();
  // Stop raises busy false, then finished true.
  EXPECT_EQ(Events.Busy, (std::vector<bool>{true, false}));
  EXPECT_EQ(Events.Finished, std::vector<bool>{true});

  Tool.Start(0);
  EXPECT_TRUE(Tool.Discovered().Empty());
  EXPECT_EQ(Tool.Selected(), nullptr);
  // 1 (first drop) + 3 servers + 1 (second drop) = 5.
  EXPECT_EQ(Events.Discovered, 5);
}

TEST_F(DiscoverQOR, ScanWithADelayStopsWhenItEnds) {
  // Silent simulators never answer, so the scan can end only through its delay.
  StartSim({"--addresses", "127.0.0.2-127.0.0.3", "--silent"});
  TCliTool_DiscoverQOR Tool(nullptr);
  TEvents Events;
  Events.Attach(Tool);
  Tool.Start(1);
  ASSERT_TRUE(PumpUntil([&] { return !Events.Finished.empty(); }));
  EXPECT_EQ(Events.Busy, (std::vector<bool>{true, false}));
  // A scan that ends by its delay with no server found finishes with false.
  EXPECT_EQ(Events.Finished, std::vector<bool>{false});  // nobody answered

  // A scan without a delay is not ended by the delay of the scan it replaced.
  Tool.Start(1);
  // This scan replaces the one with a delay; after 1500 ms of pumping there is still one finish
  // and busy is still true.
  Tool.Start_StopOnThis("SIM-0001");
  PumpFor(1500);
  EXPECT_EQ(Events.Finished.size(), 1u);
  EXPECT_EQ(Events.Busy.back(), true);
}

TEST_F(DiscoverQOR, StopOnFirstStopsAtEveryNewServer) {
  StartSim({"--addresses", "127.0.0.2-127.0.0.4"});
  TCliTool_DiscoverQOR Tool(nullptr);
  TEvents Events;
  Events.Attach(Tool);
  // Each new server ends the scan: one busy true at the start, then busy false and finished true
  // for each of the three servers.
  Tool.Start_StopOnFirst(0);
  EXPECT_TRUE(Tool.StopOn());
  ASSERT_TRUE(PumpUntil([&] { return Tool.Discovered().Count() == 3; }));
  EXPECT_EQ(Events.Busy, (std::vector<bool>{true, false, false, false}));
  EXPECT_EQ(Events.Finished, (std::vector<bool>{true, true, true}));
  // Each stop selects the server that caused it, so the last one found stays selected.
  EXPECT_EQ(Tool.Selected(), Tool.Discovered()[2]);
}

TEST_F(DiscoverQOR, StopOnThisIgnoresLetterCaseAndSelectByIndexChecksRange) {
  TSimProcess& Sim = StartSim({"--addresses", "127.0.0.2-127.0.0.4"});
  TCliTool_DiscoverQOR Tool(nullptr);
  TEvents Events;
  Events.Attach(Tool);
  // The lower-case name matches SIM-0002, which ends the scan with true.
  Tool.Start_StopOnThis("sim-0002");
  ASSERT_TRUE(PumpUntil([&] { return !Events.Finished.empty(); }));
  EXPECT_EQ(Events.Finished, std::vector<bool>{true});
  ASSERT_NE(Tool.Selected(), nullptr);
  EXPECT_EQ(Tool.Selected()->SwSerialNo(), "SIM-0002");
  Settle(Tool, Sim, 1);
  // Records listed after the match, including the sentinel, raise no second finish.
  EXPECT_EQ(Events.Finished.size(), 1u);

  TDOX_DiscoveredQOR* Before = Tool.Selected();
  // Both -1 and Count are out of range: the result is null and Selected is kept.
  for (int Index : {-1, static_cast<int>(Tool.Discovered().Count())}) {
    EXPECT_EQ(Tool.SelectByIndex(Index), nullptr);
    EXPECT_EQ(Tool.Selected(), Before);
  }
  EXPECT_EQ(Tool.SelectByIndex(2), Tool.Discovered()[2]);
  EXPECT_EQ(Tool.Selected(), Tool.Discovered()[2]);
}

TEST_F(DiscoverQOR, AddQORAsksTheServerOverHttp) {
  StartSim({"--address", "127.0.0.2", "--no-discovery", "--serial-base", "HTTP-1"});
  TCliTool_DiscoverQOR Tool(nullptr);
  TEvents Events;
  Events.Attach(Tool);
  // Blanks around the address are trimmed. The simulator answers only over HTTP, so the record can
  // come only from this request.
  Tool.AddQOR(" 127.0.0.2 ");
  // Busy true is raised at once, and busy false when the request ends.
  EXPECT_EQ(Events.Busy, std::vector<bool>{true});
  ASSERT_TRUE(PumpUntil([&] { return Events.Busy.size() == 2; }));
  EXPECT_FALSE(Events.Busy[1]);
  ASSERT_EQ(Addresses(Tool), std::vector<std::string>{"127.0.0.2"});
  EXPECT_EQ(Tool.Discovered()[0]->SwSerialNo(), "HTTP-1");
  EXPECT_EQ(Events.Discovered, 1);

  // Listed already, or nobody there: busy and not busy, nothing more; never finished.
  for (const char* Address : {"127.0.0.2", "127.0.0.60"}) {
    Events.Busy.clear();
    Tool.AddQOR(Address);
    ASSERT_TRUE(PumpUntil([&] { return Events.Busy.size() == 2; }));
    EXPECT_EQ(Tool.Discovered().Count(), 1u);
  }
  EXPECT_EQ(Events.Discovered, 1);
  EXPECT_TRUE(Events.Finished.empty());
  // The response code is still 0 after the request that found no server.
  EXPECT_EQ(Tool.Agent_LastResponseCode(), 0);
}

TEST_F(DiscoverQOR, ACancelledOrOrphanedRequestReportsNothing) {
  // The simulator delays its HTTP answer, so Cancel lands while the request runs.
  TSimProcess& Sim = StartSim({"--address", "127.0.0.2", "--no-discovery", "--slow", "300"});
  {
    TCliTool_DiscoverQOR Tool(nullptr);
    TEvents Events;
    Events.Attach(Tool);
    Tool.AddQOR("127.0.0.2");
    Tool.Cancel();
    // The simulator still answers, but the cancelled request lists nothing and never raises busy
    // false.
    ASSERT_TRUE(PumpUntil([&] { return Sim.LogCount("=> 200") == 1; }));
    PumpFor(300);
    EXPECT_EQ(Events.Busy, std::vector<bool>{true});
    EXPECT_TRUE(Tool.Discovered().Empty());

    // The request started next is destroyed with the component, still running.
    Tool.AddQOR("127.0.0.2");
  }
  // After the orphaned request's answer, nothing is left queued on the main thread.
  ASSERT_TRUE(PumpUntil([&] { return Sim.LogCount("=> 200") == 2; }));
  PumpFor(300);
  EXPECT_EQ(MainThread::PendingCount(), 0u);
}

// ---- replies from many addresses ----

class DiscoverQORReplies : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipped unless QOR_IN_NETNS is 1.
    if (!InNamespace()) GTEST_SKIP() << "run inside tools/netns-run";
  }

  // Sends a reply with SwSerialNo from Source (any 127.x.y.z address) to the socket on 0.0.0.0.
  static void SendReply(TCliTool_DiscoverQOR& Tool, const std::string& Source,
                        const std::string& SwSerialNo) {
    // Binding the sender to Source makes that the address the tool reads as the reply's source.
    TUdpSocket Sender;
    ASSERT_EQ(Sender.Open(Source, 0), TUdpOpenResult::orOk);
    // Goes to socket 0, which the tests show is bound on 0.0.0.0.
    ASSERT_TRUE(Sender.SendTo("127.0.0.1", Tool.UdpServers()[0]->LocalPort(),
                              Reply("<discovered_qor software_serial_number=\"" + SwSerialNo + "\"/>")));
  }

  // Sends a last reply from the sentinel address and waits until it is listed: every reply sent
  // before it has been handled then.
  static void Settle(TCliTool_DiscoverQOR& Tool) {
    // The sentinel is sent from the same process after the others, to the same socket.
    SendReply(Tool, kSentinelAddress, "SENTINEL");
    ASSERT_TRUE(PumpUntil(
        [&] { return !Tool.Discovered().Empty() && Tool.Discovered().Last()->SwSerialNo() == "SENTINEL"; }));
  }
};

TEST_F(DiscoverQORReplies, EveryAddressIsListedOnceWithItsFirstReply) {
  TCliTool_DiscoverQOR Tool(nullptr);
  TEvents Events;
  Events.Attach(Tool);
  constexpr int Count = 200;
  // Two rounds from the same 200 addresses: the LATER replies must all be ignored.
  for (const char* Round : {"FIRST-", "LATER-"}) {
    for (int i = 0; i < Count; ++i) SendReply(Tool, ManyAddress(i), Round + std::to_string(i));
  }
  Settle(Tool);
  // 200 addresses plus the sentinel, in sending order, each with its FIRST serial.
  ASSERT_EQ(Tool.Discovered().Count(), Count + 1u);
  for (int i = 0; i < Count; ++i) {
    const TDOX_DiscoveredQOR& Record = *Tool.Discovered()[static_cast<size_t>(i)];
    EXPECT_EQ(Record.IPAddress(), ManyAddress(i));
    EXPECT_EQ(Record.SwSerialNo(), "FIRST-" + std::to_string(i));
  }
  EXPECT_EQ(Events.Discovered, Count + 1);

  // Dropping the list forgets the addresses too: the next reply from one is listed again.
  Tool.Start(0);
  SendReply(Tool, ManyAddress(0), "AGAIN");
  Settle(Tool);
  EXPECT_EQ(Addresses(Tool), (std::vector<std::string>{ManyAddress(0), kSentinelAddress}));
}

TEST_F(DiscoverQORReplies, AHandlerThatDropsTheListSelectsNothing) {
  TCliTool_DiscoverQOR Tool(nullptr);
  bool Dropped = false;
  // Start(0) inside the handler raises OnDiscovered again with an empty list; the Dropped flag and
  // the emptiness check stop it from recursing.
  Tool.OnDiscovered = [&](TObject*) {
    if (!Dropped && !Tool.Discovered().Empty()) {
      Dropped = true;
      Tool.Start(0);
    }
  };
  SendReply(Tool, ManyAddress(0), "SN-1");
  ASSERT_TRUE(PumpUntil([&] { return Dropped; }));
  EXPECT_TRUE(Tool.Discovered().Empty());
  // The record was dropped inside the handler, so it is not selected afterwards.
  EXPECT_EQ(Tool.Selected(), nullptr);

  SendReply(Tool, ManyAddress(0), "SN-2");
  Settle(Tool);
  ASSERT_EQ(Tool.Discovered().Count(), 2u);
  // The address was forgotten with the list, so SN-2 is listed and selected as the first record.
  EXPECT_EQ(Tool.Discovered()[0]->SwSerialNo(), "SN-2");
  EXPECT_EQ(Tool.Selected(), Tool.Discovered()[0]);
}

// ---- binding ----

// Hands out the given ports in turn, then the last one again; counts the calls.
struct TPortSequence {
  std::vector<uint16_t> Ports;
  // Shared so the count kept by the lambda's copy is the one the test reads.
  std::shared_ptr<int> Calls = std::make_shared<int>(0);

  std::function<uint16_t()> Picker() const {
    // The lambda takes its own copy of Ports, so changing the vector later does not change the
    // picks.
    return [Ports = Ports, Calls = Calls] {
      const size_t Index = static_cast<size_t>((*Calls)++);
      return Ports[std::min(Index, Ports.size() - 1)];
    };
  }
};

uint16_t FreeUdpPort() {
  TUdpSocket Probe;
  if (Probe.Open("0.0.0.0", 0) != TUdpOpenResult::orOk) return 0;
  return Probe.LocalPort();
}

class DiscoverQORBinding : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!InNamespace()) GTEST_SKIP() << "run inside tools/netns-run";
  }
};

TEST_F(DiscoverQORBinding, APortInUseLeadsToANewPort) {
  TUdpSocket Taken;
  ASSERT_EQ(Taken.Open("0.0.0.0", 0), TUdpOpenResult::orOk);
  const uint16_t Free = FreeUdpPort();
  ASSERT_NE(Free, 0);
  TPortSequence Ports{{Taken.LocalPort(), Free}};
  TCliTool_DiscoverQOR Tool(nullptr, {[] { return TStringList{}; }, Ports.Picker()});
  ASSERT_EQ(Tool.UdpServers().Count(), 1u);
  EXPECT_EQ(Tool.UdpServers()[0]->LocalPort(), Free);
  // One failed pick plus the one that bound gives two calls.
  EXPECT_EQ(*Ports.Calls, 2);
}

TEST_F(DiscoverQORBinding, AnAddressThatCannotBeBoundIsGivenUp) {
  TUdpSocket Taken;
  ASSERT_EQ(Taken.Open("127.0.0.1", 0), TUdpOpenResult::orOk);
  const uint16_t Free = FreeUdpPort();
  struct TCase {
    const char* Address;
    int Picks;  // ports drawn for it
  };
  // 10.99.99.99 belongs to no interface: no port can help, so it is tried once. On 127.0.0.1 every
  // port offered is in use: new ports are tried up to the limit.
  for (const TCase& Case :
       {TCase{"10.99.99.99", 1}, TCase{"127.0.0.1", TCliTool_DiscoverQOR::MaxBindAttempts}}) {
    SCOPED_TRACE(Case.Address);
    TPortSequence Ports{{Free, Taken.LocalPort()}};
    TCliTool_DiscoverQOR Tool(nullptr, {[&] { return TStringList{Case.Address}; }, Ports.Picker()});
    EXPECT_EQ(Bindings(Tool), std::vector<std::string>{"0.0.0.0"});
    EXPECT_EQ(*Ports.Calls, 1 + Case.Picks);
    // A broadcast is still sent when an address was given up.
    Tool.BroadcastForQOR();
  }
}

TEST_F(DiscoverQORBinding, EachInterfaceAddressGetsASocket) {
  // Only inside the private namespace: a dummy interface, or a veth pair where the kernel has no
  // dummy driver; either way one more IPv4 address on a non-loopback interface.
  if (std::system("{ ip link add qd0 type dummy 2>/dev/null || "
                  "{ ip link add qd0 type veth peer name qd1 && ip link set qd1 up; }; } && "
                  "ip addr add 10.77.0.1/24 dev qd0 && ip link set qd0 up") != 0) {
    // Removes any half-made qd0 before skipping; its result does not matter.
    [[maybe_unused]] const int Cleaned = std::system("ip link del qd0 2>/dev/null");
    GTEST_SKIP() << "no extra interface can be made here";
  }
  // The loopback address is not in the list, only the new one.
  EXPECT_EQ(ListLocalIPv4Addresses(), TStringList{"10.77.0.1"});
  {
    TCliTool_DiscoverQOR Tool(nullptr);
    EXPECT_EQ(Bindings(Tool), (std::vector<std::string>{"0.0.0.0", "10.77.0.1"}));
    EXPECT_NE(Tool.UdpServers()[1]->LocalPort(), 0);
    Tool.BroadcastForQOR();
    PumpFor(100);
  }
  EXPECT_EQ(std::system("ip link del qd0"), 0);
}

TEST(DiscoverQORDeathTest, DebugBuildsCheckTheMainThread) {
#ifdef NDEBUG
  GTEST_SKIP() << "checked in debug builds only";
#else
  // The threadsafe style re-runs the test binary for each death statement, which suits statements
  // that start threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The tool is built on the main thread with an empty port picker; only the broadcast runs on
  // another thread.
  EXPECT_DEATH(
      {
        TCliTool_DiscoverQOR Tool(nullptr, {[] { return TStringList{}; }, {}});
        std::thread([&] { Tool.BroadcastForQOR(); }).join();
      },
      "called off the main thread");
  // Building the tool off the main thread aborts as well.
  EXPECT_DEATH(std::thread([] { TCliTool_DiscoverQOR Tool(nullptr); }).join(), "called off the main thread");
#endif
}

}  // namespace
