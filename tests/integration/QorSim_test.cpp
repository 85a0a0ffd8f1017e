// The QOR server simulator (tools/qor-sim) as the other tests use it: started from QOR_SIM on
// 127.0.0.2.., driven with plain libcurl and UDP sockets, stopped with SIGTERM.

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/SimProcess.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kItunes = "http://127.0.0.2:9720/qor/api/1/manage/itunes/extended?action=";
const std::string kDrive = "http://127.0.0.2:9720/qor/api/1/manage/externalmusicdrive?action=";
// The prefix every XML answer of the simulator is expected to start with; tests check it with
// rfind(kDocumentStart, 0) == 0, which is true only when the text begins with it.
const std::string kDocumentStart =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>";

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string, so a
// comparison with expected content fails instead of throwing.
std::string ReadFile(const fs::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct HttpAnswer {
  long Status = 0;     // 0: no answer; an answer cut short keeps its status
  bool Whole = false;  // the whole answer arrived in time
  std::string Body;
};

// libcurl write callback: appends each chunk to the std::string passed as CURLOPT_WRITEDATA and
// returns the full byte count, since returning less makes libcurl abort the transfer with a write
// error.
size_t Collect(char* Data, size_t Size, size_t Count, void* Body) {
  static_cast<std::string*>(Body)->append(Data, Size * Count);
  return Size * Count;
}

// One request on a new connection. A POST sends Body raw, without the Content-Type and Expect headers
// libcurl would add, plus the given extra headers.
HttpAnswer Request(const std::string& Url, const std::string* Body = nullptr,
                   const std::vector<std::string>& ExtraHeaders = {}, long TimeoutMs = 30000) {
  // Each call makes its own easy handle, so every request goes out on a fresh connection and no
  // state is carried between requests.
  HttpAnswer answer;
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  curl_easy_setopt(curl, CURLOPT_URL, Url.c_str());
  // "*" disables every proxy, so a proxy set in the environment cannot intercept requests to the
  // loopback addresses.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // The limit covers the whole transfer; a stalled or trickled answer ends at this point with an
  // error, leaving Whole false while Status keeps whatever code already arrived.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, TimeoutMs);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.Body);
  if (Body) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl does not copy POSTFIELDS; the caller's string stays alive until curl_easy_perform
    // returns, which is all that is needed.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, Body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(Body->size()));
    // A header name with nothing after the colon tells libcurl to drop that header; the
    // simulator's log is later checked to hold neither Content-Type nor Expect.
    headers = curl_slist_append(headers, "Content-Type:");
    headers = curl_slist_append(headers, "Expect:");
  }
  for (const std::string& h : ExtraHeaders) headers = curl_slist_append(headers, h.c_str());
  // With no body and no extra headers the list is null, which sends only libcurl's defaults.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // Only CURLE_OK counts as whole; a timeout or a dropped connection gives another code.
  answer.Whole = curl_easy_perform(curl) == CURLE_OK;
  // Read even after a failed transfer: it is the last response code received, or 0 when no
  // response line arrived at all.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.Status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return answer;
}

// Get and Post use the default 30-second limit and no extra headers.
HttpAnswer Get(const std::string& Url) {
  return Request(Url);
}
HttpAnswer Post(const std::string& Url, const std::string& Body) {
  return Request(Url, &Body);
}

// Source is "address:port" of the sender, as built by Discover.
struct Datagram {
  std::string Source;
  std::string Text;
};

// Broadcasts "Discover" from a socket on 0.0.0.0 and collects the replies until Expected have come or
// the wait is over.
std::vector<Datagram> Discover(size_t Expected, int WaitMs) {
  std::vector<Datagram> replies;
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  int yes = 1;
  // Sending to the broadcast address fails unless SO_BROADCAST is set on the socket.
  setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &yes, sizeof yes);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  // Binding with port 0 lets the kernel pick a free port; the simulator's replies come back to it.
  bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(9720);
  to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
  // Length 8 is the text without its terminating zero.
  sendto(fd, "Discover", 8, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  // One deadline for the whole collection: each poll waits only the time that is left, so WaitMs
  // bounds all replies together, not each one.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs);
  while (replies.size() < Expected) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    // Stops on the deadline, on a poll error, or when poll times out with nothing to read.
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    // 65536 bytes exceeds any UDP payload, so no reply is cut; the oversize case expects more than
    // 8192 bytes.
    std::string buffer(65536, '\0');
    sockaddr_in from{};
    socklen_t length = sizeof from;
    ssize_t n = recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0) break;
    char address[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
    replies.push_back({std::string(address) + ":" + std::to_string(ntohs(from.sin_port)),
                       buffer.substr(0, static_cast<size_t>(n))});
  }
  close(fd);
  return replies;
}

