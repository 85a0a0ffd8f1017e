/*
 * Implements byte-level text helpers (trimming, ASCII case mapping, and case-insensitive
 * comparison, search and replace), locale-free decimal conversion of 64-bit integers, and
 * UTF-8/UTF-16 conversion. Two UTF-8 decoders do different jobs. The strict one rejects overlong
 * forms, surrogates and values above U+10FFFF; it feeds Utf8ToUtf16 (as U+FFFD) and IsValidUtf8.
 * The lenient one lets a malformed byte stand for itself and feeds SameTextUnicode through
 * FoldCase. FindText and StartsText are built on SameText, and StringReplaceAll uses FindText only
 * when IgnoreCase is set.
 */
#include "platform/Strings.h"

#include <charconv>
#include <limits>

namespace {

constexpr bool IsTrimmed(char C) {
  // The unsigned cast keeps bytes 0x80 and above, the parts of UTF-8 sequences, from being
  // trimmed; as a signed char they would be negative and so below 0x20.
  return static_cast<unsigned char>(C) <= 0x20;
}

constexpr char ToUpperAscii(char C) {
  // 32 is the distance between 'A' and 'a'; bytes outside the letter range, UTF-8 bytes included,
  // pass through unchanged.
  return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 32) : C;
}
constexpr char ToLowerAscii(char C) {
  return (C >= 'A' && C <= 'Z') ? static_cast<char>(C + 32) : C;
}

constexpr char32_t kReplacement = 0xFFFD;

// Reads one code point at S[I]; advances I past it. Ill-formed input (overlong forms, surrogates,
// values above U+10FFFF, truncated sequences) gives false and advances I by one byte.
bool NextCodePoint(std::string_view S, size_t& I, char32_t& Code) {
  const auto B0 = static_cast<unsigned char>(S[I]);
  if (B0 < 0x80) {
    Code = B0;
    ++I;
    return true;
  }
  size_t Len = 0;
  char32_t Min = 0;
  // Lead bytes 0xC0 and 0xC1 are excluded because they can only start overlong two-byte forms;
  // 0xF5 and above would start values beyond U+10FFFF.
  if (B0 >= 0xC2 && B0 <= 0xDF) {
    Len = 2, Min = 0x80, Code = B0 & 0x1F;
  } else if (B0 >= 0xE0 && B0 <= 0xEF) {
    Len = 3, Min = 0x800, Code = B0 & 0x0F;
  } else if (B0 >= 0xF0 && B0 <= 0xF4) {
    Len = 4, Min = 0x10000, Code = B0 & 0x07;
  } else {
    ++I;
    return false;
  }
  // A sequence cut off by the end of S is ill-formed; only its lead byte is consumed, so the bytes
  // after it are decoded on their own.
  if (I + Len > S.size()) {
    ++I;
    return false;
  }
  for (size_t K = 1; K < Len; ++K) {
    const auto B = static_cast<unsigned char>(S[I + K]);
    if ((B & 0xC0) != 0x80) {
      ++I;
      return false;
    }
    // Example: E2 82 AC starts with Code 0x2, becomes 0x82, then (0x82 << 6) | 0x2C = 0x20AC.
    Code = (Code << 6) | (B & 0x3F);
  }
  // Min rejects overlong forms: E0 80 80 decodes to 0, which is below 0x800.
  if (Code < Min || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF)) {
    ++I;
    return false;
  }
  I += Len;
  return true;
}

}  // namespace

std::string Trim(std::string_view S) {
  return std::string(TrimView(S));
}

std::string_view TrimView(std::string_view S) {
  size_t B = 0, E = S.size();
  while (B < E && IsTrimmed(S[B])) ++B;
  while (E > B && IsTrimmed(S[E - 1])) --E;
  // For an all-blank input, B reaches E and the result is an empty view.
  return S.substr(B, E - B);
}

std::string TrimLeft(std::string_view S) {
  size_t I = 0;
  while (I < S.size() && IsTrimmed(S[I])) ++I;
  return std::string(S.substr(I));
}

std::string TrimRight(std::string_view S) {
  size_t N = S.size();
  while (N > 0 && IsTrimmed(S[N - 1])) --N;
  return std::string(S.substr(0, N));
}

std::string UpperCase(std::string_view S) {
  std::string Result(S);
  for (char& C : Result) C = ToUpperAscii(C);
  return Result;
}

std::string LowerCase(std::string_view S) {
  std::string Result(S);
  for (char& C : Result) C = ToLowerAscii(C);
  return Result;
}

