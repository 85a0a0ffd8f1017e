#pragma once
// The HTTP client: one request per call, each on a new connection that is closed when the call
// returns, so nothing (connection, cookie, credential) survives from one request to the next.
// Blocking; any thread (a client holds only its options).
//
// On the wire: HTTP/1.1, no redirect followed, no proxy (the environment's proxy settings are
// ignored), and no request header of ours: a request carries only Host (and Content-Length for a
// POST), never Accept, Content-Type, Expect or User-Agent. Only http:// URLs are served unless
// AllowHttps is set. A server that accepts the connection and then stalls, or moves data too slowly
// to be a live server on a local network, ends as a failed request. Once the program's shutdown has
// begun (Shutdown.h), running requests stop at once and new ones fail before connecting.

#include <cstdint>
#include <string>

#include "platform/Streams.h"

struct THttpOptions {
  // Seconds to wait for the connection to be made.
  int ConnectTimeoutSeconds = 10;
  // A transfer that moves less than one byte per second for this long fails (also while waiting for
  // the answer after the request was sent).
  int StallSeconds = 30;
  // A transfer that moves fewer than SlowBytes (request and answer bodies together) within
  // SlowSeconds fails, however steadily it drips; the count starts again whenever SlowBytes have
  // moved. 0 in either turns the rule off.
  int64_t SlowBytes = 1024;
  int SlowSeconds = 30;
  // Serve https:// URLs too (the update check); otherwise only http:// URLs are requested.
  bool AllowHttps = false;
  // Largest answer body received into a std::string; a longer body fails the request.
  int64_t MaxTextBytes = 16 * 1024 * 1024;
  // Largest answer body received into a TStream; 0 means no limit. A longer body fails the request.
  int64_t MaxStreamBytes = 0;
};

// The outcome of one request.
struct THttpResult {
  // The whole request body was sent and the whole answer arrived (whatever its status). False: no
  // connection, a broken, stalled or too slow transfer, an answer that came before the whole request
  // body was sent, a body over the limit, a body that could not be read or stored, the shutdown.
  bool Completed = false;
  // Status code of the final answer (1xx interim answers are skipped); -1 when no answer came.
  int Code = -1;
  // The final answer's status line without its CR LF ("HTTP/1.1 404 Not Found"); empty when no
  // answer came.
  std::string StatusLine;
  // Why the request did not complete, in plain English; empty when it completed.
  std::string Error;
  // The request was given up by the stall or too-slow rules (THttpOptions) after the connection was
  // made: a server that is there but holds the transfer or lets it drip. A connection that could not
  // be made within its time-out is not stalled.
  bool Stalled = false;

  // Completed with a status from 200 to 299.
  bool Success2xx() const { return Completed && Code >= 200 && Code <= 299; }
  // Completed with status 200 exactly.
  bool Ok200() const { return Completed && Code == 200; }
  // The reason phrase, as HttpReasonPhrase(Code, StatusLine).
  std::string ReasonPhrase() const;
  // A success status on a request that did not complete (the body was not all sent, the answer was
  // cut short or too long): it must not count, and its reason phrase would read as success.
  bool SuccessStatusNotCounted() const { return !Completed && Code >= 200 && Code <= 299; }
  // What to tell the user about a failed request: Error for a success status that does not count,
  // else the reason phrase (empty when no answer came).
  std::string FailureText() const { return SuccessStatusNotCounted() ? Error : ReasonPhrase(); }
};

// The part of StatusLine after the first occurrence of Code's decimal text, trimmed; the whole
// status line when that text does not occur in it; empty for an empty status line.
// ("HTTP/1.1 404 Not Found", 404 -> "Not Found").
std::string HttpReasonPhrase(int Code, const std::string& StatusLine);

class THttpClient {
 public:
  explicit THttpClient(THttpOptions Options = {});

  const THttpOptions& Options() const { return FOptions; }

  // GET Url; the answer's body is appended at Response's position (whatever the status).
  THttpResult Get(const std::string& Url, TStream& Response);
  // GET Url; Response becomes the answer's body (at most MaxTextBytes).
  THttpResult Get(const std::string& Url, std::string& Response);

  // POST Url with Body's bytes from its position to its end as the request body, read as they are
  // sent (never loaded whole). It completes only when every byte of the body was sent and an answer
  // followed.
  THttpResult Post(const std::string& Url, TStream& Body, TStream& Response);
  THttpResult Post(const std::string& Url, TStream& Body, std::string& Response);

  // POST Url with the whole content of the file FileName as the body, read from disk as it is sent;
  // files of any size. A file that cannot be opened fails the request before anything is sent
  // (Code -1).
  THttpResult PostFile(const std::string& Url, const std::string& FileName, TStream& Response);
  THttpResult PostFile(const std::string& Url, const std::string& FileName, std::string& Response);

 private:
  THttpOptions FOptions;
};
