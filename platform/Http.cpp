/*
 * Runs one HTTP/1.1 GET or POST per call through libcurl, each on a new easy handle driven by a
 * multi handle of its own so that a shutdown can wake the wait at once. Perform sets up the
 * handle, points every callback at one TTransfer on its stack, runs RunTransfer, then turns
 * TTransfer's flags and libcurl's code into a THttpResult with an English error. The callbacks
 * record the final status, count body bytes against the limit, feed the request body from a
 * TStream and apply a bytes-per-window speed rule. THttpClient's methods only choose the sink and
 * the limit.
 */
#include "platform/Http.h"

#include <curl/curl.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/Shutdown.h"
#include "platform/Strings.h"

namespace {

constexpr const char* kShuttingDown = "the program is shutting down";

// call_once runs the setup at most once, even when several threads make their first request
// together.
void GlobalInitOnce() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // A peer that closes its end must not kill the process (TLS writes do not all pass
    // MSG_NOSIGNAL). Keep a handler somebody else installed.
    struct sigaction Current {};
    // Only the default disposition is replaced by SIG_IGN.
    if (sigaction(SIGPIPE, nullptr, &Current) == 0 && Current.sa_handler == SIG_DFL) {
      struct sigaction Ignore {};
      Ignore.sa_handler = SIG_IGN;
      sigemptyset(&Ignore.sa_mask);
      sigaction(SIGPIPE, &Ignore, nullptr);
    }
  });
}

// Receives the answer's body; returns false to fail the request.
using TBodySink = std::function<bool(const char* Data, size_t Size)>;

// All per-request state that the callbacks share through their user pointer; it lives on Perform's
// stack, so it outlives RunTransfer and Perform reads it afterwards.
struct TTransfer {
  using TClock = std::chrono::steady_clock;
  // Why the progress check stopped the transfer.
  enum class TStop { None, Shutdown, TooSlow };

  // Answer
  TBodySink Sink;
  int64_t Limit = 0;  // 0: none
  // Body bytes handed to the sink so far, checked against Limit.
  int64_t Received = 0;
  bool OverLimit = false;
  bool SinkFailed = false;
  // Stays -1 until a final (non-1xx) status line arrives.
  int Code = -1;
  std::string StatusLine;
  // Request body
  TStream* Body = nullptr;
  // Bytes still to send, starting at the stream's size less its position, so OnRead never reads
  // past the announced length.
  int64_t BodyLeft = 0;
  bool BodyFailed = false;
  // Progress: a transfer must move SlowBytes within every SlowSeconds.
  int64_t SlowBytes = 0;
  int SlowSeconds = 0;  // 0: no such rule
  // Start of the current speed window and the bytes moved at that moment; the window restarts
  // whenever SlowBytes more have moved.
  TClock::time_point WindowStart = TClock::now();
  int64_t WindowStartMoved = 0;
  TStop Stop = TStop::None;
  // The connection is up and the request was about to be sent.
  bool Connected = false;
};

// Parses "HTTP/x[.y] NNN reason"; -1 when the line is no status line.
int StatusCodeOf(std::string_view Line) {
  // "HTTP/1.1 404 Not Found\r\n" gives 404; "HTTP/1.1 2000" gives -1 because a fourth digit
  // follows.
  if (Line.substr(0, 5) != "HTTP/") return -1;
  size_t Blank = Line.find(' ');
  if (Blank == std::string_view::npos) return -1;
  std::string_view Rest = Line.substr(Blank + 1);
  if (Rest.size() < 3) return -1;
  int Code = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (Rest[i] < '0' || Rest[i] > '9') return -1;
    Code = Code * 10 + (Rest[i] - '0');
  }
  if (Rest.size() > 3 && Rest[3] != ' ' && Rest[3] != '\r' && Rest[3] != '\n') return -1;
  return Code;
}