// One simulator process with its own data folder, request log and state file.
class QorSimTest : public ::testing::Test {
 protected:
  // A missing simulator skips the test; FDir is the simulator's own folder, used for the state
  // file and test inputs.
  void SetUp() override {
    const std::string Skip = TSimProcess::SkipReason();
    if (!Skip.empty()) GTEST_SKIP() << Skip;
    FProc = std::make_unique<TSimProcess>();
    FProc->SetDiscovery(true);
    FDir = FProc->Dir();
  }

  // Stop is only checked when Start succeeded; 0 is the exit status expected after SIGTERM.
  void TearDown() override {
    if (FStarted) {
      EXPECT_EQ(FProc->Stop(), 0) << "qor-sim did not end cleanly on SIGTERM";
    }
  }

  // Starts qor-sim on 127.0.0.2 with Args and returns once it reported ready.
  void Start(std::vector<std::string> Args) {
    // The state file goes first on the command line and into the test's own folder, where
    // StoresMediaAndLibraryAndAnswersTheStamp reads it back.
    Args.insert(Args.begin(), {"--state-file", (FDir / "state.json").string()});
    ASSERT_TRUE(FProc->Start(Args)) << "qor-sim did not start";
    FStarted = true;
  }

  fs::path LogPath() const { return FProc->LogPath(); }
  fs::path DataPath() const { return FProc->DataPath(); }

  std::unique_ptr<TSimProcess> FProc;
  fs::path FDir;
  bool FStarted = false;
};

TEST_F(QorSimTest, StoresMediaAndLibraryAndAnswersTheStamp) {
  Start({});
  // relname is percent-encoded with "+" for a space and two bytes for the accented letter, so it
  // decodes to "Music/Band/01 Café.m4a", the path checked under the media folder.
  const std::string ids = "&itunespid=4F1A2B3C&relname=Music%2FBand%2F01+Caf%C3%A9.m4a";
  EXPECT_EQ(Get(kItunes + "is_ready").Status, 200);
  // Nothing is stored yet, so the stamp lookup answers 404.
  EXPECT_EQ(Get(kItunes + "media_getdts" + ids).Status, 404);

  std::string body = "media bytes";
  // "%3A" decodes to ":", which gives the stamp "2016-04-05_13:07:09" returned below.
  HttpAnswer stored =
      Request(kItunes + "media_store" + ids + "&dts=2016-04-05_13%3A07%3A09", &body, {"X-Probe: 1"});
  EXPECT_EQ(stored.Status, 200);
  EXPECT_EQ(ReadFile(DataPath() / "media" / "4F1A2B3C" / "Music/Band/01 Caf\xC3\xA9.m4a"), body);
  HttpAnswer stamp = Get(kItunes + "media_getdts" + ids);
  EXPECT_EQ(stamp.Status, 200);
  EXPECT_EQ(stamp.Body, "2016-04-05_13:07:09");

  std::string library = kDocumentStart + "<Configuration><itunes_library/></Configuration>";
  EXPECT_EQ(Post(kItunes + "xml_store&itunespid=4F1A2B3C", library).Status, 200);
  EXPECT_EQ(ReadFile(DataPath() / "libraries" / "4F1A2B3C.xml"), library);
  EXPECT_EQ(Get(kItunes + "rescan").Status, 200);
  EXPECT_EQ(Get(kItunes + "rescan_full").Status, 200);
  EXPECT_EQ(Get(kItunes + "no_such_action").Status, 400);
  EXPECT_EQ(Get("http://127.0.0.2:9720/qor/api/1/no/such/path").Status, 404);

  // The log shows exactly what the client sent: its own header, and none that it removed.
  std::string log = ReadFile(LogPath());
  // The log keeps the request line as sent, percent-encoding included.
  EXPECT_NE(log.find("POST /qor/api/1/manage/itunes/extended?action=media_store" + ids +
                     "&dts=2016-04-05_13%3A07%3A09 HTTP/1.1\n"),
            std::string::npos);
  EXPECT_NE(log.find("X-Probe: 1\n"), std::string::npos);
  // 11 is the size of "media bytes".
  EXPECT_NE(log.find("Content-Length: 11\n"), std::string::npos);
  EXPECT_EQ(log.find("Content-Type:"), std::string::npos);
  EXPECT_EQ(log.find("Expect:"), std::string::npos);
  EXPECT_NE(ReadFile(FDir / "state.json").find("\"media_files\":1,"), std::string::npos);
}

