#pragma once
// The flood of spoofed discovery replies shared by the benchmarks: reply number Index comes from its
// own source address (127.100.0.1 upwards, all local on loopback) and names its own server.
// Header-only, benchmarks only; run inside tools/netns-run.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

namespace qorbench {

// The source address of flood reply number Index: 127.100.0.1 upwards.
inline in_addr FloodSource(int Index) {
  in_addr Addr{};
  Addr.s_addr = htonl((127u << 24) + (100u << 16) + 1u + static_cast<uint32_t>(Index));
  return Addr;
}

inline std::string FloodReply(int Index) {
  return "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?><QOR><discovered_qor "
         "software_serial_number=\"FLOOD-" +
         std::to_string(Index) +
         "\" hardware_serial_number=\"HW-1\" model=\"QOR3\" software_version=\"9.9.9\"/></QOR>";
}

// Sends Total replies, Rate per second, each from its own source address, to 127.0.0.1:Port. The
// source is chosen per datagram (IP_PKTINFO); every 127.x.y.z address is local, so nothing needs to
// be added to the namespace. Counts the replies that the system took.
inline void SendFlood(uint16_t Port, int Rate, int Total, std::atomic<int>& Sent, std::atomic<bool>& Failed) {
  using TClock = std::chrono::steady_clock;
  const int Fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (Fd < 0) {
    Failed.store(true);
    return;
  }
  sockaddr_in To{};
  To.sin_family = AF_INET;
  To.sin_port = htons(Port);
  To.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto Start = TClock::now();
  for (int i = 0; i < Total; ++i) {
    // Paced: reply i is due i / Rate seconds after the start; sleep only when ahead.
    const auto Due = Start + std::chrono::microseconds(int64_t{i} * 1000000 / Rate);
    if (TClock::now() < Due) std::this_thread::sleep_until(Due);
    std::string Reply = FloodReply(i);
    iovec Io{Reply.data(), Reply.size()};
    alignas(cmsghdr) char Control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr Msg{};
    Msg.msg_name = &To;
    Msg.msg_namelen = sizeof(To);
    Msg.msg_iov = &Io;
    Msg.msg_iovlen = 1;
    Msg.msg_control = Control;
    Msg.msg_controllen = sizeof(Control);
    cmsghdr* C = CMSG_FIRSTHDR(&Msg);
    C->cmsg_level = IPPROTO_IP;
    C->cmsg_type = IP_PKTINFO;
    C->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo Info{};
    Info.ipi_spec_dst = FloodSource(i);
    std::memcpy(CMSG_DATA(C), &Info, sizeof(Info));
    if (::sendmsg(Fd, &Msg, 0) == static_cast<ssize_t>(Reply.size()))
      Sent.fetch_add(1);
    else
      Failed.store(true);
  }
  ::close(Fd);
}

}  // namespace qorbench
