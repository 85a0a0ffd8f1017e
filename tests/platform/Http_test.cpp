/*
 * Tests the HTTP client against a local raw server that records every request it receives and
 * replies as each test scripts it. They cover the exact bytes sent for GET, POST and file uploads,
 * how status lines and bodies are read, refusals for bad URLs, HTTPS and proxies, limits on
 * stalled, slow and oversized transfers, a server answering mid-upload, and program shutdown. Each
 * call returns a THttpResult whose Completed, Stalled, Code, StatusLine and Error fields are
 * checked together. Calls that might hang run under RunBounded or in a child process.
 */
#include "platform/Http.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Shutdown.h"
#include "platform/Streams.h"
#include "support/ChildProcess.h"
#include "support/RawHttpServer.h"
#include "support/ScopedEnv.h"
#include "support/SpecialFiles.h"
#include "support/TempDir.h"

namespace {

using namespace qortest;

class HttpFileTest : public ::testing::Test {
 protected:
  // Holds the files that upload tests create.
  const TTempDir FDir{"qor-http-"};
};

// ---- what goes on the wire ----

TEST(Http, GetSendsOnlyTheHostHeader) {
  // The server answers once with 200 and "hello" as the body.
  TRawHttpServer Server(Answer(MakeAnswer("HTTP/1.1 200 OK", "hello")));
  std::string Body;
  const THttpResult R = THttpClient().Get(Server.BaseUrl() + "/qor/api/1/discover?action=x", Body);
  EXPECT_TRUE(R.Completed);
  EXPECT_EQ(R.Code, 200);
  EXPECT_EQ(R.StatusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(R.ReasonPhrase(), "OK");
  EXPECT_TRUE(R.Ok200());
  EXPECT_EQ(Body, "hello");
  ASSERT_EQ(Server.RequestCount(), 1u);
  const TRawRequest Got = Server.Requests()[0];
  // Comparing the whole head proves no header other than Host is sent, and the query string goes
  // out unchanged.
  EXPECT_EQ(Got.Head, "GET /qor/api/1/discover?action=x HTTP/1.1\r\nHost: 127.0.0.1:" +
                          std::to_string(Server.Port()) + "\r\n");
}

TEST(Http, PostStreamsFromThePositionWithoutContentTypeOrExpect) {
  TRawHttpServer Server(Answer(MakeAnswer("HTTP/1.1 200 OK", "")));
  TStringStream Body("xx\xEF\xBB\xBF<doc/>");
  // From position 2 the body is the 3-byte BOM plus "<doc/>", which is 9 bytes, hence
  // Content-Length "9".
  Body.SetPosition(2);
  TMemoryStream Response;
  const THttpResult R = THttpClient().Post(Server.BaseUrl() + "/p", Body, Response);
  EXPECT_TRUE(R.Ok200());
  ASSERT_EQ(Server.RequestCount(), 1u);
  const TRawRequest Got = Server.Requests()[0];
  EXPECT_EQ(Got.Method, "POST");
  EXPECT_EQ(Got.Body, "\xEF\xBB\xBF<doc/>");
  EXPECT_EQ(Got.Header("Content-Type"), nullptr);
  EXPECT_EQ(Got.Header("Expect"), nullptr);
  EXPECT_EQ(Got.Header("Accept"), nullptr);
  EXPECT_EQ(Got.Header("User-Agent"), nullptr);
  ASSERT_NE(Got.Header("Content-Length"), nullptr);
  EXPECT_EQ(*Got.Header("Content-Length"), "9");
}

TEST_F(HttpFileTest, PostFileStreamsTheWholeFile) {
  // A local path with a space and '#' must not be parsed as a URL.
  const std::filesystem::path File = FDir / "song with # hash.m4a";
  std::string Content;
  // 3 MiB plus 17 bytes; the period of 251 does not line up with chunk sizes, so a dropped or
  // repeated chunk changes the bytes.
  for (int i = 0; i < 3 * 1024 * 1024 + 17; ++i) Content.push_back(static_cast<char>(i * 7 % 251));
  std::ofstream(File, std::ios::binary) << Content;

  TRawHttpServer Server(Answer(MakeAnswer("HTTP/1.1 200 OK", "stored")));
  std::string Response;
  const THttpResult R = THttpClient().PostFile(Server.BaseUrl() + "/upload", File.string(), Response);
  EXPECT_TRUE(R.Ok200());
  EXPECT_EQ(Response, "stored");
  ASSERT_EQ(Server.RequestCount(), 1u);
  const TRawRequest Got = Server.Requests()[0];
  EXPECT_EQ(*Got.Header("Content-Length"), std::to_string(Content.size()));
  EXPECT_EQ(Got.Header("Content-Type"), nullptr);
  EXPECT_EQ(Got.Header("Expect"), nullptr);
  // EXPECT_TRUE avoids printing megabytes on a mismatch.
  EXPECT_TRUE(Got.Body == Content);
}

TEST_F(HttpFileTest, PostFileAnnouncesLengthsBeyondFourGiB) {
  // A sparse file: only the announced length is checked; the server answers after the head.
  const std::filesystem::path File = FDir / "big.bin";
  // 2^32 + 5 = 4294967301, which a 32-bit length would turn into 5; ftruncate makes the file
  // sparse, so no disk space is used.
  const uint64_t Size = (uint64_t{1} << 32) + 5;
  {
    const int Fd = ::open(File.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(Fd, 0);
    ASSERT_EQ(::ftruncate(Fd, static_cast<off_t>(Size)), 0);
    ::close(Fd);
  }
  // The server skips the body and answers 413 after the head; the client's result is ignored.
  TRawHttpServer Server(Answer(MakeAnswer("HTTP/1.1 413 Payload Too Large", "")), /*SkipBody=*/true);
  std::string Response;
  THttpClient().PostFile(Server.BaseUrl() + "/upload", File.string(), Response);
  ASSERT_EQ(Server.RequestCount(), 1u);
  EXPECT_EQ(*Server.Requests()[0].Header("Content-Length"), std::to_string(Size));
}

TEST_F(HttpFileTest, PostFileOfASpecialFileFailsAtOnceAndSendsNothing) {
  TRawHttpServer Server(Answer(MakeAnswer("HTTP/1.1 200 OK", "")));
  const TSpecialFiles Special(FDir.Str());
  for (const auto& S : Special.All()) {
    SCOPED_TRACE(S.Kind);
    EXPECT_EQ(RunBounded([&] {
                std::string Response;
                const THttpResult R = THttpClient().PostFile(Server.BaseUrl() + "/upload", S.Path, Response);
                // Each special entry must fail with Code -1 and an error text without blocking,
                // and the server must receive no request.
                return !R.Completed && R.Code == -1 && !R.Error.empty();
              }),
              TBoundedRun::Passed);
  }
  EXPECT_EQ(Server.RequestCount(), 0u);
}

TEST_F(HttpFileTest, PostFileOfAMissingFileSendsNothing) {
  TRawHttpServer Server(Answer(MakeAnswer("HTTP/1.1 200 OK", "")));
  std::string Response;
  // A missing file fails before any connection, with no status line.
  const THttpResult R =
      THttpClient().PostFile(Server.BaseUrl() + "/upload", (FDir / "gone.mp3").string(), Response);
  EXPECT_FALSE(R.Completed);
  EXPECT_EQ(R.Code, -1);
  EXPECT_EQ(R.StatusLine, "");
  EXPECT_FALSE(R.Error.empty());
  EXPECT_EQ(Server.RequestCount(), 0u);
}

// ---- answers ----

struct TAnswerCase {
  // Each case gives the raw bytes the server sends and what the client must report.
  const char* Name;
  std::string Raw;
  int Code;
  const char* StatusLine;
  const char* Reason;
  const char* Body;
};

// 1xx interim answers are skipped; a 302 is returned and not followed; a missing reason gives "";
// an HTTP/1.0 answer without a length runs until the connection closes.
const TAnswerCase AnswerCases[] = {
    {"ok", MakeAnswer("HTTP/1.1 200 OK", "<x/>"), 200, "HTTP/1.1 200 OK", "OK", "<x/>"},
    {"no content", MakeAnswer("HTTP/1.1 204 No Content", ""), 204, "HTTP/1.1 204 No Content", "No Content",
     ""},
    {"not found", MakeAnswer("HTTP/1.1 404 Not Found", "nope"), 404, "HTTP/1.1 404 Not Found", "Not Found",
     "nope"},
    {"server error", MakeAnswer("HTTP/1.1 500 Internal Server Error", ""), 500,
     "HTTP/1.1 500 Internal Server Error", "Internal Server Error", ""},
    {"interim answers skipped",
     "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\n\r\n" + MakeAnswer("HTTP/1.1 200 OK", "hi"),
     200, "HTTP/1.1 200 OK", "OK", "hi"},
    {"redirect not followed", MakeAnswer("HTTP/1.1 302 Found", "", "Location: /elsewhere\r\n"), 302,
     "HTTP/1.1 302 Found", "Found", ""},
    {"no reason phrase", MakeAnswer("HTTP/1.1 200", "a"), 200, "HTTP/1.1 200", "", "a"},
    {"body until close", "HTTP/1.0 200 OK\r\n\r\nuntil close", 200, "HTTP/1.0 200 OK", "OK", "until close"},
};

TEST(Http, AnswersKeepTheirStatusLine) {
  for (const TAnswerCase& C : AnswerCases) {
    SCOPED_TRACE(C.Name);
    TRawHttpServer Server(Answer(C.Raw));
    TStringStream Body;
    const THttpResult R = THttpClient().Get(Server.BaseUrl() + "/x", Body);
    EXPECT_TRUE(R.Completed) << R.Error;
    // None of these answers may count as a stall.
    EXPECT_FALSE(R.Stalled);
    EXPECT_EQ(R.Code, C.Code);
    EXPECT_EQ(R.StatusLine, C.StatusLine);
    EXPECT_EQ(R.ReasonPhrase(), C.Reason);
    EXPECT_EQ(Body.DataString(), C.Body);
    EXPECT_EQ(Server.RequestCount(), 1u);  // a redirect is not followed
  }
}

TEST(Http, NoAnswerGivesMinusOneAndNoText) {
  // FreePort gives a port where the test expects no listener, so the connection is refused.
  const std::string Refused = "http://127.0.0.1:" + std::to_string(FreePort()) + "/qor/api/1/discover";
  // Every case must fail with Code -1, no status line and a non-empty error, and must leave Body
  // empty.
  const char* const Urls[] = {
      Refused.c_str(),
      "/qor/api/1/discover",              // no scheme, no host
      "http://:9720/qor/api/1/discover",  // empty host
      "file:///etc/hostname",             // another scheme
      "ftp://127.0.0.1/x",
  };
  for (const char* Url : Urls) {
    SCOPED_TRACE(Url);
    std::string Body;
    const THttpResult R = THttpClient().Get(Url, Body);
    EXPECT_FALSE(R.Completed);
    EXPECT_FALSE(R.Stalled);
    EXPECT_EQ(R.Code, -1);
    EXPECT_EQ(R.StatusLine, "");
    EXPECT_EQ(R.ReasonPhrase(), "");
    EXPECT_FALSE(R.Error.empty());
    EXPECT_EQ(Body, "");
  }
}

TEST(Http, HttpsOnlyWhenAllowed) {
  TRawHttpServer Server(Answer(MakeAnswer("HTTP/1.1 200 OK", "")));
  const std::string Url = "https://127.0.0.1:" + std::to_string(Server.Port()) + "/update.xml";
  std::string Body;
  // By default HTTPS is refused before any connection, so the server sees no request.
  EXPECT_EQ(THttpClient().Get(Url, Body).Code, -1);
  EXPECT_EQ(Server.RequestCount(), 0u);
  THttpOptions Options;
  Options.AllowHttps = true;
  // The connect timeout also covers the TLS handshake, so a plain server stalls it for at most 2
  // seconds.
  Options.ConnectTimeoutSeconds = 2;  // the TLS handshake belongs to the connection
  // The plain server cannot speak TLS, so the request fails; but it was made.
  EXPECT_FALSE(THttpClient(Options).Get(Url, Body).Completed);
}

TEST(Http, EnvironmentProxyIsIgnored) {
  TRawHttpServer Server(Answer(MakeAnswer("HTTP/1.1 200 OK", "direct")));
  // The proxy points to a port with no listener, so honouring any of these variables would fail
  // the request.
  const std::string Proxy = "http://127.0.0.1:" + std::to_string(FreePort());
  std::string Body;
  THttpResult R;
  {
    TScopedEnv Env;
    for (const char* Name : {"http_proxy", "HTTP_PROXY", "ALL_PROXY"}) Env.Set(Name, Proxy.c_str());
    R = THttpClient().Get(Server.BaseUrl() + "/x", Body);
  }
  // The environment is restored before these checks run.
  EXPECT_TRUE(R.Ok200()) << R.Error;
  EXPECT_EQ(Body, "direct");
}

TEST(Http, AServerThatNeverAnswersEndsWithinTheStallLimit) {
  THttpOptions Options;
  // The server holds the connection and sends nothing; after 2 silent seconds the client gives up
  // and flags a stall.
  Options.StallSeconds = 2;
  {
    TRawHttpServer Server([](const TRawRequest&) { return TRawReply{"", true}; });
    std::string Body;
    const THttpResult R = THttpClient(Options).Get(Server.BaseUrl() + "/x", Body);
    EXPECT_FALSE(R.Completed);
    EXPECT_TRUE(R.Stalled) << R.Error;
    EXPECT_EQ(R.Code, -1);
    EXPECT_EQ(R.StatusLine, "");
  }
  {
    // The head arrived, the body never does: the status received is kept, the request failed.
    TRawHttpServer Server([](const TRawRequest&) {
      // 10 bytes are announced but 3 are sent; the 200 is kept in Code, but Ok200 is false because
      // the transfer did not complete.
      return TRawReply{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true};
    });
    std::string Body;
    const THttpResult R = THttpClient(Options).Get(Server.BaseUrl() + "/x", Body);
    EXPECT_FALSE(R.Completed);
    EXPECT_TRUE(R.Stalled) << R.Error;
    EXPECT_EQ(R.Code, 200);
    EXPECT_EQ(R.StatusLine, "HTTP/1.1 200 OK");
    EXPECT_FALSE(R.Ok200());
  }
}

TEST(Http, ADrippingServerIsGivenUp) {
  // Defaults: fewer than 1024 bytes within 30 seconds counts as too slow.
  EXPECT_EQ(THttpOptions().SlowBytes, 1024);
  EXPECT_EQ(THttpOptions().SlowSeconds, 30);
  THttpOptions Options;
  Options.SlowSeconds = 1;
  const std::string Head = "HTTP/1.1 200 OK\r\nContent-Length: 2000\r\n\r\n";
  struct TCase {
    const char* Name;
    TRawReply Reply;
    // 200 when the head arrived before the client gave up, -1 when it did not.
    int Code;  // what arrived before the transfer was given up
  };
  const TCase Cases[] = {
      {"the body drips", {Head + std::string(2000, 'x'), false, 10}, 200},
      {"the head drips", {Head + std::string(2000, 'x'), false, 200}, -1},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TRawHttpServer Server([&](const TRawRequest&) { return C.Reply; }, /*SkipBody=*/true);
    std::string Body;
    const THttpResult R = THttpClient(Options).Get(Server.BaseUrl() + "/x", Body);
    EXPECT_FALSE(R.Completed);
    EXPECT_TRUE(R.Stalled);
    EXPECT_EQ(R.Code, C.Code);
    // The error text embeds the current limits, here 1024 bytes and 1 second.
    EXPECT_EQ(R.Error, "the transfer moved fewer than 1024 bytes in 1 seconds");
  }
}

TEST(Http, AConnectionNotMadeInTimeIsNotAStall) {
  // A listener whose queue of connections is full: the handshake of the next one gets no answer.
  const int Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in Addr{};
  Addr.sin_family = AF_INET;
  Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Len = sizeof(Addr);
  ASSERT_EQ(::bind(Listener, reinterpret_cast<sockaddr*>(&Addr), sizeof(Addr)), 0);
  ASSERT_EQ(::listen(Listener, 0), 0);
  // getsockname reads back the port the kernel chose, since the zeroed address asked for any port.
  ASSERT_EQ(::getsockname(Listener, reinterpret_cast<sockaddr*>(&Addr), &Len), 0);
  std::vector<int> Queued;
  for (int i = 0; i < 2; ++i) {
    Queued.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    (void)::connect(Queued.back(), reinterpret_cast<sockaddr*>(&Addr), sizeof(Addr));
  }
  THttpOptions Options;
  Options.ConnectTimeoutSeconds = 1;
  Options.StallSeconds = 1;
  Options.SlowSeconds = 1;
  std::string Body;
  const auto Start = std::chrono::steady_clock::now();
  const THttpResult R =
      THttpClient(Options).Get("http://127.0.0.1:" + std::to_string(ntohs(Addr.sin_port)) + "/x", Body);
  // The 1-second connect timeout must be spent in full, and running out of it is not reported as a
  // stall.
  EXPECT_GE(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(900));
  EXPECT_FALSE(R.Completed);
  EXPECT_FALSE(R.Stalled) << R.Error;
  EXPECT_EQ(R.Code, -1);
  for (const int Fd : Queued) ::close(Fd);
  ::close(Listener);
}

TEST(Http, ASlowButSteadyServerIsServed) {
  // 500 bytes a second against a rule of 100 bytes a second.
  THttpOptions Options;
  // 500 bytes a second stays above the rule of 100 bytes a second, so the transfer must finish.
  Options.SlowBytes = 100;
  Options.SlowSeconds = 1;
  TRawHttpServer Server([](const TRawRequest&) {
    return TRawReply{MakeAnswer("HTTP/1.1 200 OK", std::string(600, 'y')), false, 2};
  });
  std::string Body;
  const THttpResult R = THttpClient(Options).Get(Server.BaseUrl() + "/x", Body);
  EXPECT_TRUE(R.Ok200()) << R.Error;
  EXPECT_EQ(Body, std::string(600, 'y'));
}

TEST_F(HttpFileTest, AnAnswerBeforeTheWholeBodyIsAFailedUpload) {
  // The server answers 200 as soon as the head has arrived: most of the body never reached it.
  const std::string Content(32 * 1024 * 1024, 'm');
  const std::filesystem::path File = FDir / "song.mp3";
  std::ofstream(File, std::ios::binary) << Content;
  for (const bool Closes : {false, true}) {
    for (const bool FromFile : {false, true}) {
      SCOPED_TRACE(std::string(Closes ? "answers and closes, " : "answers and reads nothing more, ") +
                   (FromFile ? "file" : "stream"));
      TRawHttpServer Server(
          [Closes](const TRawRequest&) {
            TRawReply Reply{MakeAnswer("HTTP/1.1 200 OK", "")};
            // Hold keeps the connection open without reading; otherwise the server closes after
            // answering.
            Reply.Hold = !Closes;
            return Reply;
          },
          /*SkipBody=*/true);
      TStringStream Body(Content);
      std::string Response;
      const std::string Url = Server.BaseUrl() + "/upload";
      const THttpResult R = FromFile ? THttpClient().PostFile(Url, File.string(), Response)
                                     : THttpClient().Post(Url, Body, Response);
      EXPECT_FALSE(R.Completed);
      EXPECT_FALSE(R.Ok200());
      EXPECT_FALSE(R.Error.empty());
      // A server that closes may reset the connection before its answer is read: then none came.
      if (!Closes || R.Code == 200) {
        EXPECT_NE(R.Error.find("the server answered before the whole request body was sent"),
                  std::string::npos)
            << R.Error;
      }
    }
  }
}

TEST(Http, TheShutdownStopsRunningTransfersAndRefusesNewOnes) {
  // Runs in a child process: once Begin is called, later requests are refused, and keeping that
  // state in the child spares the other tests.
  const int Code = RunInChildProcess([] {
    // One request waits for its answer, one upload for the server to read on.
    TRawHttpServer Silent([](const TRawRequest&) { return TRawReply{"", true}; });
    TRawHttpServer Full(
        [](const TRawRequest&) {
          TRawReply Reply;
          Reply.Hold = true;
          return Reply;
        },
        /*SkipBody=*/true);
    THttpResult Waiting, Uploading;
    std::thread Getter([&] {
      std::string Body;
      Waiting = THttpClient().Get(Silent.BaseUrl() + "/x", Body);
    });
    std::thread Poster([&] {
      TStringStream Body(std::string(32 * 1024 * 1024, 'u'));
      std::string Response;
      Uploading = THttpClient().Post(Full.BaseUrl() + "/x", Body, Response);
    });
    // Waits until both servers have a request, so Begin falls during both transfers.
    while (Silent.RequestCount() == 0 || Full.RequestCount() == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Shutdown::Begin();
    Getter.join();
    Poster.join();
    // A waiting GET and a blocked upload must both end with Code -1 and the shutdown message.
    for (const THttpResult* R : {&Waiting, &Uploading}) {
      CHILD_CHECK(!R->Completed);
      CHILD_CHECK(R->Code == -1);
      CHILD_CHECK(R->Error == "the program is shutting down");
    }

    // A request made after Begin fails without ever connecting.
    TRawHttpServer Other(Answer(MakeAnswer("HTTP/1.1 200 OK", "")));
    std::string Body;
    const THttpResult Late = THttpClient().Get(Other.BaseUrl() + "/x", Body);
    CHILD_CHECK(!Late.Completed);
    CHILD_CHECK(Late.Error == "the program is shutting down");
    CHILD_CHECK(Other.RequestCount() == 0);
    return 0;
  });
  EXPECT_EQ(Code, 0);
}

TEST(Http, TextAnswersAreCapped) {
  // The text cap is 16 MiB; a stream cap of 0 puts no limit on streams, as the 101-byte read below
  // shows.
  EXPECT_EQ(THttpOptions().MaxTextBytes, 16 * 1024 * 1024);
  EXPECT_EQ(THttpOptions().MaxStreamBytes, 0);
  const int64_t Cap = THttpOptions().MaxTextBytes;
  {
    TRawHttpServer Server(Answer(MakeAnswer("HTTP/1.1 200 OK", std::string(Cap, 'a'))));
    std::string Body;
    const THttpResult R = THttpClient().Get(Server.BaseUrl() + "/x", Body);
    EXPECT_TRUE(R.Ok200());
    // A body of exactly the cap is accepted; one byte more fails, while the 200 is still reported.
    EXPECT_EQ(static_cast<int64_t>(Body.size()), Cap);
  }
  {
    TRawHttpServer Server(Answer(MakeAnswer("HTTP/1.1 200 OK", std::string(Cap + 1, 'a'))));
    std::string Body;
    const THttpResult R = THttpClient().Get(Server.BaseUrl() + "/x", Body);
    EXPECT_FALSE(R.Completed);
    EXPECT_EQ(R.Code, 200);
    EXPECT_FALSE(R.Ok200());
  }
}

TEST(Http, StreamAnswersCappedOnRequest) {
  THttpOptions Options;
  // With a 100-byte cap, a 101-byte body fails.
  Options.MaxStreamBytes = 100;
  TRawHttpServer Server(Answer(MakeAnswer("HTTP/1.1 200 OK", std::string(101, 'b'))));
  TMemoryStream Body;
  EXPECT_FALSE(THttpClient(Options).Get(Server.BaseUrl() + "/x", Body).Completed);
  TMemoryStream Unlimited;
  TRawHttpServer Again(Answer(MakeAnswer("HTTP/1.1 200 OK", std::string(101, 'b'))));
  EXPECT_TRUE(THttpClient().Get(Again.BaseUrl() + "/x", Unlimited).Ok200());
  EXPECT_EQ(Unlimited.Size(), 101);
}

TEST(Http, ReasonPhrase) {
  struct TCase {
    int Code;
    const char* Line;
    const char* Reason;
  };
  // The reason is the text after the code with surrounding spaces and tabs trimmed; an empty line
  // gives "", and a line lacking the code's digits is returned whole.
  const TCase Cases[] = {
      {404, "HTTP/1.1 404 Not Found", "Not Found"},
      {200, "HTTP/1.1 200 OK", "OK"},
      {500, "HTTP/1.1 500  Internal Server Error \t", "Internal Server Error"},
      {-1, "", ""},
      {404, "", ""},
      {404, "garbled", "garbled"},  // the code's digits do not occur: the whole line
  };
  for (const TCase& C : Cases) EXPECT_EQ(HttpReasonPhrase(C.Code, C.Line), C.Reason) << C.Line;
}

}  // namespace
