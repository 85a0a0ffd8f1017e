/*
 * Tests the HTTP agents against TRawHttpServer, a local server that records each request and sends
 * a canned raw reply. TAgent_HttpToSystem is specialised with a minimal record type;
 * RunRecordAgent and RunTextAgent start an agent, pump the main thread until OnTerminate runs
 * there, and capture the result before the agent is gone. The cases show which status codes count
 * as success, what the response text holds in each case, and when a record or text is kept. They
 * also cover cancelling, POST bodies, the base agent, and owners that wait for and free an agent
 * themselves.
 */
#include "server/Agent_HttpToSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "platform/Thread.h"
#include "support/MainThreadPump.h"
#include "support/RawHttpServer.h"

namespace {

using namespace qortest;

// A minimal record: <test_record name="..."/>.
class TDOX_TestRecord final : public TDOX_Base {
 public:
  // The record calls CreateInternal and Initialize itself, so a fresh record already holds the
  // name "default".
  TDOX_TestRecord() : TDOX_Base("test_record") {
    CreateInternal();
    Initialize();
  }
  // Initialize runs the base initialisation first, then resets FName, so a re-initialised record
  // also reads "default".
  void Initialize() override {
    TDOX_Base::Initialize();
    FName = "default";
  }
  // Only the name attribute is written; ReadFromNode falls back to "default" when it is missing.
  void WriteToNode(TXmlNode ANode) override { Attribute_Write_AsString(ANode, "name", FName); }
  void ReadFromNode(TXmlNode ANode) override {
    TDOX_Base::ReadFromNode(ANode);
    FName = Attribute_Read_AsString(ANode, "name", "default");
  }
  std::string FName;
};

using TRecordAgent = TAgent_HttpToSystem<TDOX_TestRecord>;

// What the owner reads in the termination handler of a record request.
struct TOutcome {
  bool Ended = false;
  bool Success = false;
  int32_t Code = 0;
  std::string Text;
  std::string TagString;
  std::unique_ptr<TDOX_TestRecord> Record;
};

// Takes an agent made with new and never deletes it; these agents free themselves after
// termination, unlike the owner-freed ones in the last test.
TOutcome RunRecordAgent(TRecordAgent* Agent) {
  TOutcome Out;
  Agent->SetTagString("192.0.2.7");
  Agent->OnTerminate = [&Out](TObject* Sender) {
    auto* A = static_cast<TRecordAgent*>(Sender);
    EXPECT_TRUE(MainThread::IsMainThread());
    Out.Ended = true;
    Out.Success = A->Success();
    Out.Code = A->ResponseCode();
    Out.Text = A->ResponseText();
    Out.TagString = A->TagString();
    // ReleaseData_Received hands over the received record, leaving the agent's Data_Received null,
    // as checked next.
    Out.Record = A->ReleaseData_Received();
    EXPECT_EQ(A->Data_Received(), nullptr);
  };
  Agent->Start();
  EXPECT_TRUE(PumpUntil([&] { return Out.Ended; }));
  return Out;
}

struct TRecordCase {
  const char* Name;
  std::string Reply;
  bool Success;
  int32_t Code;
  std::string Text;
  bool HasRecord;
  const char* RecordName;
};

// The record sits below a root element whose name the reader does not check.
const std::string Document =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?><Anything><test_record "
    "name=\"Kitchen\"/></Anything>";

// On any status from 200 to 299 the text is the whole status line and a record is always kept,
// left at "default" when the body is empty or not a document; on other statuses the text is the
// reason phrase and no record is kept.
const TRecordCase RecordCases[] = {
    {"200 empty body", MakeAnswer("HTTP/1.1 200 OK", ""), true, 200, "HTTP/1.1 200 OK", true, "default"},
    {"200 with the record", MakeAnswer("HTTP/1.1 200 OK", Document), true, 200, "HTTP/1.1 200 OK", true,
     "Kitchen"},
    {"200 not a document", MakeAnswer("HTTP/1.1 200 OK", "plain text"), true, 200, "HTTP/1.1 200 OK", true,
     "default"},
    {"204", MakeAnswer("HTTP/1.1 204 No Content", ""), true, 204, "HTTP/1.1 204 No Content", true, "default"},
    {"299", MakeAnswer("HTTP/1.1 299 Odd", Document), true, 299, "HTTP/1.1 299 Odd", true, "Kitchen"},
    {"404", MakeAnswer("HTTP/1.1 404 Not Found", Document), false, 404, "Not Found", false, ""},
    {"500", MakeAnswer("HTTP/1.1 500 Internal Server Error", ""), false, 500, "Internal Server Error", false,
     ""},
    {"302 not followed", MakeAnswer("HTTP/1.1 302 Found", Document, "Location: /other\r\n"), false, 302,
     "Found", false, ""},
    {"interim then 200", "HTTP/1.1 100 Continue\r\n\r\n" + MakeAnswer("HTTP/1.1 200 OK", Document), true, 200,
     "HTTP/1.1 200 OK", true, "Kitchen"},
    // A body beyond the request threads' limit fails the request; the status received is kept, and
    // the text says what failed instead of a reason phrase that reads as success.
    {"body over 16 MiB",
     MakeAnswer("HTTP/1.1 200 OK", std::string(TAgent_HttpToSystem_Base::MaxResponseBytes + 1, ' ')), false,
     200,
     "the answer's body is longer than " + std::to_string(TAgent_HttpToSystem_Base::MaxResponseBytes) +
         " bytes",
     false, ""},
};

TEST(AgentHttpToSystem, RecordRequests) {
  for (const TRecordCase& C : RecordCases) {
    SCOPED_TRACE(C.Name);
    TRawHttpServer Server(Answer(C.Reply));
    // The URL is the server's base plus a path; the request must carry only the path as its
    // target.
    const TOutcome Out = RunRecordAgent(new TRecordAgent(Server.BaseUrl() + "/qor/api/1/discover"));
    EXPECT_EQ(Out.Success, C.Success);
    EXPECT_EQ(Out.Code, C.Code);
    EXPECT_EQ(Out.Text, C.Text);
    // The tag string set before Start comes back unchanged.
    EXPECT_EQ(Out.TagString, "192.0.2.7");
    ASSERT_EQ(Out.Record != nullptr, C.HasRecord);
    if (Out.Record) {
      EXPECT_EQ(Out.Record->FName, C.RecordName);
    }
    ASSERT_EQ(Server.RequestCount(), 1u);
    EXPECT_EQ(Server.Requests()[0].Method, "GET");
    EXPECT_EQ(Server.Requests()[0].Target, "/qor/api/1/discover");
  }
}

TEST(AgentHttpToSystem, AnAnswerCutShortIsAFailureThatSaysSo) {
  // The header promises 100 bytes but only 5 arrive before the connection closes.
  TRawHttpServer Server(Answer("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nshort"));
  const TOutcome Out = RunRecordAgent(new TRecordAgent(Server.BaseUrl() + "/qor/api/1/discover"));
  EXPECT_FALSE(Out.Success);
  EXPECT_EQ(Out.Code, 200);
  EXPECT_NE(Out.Text, "OK");
  EXPECT_FALSE(Out.Text.empty());
  EXPECT_EQ(Out.Record, nullptr);
}

TEST(AgentHttpToSystem, NoAnswer) {
  // With no answer at all, the code is -1 and the text stays empty, whether the connection is
  // refused or the URL has no address.
  const std::string Urls[] = {
      "http://127.0.0.1:" + std::to_string(FreePort()) + "/qor/api/1/discover",  // refused
      "/qor/api/1/discover",  // the URL of an empty address
  };
  for (const std::string& Url : Urls) {
    SCOPED_TRACE(Url);
    const TOutcome Out = RunRecordAgent(new TRecordAgent(Url));
    EXPECT_FALSE(Out.Success);
    EXPECT_EQ(Out.Code, -1);
    EXPECT_EQ(Out.Text, "");
    EXPECT_EQ(Out.Record, nullptr);
  }
}

// Exposes the code for the IsSuccessful table.
class TProbe : public TAgent_HttpToText {
 public:
  // FResponseCode is reachable from a subclass, so IsSuccessful can be checked against set codes
  // without any request.
  TProbe() : TAgent_HttpToText("") {}
  void SetCode(int32_t Code) { FResponseCode = Code; }
};

TEST(AgentHttpToSystem, IsSuccessful) {
  // Only codes from 200 to 299 count as success; 199, 300, 0 and -1 do not.
  const std::pair<int32_t, bool> Cases[] = {{200, true},  {204, true}, {299, true}, {199, false},
                                            {300, false}, {0, false},  {-1, false}, {404, false}};
  TProbe Probe;  // never started
  EXPECT_EQ(Probe.ResponseCode(), 0);
  EXPECT_FALSE(Probe.IsSuccessful());
  for (const auto& [Code, Expected] : Cases) {
    Probe.SetCode(Code);
    EXPECT_EQ(Probe.IsSuccessful(), Expected) << Code;
  }
}

// Reports when it is freed.
class TWatchedAgent : public TRecordAgent {
 public:
  // The destructor raises the flag, so the test sees when a forgotten agent has freed itself.
  TWatchedAgent(std::string Url, std::atomic<bool>& Freed) : TRecordAgent(std::move(Url)), FFreed(Freed) {}
  ~TWatchedAgent() override { FFreed = true; }

