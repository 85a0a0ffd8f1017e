#include "platform/LocalAddresses.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdlib>

namespace {

// Inside the test's network namespace only the loopback interface exists, so the list is empty;
// on a real machine every entry is a dotted IPv4 address outside 127.0.0.0/8.
TEST(LocalAddresses, ListsIPv4AddressesOfNonLoopbackInterfacesOnly) {
  const TStringList Addresses = LocalIPv4Addresses();
  for (const std::string& Address : Addresses) {
    in_addr Parsed{};
    EXPECT_EQ(inet_pton(AF_INET, Address.c_str(), &Parsed), 1) << Address;
    EXPECT_NE(Address.rfind("127.", 0), 0u) << Address;
  }
  if (std::getenv("QOR_IN_NETNS")) {
    EXPECT_TRUE(Addresses.empty());
  }
}

}  // namespace