bool SameText(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (ToUpperAscii(A[I]) != ToUpperAscii(B[I])) return false;
  return true;
}

std::string IntToStr(int64_t Value) {
  // 24 bytes hold the longest int64 text, "-9223372036854775808" (20 characters), so to_chars
  // cannot run out of room.
  char Buffer[24];
  const auto Res = std::to_chars(Buffer, Buffer + sizeof Buffer, Value);
  return std::string(Buffer, Res.ptr);
}

bool TryStrToInt64(std::string_view S, int64_t& Value) {
  if (S.empty()) return false;
  bool Negative = false;
  size_t I = 0;
  // The sign is read here because from_chars accepts no '+' and, for an unsigned type, no '-'.
  // This also makes a second sign such as "+-5" fail.
  if (S[0] == '+' || S[0] == '-') {
    Negative = S[0] == '-';
    I = 1;
  }
  // A lone "+" or "-" has no digits.
  if (I == S.size()) return false;
  uint64_t Magnitude = 0;
  const char* First = S.data() + I;
  const char* Last = S.data() + S.size();
  const auto Res = std::from_chars(First, Last, Magnitude, 10);
  // Checking ptr against Last rejects trailing text or blanks such as "12a"; the error code
  // catches values beyond uint64.
  if (Res.ec != std::errc() || Res.ptr != Last) return false;
  constexpr uint64_t kMaxPositive = std::numeric_limits<int64_t>::max();
  if (Negative) {
    if (Magnitude > kMaxPositive + 1) return false;
    // A magnitude of 9223372036854775808 cannot be negated as an int64, so it maps straight to the
    // minimum.
    Value = Magnitude == kMaxPositive + 1 ? std::numeric_limits<int64_t>::min()
                                          : -static_cast<int64_t>(Magnitude);
  } else {
    if (Magnitude > kMaxPositive) return false;
    Value = static_cast<int64_t>(Magnitude);
  }
  return true;
}

bool StartsText(std::string_view Prefix, std::string_view S) {
  return S.size() >= Prefix.size() && SameText(Prefix, S.substr(0, Prefix.size()));
}

size_t FindText(std::string_view S, std::string_view Sub, size_t From) {
  if (Sub.empty() || Sub.size() > S.size()) return std::string_view::npos;
  for (size_t I = From; I + Sub.size() <= S.size(); ++I)
    if (SameText(S.substr(I, Sub.size()), Sub)) return I;
  return std::string_view::npos;
}

std::string StringReplaceAll(std::string_view S, std::string_view From, std::string_view To,
                             bool IgnoreCase) {
  if (From.empty()) return std::string(S);
  std::string Result;
  Result.reserve(S.size());
  size_t Pos = 0;
  for (;;) {
    // Pos moves past each replaced match, so matches never overlap and the text of To is never
    // searched again: "aaa" with "aa" replaced by "b" gives "ba".
    const size_t Hit = IgnoreCase ? FindText(S, From, Pos) : S.find(From, Pos);
    if (Hit == std::string_view::npos) break;
    Result.append(S.substr(Pos, Hit - Pos));
    Result.append(To);
    Pos = Hit + From.size();
  }
  Result.append(S.substr(Pos));
  return Result;
}

