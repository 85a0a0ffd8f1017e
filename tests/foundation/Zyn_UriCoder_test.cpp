#include "foundation/Zyn_UriCoder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ZynUriCoderTest, SafeCharacters) {
  const std::string Safe = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz!'()*-._~";
  int Count = 0;
  for (char32_t C = 0; C < 0x200; ++C) {
    const bool Expected = C < 128 && Safe.find(static_cast<char>(C)) != std::string::npos;
    EXPECT_EQ(IsSafeChar(C), Expected) << static_cast<unsigned>(C);
    Count += IsSafeChar(C);
  }
  EXPECT_EQ(Count, 71);
  EXPECT_FALSE(IsSafeChar(static_cast<char>('\xe9')));  // a negative char is no safe code
}

TEST(ZynUriCoderTest, EncodeFormEncodesUtf8Bytes) {
  struct Case {
    const char* In;
    const char* Out;
  };
  const Case kCases[] = {
      {"", ""},
      {"AZaz09!'()*-._~", "AZaz09!'()*-._~"},
      {"a b", "a+b"},
      {"+", "%2B"},
      {"%", "%25"},
      {"/", "%2F"},
      {"&", "%26"},
      {"=", "%3D"},
      {"#?:@", "%23%3F%3A%40"},
      {"\x01\x7f", "%01%7F"},
      {"\xc3\xa9", "%C3%A9"},                // é: two bytes
      {"\xe2\x82\xac", "%E2%82%AC"},         // €: three
      {"\xf0\x9f\x8e\xb5", "%F0%9F%8E%B5"},  // outside the basic plane: four
      {"Music/Band/01 Song #2.m4a", "Music%2FBand%2F01+Song+%232.m4a"},
      {"2016-04-05_13:07:09", "2016-04-05_13%3A07%3A09"},
  };
  for (const Case& C : kCases) EXPECT_EQ(TUriCoder::Encode(C.In), C.Out) << C.In;
}

TEST(ZynUriCoderTest, EncodeExEscapesUtf16Units) {
  const TUnsafeCharSet Launcher = UnsafeCharSetOf(" #%*+<>");
  struct Case {
    const char* In;
    const char* Out;
  };
  const Case kCases[] = {
      {"", ""},
      {"a b#c%d*e+f<g>h", "a%20b%23c%25d%2Ae%2Bf%3Cg%3Eh"},
      {"line\nnext\r\t", "line%0Anext%0D%09"},
      {"caf\xc3\xa9 \xc3\x9f", "caf\xc3\xa9%20\xc3\x9f"},  // é and ß below U+20AC pass
      {"\xe2\x82\xab", "\xe2\x82\xab"},                    // U+20AB passes
      {"\xe2\x82\xac", "%20AC"},                           // the euro sign
      {"\xef\xbf\xbf", "%FFFF"},
      {"\xf0\x9f\x8e\xb5", "%D83C%DFB5"},  // one escape per UTF-16 unit
      {"&?=/:", "&?=/:"},
  };
  for (const Case& C : kCases) EXPECT_EQ(TUriCoder::EncodeEx(C.In, Launcher), C.Out) << C.In;

  TUnsafeCharSet Latin;
  Latin.set(0xE9);
  EXPECT_EQ(TUriCoder::EncodeEx("\xc3\xa9!", Latin), "%E9!");
  EXPECT_EQ(TUriCoder::EncodeEx("a b", TUnsafeCharSet()), "a b");
}

TEST(ZynUriCoderTest, Decode) {
  struct Case {
    std::string In;
    std::string Out;
  };
  const Case kCases[] = {
      {"", ""},
      {"a+b", "a b"},
      {"%2B", "+"},
      {"%2b%2F", "+/"},
      {"%C3%A9", "\xc3\x83\xc2\xa9"},  // two characters U+00C3 U+00A9, not é
      {"100%", "100"},                 // a trailing percent appends nothing
      {"x%4", "x\x04"},                // one digit at the very end
      {"%zz!", "!"},                   // not hexadecimal: dropped with its two characters
      {"%4g1", "1"},
      {"%\xc3\xa9"
       "ab",
       "b"},  // two characters, not two bytes, are skipped
      {"%00", std::string(1, '\0')},
      {"caf\xc3\xa9+%26", "caf\xc3\xa9 &"},
  };
  for (const Case& C : kCases) EXPECT_EQ(TUriCoder::Decode(C.In), C.Out) << C.In;

  for (const char* Text : {"a b+c", "50% & more", "Music/01 #2.m4a", "~!*'()"})
    EXPECT_EQ(TUriCoder::Decode(TUriCoder::Encode(Text)), Text);
}

TEST(ZynUriCoderTest, IsUtf8AndUnUtf8ReadLatin1Bytes) {
  struct Case {
    const char* In;
    bool IsUtf8;
    const char* Un;
  };
  const Case kCases[] = {
      {"", true, ""},
      {"plain", true, "plain"},
      {"caf\xc3\x83\xc2\xa9", true, "caf\xc3\xa9"},        // "cafÃ©" holds the bytes of "café"
      {"caf\xc3\xa9", false, "caf\xc3\xa9"},               // é alone is no UTF-8 sequence
      {"\xe2\x82\xac", false, "\xe2\x82\xac"},             // € has no Latin-1 byte
      {"\xc3\xa2\xc2\x82\xc2\xac", true, "\xe2\x82\xac"},  // "â\u0082¬"
  };
  for (const Case& C : kCases) {
    EXPECT_EQ(TUriCoder::IsUTF8(C.In), C.IsUtf8) << C.In;
    EXPECT_EQ(TUriCoder::UnUTF8(C.In), C.Un) << C.In;
  }
}

}  // namespace
