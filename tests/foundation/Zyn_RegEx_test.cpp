/*
 * Tests the regular-expression wrapper. Exec finds the first match anywhere in the subject and
 * stores the whole match plus the groups up to the last one that took part. Each call replaces
 * what the previous call stored. GetMatch returns "" outside that range and for groups that did
 * not take part. A bad pattern raises ERegularExpressionError at its first use. Subjects are read
 * as UTF-8, with invalid bytes read as U+FFFD. Replace substitutes every match using $n, ${n} and
 * $$, and leaves the stored match alone.
 */
#include "foundation/Zyn_RegEx.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using O = TRegExOption;

struct TExecCase {
  const char* Name;
  const char* Pattern;
  TRegExOptions Options;
  std::string Subject;
  bool Matched;
  std::vector<std::string> Groups;  // MatchCount is its size
};

// A group that takes no part before one that does is stored as "". Groups that take no part after
// the last one that does are not counted, so "(a)(b)?" on "ac" has a MatchCount of 2. By default $
// also matches before one final line break.
const TExecCase kExecCases[] = {
    {"version, two parts", R"((\d+)(\.\d+)?(\.\d+)?(\.\d+)?)", {}, "1.2", true, {"1.2", "1", ".2"}},
    {"version, five parts",
     R"((\d+)(\.\d+)?(\.\d+)?(\.\d+)?)",
     {},
     "v1.2.3.4.5",
     true,
     {"1.2.3.4", "1", ".2", ".3", ".4"}},
    {"non-participating group before a participating one", "(a)?(b)", {}, "b", true, {"b", "", "b"}},
    {"alternation", "(a)|(b)", {}, "xb", true, {"b", "", "b"}},
    {"trailing optional group not counted", "(a)(b)?", {}, "ac", true, {"a", "a"}},
    {"first match anywhere", "[0-9]+", {}, "ab12cd345", true, {"12"}},
    {"no match", "[0-9]+", {}, "abc", false, {}},
    {"empty subject", "^$", {}, "", true, {""}},
    {"case matters by default", "^abc$", {}, "ABC", false, {}},
    {"roIgnoreCase", "^abc$", {O::roIgnoreCase}, "ABC", true, {"ABC"}},
    {"roIgnoreCase beyond ASCII", "^ÄÖÜ$", {O::roIgnoreCase}, "äöü", true, {"äöü"}},
    {"^ only at the start by default", "^b$", {}, "a\nb\nc", false, {}},
    {"roMultiLine with LF", "^b$", {O::roMultiLine}, "a\nb\nc", true, {"b"}},
    {"roMultiLine with CR LF", "^b$", {O::roMultiLine}, "a\r\nb\r\nc", true, {"b"}},
    {"roMultiLine with lone CR", "^b$", {O::roMultiLine}, "a\rb\rc", true, {"b"}},
    {"roMultiLine with U+2028", "^b$", {O::roMultiLine}, "a\u2028b", true, {"b"}},
    {"dot stops at a line break", "a.c", {}, "a\nc", false, {}},
    {"roSingleLine", "a.c", {O::roSingleLine}, "a\nc", true, {"a\nc"}},
    {"all options",
     "^a.C$",
     {O::roIgnoreCase, O::roMultiLine, O::roSingleLine},
     "x\nA\nc\ny",
     true,
     {"A\nc"}},
    {"UTF-8 mode: dot is one character", "^(.)(.)$", {}, "é€", true, {"é€", "é", "€"}},
    {"\\d is ASCII only", R"(\d)", {}, "\u0663", false, {}},
    {"$ before one final LF", "^x$", {}, "x\n", true, {"x"}},
    {"$ before one final CR LF", "^x$", {}, "x\r\n", true, {"x"}},
    {"$ before one final CR", "^x$", {}, "x\r", true, {"x"}},
    {"$ not before two line breaks", "^x$", {}, "x\n\n", false, {}},
    {"bytes that are not UTF-8 read as U+FFFD",
     "a(.)b",
     {},
     "a\xff"
     "b",
     true,
     {"a\uFFFDb", "\uFFFD"}},
    {"NUL inside the subject", "b", {}, std::string("a\0b", 3), true, {"b"}},
};