TEST_F(QorSimTest, RefusesNamesOutsideItsFolders) {
  Start({});
  // Parent-folder steps, an absolute path, a nested escape, an empty name, a pid of "..", and a
  // pid containing a slash: each must answer 400 for both store and stamp lookup.
  static const std::array<const char*, 6> kQueries = {"&itunespid=LIB&relname=..%2Fescape.mp3",
                                                      "&itunespid=LIB&relname=%2Ftmp%2Fescape.mp3",
                                                      "&itunespid=LIB&relname=a%2F..%2F..%2Fescape",
                                                      "&itunespid=LIB&relname=",
                                                      "&itunespid=..&relname=escape.mp3",
                                                      "&itunespid=a%2Fb&relname=escape.mp3"};
  for (const char* query : kQueries) {
    SCOPED_TRACE(query);
    EXPECT_EQ(Post(kItunes + "media_store" + query + "&dts=2016-04-05_13%3A07%3A09", "x").Status, 400);
    EXPECT_EQ(Get(kItunes + "media_getdts" + query).Status, 400);
  }
  EXPECT_EQ(Post(kItunes + "xml_store&itunespid=..", "x").Status, 400);
  // Walks the simulator's whole folder to confirm no refused name was written anywhere under it.
  for (const auto& entry : fs::recursive_directory_iterator(FDir))
    EXPECT_EQ(entry.path().filename().string().find("escape"), std::string::npos) << entry.path();
}

TEST_F(QorSimTest, DriveActionsMoveTheDriveThroughItsStates) {
  // With --not-ready the drive starts unavailable, so is_ready answers 503 until a format or
  // mount.
  Start({"--not-ready"});
  HttpAnswer fetched = Get(kDrive + "fetch");
  EXPECT_EQ(fetched.Status, 200);
  EXPECT_EQ(fetched.Body.rfind(kDocumentStart, 0), 0u);
  EXPECT_NE(fetched.Body.find("<available>false</available><external_drives><external_drive>"
                              "<device_path>/dev/sdb</device_path>"),
            std::string::npos);
  EXPECT_EQ(Get(kItunes + "is_ready").Status, 503);

  // An unknown device answers 404, while a missing device parameter answers 400.
  EXPECT_EQ(Get(kDrive + "mount&device=%2Fdev%2Fsdx").Status, 404);
  EXPECT_EQ(Get(kDrive + "format").Status, 400);
  HttpAnswer formatted = Get(kDrive + "format&device=%2Fdev%2Fsdb");
  EXPECT_EQ(formatted.Status, 200);
  EXPECT_NE(formatted.Body.find("<available>true</available>"), std::string::npos);
  EXPECT_NE(formatted.Body.find("<partition_volume_label>BW_MUSIC</partition_volume_label>"
                                "<partition_mount_point>/mnt/BW_MUSIC</partition_mount_point>"),
            std::string::npos);
  EXPECT_EQ(Get(kItunes + "is_ready").Status, 200);

  HttpAnswer dismounted = Get(kDrive + "dismount");
  EXPECT_EQ(dismounted.Status, 200);
  EXPECT_NE(dismounted.Body.find("<available>false</available>"), std::string::npos);
  EXPECT_EQ(Get(kItunes + "is_ready").Status, 503);
  // Mounting by the partition path makes the drive ready again.
  EXPECT_EQ(Get(kDrive + "mount&device=%2Fdev%2Fsdb1").Status, 200);
  EXPECT_EQ(Get(kItunes + "is_ready").Status, 200);
  // Each drive action's device value is logged as received.
  for (const char* device : {"/dev/sdx", "/dev/sdb", "/dev/sdb1"})
    EXPECT_EQ(FProc->LogCount(std::string("device value: ") + device + "\n"), 1u) << device;
}

TEST_F(QorSimTest, DrivesWithoutTheMusicLabelCarryTheGivenOne) {
  // Two unformatted drives labelled DATA; fetch takes no device parameter, so no device value is
  // logged.
  Start({"--drives", "2", "--unformatted", "--drive-label", "DATA"});
  HttpAnswer fetched = Get(kDrive + "fetch");
  EXPECT_EQ(fetched.Status, 200);
  EXPECT_EQ(FProc->LogCount("device value:"), 0u);
  for (const char* device : {"/dev/sdb", "/dev/sdc"})
    EXPECT_NE(fetched.Body.find(std::string("<device_path>") + device + "</device_path>"), std::string::npos);
  EXPECT_NE(
      fetched.Body.find("<partition_volume_label>DATA</partition_volume_label><partition_mount_point/>"),
      std::string::npos);
  // Formatting one of them gives it the music label.
  HttpAnswer formatted = Get(kDrive + "format&device=%2Fdev%2Fsdc");
  EXPECT_NE(formatted.Body.find("<partition_volume_label>BW_MUSIC</partition_volume_label>"),
            std::string::npos);
}

