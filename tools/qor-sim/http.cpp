/*
 * Serves the simulated servers' HTTP side in one of two modes. HttpService binds one httplib
 * server per fleet address, and all of them feed one WorkerPool through PoolQueue. Every request,
 * with or without a body, goes to one shared Router, which dispatches by path and applies the
 * command-line faults through Faulted. The Router then answers from the server's media store,
 * drive bay or update files, logs one block and notifies the fleet. Every wait inside a request
 * goes through HttpService::Pause, so Stop ends stalls, --slow waits and trickled bodies; it sets
 * its flag before stopping listeners and shutting the pool. SilentListener instead polls its own
 * nonblocking sockets on one thread, logs each request head once and never answers, until Stop
 * signals its event descriptor.
 */
#include "http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <sstream>

namespace qorsim {

namespace {

const std::string kApi = "/qor/api/1";
const std::string kItunes = kApi + "/manage/itunes/extended";
const std::string kDrive = kApi + "/manage/externalmusicdrive";
const std::string kDiscover = kApi + "/discover";
// The update files sit outside the API prefix. The payload path is matched as a prefix, and the
// rest of the path becomes the file name.
const std::string kUpdateRecord = "/update/record.xml";
const std::string kPayloadPrefix = "/update/payload/";
const char* const kXml = "application/xml";

// The other resources of the system API: known to the server, never asked for by the helper.
bool IsOtherApiPath(const std::string& Path) {
  // Built once, on first call, by joining the API prefix to each relative path. The lookup needs
  // the exact path, so a trailing slash or an extra segment misses and ends in 404.
  static const std::set<std::string> paths = [] {
    std::set<std::string> p;
    for (const char* rel : {"/manage/logging",
                            "/manage/cleanmachine",
                            "/install/watchdog",
                            "/install/core",
                            "/install/lms",
                            "/install/lmspluginset",
                            "/install/playfi",
                            "/install/squeezelite",
                            "/install/crestroncrpc",
                            "/manage/network/name",
                            "/manage/network/interface",
                            "/manage/apt",
                            "/manage/samba",
                            "/manage/lms/accounts",
                            "/manage/lms/account/tunein",
                            "/manage/lms/account/mysqueezebox",
                            "/manage/lms/account/googlemusic",
                            "/manage/lms/account/spotify",
                            "/manage/lms/medialocations",
                            "/manage/squeezelite",
                            "/manage/cdripper",
                            "/manage/customhome_viaapi",
                            "/manage/playenforcer",
                            "/browse/filesystem",
                            "/manage/remotemachines",
                            "/manage/playfimx",
                            "/manage/playfimx_x",
                            "/manage/crestroncrpc",
                            "/control/lms",
                            "/sms/iheartradio/v1",
                            "/sms/pandora/v1",
                            "/sms/spotifyfamily",
                            "/sms/siriusxm",
                            "/sms/siriusxm/lms",
                            "/sms/soundmachine",
                            "/sms/spotify/v1"})
      p.insert(kApi + rel);
    return p;
  }();
  return paths.count(Path) > 0;
}

// httplib reports the connection's addresses as request headers of its own; they are not logged.
bool IsInjectedHeader(const std::string& Name) {
  return Name == "REMOTE_ADDR" || Name == "REMOTE_PORT" || Name == "LOCAL_ADDR" || Name == "LOCAL_PORT";
}

// Formats an IPv4 socket address as "a.b.c.d:port", with the port in host order. DropConnection
// builds the request's ends in the same shape, so the two can be compared as text.
std::string PeerText(const sockaddr_in& Sa) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &Sa.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(Sa.sin_port));
}

