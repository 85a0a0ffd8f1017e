/*
 * Parses dotted-quad IPv4 text into four octets and derives network and broadcast addresses and
 * prefix lengths from them. SplitAddress is the only parser: an anchored regular expression
 * captures four groups of one to three digits, and each group is then range-checked. The other
 * methods build on it, and BytesToString formats their output. SplitBoth and StringToBytes trim
 * before parsing, while IsAddressValid and Mask_ToNumber parse the text as given. The prefix
 * conversions use a table of the partial mask octets.
 */
#include "foundation/Zyn_Network_Calculator.h"

#include <charconv>

#include "foundation/Zyn_RegEx.h"
#include "platform/Strings.h"

namespace {

// {1,3} limits the digit count but not the value, so "300" matches the pattern and is refused by
// the range check below.
constexpr std::string_view kAddressPattern = R"(^([0-9]{1,3})\.([0-9]{1,3})\.([0-9]{1,3})\.([0-9]{1,3})$)";

// Entry n is the octet with its top n bits set, e.g. 3 gives 224 (11100000); the full octet 255 is
// handled separately.
constexpr uint8_t kMaskOctets[8] = {0, 128, 192, 224, 240, 248, 252, 254};

bool SplitBoth(std::string_view IPAddress, std::string_view SubnetMask, TFourByteArray& Address,
               TFourByteArray& Mask) {
  // Both texts are parsed even when the first fails, so each output holds either its own octets or
  // zeros.
  const bool AddressValid = TvoktNetwork_Calculator::SplitAddress(Trim(IPAddress), Address);
  const bool MaskValid = TvoktNetwork_Calculator::SplitAddress(Trim(SubnetMask), Mask);
  return AddressValid && MaskValid;
}

}  // namespace

bool TvoktNetwork_Calculator::SplitAddress(std::string_view Address, TFourByteArray& Bytes) {
  Bytes = {0, 0, 0, 0};
  try {
    TRegularExpression RegEx(kAddressPattern, {});
    // Five groups: the whole match plus the four octets.
    if (!RegEx.Exec(Address) || RegEx.MatchCount() != 5) return false;
    TFourByteArray Octets{};
    for (int I = 0; I < 4; ++I) {
      const std::string Digits = RegEx.GetMatch(I + 1);
      int Value = -1;
      const auto [End, Ec] = std::from_chars(Digits.data(), Digits.data() + Digits.size(), Value);
      if (Ec != std::errc() || End != Digits.data() + Digits.size() || Value < 0 || Value > 255) return false;
      Octets[static_cast<size_t>(I)] = static_cast<uint8_t>(Value);
    }
    Bytes = Octets;
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TvoktNetwork_Calculator::IsAddressValid(std::string_view Address) {
  TFourByteArray Bytes;
  return SplitAddress(Address, Bytes);
}

TFourByteArray TvoktNetwork_Calculator::StringToBytes(std::string_view IPAddress) {
  TFourByteArray Bytes;
  SplitAddress(Trim(IPAddress), Bytes);
  return Bytes;
}

std::string TvoktNetwork_Calculator::NetworkAddress(std::string_view IPAddress, std::string_view SubnetMask) {
  TFourByteArray Address, Mask;
  if (!SplitBoth(IPAddress, SubnetMask, Address, Mask)) return {};
  TFourByteArray Result;
  for (size_t I = 0; I < 4; ++I) Result[I] = static_cast<uint8_t>(Address[I] & Mask[I]);
  return BytesToString(Result);
}

std::string TvoktNetwork_Calculator::BroadcastAddress(std::string_view IPAddress,
                                                      std::string_view SubnetMask) {
  TFourByteArray Address, Mask;
  if (!SplitBoth(IPAddress, SubnetMask, Address, Mask)) return {};
  TFourByteArray Result;
  for (size_t I = 0; I < 4; ++I)
    Result[I] = static_cast<uint8_t>(Address[I] | static_cast<uint8_t>(~Mask[I]));
  return BytesToString(Result);
}

int TvoktNetwork_Calculator::Mask_ToNumber(std::string_view SubnetMask) {
  TFourByteArray Mask;
  if (!SplitAddress(SubnetMask, Mask)) return 0;
  int Result = 0;
  for (uint8_t Octet : Mask) {
    if (Octet == 255) {
      Result += 8;
      continue;
    }
    for (int Bits = 0; Bits < 8; ++Bits) {
      // An octet missing from the table, e.g. 100, adds nothing, and 0 matches index 0 and also
      // adds nothing.
      if (kMaskOctets[Bits] == Octet) Result += Bits;
    }
    break;
  }
  return Result;
}

std::string TvoktNetwork_Calculator::Mask_FromNumber(int SubnetNumber) {
  TFourByteArray Mask{0, 0, 0, 0};
  int Remaining = SubnetNumber;
  for (uint8_t& Octet : Mask) {
    if (Remaining >= 8) {
      Octet = 255;
      Remaining -= 8;
    } else {
      if (Remaining >= 1) Octet = kMaskOctets[Remaining];
      break;
    }
  }
  return BytesToString(Mask);
}

std::string TvoktNetwork_Calculator::BytesToString(const TFourByteArray& Bytes) {
  return IntToStr(Bytes[0]) + "." + IntToStr(Bytes[1]) + "." + IntToStr(Bytes[2]) + "." + IntToStr(Bytes[3]);
}
