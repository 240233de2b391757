#include "foundation/Strings/utf16.hpp"

#include <gtest/gtest.h>

#include <string>

// One rule for surrogates in every text made: a pair is one four-byte
// character, any other surrogate U+FFFD.
TEST(Utf16Test, WholeTexts)
{
  const struct
  {
    const char *what;
    std::u16string text;
    std::string utf8;
  } cases[] = {
    {"empty", u"", ""},
    {"ASCII", u"abc", "abc"},
    {"two and three bytes", u"\u00e9\u20ac", "\xc3\xa9\xe2\x82\xac"},
    {"a pair", u"\U0001F600", "\xf0\x9f\x98\x80"},
    {"lone high in the middle", std::u16string{u'a', 0xD83D, u'b'}, "a\xef\xbf\xbd" "b"},
    {"lone low", std::u16string{u'a', 0xDE00}, "a\xef\xbf\xbd"},
    {"high at the end", std::u16string{u'a', 0xD83D}, "a\xef\xbf\xbd"},
    {"two highs, then a low", std::u16string{0xD83D, 0xD83D, 0xDE00}, "\xef\xbf\xbd\xf0\x9f\x98\x80"},
    {"reversed pair", std::u16string{0xDE00, 0xD83D}, "\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(std::string(Utf16ToUtf8Text(c.text.c_str()).Data()), c.utf8) << c.what;
  EXPECT_STREQ(Utf16ToUtf8Text(nullptr).Data(), "");
}