// Shuts the request's connection down, so that the client gets no answer at all. httplib does not hand
// its socket to the handlers: it is the descriptor of this process whose two ends are the request's.
void DropConnection(const httplib::Request& Req) {
  const std::string local = Req.local_addr + ":" + std::to_string(Req.local_port);
  const std::string remote = Req.remote_addr + ":" + std::to_string(Req.remote_port);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    int fd = -1;
    const std::string name = entry.path().filename().string();
    // Directory entries that are not plain numbers are skipped.
    if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc()) continue;
    sockaddr_in ends[2] = {};
    socklen_t length = sizeof ends[0];
    // Descriptors that are not sockets, or are not IPv4 sockets, fail here and are skipped.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ends[0]), &length) != 0 ||
        ends[0].sin_family != AF_INET)
      continue;
    length = sizeof ends[1];
    // A listening socket has no peer, so getpeername fails and it is passed over even though its
    // local end may match.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&ends[1]), &length) != 0) continue;
    if (PeerText(ends[0]) == local && PeerText(ends[1]) == remote) {
      ::shutdown(fd, SHUT_RDWR);
      return;
    }
  }
}

// One request being answered: what the client sent and what has been read of its body.
struct Exchange {
  SimulatedServer& Server;
  const httplib::Request& Req;
  httplib::Response& Res;
  const httplib::ContentReader* Reader;  // bodies of POST and the like; null for GET
  // Set by the first ReadBody. A body can be read only once, so later calls return true at once
  // and count nothing more.
  bool BodyRead = false;
  // Counted even when no sink takes the data, because the log reports it.
  uint64_t BodyBytes = 0;
  bool Dropped = false;  // the connection was closed without an answer
  bool Held = false;     // held until the simulator stops, and logged when the hold began

  // HEAD counts as GET, so every GET-only endpoint accepts it too.
  bool IsGet() const { return Req.method == "GET" || Req.method == "HEAD"; }
  bool IsPost() const { return Req.method == "POST"; }
  std::string Param(const char* Key) const { return Req.get_param_value(Key); }

  // Passes the body to Sink (null: discard) until the client has sent it all; false when the client
  // broke off. A sink that fails is not called again, but the rest of the body is still read, so that
  // the client gets the answer instead of a reset connection.
  bool ReadBody(const std::function<bool(const char*, size_t)>& Sink, bool* SinkOk = nullptr) {
    // With no reader, or a body already read, there is nothing left, so the body is reported
    // complete.
    if (!Reader || BodyRead) return true;
    BodyRead = true;
    bool sinkOk = true;
    bool complete = (*Reader)([&](const char* Data, size_t Length) {
      BodyBytes += Length;
      if (Sink && sinkOk) sinkOk = Sink(Data, Length);
      // Reading always continues, whatever the sink returned, so a failed sink never cuts the body
      // short.
      return true;
    });
    if (SinkOk) *SinkOk = sinkOk;
    return complete;
  }

  // An empty Body leaves the response without content, so the client sees only the status.
  void Answer(int Status, const std::string& Body = {}, const char* Type = "text/plain") {
    Res.status = Status;
    if (!Body.empty()) Res.set_content(Body, Type);
  }
};

// One instance is shared by the handlers of every endpoint. It keeps no state of its own per
// request: that lives in the Exchange built for each call.
class Router {
 public:
  Router(const Options& Opts, Fleet& Servers, RequestLog& Log, std::function<bool(int)> Pause)
      : FOpts(Opts), FFleet(Servers), FLog(Log), FPause(std::move(Pause)) {}

  void Handle(SimulatedServer& Server, const httplib::Request& Req, httplib::Response& Res,
              const httplib::ContentReader* Reader) {
    Exchange x{Server, Req, Res, Reader};
    // --slow waits before any routing. If the service stops during the wait, the request is
    // drained and answered 503 without reaching its endpoint.
    if (FOpts.SlowMs > 0 && !FPause(FOpts.SlowMs)) {
      x.ReadBody(nullptr);
      x.Answer(503);
    } else {
      Route(x);
      // Drains whatever body the endpoint left unread, so every answer follows the full request.
      x.ReadBody(nullptr);
    }
    // Every request, including a 404 or a faulted one, notifies the fleet.
    FFleet.Changed();
    // A held request was logged when its hold began, so it is not logged again.
    if (!x.Held) FLog.Write(LogBlock(x));
  }

