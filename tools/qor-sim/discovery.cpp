/*
 * Answers UDP discovery requests for a fleet of simulated servers on a thread of its own. Start
 * binds a wildcard socket and one socket per server address on the discovery port, then starts
 * Run, which polls them together with an eventfd that Stop writes to end the loop. Each datagram
 * goes to Answer, which replies only to the exact request from the loopback network, sends each
 * reply from the answering server's own socket and logs one block per datagram.
 */
#include "discovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qorsim {

namespace {

const std::string kRequest = "Discover";

int BoundUdpSocket(const std::string& Address, int Port) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int yes = 1;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(Port));
  inet_pton(AF_INET, Address.c_str(), &sa.sin_addr);
  // SO_REUSEADDR lets the wildcard socket and each server's address socket bind the same port.
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string EndpointText(const sockaddr_in& Sa) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &Sa.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(Sa.sin_port));
}

// The datagram as a log line: printable ASCII kept, other bytes as \xNN, long ones cut.
std::string Printable(const std::string& Datagram) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < Datagram.size() && i < 200; ++i) {
    unsigned char c = static_cast<unsigned char>(Datagram[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  // Bytes past the first 200 are dropped and marked with "..."; a newline byte shows as \x0A.
  if (Datagram.size() > 200) out += "...";
  return out;
}

}  // namespace

DiscoveryResponder::DiscoveryResponder(const Options& Opts, Fleet& Servers, RequestLog& Log)
    : FOpts(Opts), FFleet(Servers), FLog(Log) {}

DiscoveryResponder::~DiscoveryResponder() {
  // The thread is joined before the descriptors it polls are closed.
  Stop();
  for (int fd : FSockets) ::close(fd);
  if (FWake >= 0) ::close(FWake);
}

bool DiscoveryResponder::Start(std::string& Error) {
  FWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (FWake < 0) {
    Error = "cannot create an event descriptor";
    return false;
  }
  // Socket order fixes the index Answer gets: 0 is the wildcard, then one per server in fleet
  // order. On a failed bind the sockets already made stay in FSockets for the destructor to close.
  std::vector<std::string> addresses = {"0.0.0.0"};
  for (const auto& server : FFleet.Servers()) addresses.push_back(server->Address());
  for (const std::string& address : addresses) {
    int fd = BoundUdpSocket(address, FOpts.DiscoveryPort);
    if (fd < 0) {
      Error = "cannot bind UDP " + address + ":" + std::to_string(FOpts.DiscoveryPort);
      return false;
    }
    FSockets.push_back(fd);
  }
  FThread = std::thread([this] { Run(); });
  return true;
}

void DiscoveryResponder::Stop() {
  // A second call, or a call before Start has started the thread, does nothing.
  if (!FThread.joinable()) return;
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(FWake, &one, sizeof one);
  FThread.join();
}

void DiscoveryResponder::Run() {
  std::vector<pollfd> fds;
  fds.push_back({FWake, POLLIN, 0});
  for (int fd : FSockets) fds.push_back({fd, POLLIN, 0});
  std::string buffer(65536, '\0');
  for (;;) {
    // A failed poll, such as one cut short by a signal, is simply retried.
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    // Any event on the eventfd, which only Stop writes, ends the thread.
    if (fds[0].revents) return;
    for (size_t i = 0; i < FSockets.size(); ++i) {
      if (!fds[1 + i].revents) continue;
      sockaddr_in from{};
      socklen_t length = sizeof from;
      // MSG_DONTWAIT keeps a readiness with nothing to read from blocking the loop; the 65536-byte
      // buffer holds any UDP datagram whole.
      ssize_t n = ::recvfrom(FSockets[i], buffer.data(), buffer.size(), MSG_DONTWAIT,
                             reinterpret_cast<sockaddr*>(&from), &length);
      if (n >= 0) Answer(i, buffer.substr(0, static_cast<size_t>(n)), &from);
    }
  }
}

void DiscoveryResponder::Answer(size_t Index, const std::string& Datagram, const void* From) {
  const sockaddr_in& from = *static_cast<const sockaddr_in*>(From);
  std::string block = "--- UDP " +
                      (Index == 0 ? std::string("0.0.0.0") : FFleet.Servers()[Index - 1]->Address()) + ":" +
                      std::to_string(FOpts.DiscoveryPort) + " <- " + EndpointText(from) + "\n" +
                      Printable(Datagram) + " (" + std::to_string(Datagram.size()) + " bytes)\n=> ";
  bool loopback = (ntohl(from.sin_addr.s_addr) >> 24) == 127;
  if (Datagram != kRequest) {
    block += "ignored: not a discovery request";
  } else if (!loopback) {
    block += "ignored: not from the loopback network";
  } else if (FOpts.Silent) {
    block += "no reply (--silent)";
  } else {
    // The wildcard socket answers for every server; a server's own socket for that server alone.
    // With three servers, Index 0 covers servers 0 to 2 and Index 2 only server 1, whose reply
    // leaves through FSockets[2].
    size_t first = Index == 0 ? 0 : Index - 1;
    size_t last = Index == 0 ? FFleet.Servers().size() : Index;
    block += "replied from";
    for (size_t s = first; s < last; ++s) {
      SimulatedServer& server = *FFleet.Servers()[s];
      std::string reply = DiscoveryReply(server.Identity(), FOpts.Malformed);
      for (int copy = 0; copy < (FOpts.ReplyTwice ? 2 : 1); ++copy)
        ::sendto(FSockets[s + 1], reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&from),
                 sizeof from);
      server.Count("discover_udp");
      block += " " + server.Address();
    }
    FFleet.Changed();
  }
  FLog.Write(block + "\n\n");
}

}  // namespace qorsim