// Status 0 means no answer is expected; Body null leaves the body unchecked, while an empty string
// demands an empty body.
struct FaultCase {
  const char* Name;
  std::vector<std::string> Args;
  std::string Url;
  bool IsPost;
  long Status;
  const char* Body;  // null: not checked
};

// Each case starts the simulator with Args and sends one request to Url; POST cases send the body
// "x".
const FaultCase kFaultCases[] = {
    {"NotReady", {"--not-ready"}, kItunes + "is_ready", false, 503, nullptr},
    {"ReadyAs204", {"--status", "is_ready=204"}, kItunes + "is_ready", false, 204, ""},
    {"UploadFails",
     {"--status", "media_store=500"},
     kItunes + "media_store&itunespid=L&relname=a.mp3&dts=x",
     true,
     500,
     nullptr},
    {"LibraryNotFound", {"--status", "xml_store=404"}, kItunes + "xml_store&itunespid=L", true, 404, nullptr},
    {"GarbageStamp",
     {"--stamp", "garbage"},
     kItunes + "media_getdts&itunespid=L&relname=a.mp3",
     false,
     200,
     "garbage"},
    {"StampWithLineBreak",
     {"--stamp", "2016-04-05_13:07:09", "--stamp-newline"},
     kItunes + "media_getdts&itunespid=L&relname=a.mp3",
     false,
     200,
     "2016-04-05_13:07:09\r\n"},
    {"DismountFails", {"--status", "dismount=500"}, kDrive + "dismount", false, 500, nullptr},
    {"FormatDropped", {"--drop", "format"}, kDrive + "format&device=%2Fdev%2Fsdb", false, 0, nullptr},
    {"FetchStalled", {"--stall", "fetch"}, kDrive + "fetch", false, 0, nullptr},
    {"MountDelayed",
     {"--stall", "mount=300", "--status", "mount=500"},
     kDrive + "mount&device=%2Fdev%2Fsdb",
     false,
     500,
     nullptr},
    {"NeverAnswers", {"--never-answer"}, kItunes + "is_ready", false, 0, nullptr},
};

class QorSimFaultTest : public QorSimTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(QorSimFaultTest, AnswersAsTheCommandLineSays) {
  const FaultCase& c = GetParam();
  Start(c.Args);
  std::string body = "x";
  // When no answer is expected the limit drops to 500 ms so the test does not wait 30 s;
  // MountDelayed keeps 30 s since its 500 arrives after a 300 ms stall.
  HttpAnswer answer = Request(c.Url, c.IsPost ? &body : nullptr, {}, c.Status == 0 ? 500 : 30000);
  EXPECT_EQ(answer.Status, c.Status);
  if (c.Body) {
    EXPECT_EQ(answer.Body, c.Body);
  }
}