 private:
  void Route(Exchange& X) {
    const std::string& path = X.Req.path;
    // Redirects are checked first, so they can shadow any path, API paths included.
    if (auto r = FOpts.Redirects.find(path); r != FOpts.Redirects.end()) {
      X.Server.Count("redirect");
      X.Res.set_redirect(r->second, 302);
    } else if (path == kItunes) {
      Itunes(X);
    } else if (path == kDrive) {
      Drive(X);
    } else if (path == kDiscover) {
      X.Server.Count("discover");
      // The method is checked before faults, so a configured fault never hides a 405.
      if (!X.IsGet()) return X.Answer(405);
      if (Faulted(X, "discover")) return;
      X.Answer(200, DiscoveredQorDocument(X.Server.Identity()), kXml);
    } else if (IsOtherApiPath(path)) {
      X.Server.Count("other");
      X.Answer(200);
    } else if (path == kUpdateRecord) {
      UpdateRecord(X);
    } else if (path.rfind(kPayloadPrefix, 0) == 0) {
      Payload(X, path.substr(kPayloadPrefix.size()));
    } else {
      X.Server.Count("not_found");
      X.Answer(404);
    }
  }

  // The faults chosen on the command line for an endpoint: first a stall, then a dropped connection,
  // a forced status or a trickled answer, any of which replaces the answer (the request has no other
  // effect). True when the answer is settled.
  bool Faulted(Exchange& X, const std::string& Endpoint) {
    if (auto stall = FOpts.StallMs.find(Endpoint); stall != FOpts.StallMs.end()) {
      // kStallForever is the value SetStall stores when no =MS is given.
      const bool forever = stall->second == kStallForever;
      if (forever) {
        // Logged now: its answer never comes while the simulator runs.
        X.Held = true;
        FLog.Write(LogBlock(X));
      }
      // Pause returns false only when the service is stopping, so a forever stall ends with 503 at
      // shutdown. A timed stall that runs its course falls through to the other faults, or to the
      // normal answer when none applies.
      if (!FPause(forever ? std::numeric_limits<int>::max() : stall->second)) {
        X.ReadBody(nullptr);
        X.Answer(503);
        return true;
      }
    }
    if (FOpts.Dropped.count(Endpoint)) {
      X.ReadBody(nullptr);
      DropConnection(X.Req);
      X.Dropped = true;
      return true;
    }
    if (auto it = FOpts.ForcedStatus.find(Endpoint); it != FOpts.ForcedStatus.end()) {
      X.ReadBody(nullptr);
      X.Answer(it->second);
      return true;
    }
    auto trickle = FOpts.TrickleRate.find(Endpoint);
    // No fault for this endpoint, so the caller goes on to the real answer.
    if (trickle == FOpts.TrickleRate.end()) return false;
    X.ReadBody(nullptr);
    Trickle(X, trickle->second);
    return true;
  }

