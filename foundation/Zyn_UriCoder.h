#pragma once
// Percent-encoding of URL query values and mail-link parts, and its decoding. Stateless; every
// operation may run on any thread. Query values go on the wire as Encode writes them: never change it.

#include <bitset>
#include <string>
#include <string_view>

// The 8-bit characters that EncodeEx escapes besides its fixed ones.
using TUnsafeCharSet = std::bitset<256>;

// True for the ASCII digits and letters and ! ' ( ) * - . _ ~; false for every other code.
bool IsSafeChar(char32_t Code);

// The set holding each byte of Chars, e.g. UnsafeCharSetOf(" #%*+<>").
TUnsafeCharSet UnsafeCharSetOf(std::string_view Chars);

class TUriCoder {
 public:
  TUriCoder() = delete;

  // Form encoding of the UTF-8 bytes: safe characters unchanged, a blank as "+", every other byte
  // as "%" and two upper-case hexadecimal digits (é gives %C3%A9).
  static std::string Encode(std::string_view ASrc);

  // Works on UTF-16 units: a unit below 32, a unit up to 255 that is in UnsafeChars, or a unit from
  // U+20AC up is written as "%" and its upper-case hexadecimal code (two digits, or four from U+20AC
  // up); every other character passes unchanged (é stays é).
  static std::string EncodeEx(std::string_view S, const TUnsafeCharSet& UnsafeChars);

  // "+" gives a blank; "%" and the next two characters (fewer at the end of the text) give the
  // character U+0000 to U+00FF of that hexadecimal code, or nothing when they are not hexadecimal.
  // Escapes of one UTF-8 sequence are not joined: %C3%A9 gives U+00C3 U+00A9.
  static std::string Decode(std::string_view ASrc);

  // The 8-bit code page here is Latin-1: true when every character of S is U+0000 to U+00FF and
  // those code units, taken as bytes, are well-formed UTF-8 (so "Ã©" is, "é" and "€" are not).
  static bool IsUTF8(std::string_view S);
  // The UTF-8 reading of the Latin-1 bytes of S when IsUTF8(S) ("Ã©" gives "é"); else S unchanged.
  static std::string UnUTF8(std::string_view S);
};