// Test names come from each case's Name field.
INSTANTIATE_TEST_SUITE_P(Faults, QorSimFaultTest, ::testing::ValuesIn(kFaultCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// At 20 bytes a second and a 1500 ms limit about 30 bytes arrive; the 10 to 40 bounds leave room
// for timing.
TEST_F(QorSimTest, TrickledAnswerComesAtOnceAndItsBodyAtTheRate) {
  Start({"--trickle", "media_store=20"});
  std::string body = "media bytes";
  // The status line comes at once, so Status is 200 even though the transfer times out and Whole
  // is false.
  HttpAnswer answer = Request(kItunes + "media_store&itunespid=L&relname=a.mp3&dts=x", &body, {}, 1500);
  EXPECT_EQ(answer.Status, 200);
  EXPECT_FALSE(answer.Whole);
  // 20 bytes a second for a second and a half.
  EXPECT_GE(answer.Body.size(), 10u);
  EXPECT_LE(answer.Body.size(), 40u);
  // The test expects no media file after the cut-short request, and the server still answering
  // is_ready afterwards.
  EXPECT_FALSE(fs::exists(DataPath() / "media" / "L" / "a.mp3"));
  EXPECT_EQ(Get(kItunes + "is_ready").Status, 200);
}

TEST_F(QorSimTest, RepliesToDiscoveryFromEachSimulatedAddress) {
  Start({"--addresses", "127.0.0.2-127.0.0.4", "--serial-base", "1000", "--model", "Finch"});
  std::vector<Datagram> replies = Discover(3, 5000);
  ASSERT_EQ(replies.size(), 3u);
  // Reply order is not fixed; sorting by source text works here because every last address part is
  // a single digit.
  std::sort(replies.begin(), replies.end(),
            [](const Datagram& A, const Datagram& B) { return A.Source < B.Source; });
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(replies[i].Source, "127.0.0." + std::to_string(2 + i) + ":9720");
    EXPECT_EQ(replies[i].Text.rfind(kDocumentStart, 0), 0u);
    EXPECT_NE(replies[i].Text.find("<discovered_qor software_serial_number=\"" + std::to_string(1000 + i) +
                                   "\" hardware_serial_number=\"HW-000" + std::to_string(1 + i) +
                                   "\" model=\"Finch\" software_version=\"2.0.0\"/>"),
              std::string::npos);
  }
  // Adding a server by its address answers the same record over HTTP.
  HttpAnswer byAddress = Get("http://127.0.0.3:9720/qor/api/1/discover");
  EXPECT_EQ(byAddress.Status, 200);
  EXPECT_NE(byAddress.Body.find("software_serial_number=\"1001\""), std::string::npos);
}

// Replies is the expected reply count, MinSize the least length of each reply, HasSerial whether
// each carries a software serial attribute.
struct DiscoveryFault {
  const char* Name;
  std::vector<std::string> Args;
  size_t Replies;
  size_t MinSize;
  bool HasSerial;
};

const DiscoveryFault kDiscoveryFaults[] = {
    {"Silent", {"--silent"}, 0, 0, false},
    {"Twice", {"--reply-twice"}, 2, 0, true},
    {"NotXml", {"--malformed", "not-xml"}, 1, 0, false},
    {"NoSerial", {"--malformed", "no-serial"}, 1, 0, false},
    {"Oversize", {"--malformed", "oversize"}, 1, 8193, true},
};

class QorSimDiscoveryTest : public QorSimTest, public ::testing::WithParamInterface<DiscoveryFault> {};

TEST_P(QorSimDiscoveryTest, RepliesAsTheCommandLineSays) {
  const DiscoveryFault& c = GetParam();
  Start(c.Args);
  // Asking for one more reply than expected makes Discover wait the full 500 ms, so an extra reply
  // would show up in the count.
  std::vector<Datagram> replies = Discover(c.Replies + 1, 500);
  ASSERT_EQ(replies.size(), c.Replies);
  for (const Datagram& d : replies) {
    EXPECT_GE(d.Text.size(), c.MinSize);
    EXPECT_EQ(d.Text.find("software_serial_number=") != std::string::npos, c.HasSerial);
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, QorSimDiscoveryTest, ::testing::ValuesIn(kDiscoveryFaults),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(QorSimTest, ServesTheUpdateRecordAndPayloads) {
  fs::create_directories(FDir / "payload");
  // The payload holds seven bytes, given with an explicit length, and is compared byte for byte
  // below.
  std::ofstream(FDir / "payload" / "QOR.zip", std::ios::binary) << std::string("PK\x03\x04zip", 7);
  std::string record =
      kDocumentStart + "<QORv2_Application_Update><application_update/></QORv2_Application_Update>";
  std::ofstream(FDir / "update.xml", std::ios::binary) << record;
  Start({"--update-record", (FDir / "update.xml").string(), "--payload-dir", (FDir / "payload").string(),
         "--redirect", "/update/moved"});
  HttpAnswer fetched = Get("http://127.0.0.2:9720/update/record.xml");
  EXPECT_EQ(fetched.Status, 200);
  EXPECT_EQ(fetched.Body, record);
  HttpAnswer payload = Get("http://127.0.0.2:9720/update/payload/QOR.zip");
  EXPECT_EQ(payload.Status, 200);
  EXPECT_EQ(payload.Body, std::string("PK\x03\x04zip", 7));
  EXPECT_EQ(Get("http://127.0.0.2:9720/update/payload/missing.zip").Status, 404);
  // libcurl does not follow redirects unless told to, so the redirect's own 302 status is what
  // Request returns.
  EXPECT_EQ(Get("http://127.0.0.2:9720/update/moved").Status, 302);
}

}  // namespace
