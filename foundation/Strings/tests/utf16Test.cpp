#include "foundation/Strings/utf16.hpp"

#include <gtest/gtest.h>

#include <cstring>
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

// One decoder for UTF-8: the value and length of a good code point, and for
// a bad one the length of the part that one U+FFFD stands for.
TEST(Utf16Test, Utf8CodePoints)
{
  const struct
  {
    const char *bytes;
    uint32_t value;
    int length;
    bool valid;
  } cases[] = {
    {"A", 'A', 1, true},
    {"\xC3\xA9", 0xE9, 2, true},
    {"\xE2\x82\xAC", 0x20AC, 3, true},
    {"\xF0\x9F\x98\x80", 0x1F600, 4, true},
    {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
    {"\x80", 0xFFFD, 1, false},           // a continuation byte alone
    {"\xC0\xAF", 0xFFFD, 1, false},       // overlong lead
    {"\xC3", 0xFFFD, 1, false},           // cut by the end
    {"\xE2\x82", 0xFFFD, 2, false},       // cut after two bytes
    {"\xE2\x82Z", 0xFFFD, 2, false},      // a byte that does not continue
    {"\xE0\x80\x80", 0xFFFD, 1, false},   // overlong three-byte form
    {"\xED\xA0\x80", 0xFFFD, 1, false},   // a surrogate
    {"\xF0\x80\x80\x80", 0xFFFD, 1, false}, // overlong four-byte form
    {"\xF4\x90\x80\x80", 0xFFFD, 1, false}, // beyond U+10FFFF
    {"\xF5\x80\x80\x80", 0xFFFD, 1, false}, // no such lead
    {"\xFF", 0xFFFD, 1, false},
  };
  for (const auto &c : cases)
  {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(c.bytes);
    Utf8CodePoint point = DecodeUtf8CodePoint(p, p + strlen(c.bytes));
    EXPECT_EQ(c.valid, point.valid) << c.bytes;
    EXPECT_EQ(c.length, point.length) << c.bytes;
    EXPECT_EQ(c.value, point.value) << c.bytes;
  }
}
