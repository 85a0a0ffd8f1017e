/*
 * Walks the system's interface list from getifaddrs, keeps each entry whose address is IPv4 and
 * whose interface is not flagged loopback, and turns that address into dotted text.
 */
#include "platform/LocalAddresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

TStringList LocalIPv4Addresses() {
  TStringList Result;
  ifaddrs* List = nullptr;
  // On failure the list is returned empty and there is nothing to free.
  if (::getifaddrs(&List) != 0) return Result;
  for (const ifaddrs* It = List; It; It = It->ifa_next) {
    if (!It->ifa_addr || It->ifa_addr->sa_family != AF_INET) continue;
    if (It->ifa_flags & IFF_LOOPBACK) continue;
    const auto* Addr = reinterpret_cast<const sockaddr_in*>(It->ifa_addr);
    char Text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &Addr->sin_addr, Text, sizeof(Text))) Result.emplace_back(Text);
  }
  ::freeifaddrs(List);
  return Result;
}