size_t OnHeader(char* Data, size_t Size, size_t Count, void* User) {
  auto* T = static_cast<TTransfer*>(User);
  const size_t Len = Size * Count;
  std::string_view Line(Data, Len);
  const int Code = StatusCodeOf(Line);
  // A "100 Continue" before "200 OK" leaves 200; a later final status replaces an earlier one, and
  // StatusLine drops its line ending.
  if (Code >= 0 && (Code < 100 || Code > 199)) {  // interim 1xx answers are skipped
    while (!Line.empty() && (Line.back() == '\r' || Line.back() == '\n')) Line.remove_suffix(1);
    T->Code = Code;
    T->StatusLine.assign(Line);
  }
  // Returning the whole length tells libcurl the header was taken; anything else would abort the
  // transfer.
  return Len;
}

size_t OnWrite(char* Data, size_t Size, size_t Count, void* User) {
  auto* T = static_cast<TTransfer*>(User);
  const size_t Len = Size * Count;
  // The limit is checked before the sink sees the chunk: with Limit 100, Received 90 and a 20-byte
  // chunk, nothing of it is passed on. Returning 0 makes libcurl abort the transfer, and Perform
  // reports the over-limit message.
  if (T->Limit > 0 && T->Received + static_cast<int64_t>(Len) > T->Limit) {
    T->OverLimit = true;
    return 0;
  }
  T->Received += static_cast<int64_t>(Len);
  // An exception must not pass into libcurl's C code, so any throw from the sink counts as a
  // failed store.
  try {
    if (!T->Sink(Data, Len)) {
      T->SinkFailed = true;
      return 0;
    }
  } catch (...) {
    T->SinkFailed = true;
    return 0;
  }
  return Len;
}

size_t OnRead(char* Buffer, size_t Size, size_t Count, void* User) {
  auto* T = static_cast<TTransfer*>(User);
  int64_t Want = static_cast<int64_t>(Size * Count);
  if (Want > T->BodyLeft) Want = T->BodyLeft;
  // Returning 0 at the announced end tells libcurl the body is complete.
  if (Want <= 0) return 0;
  try {
    const int64_t Got = T->Body->Read(Buffer, Want);
    // A stream ending early aborts the upload rather than sending a short body.
    if (Got <= 0) {  // the source ended before its announced length
      T->BodyFailed = true;
      return CURL_READFUNC_ABORT;
    }
    T->BodyLeft -= Got;
    return static_cast<size_t>(Got);
  } catch (...) {
    T->BodyFailed = true;
    return CURL_READFUNC_ABORT;
  }
}

// Called by libcurl once the connection is made, just before the request is sent.
int OnConnected(void* User, char*, char*, int, int) {
  static_cast<TTransfer*>(User)->Connected = true;
  return CURL_PREREQFUNC_OK;
}

// Called by libcurl while the transfer runs (often while data moves, about once a second while it
// waits); non-zero stops the transfer.
int OnProgress(void* User, curl_off_t, curl_off_t DownloadedNow, curl_off_t, curl_off_t UploadedNow) {
  // Shutdown is checked first, so it wins over the speed rule. Download and upload count together:
  // with SlowBytes 1000 and SlowSeconds 30, fewer than 1000 bytes in 30 seconds since the window
  // began stops the transfer.
  auto* T = static_cast<TTransfer*>(User);
  if (Shutdown::InProgress()) {
    T->Stop = TTransfer::TStop::Shutdown;
    return 1;
  }
  if (T->SlowSeconds > 0) {
    const int64_t Moved = static_cast<int64_t>(DownloadedNow) + static_cast<int64_t>(UploadedNow);
    const TTransfer::TClock::time_point Now = TTransfer::TClock::now();
    if (Moved - T->WindowStartMoved >= T->SlowBytes) {
      T->WindowStart = Now;
      T->WindowStartMoved = Moved;
    } else if (Now - T->WindowStart >= std::chrono::seconds(T->SlowSeconds)) {
      T->Stop = TTransfer::TStop::TooSlow;
      return 1;
    }
  }
  return 0;
}

struct TCurlDeleter {
  void operator()(CURL* H) const { curl_easy_cleanup(H); }
};
struct TMultiDeleter {
  void operator()(CURLM* M) const { curl_multi_cleanup(M); }
};

