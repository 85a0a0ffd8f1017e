#include "platform/Udp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/Thread.h"

namespace {

using TClock = std::chrono::steady_clock;

// Beyond TUdpSocket::MaxWaitingBytes waiting for the main thread, new datagrams are dropped (as the
// system drops them when its own buffer is full), so that a flood cannot grow memory without bound.
// What one waiting datagram costs beside its bytes:
constexpr size_t WaitingOverhead = 64;
// How long one call on the main thread hands datagrams over before it yields to the rest of the
// main thread's queue; the rest wait for the next call.
constexpr auto HandOverSlice = std::chrono::milliseconds(4);

bool ToAddress(const std::string& Text, uint16_t Port, sockaddr_in& Addr) {
  Addr = {};
  Addr.sin_family = AF_INET;
  Addr.sin_port = htons(Port);
  return inet_pton(AF_INET, Text.c_str(), &Addr.sin_addr) == 1;
}

std::string ToText(const in_addr& Addr) {
  char Buffer[INET_ADDRSTRLEN] = {};
  if (!inet_ntop(AF_INET, &Addr, Buffer, sizeof(Buffer))) return {};
  return Buffer;
}

void CloseFd(int& Fd) {
  if (Fd >= 0) {
    ::close(Fd);
    Fd = -1;
  }
}

}  // namespace

// A datagram received and not yet handed to OnDatagram.
struct TUdpReceived {
  std::string Bytes;
  std::string From;
  uint16_t FromPort = 0;
};

// State that outlives the socket in the call already queued to the main thread. The listener
// appends what it receives; one hand-over call at a time, queued by the listener when the first
// datagram arrives, runs them on the main thread in order of arrival.
struct TUdpShared {
  std::atomic<bool> Closed{false};
  std::mutex Mutex;  // guards the fields below
  std::deque<TUdpReceived> Waiting;
  size_t WaitingBytes = 0;
  bool HandOverQueued = false;  // a hand-over call is queued or running

  // Listener thread: keeps the datagram unless too much is waiting; true when a hand-over call
  // must be queued for it.
  bool Append(TUdpReceived Datagram) {
    const size_t Cost = Datagram.Bytes.size() + WaitingOverhead;
    std::lock_guard Guard(Mutex);
    if (WaitingBytes + Cost > TUdpSocket::MaxWaitingBytes) return false;
    WaitingBytes += Cost;
    Waiting.push_back(std::move(Datagram));
    return !std::exchange(HandOverQueued, true);
  }

  // Main thread: the next datagram, or none when nothing waits (the next arrival queues a new
  // hand-over call then).
  std::optional<TUdpReceived> Next() {
    std::lock_guard Guard(Mutex);
    if (Waiting.empty()) {
      HandOverQueued = false;
      return std::nullopt;
    }
    TUdpReceived Datagram = std::move(Waiting.front());
    Waiting.pop_front();
    WaitingBytes -= Datagram.Bytes.size() + WaitingOverhead;
    return Datagram;
  }
};

namespace {

void QueueHandOver(TUdpSocket* Owner, std::shared_ptr<TUdpShared> State);

// Main thread: raises OnDatagram for the waiting datagrams, in order, for one slice of time; what
// is left waits for a new call at the end of the main thread's queue, so that other work runs in
// between however many datagrams arrive. Nothing is raised once the socket is closed: the handler
// may close or destroy it.
void HandOver(TUdpSocket* Owner, const std::shared_ptr<TUdpShared>& State) {
  const TClock::time_point End = TClock::now() + HandOverSlice;
  try {
    while (!State->Closed.load()) {
      std::optional<TUdpReceived> Datagram = State->Next();
      if (!Datagram) return;
      // A copy: the handler may destroy the socket, and with it OnDatagram.
      TUdpDatagramEvent Handler = Owner->OnDatagram;
      if (Handler) Handler(Owner, Datagram->Bytes, Datagram->From, Datagram->FromPort);
      if (TClock::now() >= End) break;
    }
  } catch (...) {
    // The datagrams after the one whose handler raised are still handed over later.
    if (!State->Closed.load()) QueueHandOver(Owner, State);
    throw;
  }
  if (!State->Closed.load()) QueueHandOver(Owner, State);
}

void QueueHandOver(TUdpSocket* Owner, std::shared_ptr<TUdpShared> State) {
  MainThread::Queue([Owner, State = std::move(State)] { HandOver(Owner, State); });
}

}  // namespace

struct TUdpSocket::TImpl {
  int Fd = -1;
  int WakeRead = -1;
  int WakeWrite = -1;
  std::string Address;
  uint16_t Port = 0;
  std::shared_ptr<TUdpShared> Shared;
  std::thread Listener;

