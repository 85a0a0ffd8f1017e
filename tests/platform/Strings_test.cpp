/*
 * Table-driven tests of the text helpers in platform/Strings.h: trimming, ASCII-only case mapping
 * and comparison, 64-bit integer formatting and strict parsing, substring replacement, and UTF-8
 * and UTF-16 conversion in which bad input becomes U+FFFD. A last test checks SameTextUnicode,
 * which also folds Latin, Greek and Cyrillic letters.
 */
#include "platform/Strings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

TEST(StringsTest, TrimRemovesCodesUpToBlankOnly) {
  struct Case {
    std::string In, Both, Left, Right;
  };
  // Every byte up to the blank (0x20) is trimmed, NUL and control codes included; DEL (0x7f) and
  // the two bytes of a UTF-8 no-break space are kept.
  const Case kCases[] = {
      {"", "", "", ""},
      {"abc", "abc", "abc", "abc"},
      {"  a b  ", "a b", "a b  ", "  a b"},
      {"\t\r\n x \x01\x1f", "x", "x \x01\x1f", "\t\r\n x"},
      {std::string("\0a\0", 3), "a", std::string("a\0", 2), std::string("\0a", 2)},
      {"\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0"},  // NBSP stays
      {" \x7f ", "\x7f", "\x7f ", " \x7f"},
  };
  for (const Case& C : kCases) {
    EXPECT_EQ(Trim(C.In), C.Both) << C.In;
    EXPECT_EQ(TrimLeft(C.In), C.Left) << C.In;
    EXPECT_EQ(TrimRight(C.In), C.Right) << C.In;
  }
}

TEST(StringsTest, CaseHelpersTouchAsciiLettersOnly) {
  // The two bytes of é pass through unchanged in both directions.
  EXPECT_EQ(UpperCase("abc-xyz é 09"), "ABC-XYZ é 09");
  EXPECT_EQ(LowerCase("ABC-XYZ É 09"), "abc-xyz É 09");
  EXPECT_TRUE(SameText("True", "tRUE"));
  EXPECT_FALSE(SameText("True", "True "));
  EXPECT_FALSE(SameText("é", "É"));
  // The prefix comes first; an empty prefix matches any text.
  EXPECT_TRUE(StartsText("am", "AM 3:05"));
  EXPECT_FALSE(StartsText("AMPM", "AM"));
  EXPECT_TRUE(StartsText("", "x"));
  // FindText ignores ASCII case: the match at 1 is "&AMP;", and starting at 2 skips it to find the
  // one at 7; an empty needle gives npos, not 0.
  EXPECT_EQ(FindText("a&AMP;b&amp;", "&amp;"), 1u);
  EXPECT_EQ(FindText("a&AMP;b&amp;", "&amp;", 2), 7u);
  EXPECT_EQ(FindText("abc", ""), std::string_view::npos);
  EXPECT_EQ(FindText("ab", "abc"), std::string_view::npos);
}

