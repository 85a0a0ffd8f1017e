#pragma once
// Text helpers on UTF-8 std::string. "Trim" is the system's own rule: every leading and trailing
// character from U+0000 to U+0020 is removed (never isspace, never the C locale).

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

std::string Trim(std::string_view S);
// The same rule without a copy: a view into S.
std::string_view TrimView(std::string_view S);
std::string TrimLeft(std::string_view S);
std::string TrimRight(std::string_view S);

// ASCII letters only; other bytes unchanged.
std::string UpperCase(std::string_view S);
std::string LowerCase(std::string_view S);
bool SameText(std::string_view A, std::string_view B);  // ASCII case-insensitive equality
// Equality ignoring letter case for the Latin, Greek and Cyrillic letters too, as a user's locale
// compares names; malformed UTF-8 bytes stand for themselves.
bool SameTextUnicode(std::string_view A, std::string_view B);
// True when S begins with Prefix, ASCII letters compared without regard to case.
bool StartsText(std::string_view Prefix, std::string_view S);
// The first position at or after From where Sub occurs (ASCII case-insensitive), or npos; an empty
// Sub is never found.
size_t FindText(std::string_view S, std::string_view Sub, size_t From = 0);

// Decimal text of an integer, without locale.
std::string IntToStr(int64_t Value);
// Reads a whole decimal integer (no blanks, optional sign); false when it does not fit or convert.
bool TryStrToInt64(std::string_view S, int64_t& Value);
// The same reading into T; Default when it does not convert or does not fit T.
template <typename T>
T StrToIntDef(std::string_view S, T Default) {
  int64_t Value = 0;
  if (!TryStrToInt64(S, Value) || Value < std::numeric_limits<T>::min() ||
      Value > std::numeric_limits<T>::max())
    return Default;
  return static_cast<T>(Value);
}

// Replaces every occurrence of From by To (case-sensitive unless IgnoreCase).
std::string StringReplaceAll(std::string_view S, std::string_view From, std::string_view To,
                             bool IgnoreCase = false);

// UTF-8 <-> UTF-16 (invalid sequences become U+FFFD: each ill-formed byte, each lone surrogate).
std::u16string Utf8ToUtf16(std::string_view S);
std::string Utf16ToUtf8(std::u16string_view S);
// True when S is well-formed UTF-8.
bool IsValidUtf8(std::string_view S);
// Appends the UTF-8 bytes of one code point (surrogates and values above U+10FFFF as U+FFFD).
void AppendUtf8(std::string& Out, char32_t Code);

// The platform's string list: lines of text in order, duplicates kept.
using TStringList = std::vector<std::string>;
