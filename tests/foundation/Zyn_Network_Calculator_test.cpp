/*
 * Tests IPv4 address parsing and subnet arithmetic. SplitAddress is strict: it needs exactly four
 * decimal parts from 0 to 255 of at most three ASCII digits, allows one final line break, and
 * writes zeros when it fails. IsAddressValid gives the same verdict. StringToBytes, NetworkAddress
 * and BroadcastAddress trim blanks first and give zeros or empty text for bad input. Mask_ToNumber
 * counts the leading one bits of a mask, and Mask_FromNumber clamps the count to the range 0 to
 * 32.
 */
#include "foundation/Zyn_Network_Calculator.h"

#include <string>

#include <gtest/gtest.h>

namespace {

struct TSplitCase {
  const char* Name;
  std::string Address;
  bool Valid;
  TFourByteArray Bytes;
};

// Leading zeros are decimal, so "010" is 10. Blanks, signs, non-ASCII digits, more than one final
// line break and a line break inside are refused.
const TSplitCase kSplitCases[] = {
    {"plain", "192.168.1.1", true, {192, 168, 1, 1}},
    {"leading zeros are decimal", "192.168.001.010", true, {192, 168, 1, 10}},
    {"zeros", "0.0.0.0", true, {0, 0, 0, 0}},
    {"top", "255.255.255.255", true, {255, 255, 255, 255}},
    {"one final LF", "10.0.0.1\n", true, {10, 0, 0, 1}},
    {"one final CR", "10.0.0.1\r", true, {10, 0, 0, 1}},
    {"one final CR LF", "10.0.0.1\r\n", true, {10, 0, 0, 1}},
    {"two final line breaks", "10.0.0.1\n\n", false, {0, 0, 0, 0}},
    {"octet above 255", "256.1.1.1", false, {0, 0, 0, 0}},
    {"last octet above 255", "1.1.1.300", false, {0, 0, 0, 0}},
    {"three parts", "1.2.3", false, {0, 0, 0, 0}},
    {"five parts", "1.2.3.4.5", false, {0, 0, 0, 0}},
    {"four digits", "1.2.3.1234", false, {0, 0, 0, 0}},
    {"empty", "", false, {0, 0, 0, 0}},
    {"leading blank", " 1.2.3.4", false, {0, 0, 0, 0}},
    {"trailing blank", "1.2.3.4 ", false, {0, 0, 0, 0}},
    {"sign", "+1.2.3.4", false, {0, 0, 0, 0}},
    {"non-ASCII digits", "1.2.3.\u0664", false, {0, 0, 0, 0}},
    {"host name", "qor.local", false, {0, 0, 0, 0}},
    {"line break inside", "1.2\n.3.4", false, {0, 0, 0, 0}},
};

TEST(TvoktNetwork_Calculator, SplitAddressAndIsAddressValid) {
  for (const TSplitCase& C : kSplitCases) {
    SCOPED_TRACE(C.Name);
    // Preset to 9 so that a failed split is shown to overwrite the bytes with zeros.
    TFourByteArray Bytes{9, 9, 9, 9};
    EXPECT_EQ(TvoktNetwork_Calculator::SplitAddress(C.Address, Bytes), C.Valid);
    EXPECT_EQ(Bytes, C.Bytes);
    EXPECT_EQ(TvoktNetwork_Calculator::IsAddressValid(C.Address), C.Valid);
  }
}

TEST(TvoktNetwork_Calculator, StringToBytesTrims) {
  // Blanks and tabs are trimmed before the strict split, and a failed split gives all zeros.
  EXPECT_EQ(TvoktNetwork_Calculator::StringToBytes("  10.1.77.5\t"), (TFourByteArray{10, 1, 77, 5}));
  EXPECT_EQ(TvoktNetwork_Calculator::StringToBytes("10.1.77"), (TFourByteArray{0, 0, 0, 0}));
  EXPECT_EQ(TvoktNetwork_Calculator::StringToBytes(""), (TFourByteArray{0, 0, 0, 0}));
}

struct TNetworkCase {
  const char* Address;
  const char* Mask;
  const char* Network;
  const char* Broadcast;
};

const TNetworkCase kNetworkCases[] = {
    {"10.1.77.5", "255.255.240.0", "10.1.64.0", "10.1.79.255"},
    {"192.168.1.77", "255.255.255.0", "192.168.1.0", "192.168.1.255"},
    {" 192.168.1.77 ", "\t255.255.255.0 ", "192.168.1.0", "192.168.1.255"},
    {"192.168.1.77", "0.0.0.0", "0.0.0.0", "255.255.255.255"},
    {"192.168.1.77", "255.255.255.255", "192.168.1.77", "192.168.1.77"},
    {"192.168.1.77", "255.0.255.0", "192.0.1.0", "192.255.1.255"},  // masks need not be contiguous
    {"192.168.1.256", "255.255.255.0", "", ""},
    {"192.168.1.77", "255.255.255", "", ""},
    {"", "", "", ""},
};

TEST(TvoktNetwork_Calculator, NetworkAndBroadcastAddress) {
  for (const TNetworkCase& C : kNetworkCases) {
    SCOPED_TRACE(std::string(C.Address) + " / " + C.Mask);
    EXPECT_EQ(TvoktNetwork_Calculator::NetworkAddress(C.Address, C.Mask), C.Network);
    EXPECT_EQ(TvoktNetwork_Calculator::BroadcastAddress(C.Address, C.Mask), C.Broadcast);
  }
}

struct TMaskCase {
  const char* Mask;
  int Number;
};

const TMaskCase kMaskToNumber[] = {
    {"255.255.255.0", 24},
    {"255.255.240.0", 20},
    {"255.255.255.255", 32},
    {"0.0.0.0", 0},
    {"255.0.255.0", 8},
    {"255.255.250.0", 16},
    {"255.255.255.254", 31},
    {"128.0.0.0", 1},
    {"255.255.255.0 ", 0},
    {"not a mask", 0},
    {"", 0},
};

TEST(TvoktNetwork_Calculator, MaskToNumber) {
  for (const TMaskCase& C : kMaskToNumber)
    EXPECT_EQ(TvoktNetwork_Calculator::Mask_ToNumber(C.Mask), C.Number) << C.Mask;
}

// -5 gives an empty mask and 40 gives a full one, showing the clamp.
const TMaskCase kMaskFromNumber[] = {
    {"255.255.255.0", 24}, {"255.255.240.0", 20}, {"255.255.255.255", 32}, {"0.0.0.0", 0},
    {"0.0.0.0", -5},       {"128.0.0.0", 1},      {"255.255.255.254", 31}, {"255.255.255.255", 40},
};

TEST(TvoktNetwork_Calculator, MaskFromNumber) {
  for (const TMaskCase& C : kMaskFromNumber) {
    EXPECT_EQ(TvoktNetwork_Calculator::Mask_FromNumber(C.Number), C.Mask) << C.Number;
  }
  // Every prefix length from 0 to 32 survives a round trip.
  for (int N = 0; N <= 32; ++N) {
    EXPECT_EQ(TvoktNetwork_Calculator::Mask_ToNumber(TvoktNetwork_Calculator::Mask_FromNumber(N)), N);
  }
}

}  // namespace