TEST(StringsTest, IntegerTexts) {
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(-42), "-42");
  // The minimum value has no positive counterpart in int64_t, yet it still formats.
  EXPECT_EQ(IntToStr(std::numeric_limits<int64_t>::min()), "-9223372036854775808");

  struct Case {
    const char* Text;
    bool Ok;
    int64_t Value;
  };
  // One optional sign, then decimal digits only (leading zeros allowed); one past either end of
  // the range, blanks, a fraction and a hex prefix all fail.
  const Case kCases[] = {
      {"0", true, 0},
      {"42", true, 42},
      {"+42", true, 42},
      {"-42", true, -42},
      {"007", true, 7},
      {"9223372036854775807", true, std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", true, std::numeric_limits<int64_t>::min()},
      {"9223372036854775808", false, 0},
      {"-9223372036854775809", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"+-1", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
      {"1.5", false, 0},
      {"0x10", false, 0},
  };
  for (const Case& C : kCases) {
    // Preset to -1; the value is checked only for successful parses.
    int64_t Value = -1;
    EXPECT_EQ(TryStrToInt64(C.Text, Value), C.Ok) << C.Text;
    if (C.Ok) {
      EXPECT_EQ(Value, C.Value) << C.Text;
    }
  }
}

TEST(StringsTest, ReplaceAll) {
  EXPECT_EQ(StringReplaceAll("a&b&&c", "&", "&amp;"), "a&amp;b&amp;&amp;c");
  // The match at 0 is replaced and the search resumes at 2, so the last "a" cannot start a second
  // match.
  EXPECT_EQ(StringReplaceAll("aaa", "aa", "b"), "ba");  // left to right, no overlap
  EXPECT_EQ(StringReplaceAll("abc", "", "x"), "abc");
  EXPECT_EQ(StringReplaceAll("x&LT;y&lt;", "&lt;", "<"), "x&LT;y<");
  // The fourth argument makes matching ignore ASCII case.
  EXPECT_EQ(StringReplaceAll("x&LT;y&lt;", "&lt;", "<", true), "x<y<");
  EXPECT_EQ(StringReplaceAll("", "a", "b"), "");
}

TEST(StringsTest, Utf8AndUtf16) {
  struct Case {
    std::string Utf8;
    std::u16string Utf16;
  };
  const Case kCases[] = {
      {"", u""},
      {"abc", u"abc"},
      {"\xc3\xa9", u"\u00e9"},
      {"\xe2\x82\xac", u"\u20ac"},
      {"\xf0\x9f\x8e\xb5", u"\U0001F3B5"},  // outside the basic plane: a surrogate pair
  };
  for (const Case& C : kCases) {
    EXPECT_EQ(Utf8ToUtf16(C.Utf8), C.Utf16) << C.Utf8;
    EXPECT_EQ(Utf16ToUtf8(C.Utf16), C.Utf8) << C.Utf8;
    EXPECT_TRUE(IsValidUtf8(C.Utf8)) << C.Utf8;
  }

  struct Bad {
    std::string Utf8;
    std::u16string Utf16;
  };
  // Each rejected byte becomes one U+FFFD: a 2-byte overlong form gives two, an encoded surrogate
  // three and a code point above U+10FFFF four, while a truncated lead byte gives one.
  const Bad kBad[] = {
      {"a\xff"
       "b",
       u"a\uFFFDb"},
      {"\xc3", u"\uFFFD"},                                // truncated
      {"\xc0\xaf", u"\uFFFD\uFFFD"},                      // overlong
      {"\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
      {"\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
  };
  for (const Bad& C : kBad) {
    EXPECT_EQ(Utf8ToUtf16(C.Utf8), C.Utf16);
    EXPECT_FALSE(IsValidUtf8(C.Utf8));
  }
  // A lone high surrogate becomes EF BF BD, the UTF-8 form of U+FFFD, and the following "x"
  // survives.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xef\xbf\xbdx");  // lone surrogate

  std::string Out;
  AppendUtf8(Out, U'\u00e9');
  // 0x110000 is past the last code point, so the replacement character is appended instead.
  AppendUtf8(Out, 0x110000);
  EXPECT_EQ(Out, "\xc3\xa9\xef\xbf\xbd");
}

}  // namespace

// The last case shows that an invalid byte is not rejected: it compares equal to the same byte.
TEST(Strings, SameTextUnicodeFoldsLatinGreekAndCyrillicLetters) {
  struct TCase {
    const char* A;
    const char* B;
    bool Same;
  };
  const TCase kCases[] = {
      {".MP3", ".mp3", true},                              // ASCII
      {".\xC3\x89T\xC3\x89", ".\xC3\xA9t\xC3\xA9", true},  // ÉTÉ / été
      {"\xCE\xA9", "\xCF\x89", true},                      // Ω / ω
      {"\xD0\x96", "\xD0\xB6", true},                      // Ж / ж
      {".mp3", ".mp4", false},                             // another letter
      {".mp3", ".mp3 ", false},                            // a trailing blank counts
      {"\xFF", "\xFF", true},                              // a malformed byte stands for itself
  };
  for (const TCase& C : kCases) EXPECT_EQ(SameTextUnicode(C.A, C.B), C.Same) << C.A << " / " << C.B;
}