  void Listen(TUdpSocket* Owner, std::shared_ptr<TUdpShared> State) {
    std::string Buffer(MaxDatagramSize, '\0');
    for (;;) {
      pollfd Fds[2] = {{WakeRead, POLLIN, 0}, {Fd, POLLIN, 0}};
      const int N = ::poll(Fds, 2, -1);
      if (N < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (Fds[0].revents != 0) return;  // woken by Close
      if (Fds[1].revents & POLLNVAL) return;
      if (Fds[1].revents == 0) continue;
      sockaddr_in Peer{};
      socklen_t PeerLen = sizeof(Peer);
      const ssize_t Got = ::recvfrom(Fd, Buffer.data(), Buffer.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&Peer), &PeerLen);
      if (Got < 0) continue;  // EAGAIN, EINTR, a reported ICMP error: keep listening
      if (State->Append(
              {Buffer.substr(0, static_cast<size_t>(Got)), ToText(Peer.sin_addr), ntohs(Peer.sin_port)}))
        QueueHandOver(Owner, State);
    }
  }
};

TUdpSocket::TUdpSocket() : FImpl(std::make_unique<TImpl>()) {}

TUdpSocket::~TUdpSocket() {
  Close();
}

TUdpOpenResult TUdpSocket::Open(const std::string& LocalAddress, uint16_t LocalPort) {
  MainThread::AssertMain();
  if (Active()) return TUdpOpenResult::orFailed;
  sockaddr_in Addr{};
  if (!ToAddress(LocalAddress, LocalPort, Addr)) return TUdpOpenResult::orFailed;

  int Fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (Fd < 0) return TUdpOpenResult::orFailed;
  if (::bind(Fd, reinterpret_cast<const sockaddr*>(&Addr), sizeof(Addr)) != 0) {
    const int Error = errno;
    ::close(Fd);
    return Error == EADDRINUSE ? TUdpOpenResult::orAddressInUse : TUdpOpenResult::orFailed;
  }
  sockaddr_in Bound{};
  socklen_t BoundLen = sizeof(Bound);
  int Wake[2] = {-1, -1};
  if (::getsockname(Fd, reinterpret_cast<sockaddr*>(&Bound), &BoundLen) != 0 ||
      ::pipe2(Wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::close(Fd);
    return TUdpOpenResult::orFailed;
  }

  TImpl& I = *FImpl;
  I.Fd = Fd;
  I.WakeRead = Wake[0];
  I.WakeWrite = Wake[1];
  I.Address = ToText(Bound.sin_addr);
  I.Port = ntohs(Bound.sin_port);
  I.Shared = std::make_shared<TUdpShared>();
  try {
    I.Listener = std::thread(&TImpl::Listen, &I, this, I.Shared);
  } catch (...) {
    CloseFd(I.Fd);
    CloseFd(I.WakeRead);
    CloseFd(I.WakeWrite);
    I.Shared.reset();
    return TUdpOpenResult::orFailed;
  }
  return TUdpOpenResult::orOk;
}

void TUdpSocket::Close() {
  MainThread::AssertMain();
  TImpl& I = *FImpl;
  if (!I.Shared) return;
  I.Shared->Closed.store(true);
  if (I.Listener.joinable()) {
    const char Byte = 1;
    while (::write(I.WakeWrite, &Byte, 1) < 0 && errno == EINTR) {
    }
    I.Listener.join();
  }
  CloseFd(I.Fd);
  CloseFd(I.WakeRead);
  CloseFd(I.WakeWrite);
  I.Shared.reset();
  I.Address.clear();
  I.Port = 0;
}

bool TUdpSocket::Active() const {
  return FImpl->Shared != nullptr;
}

std::string TUdpSocket::LocalAddress() const {
  return FImpl->Address;
}

uint16_t TUdpSocket::LocalPort() const {
  return FImpl->Port;
}

bool TUdpSocket::SetBroadcast(bool Enabled) {
  if (!Active()) return false;
  const int Value = Enabled ? 1 : 0;
  return ::setsockopt(FImpl->Fd, SOL_SOCKET, SO_BROADCAST, &Value, sizeof(Value)) == 0;
}

bool TUdpSocket::SendTo(const std::string& Address, uint16_t Port, std::string_view Bytes) {
  MainThread::AssertMain();
  if (!Active()) return false;
  sockaddr_in To{};
  if (!ToAddress(Address, Port, To)) return false;
  ssize_t Sent;
  do {
    Sent = ::sendto(FImpl->Fd, Bytes.data(), Bytes.size(), 0, reinterpret_cast<const sockaddr*>(&To),
                    sizeof(To));
  } while (Sent < 0 && errno == EINTR);
  return Sent >= 0 && static_cast<size_t>(Sent) == Bytes.size();
}