// Runs the transfer on a multi handle of its own, so that the shutdown can wake its wait at once
// (whatever state the transfer is in, also while it connects).
CURLcode RunTransfer(CURL* C, TTransfer& T) {
  // A multi handle that cannot be made or joined is reported as out of memory.
  std::unique_ptr<CURLM, TMultiDeleter> M(curl_multi_init());
  if (!M || curl_multi_add_handle(M.get(), C) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
  CURLcode Rc = CURLE_OK;
  {
    // The callback handed to Shutdown::TWatch wakes curl_multi_poll early; Watch is scoped to the
    // loop, which ends before the easy handle is removed.
    const Shutdown::TWatch Watch([Multi = M.get()] { curl_multi_wakeup(Multi); });
    for (;;) {
      int Running = 0;
      if (curl_multi_perform(M.get(), &Running) != CURLM_OK) {
        Rc = CURLE_FAILED_INIT;
        break;
      }
      // With nothing running, the message holds the transfer's result; no message counts as
      // failure.
      if (Running == 0) {
        int Left = 0;
        CURLMsg* Msg = curl_multi_info_read(M.get(), &Left);
        Rc = Msg && Msg->msg == CURLMSG_DONE ? Msg->data.result : CURLE_FAILED_INIT;
        break;
      }
      // Waits at most 1000 ms for socket activity or a wakeup, so the shutdown check below runs
      // even while libcurl calls no callback.
      if (curl_multi_poll(M.get(), nullptr, 0, 1000, nullptr) != CURLM_OK) {
        Rc = CURLE_FAILED_INIT;
        break;
      }
      if (Shutdown::InProgress()) {
        T.Stop = TTransfer::TStop::Shutdown;
        Rc = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
    }
  }
  // The easy handle leaves the multi handle here, before it is freed, and Perform then queries it
  // with curl_easy_getinfo.
  curl_multi_remove_handle(M.get(), C);
  return Rc;
}
struct TSlistDeleter {
  void operator()(curl_slist* L) const { curl_slist_free_all(L); }
};

// Code and StatusLine come from whatever final status line arrived, even when the request fails;
// Completed is set only on the success branch below.
THttpResult Perform(const THttpOptions& Options, const std::string& Url, TStream* Body, TBodySink Sink,
                    int64_t Limit) {
  GlobalInitOnce();
  THttpResult Result;
  TTransfer T;
  T.Sink = std::move(Sink);
  T.Limit = Limit;

  std::unique_ptr<CURL, TCurlDeleter> H(curl_easy_init());
  if (!H) {
    Result.Error = "the HTTP client could not be created";
    return Result;
  }
  // Headers that libcurl would add on its own: none of them is ours.
  curl_slist* Raw = nullptr;
  // A header named with nothing after its colon removes that header from what libcurl sends;
  // dropping Expect also ends libcurl's wait for a 100 Continue.
  for (const char* Suppressed : {"Accept:", "Content-Type:", "Expect:"}) {
    curl_slist* Next = curl_slist_append(Raw, Suppressed);
    if (!Next) {
      curl_slist_free_all(Raw);
      Result.Error = "out of memory";
      return Result;
    }
    Raw = Next;
  }
  std::unique_ptr<curl_slist, TSlistDeleter> Headers(Raw);

  // libcurl writes its detailed message here; the buffer is a local of Perform, so it outlives the
  // transfer.
  char ErrorText[CURL_ERROR_SIZE] = {};
  CURL* C = H.get();
  curl_easy_setopt(C, CURLOPT_ERRORBUFFER, ErrorText);
  curl_easy_setopt(C, CURLOPT_URL, Url.c_str());
  curl_easy_setopt(C, CURLOPT_PROTOCOLS_STR, Options.AllowHttps ? "http,https" : "http");
  curl_easy_setopt(C, CURLOPT_DEFAULT_PROTOCOL, "http");
  curl_easy_setopt(C, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(C, CURLOPT_FOLLOWLOCATION, 0L);
  // An empty proxy and a no-proxy list of "*" keep proxy environment variables from applying.
  curl_easy_setopt(C, CURLOPT_PROXY, "");
  curl_easy_setopt(C, CURLOPT_NOPROXY, "*");
  // Keeps libcurl from using signals for its time-outs, which matters when requests run on several
  // threads.
  curl_easy_setopt(C, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(C, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(C, CURLOPT_CONNECTTIMEOUT, static_cast<long>(Options.ConnectTimeoutSeconds));
  // A transfer moving less than 1 byte per second for StallSeconds ends with
  // CURLE_OPERATION_TIMEDOUT, which is counted as a stall below.
  if (Options.StallSeconds > 0) {
    curl_easy_setopt(C, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(C, CURLOPT_LOW_SPEED_TIME, static_cast<long>(Options.StallSeconds));
  }
  // The window rule is used only when both values are positive.
  if (Options.SlowSeconds > 0 && Options.SlowBytes > 0) {
    T.SlowBytes = Options.SlowBytes;
    T.SlowSeconds = Options.SlowSeconds;
  }
  curl_easy_setopt(C, CURLOPT_PREREQFUNCTION, &OnConnected);
  curl_easy_setopt(C, CURLOPT_PREREQDATA, &T);
  curl_easy_setopt(C, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(C, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(C, CURLOPT_XFERINFODATA, &T);
  curl_easy_setopt(C, CURLOPT_HTTPHEADER, Headers.get());
  curl_easy_setopt(C, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(C, CURLOPT_HEADERDATA, &T);
  curl_easy_setopt(C, CURLOPT_WRITEFUNCTION, &OnWrite);
  curl_easy_setopt(C, CURLOPT_WRITEDATA, &T);
  int64_t BodyLength = 0;
  if (Body) {
    try {
      // The body is what remains from the stream's position; a stream that throws here gives its
      // message as Error before anything is sent, and a negative length is sent as empty.
      BodyLength = Body->Size() - Body->Position();
    } catch (const std::exception& E) {
      Result.Error = E.what();
      return Result;
    }
    if (BodyLength < 0) BodyLength = 0;
    T.Body = Body;
    T.BodyLeft = BodyLength;
    curl_easy_setopt(C, CURLOPT_POST, 1L);
    curl_easy_setopt(C, CURLOPT_READFUNCTION, &OnRead);
    curl_easy_setopt(C, CURLOPT_READDATA, &T);
    // The announced length makes libcurl send a Content-Length, and OnRead stops exactly there.
    curl_easy_setopt(C, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(BodyLength));
  } else {
    curl_easy_setopt(C, CURLOPT_HTTPGET, 1L);
  }

  // Checked before starting, so no connection is opened once a shutdown has begun.
  if (Shutdown::InProgress()) {
    Result.Error = kShuttingDown;
    return Result;
  }
  const CURLcode Rc = RunTransfer(C, T);
  Result.Code = T.Code;
  Result.StatusLine = T.StatusLine;
  curl_off_t Sent = 0;
  // When the sent count is unknown, -1 never equals BodyLength, so the early-answer error is
  // reported.
  if (Body && curl_easy_getinfo(C, CURLINFO_SIZE_UPLOAD_T, &Sent) != CURLE_OK) Sent = -1;
  // Without an overall time-out, libcurl's time-out after the connection is its low-speed rule.
  Result.Stalled = T.Connected && (T.Stop == TTransfer::TStop::TooSlow || Rc == CURLE_OPERATION_TIMEDOUT);
  // The order decides the error: stops first, then an answer before the whole body, then success,
  // then this code's own flags, and libcurl's text last. A complete answer with a partly sent body
  // therefore still fails.
  if (T.Stop == TTransfer::TStop::Shutdown) {
    Result.Error = kShuttingDown;
  } else if (T.Stop == TTransfer::TStop::TooSlow) {
    Result.Error = "the transfer moved fewer than " + IntToStr(T.SlowBytes) + " bytes in " +
                   IntToStr(T.SlowSeconds) + " seconds";
  } else if (Body && T.Code >= 0 && Sent != BodyLength) {
    // The server answered before it had the whole body: nothing says that it kept what it read.
    Result.Error = "the server answered before the whole request body was sent (" +
                   IntToStr(static_cast<int64_t>(Sent)) + " of " + IntToStr(BodyLength) + " bytes)";
  } else if (Rc == CURLE_OK) {
    // A transfer that ended after interim answers only has no answer.
    Result.Completed = T.Code >= 0;
    if (!Result.Completed) Result.Error = "no answer";
  } else if (T.OverLimit) {
    Result.Error = "the answer's body is longer than " + IntToStr(Limit) + " bytes";
  } else if (T.SinkFailed) {
    Result.Error = "the answer's body could not be stored";
  } else if (T.BodyFailed) {
    Result.Error = "the request body could not be read";
  } else {
    // The error buffer carries libcurl's detailed text; without it the generic text for the code
    // is used.
    Result.Error = ErrorText[0] ? std::string(ErrorText) : std::string(curl_easy_strerror(Rc));
  }
  return Result;
}

// Fails the transfer when the stream takes fewer bytes than given; S is held by reference and must
// outlive the request.
TBodySink StreamSink(TStream& S) {
  return [&S](const char* Data, size_t Size) {
    return S.Write(Data, static_cast<int64_t>(Size)) == static_cast<int64_t>(Size);
  };
}

// Always accepts; the length limit is applied in OnWrite before this runs.
TBodySink StringSink(std::string& S) {
  return [&S](const char* Data, size_t Size) {
    S.append(Data, Size);
    return true;
  };
}

}  // namespace

// Returns what follows the first occurrence of the code's digits, trimmed: (404, "HTTP/1.1 404 Not
// Found") gives "Not Found". Without the digits the whole line comes back; an empty line gives an
// empty phrase.
std::string HttpReasonPhrase(int Code, const std::string& StatusLine) {
  if (StatusLine.empty()) return {};
  const std::string Digits = IntToStr(Code);
  const size_t At = StatusLine.find(Digits);
  if (At == std::string::npos) return StatusLine;
  return Trim(std::string_view(StatusLine).substr(At + Digits.size()));
}

std::string THttpResult::ReasonPhrase() const {
  return HttpReasonPhrase(Code, StatusLine);
}

THttpClient::THttpClient(THttpOptions Options) : FOptions(Options) {}

// Stream answers are limited by MaxStreamBytes and string answers by MaxTextBytes; Response is not
// emptied here, unlike the string forms.
THttpResult THttpClient::Get(const std::string& Url, TStream& Response) {
  return Perform(FOptions, Url, nullptr, StreamSink(Response), FOptions.MaxStreamBytes);
}

// Emptied first, so after a failure Response holds only the bytes that arrived.
THttpResult THttpClient::Get(const std::string& Url, std::string& Response) {
  Response.clear();
  return Perform(FOptions, Url, nullptr, StringSink(Response), FOptions.MaxTextBytes);
}

THttpResult THttpClient::Post(const std::string& Url, TStream& Body, TStream& Response) {
  return Perform(FOptions, Url, &Body, StreamSink(Response), FOptions.MaxStreamBytes);
}

THttpResult THttpClient::Post(const std::string& Url, TStream& Body, std::string& Response) {
  Response.clear();
  return Perform(FOptions, Url, &Body, StringSink(Response), FOptions.MaxTextBytes);
}

namespace {
// A file that cannot be opened gives a result carrying the exception's message, without any
// request; the file stream lives until Post returns.
template <typename TResponse>
THttpResult PostFileInto(THttpClient& Client, const std::string& Url, const std::string& FileName,
                         TResponse& Response) {
  std::unique_ptr<TFileStream> File;
  try {
    File = std::make_unique<TFileStream>(FileName, TFileMode::fmOpenReadShareAll);
  } catch (const std::exception& E) {
    THttpResult Result;
    Result.Error = E.what();
    return Result;
  }
  return Client.Post(Url, *File, Response);
}
}  // namespace

THttpResult THttpClient::PostFile(const std::string& Url, const std::string& FileName, TStream& Response) {
  return PostFileInto(*this, Url, FileName, Response);
}

THttpResult THttpClient::PostFile(const std::string& Url, const std::string& FileName,
                                  std::string& Response) {
  return PostFileInto(*this, Url, FileName, Response);
}