  // Status 200 and the head go out at once; the body follows at BytesPerSecond, evenly, until it is
  // all sent, the client leaves or the simulator stops.
  void Trickle(Exchange& X, int BytesPerSecond) {
    using Clock = std::chrono::steady_clock;
    X.Res.status = 200;
    // Shared by every copy of the provider. The clock starts at the provider's first call, after
    // the head has gone out, not when the handler runs.
    auto started = std::make_shared<std::optional<Clock::time_point>>();
    X.Res.set_content_provider(
        kTrickleBodyBytes, "text/plain",
        [this, BytesPerSecond, started](size_t Offset, size_t Length, httplib::DataSink& Sink) {
          if (!*started) *started = Clock::now();  // the head has just been sent
          const uint64_t rate = static_cast<uint64_t>(BytesPerSecond);
          uint64_t due = 0;  // bytes that should have gone out by now
          for (;;) {
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - **started).count();
            // Bytes due so far, capped at the end of this chunk. With rate 1000 and 250 ms
            // elapsed, 250 bytes are due.
            due = std::min<uint64_t>(Offset + Length, static_cast<uint64_t>(elapsed) * rate / 1000);
            // due beyond Offset means at least one new byte may go out now.
            if (due > Offset) break;
            // Until the next byte is due (rounded up to a whole millisecond).
            const uint64_t next = ((Offset + 1) * 1000 + rate - 1) / rate;
            // Sleeps for the gap from now to that moment. A stop makes the provider return false,
            // which ends the body early.
            if (!FPause(static_cast<int>(next - static_cast<uint64_t>(elapsed)))) return false;
          }
          // At most 64 KiB per call. The body is filler dots, kTrickleBodyBytes in all.
          const std::string bytes(std::min<uint64_t>(due - Offset, 64 * 1024), '.');
          return Sink.write(bytes.data(), bytes.size());
        });
  }

  // With --stamp-newline, every stamp answer gets CR LF appended, whether it came from --stamp or
  // from the store.
  std::string StampText(const std::string& Stamp) const {
    return FOpts.StampNewline ? Stamp + "\r\n" : Stamp;
  }

  // Unknown actions are counted and answered 400 before any method check. media_store and
  // xml_store need POST; the rest need GET or HEAD. Identifiers are checked before faults run, so
  // a malformed request gets 400 even when a fault is configured for its action.
  void Itunes(Exchange& X) {
    static const std::set<std::string> actions = {"is_ready",  "media_getdts", "media_store",
                                                  "xml_store", "rescan",       "rescan_full"};
    const std::string action = X.Param("action");
    if (!actions.count(action)) {
      X.Server.Count("unknown_action");
      return X.Answer(400);
    }
    X.Server.Count(action);
    bool isPost = action == "media_store" || action == "xml_store";
    if (isPost ? !X.IsPost() : !X.IsGet()) return X.Answer(405);

    const std::string libraryId = X.Param("itunespid");
    const std::string relName = X.Param("relname");
    if (action == "is_ready") {
      if (Faulted(X, action)) return;
      // Ready only while the drive bay reports Available, which format, mount and dismount change;
      // otherwise the answer is 503.
      if (X.Server.Drives().Available())
        X.Answer(200, "ready");
      else
        X.Answer(503);
    } else if (action == "media_getdts") {
      if (!IsSafeSegment(libraryId) || !IsSafeRelativeName(relName)) return X.Answer(400);
      if (Faulted(X, action)) return;
      // A --stamp value answers every file, whether it is stored or not.
      if (FOpts.Stamp) return X.Answer(200, StampText(*FOpts.Stamp));
      auto stamp = X.Server.Media().Stamp(libraryId, relName);
      if (stamp)
        X.Answer(200, StampText(*stamp));
      else
        X.Answer(404);
    } else if (action == "media_store") {
      const std::string stamp = X.Param("dts");
      // An empty dts parameter is rejected, as is a library id or relative name that fails its
      // check.
      if (!IsSafeSegment(libraryId) || !IsSafeRelativeName(relName) || stamp.empty()) return X.Answer(400);
      if (Faulted(X, action)) return;
      MediaStore& media = X.Server.Media();
      // BeginMedia may return null. Receive then drains the body and answers 500.
      Receive(X, media.BeginMedia(libraryId, relName),
              [&](Upload& U) { return media.CommitMedia(U, libraryId, relName, stamp); });
    } else if (action == "xml_store") {
      if (!IsSafeSegment(libraryId)) return X.Answer(400);
      if (Faulted(X, action)) return;
      MediaStore& media = X.Server.Media();
      Receive(X, media.BeginLibrary(libraryId), [&](Upload& U) { return media.CommitLibrary(U, libraryId); });
    } else {  // rescan, rescan_full
      if (Faulted(X, action)) return;
      X.Answer(200, X.Server.Drives().Fetch().Body, kXml);
    }
  }

  // Streams the body into an upload and commits it: 200 when stored, 400 when the client broke off,
  // 500 when the file could not be written.
  void Receive(Exchange& X, std::unique_ptr<Upload> U, const std::function<bool(Upload&)>& Commit) {
    bool written = false;
    bool complete =
        U ? X.ReadBody([&](const char* Data, size_t Length) { return U->Write(Data, Length); }, &written)
          : X.ReadBody(nullptr);
    // A broken-off body gives 400 before any commit is tried.
    if (!complete) return X.Answer(400);
    if (!U || !written || !Commit(*U)) return X.Answer(500);
    X.Answer(200);
  }

  void Drive(Exchange& X) {
    static const std::set<std::string> actions = {"fetch", "format", "mount", "dismount"};
    const std::string action = X.Param("action");
    if (!actions.count(action)) {
      X.Server.Count("unknown_action");
      return X.Answer(400);
    }
    X.Server.Count(action);
    if (!X.IsGet()) return X.Answer(405);
    if (Faulted(X, action)) return;
    DriveBay& drives = X.Server.Drives();
    const std::string device = X.Param("device");
    // Anything other than fetch, format or mount is dismount; the set check above lets only these
    // four through. The bay's status and body are passed on as XML.
    DriveAnswer a = action == "fetch"    ? drives.Fetch()
                    : action == "format" ? drives.Format(device)
                    : action == "mount"  ? drives.Mount(device)
                                         : drives.Dismount(device);
    X.Answer(a.Status, a.Body, kXml);
  }

  void UpdateRecord(Exchange& X) {
    X.Server.Count("update");
    if (!X.IsGet()) return X.Answer(405);
    if (Faulted(X, "update")) return;
    std::ifstream in(FOpts.UpdateRecord, std::ios::binary);
    // The stream is opened before the empty-name check. An empty --update-record or an unreadable
    // file gives 404.
    if (FOpts.UpdateRecord.empty() || !in) return X.Answer(404);
    std::ostringstream text;
    // The whole record is read into memory, unlike payloads, which are streamed.
    text << in.rdbuf();
    X.Answer(200, text.str(), kXml);
  }

  void Payload(Exchange& X, const std::string& Name) {
    X.Server.Count("payload");
    if (!X.IsGet()) return X.Answer(405);
    if (Faulted(X, "payload")) return;
    // The name must pass IsSafeSegment; otherwise the answer is 404, as for a missing directory
    // option.
    if (FOpts.PayloadDir.empty() || !IsSafeSegment(Name)) return X.Answer(404);
    std::string path = FOpts.PayloadDir + "/" + Name;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // Directories and other files that are not regular answer 404, the same as missing ones.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      if (fd >= 0) ::close(fd);
      return X.Answer(404);
    }
    X.Res.status = 200;
    // An empty file gets an empty body directly instead of a content provider.
    if (st.st_size == 0) {
      ::close(fd);
      return X.Res.set_content("", "application/octet-stream");
    }
    // Streamed from the file, so a big payload is never held whole.
    X.Res.set_content_provider(
        static_cast<size_t>(st.st_size), "application/octet-stream",
        [fd](size_t Offset, size_t Length, httplib::DataSink& Sink) {
          char buffer[64 * 1024];
          // pread at the requested offset, so the provider needs no shared file position. An error
          // or an early end of file returns false and ends the body early.
          ssize_t n = ::pread(fd, buffer, std::min(Length, sizeof buffer), static_cast<off_t>(Offset));
          return n > 0 && Sink.write(buffer, static_cast<size_t>(n));
        },
        [fd](bool) { ::close(fd); });
  }

  std::string LogBlock(const Exchange& X) const {
    std::string block = "--- HTTP " + X.Req.local_addr + ":" + std::to_string(X.Req.local_port) + " <- " +
                        X.Req.remote_addr + ":" + std::to_string(X.Req.remote_port) + "\n";
    block += X.Req.method + " " + X.Req.target + " " + X.Req.version + "\n";
    for (const auto& [name, value] : X.Req.headers)
      if (!IsInjectedHeader(name)) block += name + ": " + value + "\n";
    // The drive device value gets a line of its own, because the drive actions act on it.
    if (X.Req.path == kDrive && X.Req.has_param("device"))
      block += "device value: " + X.Param("device") + "\n";
    if (X.Dropped) return block + "=> (dropped)\n\n";
    if (X.Held) return block + "=> (held until the simulator stops)\n\n";
    block += "=> " + std::to_string(X.Res.status);
    // Only requests that came with a body reader report a body length, even when it is zero.
    if (X.Reader) block += " (request body " + std::to_string(X.BodyBytes) + " bytes)";
    return block + "\n\n";
  }

  // Held by reference: the options, fleet and log must outlive the router and every request it
  // serves.
  const Options& FOpts;
  Fleet& FFleet;
  RequestLog& FLog;
  std::function<bool(int)> FPause;
};

