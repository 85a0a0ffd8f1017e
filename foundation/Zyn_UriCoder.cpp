/*
 * Percent-encodes and decodes text for URLs and mail links, keeping no state. Encode works on the
 * UTF-8 bytes, while EncodeEx and Decode convert to UTF-16 units, work one unit at a time and
 * convert back. IsUTF8 and UnUTF8 take each code unit of a text as a Latin-1 byte and test whether
 * those bytes form well-formed UTF-8; UnUTF8 then returns those bytes as the text.
 */
#include "foundation/Zyn_UriCoder.h"

#include <algorithm>

#include "platform/Strings.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Writes Digits hexadecimal digits, highest nibble first: Code 0x20AC with 4 digits gives "%20AC",
// Code 0x2F with 2 gives "%2F".
void AppendEscape(std::string& Out, unsigned Code, int Digits) {
  Out.push_back('%');
  for (int Shift = (Digits - 1) * 4; Shift >= 0; Shift -= 4) Out.push_back(kHexDigits[(Code >> Shift) & 0xF]);
}

// Both cases of hexadecimal letters count; anything else gives -1, which callers treat as "not an
// escape".
int HexValue(char16_t C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

// The Latin-1 bytes of S; false when a character lies above U+00FF.
bool ToLatin1(std::string_view S, std::string& Bytes) {
  for (char16_t C : Utf8ToUtf16(S)) {
    if (C > 0xFF) return false;
    Bytes.push_back(static_cast<char>(C));
  }
  return true;
}

}  // namespace

bool IsSafeChar(char32_t Code) {
  if ((Code >= '0' && Code <= '9') || (Code >= 'A' && Code <= 'Z') || (Code >= 'a' && Code <= 'z'))
    return true;
  switch (Code) {
    case '!':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '-':
    case '.':
    case '_':
    case '~':
      return true;
    default:
      return false;
  }
}

TUnsafeCharSet UnsafeCharSetOf(std::string_view Chars) {
  TUnsafeCharSet Set;
  for (char C : Chars) Set.set(static_cast<unsigned char>(C));
  return Set;
}

std::string TUriCoder::Encode(std::string_view ASrc) {
  std::string Result;
  // Three output bytes per input byte is the most an escape can take; the spare room is released
  // at the end.
  Result.reserve(ASrc.size() * 3);
  for (char C : ASrc) {
    const auto Byte = static_cast<unsigned char>(C);
    if (IsSafeChar(Byte))
      Result.push_back(C);
    else if (Byte == ' ')
      Result.push_back('+');
    else
      AppendEscape(Result, Byte, 2);
  }
  Result.shrink_to_fit();
  return Result;
}

std::string TUriCoder::EncodeEx(std::string_view S, const TUnsafeCharSet& UnsafeChars) {
  std::u16string Result;
  std::string Escape;
  for (char16_t C : Utf8ToUtf16(S)) {
    // Only units up to 255 are looked up in the 256-bit set; units from U+0100 to U+20AB pass
    // unchanged.
    if (C < 32 || (C <= 255 && UnsafeChars.test(C)) || C >= 0x20AC) {
      Escape.clear();
      AppendEscape(Escape, C, C > 0xFF ? 4 : 2);
      Result.append(Escape.begin(), Escape.end());
    } else {
      Result.push_back(C);
    }
  }
  return Utf16ToUtf8(Result);
}

std::string TUriCoder::Decode(std::string_view ASrc) {
  const std::u16string Src = Utf8ToUtf16(ASrc);
  std::u16string Result;
  Result.reserve(Src.size());
  for (size_t I = 0; I < Src.size(); ++I) {
    const char16_t C = Src[I];
    if (C == '+') {
      Result.push_back(' ');
    } else if (C == '%') {
      // At the end of the text fewer than two characters follow: a final "%" gives Count 0 and is
      // dropped, "%4" gives U+0004.
      const size_t Count = std::min<size_t>(2, Src.size() - I - 1);
      int Code = Count > 0 ? 0 : -1;
      for (size_t K = 1; K <= Count && Code >= 0; ++K) {
        const int Digit = HexValue(Src[I + K]);
        Code = Digit < 0 ? -1 : Code * 16 + Digit;
      }
      if (Code >= 0) Result.push_back(static_cast<char16_t>(Code));
      // The characters after "%" are skipped even when they are not hexadecimal, so "%zz" vanishes
      // as a whole.
      I += Count;
    } else {
      Result.push_back(C);
    }
  }
  return Utf16ToUtf8(Result);
}

bool TUriCoder::IsUTF8(std::string_view S) {
  std::string Bytes;
  return ToLatin1(S, Bytes) && IsValidUtf8(Bytes);
}

std::string TUriCoder::UnUTF8(std::string_view S) {
  std::string Bytes;
  if (ToLatin1(S, Bytes) && IsValidUtf8(Bytes)) return Bytes;
  return std::string(S);
}
