/*
 * Checks the XML text coder against tables of cases. Escape turns each of & < > % " ' into an
 * entity. Unescape reads back only those six forms, in any letter case and one level deep, so
 * escaping and then unescaping returns the input.
 */
#include "foundation/Zyn_XmlCoder.h"

#include <gtest/gtest.h>

namespace {

TEST(ZynXmlCoderTest, Escape) {
  struct Case {
    const char* In;
    const char* Out;
  };
  const Case kCases[] = {
      {"", ""},
      {"plain caf\xc3\xa9", "plain caf\xc3\xa9"},
      {"a & b", "a &amp; b"},
      {"<tag attr=\"v\">", "&lt;tag attr=&quot;v&quot;&gt;"},
      {"50%", "50&#37;"},
      {"Rock 'n' Roll", "Rock &apos;n&apos; Roll"},
      {"&amp;", "&amp;amp;"},
      {"&<>%\"'", "&amp;&lt;&gt;&#37;&quot;&apos;"},
  };
  for (const Case& C : kCases) EXPECT_EQ(TXmlCoder::Escape(C.In), C.Out) << C.In;
}

TEST(ZynXmlCoderTest, UnescapeOneLevelAnyCase) {
  struct Case {
    const char* In;
    const char* Out;
  };
  const Case kCases[] = {
      {"", ""},
      {"a &amp; b", "a & b"},
      {"a &AMP; b", "a & b"},
      {"&LT;&Gt;&#37;&QUOT;&Apos;", "<>%\"'"},
      {"&amp;lt;", "&lt;"},  // one level only
      {"&amp;amp;", "&amp;"},
      {"&#38; &nbsp; &#x26;", "&#38; &nbsp; &#x26;"},  // no other reference is read
      {"&amp", "&amp"},
  };
  for (const Case& C : kCases) EXPECT_EQ(TXmlCoder::Unescape(C.In), C.Out) << C.In;

  // Each & in the input becomes &amp; on escaping, so "&amp;lt;" escapes to "&amp;amp;lt;" and one
  // level of unescaping gives back "&amp;lt;".
  for (const char* Text : {"a & b", "<x y='1' z=\"2\"/> 50%", "&amp;lt;"})
    EXPECT_EQ(TXmlCoder::Unescape(TXmlCoder::Escape(Text)), Text);
}

}  // namespace