// httplib gives every server a task queue of its own and shuts it down when that server stops
// listening; this one hands the work to the shared pool, which outlives every server.
class PoolQueue : public httplib::TaskQueue {
 public:
  explicit PoolQueue(WorkerPool& Pool) : FPool(Pool) {}
  void enqueue(std::function<void()> Job) override;
  // Nothing to stop per server. The shared pool is shut down once, by HttpService::Stop.
  void shutdown() override {}

 private:
  WorkerPool& FPool;
};

// Builds the bind address for SilentListener, with the port in network order.
sockaddr_in LoopbackAddress(const std::string& Address, int Port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(Port));
  inet_pton(AF_INET, Address.c_str(), &sa.sin_addr);
  return sa;
}

}  // namespace

// A fixed set of threads running queued jobs; Shutdown runs what is still queued, then joins.
class WorkerPool {
 public:
  // The threads start at once and run Work until Shutdown.
  explicit WorkerPool(int Count) {
    for (int i = 0; i < Count; ++i) FThreads.emplace_back([this] { Work(); });
  }
  ~WorkerPool() { Shutdown(); }

  void Enqueue(std::function<void()> Job) {
    {
      std::lock_guard lock(FLock);
      FJobs.push_back(std::move(Job));
    }
    // Each job wakes one waiting thread.
    FWake.notify_one();
  }