TEST(TRegularExpression, ExecAndGroups) {
  for (const TExecCase& C : kExecCases) {
    SCOPED_TRACE(C.Name);
    TRegularExpression R(C.Pattern, C.Options);
    EXPECT_EQ(R.Exec(C.Subject), C.Matched);
    // An assertion, so that the index loop cannot read past a wrong count.
    ASSERT_EQ(R.MatchCount(), static_cast<int>(C.Groups.size()));
    for (size_t I = 0; I < C.Groups.size(); ++I) EXPECT_EQ(R.GetMatch(static_cast<int>(I)), C.Groups[I]) << I;
    // Index -1 and index MatchCount are both outside the range and give "".
    EXPECT_EQ(R.GetMatch(-1), "");
    EXPECT_EQ(R.GetMatch(R.MatchCount()), "");
  }
}

// The count goes from 3 to 2 as the optional group drops out, and a failed Exec clears it to 0.
TEST(TRegularExpression, EveryExecReplacesTheLastMatch) {
  TRegularExpression R("(x)(y)?", {});
  EXPECT_EQ(R.MatchCount(), 0);
  EXPECT_EQ(R.GetMatch(0), "");
  ASSERT_TRUE(R.Exec("xy"));
  EXPECT_EQ(R.MatchCount(), 3);
  ASSERT_TRUE(R.Exec("x"));
  EXPECT_EQ(R.MatchCount(), 2);
  EXPECT_EQ(R.GetMatch(2), "");
  EXPECT_FALSE(R.Exec("zz"));
  EXPECT_EQ(R.MatchCount(), 0);
  for (int I = -1; I < 3; ++I) EXPECT_EQ(R.GetMatch(I), "");
}

TEST(TRegularExpression, OptionsAreKept) {
  const TRegExOptions Options{O::roIgnoreCase, O::roSingleLine};
  TRegularExpression R("a", Options);
  EXPECT_EQ(R.Options(), Options);
  EXPECT_TRUE(Options.Contains(O::roIgnoreCase));
  EXPECT_FALSE(Options.Contains(O::roMultiLine));
  EXPECT_TRUE(TRegularExpression().Options().Empty());
}

TEST(TRegularExpression, ReplaceEveryMatchWithoutTouchingTheLastMatch) {
  TRegularExpression R(R"(\d+)", {});
  ASSERT_TRUE(R.Exec("n42"));
  // Replace uses the same pattern on its own text. Afterwards the match stored by Exec("n42") is
  // still there.
  EXPECT_EQ(R.Replace("a1b22c333", "#"), "a#b#c#");
  EXPECT_EQ(R.Replace("a1b22", "<$0>"), "a<1>b<22>");
  EXPECT_EQ(R.Replace("cost 5", "$$"), "cost $");
  EXPECT_EQ(R.Replace("none", "#"), "none");
  EXPECT_EQ(R.MatchCount(), 1);
  EXPECT_EQ(R.GetMatch(0), "42");

  TRegularExpression Groups(R"((\w+)@(\w+))", {});
  // ${2} and $1 refer to groups, so each "name@place" becomes "place:name".
  EXPECT_EQ(Groups.Replace("me@home, you@work", "${2}:$1"), "home:me, work:you");
  TRegularExpression Empty("x*", {});
  // "x*" matches empty text at offsets 0, 1 and 2, so a "-" goes in at each of them.
  EXPECT_EQ(Empty.Replace("ab", "-"), "-a-b-");
  // This pattern has two groups, so a reference to group 9 raises.
  EXPECT_THROW(Groups.Replace("me@home", "$9"), ERegularExpressionError);
}

TEST(TRegularExpression, BadPatternRaisesAtFirstUse) {
  // Building the object accepts the bad pattern, and the error shows on Exec or Replace.
  TRegularExpression R("(unclosed", {});  // no error yet
  EXPECT_THROW(R.Exec("unclosed"), ERegularExpressionError);
  EXPECT_EQ(R.MatchCount(), 0);
  EXPECT_THROW(R.Replace("x", "y"), ERegularExpressionError);
  try {
    R.Exec("x");
  } catch (const Exception& E) {
    // The error message names the offset in the pattern.
    EXPECT_NE(E.Message().find("offset"), std::string::npos) << E.Message();
  }
  // A pattern that is not valid UTF-8 also raises at its first use.
  EXPECT_THROW(TRegularExpression("a\xff", {}).Exec("a"), ERegularExpressionError);  // pattern not UTF-8
}

TEST(TRegularExpression, WithoutExpressionNothingMatches) {
  // A default-built expression matches nothing, and Replace returns its input unchanged.
  TRegularExpression R;
  EXPECT_FALSE(R.Exec("anything"));
  EXPECT_EQ(R.MatchCount(), 0);
  EXPECT_EQ(R.Replace("anything", "x"), "anything");
}

}  // namespace