void AppendUtf8(std::string& Out, char32_t Code) {
  if (Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF)) Code = kReplacement;
  if (Code < 0x80) {
    Out.push_back(static_cast<char>(Code));
  } else if (Code < 0x800) {
    // Example: U+00E9 gives 0xC0 | 0x03 = C3, then 0x80 | 0x29 = A9.
    Out.push_back(static_cast<char>(0xC0 | (Code >> 6)));
    Out.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
  } else if (Code < 0x10000) {
    Out.push_back(static_cast<char>(0xE0 | (Code >> 12)));
    Out.push_back(static_cast<char>(0x80 | ((Code >> 6) & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
  } else {
    Out.push_back(static_cast<char>(0xF0 | (Code >> 18)));
    Out.push_back(static_cast<char>(0x80 | ((Code >> 12) & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | ((Code >> 6) & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
  }
}

std::u16string Utf8ToUtf16(std::string_view S) {
  std::u16string Result;
  // Each input byte yields at most one UTF-16 unit (a four-byte sequence gives two), so the size
  // of S is an upper bound.
  Result.reserve(S.size());
  size_t I = 0;
  while (I < S.size()) {
    char32_t Code;
    if (!NextCodePoint(S, I, Code)) Code = kReplacement;
    if (Code >= 0x10000) {
      // Example: U+1F600 minus 0x10000 is 0xF600, which gives D800 + 0x3D = D83D and DC00 + 0x200
      // = DE00.
      Code -= 0x10000;
      Result.push_back(static_cast<char16_t>(0xD800 + (Code >> 10)));
      Result.push_back(static_cast<char16_t>(0xDC00 + (Code & 0x3FF)));
    } else {
      Result.push_back(static_cast<char16_t>(Code));
    }
  }
  return Result;
}

std::string Utf16ToUtf8(std::u16string_view S) {
  std::string Result;
  Result.reserve(S.size());
  for (size_t I = 0; I < S.size(); ++I) {
    char32_t Code = S[I];
    // A high surrogate combines only with a low one right after it; otherwise each unit goes to
    // AppendUtf8 on its own.
    if (Code >= 0xD800 && Code <= 0xDBFF && I + 1 < S.size() && S[I + 1] >= 0xDC00 && S[I + 1] <= 0xDFFF) {
      Code = 0x10000 + ((Code - 0xD800) << 10) + (S[I + 1] - 0xDC00);
      ++I;
    }
    AppendUtf8(Result, Code);  // a lone surrogate becomes U+FFFD
  }
  return Result;
}

bool IsValidUtf8(std::string_view S) {
  size_t I = 0;
  char32_t Code;
  while (I < S.size())
    if (!NextCodePoint(S, I, Code)) return false;
  return true;
}

namespace {

// Simple case folding for the letters of the Latin, Greek and Cyrillic blocks, enough to match
// playlist names as a user's locale would.
char32_t FoldCase(char32_t C) {
  if (C < 0x80) return (C >= 'A' && C <= 'Z') ? C + 32 : C;
  // Latin-1 capitals C0 to DE map 32 up; D7, the multiplication sign, is not a letter.
  if ((C >= 0xC0 && C <= 0xDE && C != 0xD7)) return C + 32;
  if (C >= 0x100 && C <= 0x17F) {
    // In these two ranges of Latin Extended-A the capital has the odd code; elsewhere in the block
    // it has the even one.
    if ((C >= 0x139 && C <= 0x148) || (C >= 0x179 && C <= 0x17E)) return (C % 2 == 1) ? C + 1 : C;
    if (C == 0x178) return 0xFF;
    if (C == 0x130 || C == 0x131 || C == 0x138 || C == 0x149 || C == 0x17F) return C;
    return (C % 2 == 0) ? C + 1 : C;
  }
  // 3A2 has no capital letter; the others map 32 up to the Greek lowercase.
  if (C >= 0x391 && C <= 0x3AB && C != 0x3A2) return C + 32;
  if (C >= 0x410 && C <= 0x42F) return C + 32;
  // Adding 80 maps 400 to 40F onto 450 to 45F.
  if (C >= 0x400 && C <= 0x40F) return C + 80;
  if (C >= 0x460 && C <= 0x4FF && !(C >= 0x482 && C <= 0x489)) return (C % 2 == 0) ? C + 1 : C;
  return C;
}

// Decodes one UTF-8 sequence at S[I]; a malformed byte stands for itself.
char32_t NextCodePoint(std::string_view S, size_t& I) {
  const auto B = [&](size_t K) { return static_cast<unsigned char>(S[K]); };
  const unsigned char C0 = B(I);
  // Len is 0 for continuation bytes and for F8 and above. Overlong forms, surrogates and C0/C1
  // leads are not rejected here.
  int Len = C0 < 0x80 ? 1 : (C0 >> 5) == 6 ? 2 : (C0 >> 4) == 14 ? 3 : (C0 >> 3) == 30 ? 4 : 0;
  if (Len <= 1 || I + Len > S.size()) {
    ++I;
    return C0;
  }
  // 0x7F >> Len gives the payload mask of the lead byte: 0x1F, 0x0F and 0x07 for lengths 2, 3 and
  // 4.
  char32_t V = C0 & (0x7F >> Len);
  for (int K = 1; K < Len; ++K) {
    if ((B(I + K) & 0xC0) != 0x80) {
      ++I;
      return C0;
    }
    V = (V << 6) | (B(I + K) & 0x3F);
  }
  I += Len;
  return V;
}

}  // namespace

bool SameTextUnicode(std::string_view A, std::string_view B) {
  size_t I = 0, J = 0;
  while (I < A.size() && J < B.size()) {
    if (FoldCase(NextCodePoint(A, I)) != FoldCase(NextCodePoint(B, J))) return false;
  }
  // Both strings must run out together; if one has code points left over, they differ.
  return I == A.size() && J == B.size();
}
