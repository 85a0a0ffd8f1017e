/*
 * Checks PopStr, which removes from its argument the text up to the first delimiter and returns
 * it, in both its std::string and std::string_view forms. PopAll pops a fixed number of fields and
 * checks that both forms give the same field and the same remainder at each step.
 */
#include "foundation/Zyn_StrUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// The fields of both forms, which must agree.
std::vector<std::string> PopAll(std::string Text, const std::string& Delimiter, int Calls) {
  // Source owns the bytes View points into, so View stays valid while Text is shortened by each
  // pop.
  const std::string Source = Text;
  std::string_view View = Source;
  std::vector<std::string> Fields;
  for (int I = 0; I < Calls; ++I) {
    Fields.push_back(PopStr(Text, Delimiter));
    EXPECT_EQ(PopStr(View, Delimiter), Fields.back());
    EXPECT_EQ(View, Text);
  }
  EXPECT_EQ(Text, "");
  return Fields;
}

TEST(ZynStrUtilsTest, PopStrTakesOneFieldPerCall) {
  std::string Text = "2016-03-07";
  EXPECT_EQ(PopStr(Text, "-"), "2016");
  EXPECT_EQ(Text, "03-07");
  EXPECT_EQ(PopStr(Text, "-"), "03");
  EXPECT_EQ(PopStr(Text, "-"), "07");
  EXPECT_EQ(Text, "");
  // Popping from empty text returns an empty field, which is why each case below lists one field
  // more than it has delimiters.
  EXPECT_EQ(PopStr(Text, "-"), "");
  EXPECT_EQ(Text, "");

  struct Case {
    const char* Text;
    const char* Delimiter;
    std::vector<std::string> Fields;
  };
  const Case kCases[] = {
      {"2016-04-05_13:07:09", "_", {"2016-04-05", "13:07:09", ""}},
      {"a::b::::c", "::", {"a", "b", "", "c"}},
      {"2015-03-21T18:22:03Z", "T", {"2015-03-21", "18:22:03Z"}},
      {"-a-", "-", {"", "a", ""}},
      {"no delimiter", "-", {"no delimiter", ""}},
      {"abc", "", {"abc", ""}},  // an empty delimiter is never found
      {"", "-", {"", ""}},
  };
  for (const Case& C : kCases)
    EXPECT_EQ(PopAll(C.Text, C.Delimiter, static_cast<int>(C.Fields.size())), C.Fields) << C.Text;
}

}  // namespace