  // A second call only sets the flag again, because threads already joined are no longer joinable.
  void Shutdown() {
    {
      std::lock_guard lock(FLock);
      FClosing = true;
    }
    FWake.notify_all();
    for (std::thread& t : FThreads)
      if (t.joinable()) t.join();
  }

 private:
  void Work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(FLock);
        FWake.wait(lock, [this] { return FClosing || !FJobs.empty(); });
        // Returns only when closing and the queue is empty, so jobs queued before or during
        // Shutdown still run.
        if (FJobs.empty()) return;
        job = std::move(FJobs.front());
        FJobs.pop_front();
      }
      // The job runs outside the lock, so other workers can take jobs meanwhile.
      job();
    }
  }

  std::mutex FLock;
  std::condition_variable FWake;
  std::deque<std::function<void()>> FJobs;
  std::vector<std::thread> FThreads;
  bool FClosing = false;
};

void PoolQueue::enqueue(std::function<void()> Job) {
  FPool.Enqueue(std::move(Job));
}

HttpService::HttpService(const Options& Opts, Fleet& Servers, RequestLog& Log)
    : FOpts(Opts), FFleet(Servers), FLog(Log) {}

HttpService::~HttpService() {
  Stop();
}

// Waits up to Milliseconds unless Stop sets FStopping. Returns false as soon as stopping is seen,
// including when it was already set, so every wait after Stop ends at once.
bool HttpService::Pause(int Milliseconds) {
  std::unique_lock lock(FStopLock);
  return !FStopSignal.wait_for(lock, std::chrono::milliseconds(Milliseconds), [this] { return FStopping; });
}

