#pragma once
// A tiny HTTP/1.1 test server on 127.0.0.1 and a free port, with byte-exact control of what it
// sends (interim answers, stalls, any status line) and a record of every request as it arrived
// (raw head, headers, body). One connection at a time, each closed after its answer. Header-only;
// tests only, always inside the private network namespace.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qortest {

struct TRawRequest {
  std::string Method;
  std::string Target;
  std::string Head;  // request line and headers, CR LF kept, without the blank line
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;

  // The first header of that name (ASCII case-insensitive), or nullptr.
  const std::string* Header(const std::string& Name) const {
    for (const auto& [Key, Value] : Headers) {
      if (Key.size() != Name.size()) continue;
      bool Same = true;
      for (size_t i = 0; i < Key.size() && Same; ++i) Same = (Key[i] | 0x20) == (Name[i] | 0x20);
      if (Same) return &Value;
    }
    return nullptr;
  }
};

struct TRawReply {
  std::string Bytes;   // sent as they are
  bool Stall = false;  // after Bytes, send nothing more and keep the connection open until the client leaves
  int DripMs = 0;      // with it, Bytes go out one byte every DripMs milliseconds, until the client leaves
  bool Hold = false;   // after Bytes, keep the connection open and read nothing until the server stops
};

// A whole answer with Content-Length and Connection: close.
inline std::string MakeAnswer(const std::string& StatusLine, const std::string& Body,
                              const std::string& ExtraHeaders = "") {
  return StatusLine + "\r\nContent-Length: " + std::to_string(Body.size()) + "\r\nConnection: close\r\n" +
         ExtraHeaders + "\r\n" + Body;
}

class TRawHttpServer {
 public:
  // Handler runs on the server thread. With SkipBody the answer goes out as soon as the head has
  // arrived; the request body is not read.
  using THandler = std::function<TRawReply(const TRawRequest&)>;

  // Address and Port: where to listen (port 0: a free one).
  explicit TRawHttpServer(THandler Handler, bool SkipBody = false, const char* Address = "127.0.0.1",
                          uint16_t Port = 0)
      : FHandler(std::move(Handler)), FSkipBody(SkipBody), FAddress(Address) {
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in Addr{};
    Addr.sin_family = AF_INET;
    Addr.sin_port = htons(Port);
    socklen_t Len = sizeof(Addr);
    if (FListen < 0 || ::inet_pton(AF_INET, Address, &Addr.sin_addr) != 1 ||
        ::bind(FListen, reinterpret_cast<sockaddr*>(&Addr), sizeof(Addr)) != 0 ||
        ::listen(FListen, 16) != 0 || ::getsockname(FListen, reinterpret_cast<sockaddr*>(&Addr), &Len) != 0 ||
        ::pipe2(FWake, O_CLOEXEC) != 0)
      throw std::runtime_error("test server: cannot listen");
    FPort = ntohs(Addr.sin_port);
    FThread = std::thread([this] { Serve(); });
  }

  ~TRawHttpServer() {
    FStopping = true;
    const char Byte = 1;
    (void)!::write(FWake[1], &Byte, 1);
    FThread.join();
    ::close(FListen);
    ::close(FWake[0]);
    ::close(FWake[1]);
  }

  uint16_t Port() const { return FPort; }
  std::string BaseUrl() const { return "http://" + FAddress + ":" + std::to_string(FPort); }

  std::vector<TRawRequest> Requests() const {
    std::lock_guard Guard(FMutex);
    return FRequests;
  }
  size_t RequestCount() const {
    std::lock_guard Guard(FMutex);
    return FRequests.size();
  }

 private:
  // Waits until Fd is readable or the server stops; false on stop.
  bool WaitReadable(int Fd) { return WaitReadableFor(Fd, -1) > 0; }

  // Waits up to TimeoutMs (-1: no limit): 1 when Fd is readable, 0 when the time passed, -1 on stop.
  int WaitReadableFor(int Fd, int TimeoutMs) {
    pollfd Fds[2] = {{FWake[0], POLLIN, 0}, {Fd, POLLIN, 0}};
    for (;;) {
      const int N = ::poll(Fds, 2, TimeoutMs);
      if (N < 0 && errno == EINTR) continue;
      if (N < 0 || Fds[0].revents) return -1;
      return N > 0 ? 1 : 0;
    }
  }

  void Serve() {
    while (!FStopping) {
      if (!WaitReadable(FListen)) return;
      const int Conn = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (Conn < 0) continue;
      Handle(Conn);
      ::close(Conn);
    }
  }

