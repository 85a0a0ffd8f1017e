#pragma once
// TvoktNetwork_Calculator: IPv4 addresses and masks as dotted-quad text ("192.168.1.10"). Class
// methods only, stateless, any thread; they never raise: bad text gives false, "", zeros or 0.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The four octets of an address or mask in text order (element 0 is the first number).
using TFourByteArray = std::array<uint8_t, 4>;

class TvoktNetwork_Calculator {
 public:
  TvoktNetwork_Calculator() = delete;

  // True and the octets for a dotted quad of decimal numbers 0 to 255 (one to three digits each,
  // leading zeros allowed; one final line break allowed); false and four zeros otherwise. Not trimmed.
  static bool SplitAddress(std::string_view Address, TFourByteArray& Bytes);
  static bool IsAddressValid(std::string_view Address);
  // The octets of the trimmed text; four zeros when it is not valid.
  static TFourByteArray StringToBytes(std::string_view IPAddress);
  // Address AND mask / address OR inverted mask, both trimmed; "" when either is not valid.
  static std::string NetworkAddress(std::string_view IPAddress, std::string_view SubnetMask);
  static std::string BroadcastAddress(std::string_view IPAddress, std::string_view SubnetMask);
  // The prefix length 0 to 32 of a mask: 8 per leading 255, then the bits of the first other octet
  // when it is one of 128, 192 .. 254; 0 for text that is not valid (not trimmed).
  static int Mask_ToNumber(std::string_view SubnetMask);
  // The dotted mask of a prefix length; 0 and below give 0.0.0.0, 32 and above 255.255.255.255.
  static std::string Mask_FromNumber(int SubnetNumber);
  // The four octets in decimal joined by ".".
  static std::string BytesToString(const TFourByteArray& Bytes);
};