bool HttpService::Start(std::string& Error) {
  // The pool is made before any server, so every server's queue can point at it.
  FPool = std::make_unique<WorkerPool>(FOpts.Threads);
  // Shared by all endpoints' handlers. Its pause function goes through this service's stop signal.
  auto router = std::make_shared<Router>(FOpts, FFleet, FLog, [this](int Ms) { return Pause(Ms); });

  for (const auto& server : FFleet.Servers()) {
    auto e = std::make_unique<Endpoint>();
    e->Server = server.get();
    e->Http = std::make_unique<httplib::Server>();
    httplib::Server& http = *e->Http;
    SimulatedServer* s = server.get();
    WorkerPool* pool = FPool.get();
    // Each httplib server gets its own PoolQueue, and every PoolQueue forwards to the one pool.
    http.new_task_queue = [pool] { return new PoolQueue(*pool); };
    // Filled in by the socket-options callback with the listening socket, so listen can be called
    // on it again below.
    auto listenFd = std::make_shared<int>(-1);
    // SO_REUSEADDR alone: a second process on the same address and port must fail, not share it.
    http.set_socket_options([listenFd](socket_t Sock) {
      int yes = 1;
      ::setsockopt(Sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      *listenFd = Sock;
    });
    // One request per connection, so dropping a connection affects only its own request.
    http.set_keep_alive_max_count(1);
    // GET requests reach the router with no body reader.
    http.Get(".*", [router, s](const httplib::Request& Req, httplib::Response& Res) {
      router->Handle(*s, Req, Res, nullptr);
    });
    auto withBody = [router, s](const httplib::Request& Req, httplib::Response& Res,
                                const httplib::ContentReader& Reader) {
      router->Handle(*s, Req, Res, &Reader);
    };
    // Methods that carry bodies share one handler that passes the reader on, so the router reads
    // bodies only as it needs them.
    http.Post(".*", withBody).Put(".*", withBody).Patch(".*", withBody).Delete(".*", withBody);
    // On a failed bind, Start returns at once. Servers already bound stay in FEndpoints but have
    // no listener thread.
    if (!http.bind_to_port(s->Address(), FOpts.HttpPort)) {
      Error = "cannot listen on " + s->Address() + ":" + std::to_string(FOpts.HttpPort);
      return false;
    }
    // httplib listens with a short backlog; many clients at once want a longer one.
    if (*listenFd >= 0) ::listen(*listenFd, SOMAXCONN);
    FEndpoints.push_back(std::move(e));
  }
  // Listener threads start only after every address is bound, so a bind failure leaves no listener
  // thread running.
  for (auto& e : FEndpoints) e->Listener = std::thread([http = e->Http.get()] { http->listen_after_bind(); });
  // httplib's stop() only works once the server runs; "ready" also means every address accepts.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (auto& e : FEndpoints) {
    // Polls every millisecond, with one 10-second deadline for all endpoints together.
    while (!e->Http->is_running()) {
      if (std::chrono::steady_clock::now() > deadline) {
        Error = "HTTP on " + e->Server->Address() + " did not start";
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return true;
}

// Runs once: the first call sets FStopping, and later calls, including the destructor's, return at
// once.
void HttpService::Stop() {
  {
    std::lock_guard lock(FStopLock);
    if (FStopping) return;
    FStopping = true;
  }
  // Wakes every Pause at once, ending stalls, --slow waits and trickles.
  FStopSignal.notify_all();
  for (auto& e : FEndpoints)
    if (e->Listener.joinable()) e->Http->stop();
  for (auto& e : FEndpoints)
    if (e->Listener.joinable()) e->Listener.join();
  // The pool is shut down last, after the listeners are joined. Queued jobs still run, and any
  // Pause they call returns false.
  if (FPool) FPool->Shutdown();
}

SilentListener::SilentListener(const Options& Opts, Fleet& Servers, RequestLog& Log)
    : FOpts(Opts), FFleet(Servers), FLog(Log) {}

// Stop joins the thread before the descriptors it polls are closed.
SilentListener::~SilentListener() {
  Stop();
  for (int fd : FListeners) ::close(fd);
  if (FWake >= 0) ::close(FWake);
}

bool SilentListener::Start(std::string& Error) {
  // A nonblocking eventfd; one write to it wakes the poll in Run.
  FWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (FWake < 0) {
    Error = "cannot create an event descriptor";
    return false;
  }
  for (const auto& server : FFleet.Servers()) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int yes = 1;
    sockaddr_in sa = LoopbackAddress(server->Address(), FOpts.HttpPort);
    // The listener is nonblocking, so accept4 in Run never blocks. Any failing step closes this
    // socket and fails Start, while listeners made earlier stay open until the destructor closes
    // them.
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, SOMAXCONN) != 0) {
      if (fd >= 0) ::close(fd);
      Error = "cannot listen on " + server->Address() + ":" + std::to_string(FOpts.HttpPort);
      return false;
    }
    FListeners.push_back(fd);
  }
  // Run starts only after every address listens.
  FThread = std::thread([this] { Run(); });
  return true;
}