 private:
  std::atomic<bool>& FFreed;
};

TEST(AgentHttpToSystem, ACancelledRequestEndsUnheardAndFreesItself) {
  // The server answers only after the owner has cancelled.
  std::atomic<bool> Cancelled{false};
  // The server's handler blocks until Cancelled is set, so the request is still in flight when
  // Terminate is called.
  TRawHttpServer Server([&Cancelled](const TRawRequest&) {
    while (!Cancelled) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return TRawReply{MakeAnswer("HTTP/1.1 200 OK", Document)};
  });
  std::atomic<bool> Freed{false};
  bool Heard = false;
  auto* Agent = new TWatchedAgent(Server.BaseUrl() + "/qor/api/1/discover", Freed);
  Agent->OnTerminate = [&Heard](TObject*) { Heard = true; };
  Agent->Start();
  // Cancel: clear the handler, ask it to terminate, forget it.
  Agent->OnTerminate = nullptr;
  Agent->Terminate();
  Agent = nullptr;
  Cancelled = true;
  // The agent still frees itself after being cancelled and forgotten, and the cleared handler is
  // never called.
  ASSERT_TRUE(PumpUntil([&] { return Freed.load(); }));
  EXPECT_FALSE(Heard);
  EXPECT_EQ(Server.RequestCount(), 1u);  // the request was sent all the same
}

TEST(AgentHttpToSystem, PostOfARecordSendsItsDocument) {
  TRawHttpServer Server(Answer(MakeAnswer("HTTP/1.1 200 OK", Document)));
  TDOX_TestRecord Posted;
  Posted.FName = "Lounge";
  // The posted body must start with the byte-order mark that the record writes.
  ASSERT_TRUE(Posted.WriteBOM());
  auto* Agent = new TRecordAgent(Server.BaseUrl() + "/qor/api/1/manage/externalmusicdrive?action=x", &Posted);
  ASSERT_NE(Agent->Data_ToPost(), nullptr);
  const TOutcome Out = RunRecordAgent(Agent);
  EXPECT_TRUE(Out.Success);
  ASSERT_EQ(Server.RequestCount(), 1u);
  const TRawRequest Got = Server.Requests()[0];
  EXPECT_EQ(Got.Method, "POST");
  EXPECT_EQ(Got.Body.substr(0, 3), "\xEF\xBB\xBF");
  // The body equals the record's own SaveTo_String(""), which wraps it in a Configuration root.
  EXPECT_EQ(Got.Body, Posted.SaveTo_String(""));
  EXPECT_NE(Got.Body.find("<Configuration><test_record name=\"Lounge\"/></Configuration>"),
            std::string::npos);
  // Neither a Content-Type nor an Expect header is sent with the POST.
  EXPECT_EQ(Got.Header("Content-Type"), nullptr);
  EXPECT_EQ(Got.Header("Expect"), nullptr);
  EXPECT_EQ(Posted.FName, "Lounge");  // the caller's record is untouched
  // Without a record the request is a GET.
  TRecordAgent Get("http://127.0.0.1:1/", nullptr);
  EXPECT_EQ(Get.Data_ToPost(), nullptr);
}

struct TTextOutcome {
  bool Ended = false;
  bool Success = false;
  int32_t Code = 0;
  std::string Text;
  std::unique_ptr<TStringStream> Received;
};

TTextOutcome RunTextAgent(TAgent_HttpToText* Agent) {
  TTextOutcome Out;
  Agent->OnTerminate = [&Out](TObject* Sender) {
    auto* A = static_cast<TAgent_HttpToText*>(Sender);
    Out.Ended = true;
    Out.Success = A->Success();
    Out.Code = A->ResponseCode();
    Out.Text = A->ResponseText();
    Out.Received = A->ReleaseData_Received();
  };
  Agent->Start();
  EXPECT_TRUE(PumpUntil([&] { return Out.Ended; }));
  return Out;
}

TEST(AgentHttpToText, GetAndPosts) {
  TRawHttpServer Server(Answer(MakeAnswer("HTTP/1.1 200 OK", "caf\xC3\xA9")));
  {
    // On success the text is the status line and the body bytes are kept unchanged.
    const TTextOutcome Out = RunTextAgent(new TAgent_HttpToText(Server.BaseUrl() + "/t"));
    EXPECT_TRUE(Out.Success);
    EXPECT_EQ(Out.Text, "HTTP/1.1 200 OK");
    ASSERT_NE(Out.Received, nullptr);
    EXPECT_EQ(Out.Received->DataString(), "caf\xC3\xA9");
  }
  // A non-empty text is posted as the body, while the empty text on the next line makes a GET.
  RunTextAgent(new TAgent_HttpToText(Server.BaseUrl() + "/t", std::string("na\xC3\xAFve text")));
  RunTextAgent(new TAgent_HttpToText(Server.BaseUrl() + "/t", std::string()));
  auto Bytes = std::make_unique<TMemoryStream>();
  Bytes->WriteString(std::string("\x00\x01\xFF", 3));  // left at its end: all of it is posted
  RunTextAgent(new TAgent_HttpToText(Server.BaseUrl() + "/t", std::move(Bytes)));

  // The server records requests in arrival order, matching the four agents run one after another.
  const auto Got = Server.Requests();
  ASSERT_EQ(Got.size(), 4u);
  EXPECT_EQ(Got[0].Method, "GET");
  EXPECT_EQ(Got[1].Method, "POST");
  EXPECT_EQ(Got[1].Body, "na\xC3\xAFve text");
  EXPECT_EQ(Got[2].Method, "GET");  // an empty text posts nothing
  EXPECT_EQ(Got[3].Method, "POST");
  EXPECT_EQ(Got[3].Body, std::string("\x00\x01\xFF", 3));
}

TEST(AgentHttpToText, FailureKeepsNoText) {
  // On failure the text is the reason phrase and the body is discarded.
  TRawHttpServer Server(Answer(MakeAnswer("HTTP/1.1 503 Service Unavailable", "busy")));
  const TTextOutcome Out = RunTextAgent(new TAgent_HttpToText(Server.BaseUrl() + "/t"));
  EXPECT_FALSE(Out.Success);
  EXPECT_EQ(Out.Code, 503);
  EXPECT_EQ(Out.Text, "Service Unavailable");
  EXPECT_EQ(Out.Received, nullptr);
}

TEST(AgentHttpToSystemBase, RecordsOnlyASuccessfulAnswer) {
  struct TCase {
    std::string Reply;
    bool Success;
    int32_t Code;
    const char* Text;
  };
  // The base agent reports code and status line only on success; on 404 it reports 0 and an empty
  // text, yet Response still holds the body "x".
  const TCase Cases[] = {
      {MakeAnswer("HTTP/1.1 200 OK", "x"), true, 200, "HTTP/1.1 200 OK"},
      {MakeAnswer("HTTP/1.1 404 Not Found", "x"), false, 0, ""},
  };
  for (const TCase& C : Cases) {
    TRawHttpServer Server(Answer(C.Reply));
    auto* Agent = new TAgent_HttpToSystem_Base(Server.BaseUrl() + "/b");
    bool Ended = false;
    Agent->OnTerminate = [&](TObject* Sender) {
      auto* A = static_cast<TAgent_HttpToSystem_Base*>(Sender);
      Ended = true;
      EXPECT_EQ(A->Success(), C.Success);
      EXPECT_EQ(A->ResponseCode(), C.Code);
      EXPECT_EQ(A->ResponseText(), C.Text);
      EXPECT_EQ(A->Response().DataString(), "x");
    };
    Agent->Start();
    ASSERT_TRUE(PumpUntil([&] { return Ended; }));
  }
}

TEST(AgentHttpToSystem, WithoutFreeOnTerminateTheOwnerWaitsAndFrees) {
  TRawHttpServer Server([](const TRawRequest&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return TRawReply{MakeAnswer("HTTP/1.1 200 OK", Document)};
  });
  {
    auto Agent = std::make_unique<TRecordAgent>(Server.BaseUrl() + "/w");
    Agent->SetFreeOnTerminate(false);
    bool Heard = false;
    Agent->OnTerminate = [&Heard](TObject*) { Heard = true; };
    Agent->Start();
    // With SetFreeOnTerminate(false) the owner must wait, and the termination handler runs inside
    // WaitFor.
    Agent->WaitFor();  // the termination handler runs inside the wait
    EXPECT_TRUE(Heard);
    EXPECT_TRUE(Agent->Success());
    ASSERT_NE(Agent->Data_Received(), nullptr);
    EXPECT_EQ(Agent->Data_Received()->FName, "Kitchen");
  }
  {
    // Destroyed while its request runs: it waits for the request and reports nothing.
    auto Agent = std::make_unique<TRecordAgent>(Server.BaseUrl() + "/w");
    Agent->SetFreeOnTerminate(false);
    bool Heard = false;
    Agent->OnTerminate = [&Heard](TObject*) { Heard = true; };
    Agent->Start();
    // The reset happens while the server's 200 ms delay is still running, yet nothing is reported
    // to the handler.
    Agent.reset();
    MainThread::CheckSynchronize(50);
    EXPECT_FALSE(Heard);
  }
  // Both requests reached the server, including the one whose agent was destroyed mid-request.
  EXPECT_EQ(Server.RequestCount(), 2u);
}

}  // namespace