  void Handle(int Conn) {
    std::string Data;
    char Buffer[65536];
    size_t HeadEnd;
    while ((HeadEnd = Data.find("\r\n\r\n")) == std::string::npos) {
      if (!WaitReadable(Conn)) return;
      const ssize_t Got = ::recv(Conn, Buffer, sizeof(Buffer), 0);
      if (Got <= 0) return;
      Data.append(Buffer, static_cast<size_t>(Got));
    }
    TRawRequest Request;
    Request.Head = Data.substr(0, HeadEnd + 2);
    Data.erase(0, HeadEnd + 4);
    ParseHead(Request);
    if (!FSkipBody) {
      uint64_t Length = 0;
      if (const std::string* Value = Request.Header("Content-Length")) Length = std::stoull(*Value);
      while (Data.size() < Length) {
        if (!WaitReadable(Conn)) return;
        const ssize_t Got = ::recv(Conn, Buffer, sizeof(Buffer), 0);
        if (Got <= 0) break;
        Data.append(Buffer, static_cast<size_t>(Got));
      }
      Request.Body = std::move(Data);
    }
    const TRawReply Reply = FHandler(Request);
    {
      std::lock_guard Guard(FMutex);
      FRequests.push_back(std::move(Request));
    }
    if (Reply.DripMs > 0) {
      // One byte, then a pause in which a client that leaves (readable with 0 bytes) ends it.
      for (const char Byte : Reply.Bytes) {
        if (::send(Conn, &Byte, 1, MSG_NOSIGNAL) != 1) return;
        const int Ready = WaitReadableFor(Conn, Reply.DripMs);
        if (Ready < 0 || (Ready > 0 && ::recv(Conn, Buffer, sizeof(Buffer), 0) <= 0)) return;
      }
      ::shutdown(Conn, SHUT_WR);
      return;
    }
    size_t Sent = 0;
    while (Sent < Reply.Bytes.size()) {
      const ssize_t N = ::send(Conn, Reply.Bytes.data() + Sent, Reply.Bytes.size() - Sent, MSG_NOSIGNAL);
      if (N <= 0) return;
      Sent += static_cast<size_t>(N);
    }
    if (Reply.Hold) {
      pollfd Wake = {FWake[0], POLLIN, 0};
      while (::poll(&Wake, 1, -1) < 0 && errno == EINTR) {
      }
      return;
    }
    if (Reply.Stall) {
      // Until the client gives up (readable with 0 bytes) or the server stops.
      while (WaitReadable(Conn) && ::recv(Conn, Buffer, sizeof(Buffer), 0) > 0) {
      }
      return;
    }
    ::shutdown(Conn, SHUT_WR);
  }

  static void ParseHead(TRawRequest& R) {
    size_t Pos = R.Head.find("\r\n");
    const std::string First = R.Head.substr(0, Pos);
    const size_t A = First.find(' ');
    const size_t B = First.find(' ', A + 1);
    R.Method = First.substr(0, A);
    R.Target = First.substr(A + 1, B - A - 1);
    Pos += 2;
    while (Pos < R.Head.size()) {
      const size_t End = R.Head.find("\r\n", Pos);
      const std::string Line = R.Head.substr(Pos, End - Pos);
      const size_t Colon = Line.find(':');
      if (Colon != std::string::npos) {
        size_t V = Colon + 1;
        while (V < Line.size() && Line[V] == ' ') ++V;
        R.Headers.emplace_back(Line.substr(0, Colon), Line.substr(V));
      }
      Pos = End + 2;
    }
  }

  THandler FHandler;
  bool FSkipBody;
  std::string FAddress;
  int FListen = -1;
  int FWake[2] = {-1, -1};
  uint16_t FPort = 0;
  std::atomic<bool> FStopping{false};
  std::thread FThread;
  mutable std::mutex FMutex;
  std::vector<TRawRequest> FRequests;
};

// A handler that sends the same Bytes to every request.
inline TRawHttpServer::THandler Answer(std::string Bytes) {
  return [Bytes = std::move(Bytes)](const TRawRequest&) { return TRawReply{Bytes}; };
}

// A port on 127.0.0.1 where nothing listens (bound once to learn it, then closed).
inline uint16_t FreePort() {
  const int Fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in Addr{};
  Addr.sin_family = AF_INET;
  Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Len = sizeof(Addr);
  ::bind(Fd, reinterpret_cast<sockaddr*>(&Addr), sizeof(Addr));
  ::getsockname(Fd, reinterpret_cast<sockaddr*>(&Addr), &Len);
  ::close(Fd);
  return ntohs(Addr.sin_port);
}

}  // namespace qortest