void SilentListener::Stop() {
  // Nothing to do when Run never started.
  if (!FThread.joinable()) return;
  uint64_t one = 1;
  // The write's result is ignored; any nonzero counter wakes the poll.
  [[maybe_unused]] ssize_t n = ::write(FWake, &one, sizeof one);
  FThread.join();
}

void SilentListener::Run() {
  // All connection state lives in Run's single thread.
  struct Connection {
    int Fd;
    size_t Server;
    std::string Peer;
    std::string Head;
    bool Logged = false;
  };
  std::vector<Connection> connections;
  for (;;) {
    // The poll set is rebuilt each round: slot 0 is the wake descriptor, then one slot per
    // listener, then one per connection in order.
    std::vector<pollfd> fds;
    fds.push_back({FWake, POLLIN, 0});
    for (int fd : FListeners) fds.push_back({fd, POLLIN, 0});
    for (const Connection& c : connections) fds.push_back({c.Fd, POLLIN, 0});
    // A failed poll, such as an interrupted one, is simply retried.
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    // Any event on the wake descriptor ends the loop before new connections are accepted.
    if (fds[0].revents) break;
    const size_t polled = connections.size();  // the ones in fds; accepted ones wait for the next poll
    for (size_t i = 0; i < FListeners.size(); ++i) {
      if (!fds[1 + i].revents) continue;
      sockaddr_in peer{};
      socklen_t length = sizeof peer;
      int fd =
          ::accept4(FListeners[i], reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
      // Each connection records its listener's index. That is also the server's fleet index,
      // because listeners were made in fleet order.
      if (fd >= 0) connections.push_back({fd, i, PeerText(peer), {}});
    }
    // Read what the clients send (so they are never blocked sending) and log each request head once.
    for (size_t i = 1 + FListeners.size(), c = 0; c < polled; ++i, ++c) {
      if (!fds[i].revents) continue;
      Connection& conn = connections[c];
      char buffer[64 * 1024];
      ssize_t n = ::read(conn.Fd, buffer, sizeof buffer);
      // End of stream or a real error closes the connection. It is marked -1 and erased only after
      // the loop, so indexes stay aligned with fds meanwhile.
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        ::close(conn.Fd);
        conn.Fd = -1;
        continue;
      }
      // After the head is logged, further data is still read and discarded.
      if (n < 0 || conn.Logged) continue;
      conn.Head.append(buffer, static_cast<size_t>(n));
      auto end = conn.Head.find("\r\n\r\n");
      // Waits for the blank line that ends the head, or for 64 KiB without one. In that case find
      // gives npos and substr keeps everything.
      if (end == std::string::npos && conn.Head.size() < 64 * 1024) continue;
      conn.Logged = true;
      std::string head = conn.Head.substr(0, end);
      std::string block;
      // Carriage returns are dropped so that the block has plain newlines.
      for (char ch : head)
        if (ch != '\r') block += ch;
      SimulatedServer& server = *FFleet.Servers()[conn.Server];
      server.Count("never_answered");
      FFleet.Changed();
      FLog.Write("--- HTTP " + server.Address() + ":" + std::to_string(FOpts.HttpPort) + " <- " + conn.Peer +
                 "\n" + block + "\n=> (never answered)\n\n");
    }
    std::erase_if(connections, [](const Connection& c) { return c.Fd < 0; });
  }
  // Connections still open at stop are closed here; the destructor closes the listeners.
  for (const Connection& c : connections) ::close(c.Fd);
}

}  // namespace qorsim
