/*
 * Exercises the reference-counted strings RString and RWString, the RStringData records behind
 * them, and the number and size formatters that return them. A string either points at a counted
 * record or has none, and having none reads as the empty text. Copies share one record and raise
 * its count, while MutableData first gives a shared string a record of its own. The tests look
 * through GetData at record identity, count and capacity, because comparing texts alone would not
 * reveal a wrong share or a lost reference. Thread tests then check that counts balance, and a
 * death test covers sizes that cannot be allocated.
 */
#include "foundation/Strings/rString.hpp"

#include "foundation/Framework/appFrame.hpp"
#include "foundation/testing/stderrSink.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
// 0 stands for no record, since a string that has one holds at least one reference itself.
int32_t Count(const RString &s) { return s.GetData() ? s.GetData()->RefCount() : 0; }
// Capacity includes the terminator, so "abc" has 4.
int32_t Capacity(const RString &s) { return s.GetData() ? s.GetData()->Capacity() : 0; }
} // namespace

TEST(RStringTest, EmptyFormsHaveNoRecordAndAnEmptyText)
{
  // The casts on null are needed because RString can also be built from an RStringData pointer,
  // and a bare nullptr would fit both constructors equally well.
  const std::vector<std::pair<const char *, RString>> cases = {
    {"default", RString()},
    {"null text", RString(static_cast<const char *>(nullptr))},
    {"empty text", RString("")},
    {"text with length 0", RString("abc", 0)},
    {"text with negative length", RString("abc", -3)},
    {"null buffer of length 0", RString(nullptr, 0)},
    {"null buffer of negative length", RString(nullptr, -1)},
    {"concat of two empties", RString("", "")},
    {"concat of nulls", RString(static_cast<const char *>(nullptr), static_cast<const char *>(nullptr))},
    {"substring past the end", RString("abc").Substring(3, 5)},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(c.second.GetData(), nullptr);
    EXPECT_TRUE(c.second.IsEmpty());
    ASSERT_NE(c.second.Data(), nullptr);
    EXPECT_STREQ(c.second.Data(), "");
    EXPECT_EQ(c.second.GetLength(), 0);
    EXPECT_EQ(c.second[0], 0);
    EXPECT_TRUE(c.second == RString());
  }
}

TEST(RStringTest, NullTextWithLengthIsAWritableEmptyBuffer)
{
  // Only a null text with a positive length makes a record without text: 10 characters plus the
  // terminator give a capacity of 11, with index 10 as the last valid position.
  RString s(nullptr, 10);
  ASSERT_NE(s.GetData(), nullptr);
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(s.GetLength(), 0);
  EXPECT_EQ(Capacity(s), 11);
  EXPECT_EQ(s.GetData()->Data()[10], 0);
  char *out = s.MutableData();
  ASSERT_NE(out, nullptr);
  // Ten digits and the terminator fill indices 0 to 10 exactly; one more character would write
  // past the record.
  strcpy(out, "0123456789");
  EXPECT_STREQ(s.Data(), "0123456789");
  // Emptiness follows the current text, not the presence of a record, so a write through the
  // pointer is seen without telling the string about it.
  EXPECT_FALSE(s.IsEmpty());
}

TEST(RStringTest, Builders)
{
  struct Case
  {
    const char *name;
    RStringData *record;
    const char *text; // null: no record expected
    int capacity;
  };
  // Capacity follows the requested length, not the text: CreateN("ab", 5) gives 5 + 1 = 6, and
  // cutting "abcdef" to 3 gives 4. An empty or null text yields no record here even with a
  // positive length, unlike the RString constructor that takes a null text and a length.
  const Case cases[] = {
    {"Create", RStringData::Create("abc"), "abc", 4},
    {"Create empty", RStringData::Create(""), nullptr, 0},
    {"Create null", RStringData::Create(nullptr), nullptr, 0},
    {"CreateN pads a short text", RStringData::CreateN("ab", 5), "ab", 6},
    {"CreateN cuts", RStringData::CreateN("abcdef", 3), "abc", 4},
    {"CreateN exact", RStringData::CreateN("abc", 3), "abc", 4},
    {"CreateN of 0", RStringData::CreateN("abc", 0), nullptr, 0},
    {"CreateN negative", RStringData::CreateN("abc", -2), nullptr, 0},
    {"CreateN empty text", RStringData::CreateN("", 4), nullptr, 0},
    {"CreateN null text", RStringData::CreateN(nullptr, 4), nullptr, 0},
    {"CreateConcat", RStringData::CreateConcat("ab", "cde"), "abcde", 6},
    {"CreateConcat first empty", RStringData::CreateConcat("", "cd"), "cd", 3},
    {"CreateConcat null first", RStringData::CreateConcat(nullptr, "cd"), "cd", 3},
    {"CreateConcat null second", RStringData::CreateConcat("ab", nullptr), "ab", 3},
    {"CreateConcat both empty", RStringData::CreateConcat("", ""), nullptr, 0},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    if (!c.text)
    {
      EXPECT_EQ(c.record, nullptr);
      continue;
    }
    ASSERT_NE(c.record, nullptr);
    // Builders return a record nobody owns yet, so it must be handed to a string to be counted and
    // freed.
    EXPECT_EQ(c.record->RefCount(), 0);
    EXPECT_EQ(c.record->Capacity(), c.capacity);
    EXPECT_STREQ(c.record->Data(), c.text);
    // Checks the terminator and all padding: for "ab" with capacity 6, indices 2 to 5 must be
    // zero.
    for (int i = (int)strlen(c.text); i < c.capacity; ++i) EXPECT_EQ(c.record->Data()[i], 0) << i;
    RString owner(c.record); // takes the first reference and frees the record
    EXPECT_EQ(owner.GetData()->RefCount(), 1);
  }
}

TEST(RStringTest, Substring)
{
  const RString abcd("abcd");
  struct Case
  {
    int start, count;
    const char *expected;
  };
  // A negative count means "to the end", a count that is too large is clipped, and a negative
  // start gives the empty string. In {2, 0x7fffffff} start + count would overflow an int, so the
  // limit has to come from the 2 characters that remain.
  const Case cases[] = {
    {1, -1, "bcd"}, {1, 2, "bc"}, {1, 10, "bcd"}, {4, 1, ""},  {5, 0, ""},   {0, 4, "abcd"},
    {0, 0, ""},     {3, 1, "d"},  {0, -5, "abcd"}, {-1, 2, ""}, {-1, -1, ""}, {2, 0x7fffffff, "cd"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(testing::Message() << "(" << c.start << ", " << c.count << ")");
    RString part = abcd.Substring(c.start, c.count);
    EXPECT_STREQ(part.Data(), c.expected);
    EXPECT_EQ(part.GetData() == nullptr, c.expected[0] == 0);
    if (part.GetData()) { EXPECT_EQ(Capacity(part), (int)strlen(c.expected) + 1); }
  }
  EXPECT_STREQ(RString().Substring(0, 3).Data(), "");
  // Every part is gone by now, so a count of 1 shows that no Substring call left a reference
  // behind.
  EXPECT_EQ(Count(abcd), 1);
}

TEST(RStringTest, FindAndQueries)
{
  const RString s("abcab");
  struct Case
  {
    char c;
    int start, expected;
  };
  // In "abcab" a search for 'b' from 2 skips index 1 and finds index 4. Starts at the terminator
  // (5), beyond it (6) and below zero all give -1, and the terminator itself is never a match.
  const Case cases[] = {{'b', 0, 1}, {'b', 2, 4}, {'a', 0, 0}, {'z', 0, -1}, {'b', 5, -1},
                        {'b', 6, -1}, {'b', -1, -1}, {'\0', 0, -1}};
  for (const Case &c : cases) EXPECT_EQ(s.Find(c.c, c.start), c.expected) << c.c << " from " << c.start;
  EXPECT_EQ(RString().Find('a', 0), -1);
  EXPECT_EQ(RString(nullptr, 4).Find('a', 0), -1);

  EXPECT_EQ(s.GetLength(), 5);
  EXPECT_TRUE(s.IsLowerCase());
  EXPECT_TRUE(RString().IsLowerCase());
  // '@' and '[' are the ASCII neighbours of 'A' and 'Z', so they catch a range test that is off by
  // one at either end.
  EXPECT_TRUE(RString("a1_z[@").IsLowerCase());
  EXPECT_FALSE(RString("abZ").IsLowerCase());
  EXPECT_FALSE(RString("A").IsLowerCase());

  EXPECT_TRUE(RString("abc") == RString("abc"));
  EXPECT_FALSE(RString("abc") == RString("abC"));
  EXPECT_FALSE(RString("abc") == RString());
  EXPECT_TRUE(RString() == RString(nullptr, 8)); // both texts are empty
}

TEST(RStringTest, CopiesShareAndMutableDataCopiesOnWrite)
{
  RString a("hello");
  RString b;
  b = a;
  EXPECT_EQ(a.GetData(), b.GetData());
  EXPECT_EQ(Count(a), 2);

  // The record has two users here, so b moves to a copy and drops its share of the old one, which
  // takes the count of a from 2 to 1.
  char *text = b.MutableData();
  ASSERT_NE(text, nullptr);
  EXPECT_NE(a.GetData(), b.GetData());
  text[0] = 'j';
  EXPECT_STREQ(a.Data(), "hello");
  EXPECT_STREQ(b.Data(), "jello");
  EXPECT_EQ(Count(a), 1);
  EXPECT_EQ(Count(b), 1);

  // A private record is written in place.
  RStringData *own = b.GetData();
  EXPECT_EQ(b.MutableData(), own->Data());
  b.MakeUnique();
  EXPECT_EQ(b.GetData(), own);

  // A shared buffer keeps its capacity through the private copy.
  RString buffer(nullptr, 16);
  RString alias = buffer;
  char *writable = buffer.MutableData();
  ASSERT_NE(writable, nullptr);
  EXPECT_NE(buffer.GetData(), alias.GetData());
  // The copy must be sized by capacity (16 + 1), not by the empty text, or a caller filling the
  // buffer would overrun it.
  EXPECT_EQ(Capacity(buffer), 17);
  // Without a record there is nothing to write to, so the result is null, whereas Data() still
  // returns an empty text.
  EXPECT_EQ(RString().MutableData(), nullptr);
}

TEST(RStringTest, AssignmentKeepsTheRecordAliveOnSelfAssignment)
{
  RString a("text");
  RStringData *record = a.GetData();
  // The record has a single reference, so releasing it before taking the new one would free the
  // very text being assigned.
  a = a;
  EXPECT_EQ(a.GetData(), record);
  EXPECT_EQ(Count(a), 1);
  a.SetData(a.GetData());
  EXPECT_STREQ(a.Data(), "text");

  // Assigning from a string that holds the only other reference.
  RString *holder = new RString(a);
  // Now holder owns the only reference; the assignment raises the count to 2 and deleting holder
  // brings it back to 1.
  a.Free();
  EXPECT_EQ(a.GetData(), nullptr);
  a = *holder;
  delete holder;
  EXPECT_STREQ(a.Data(), "text");
  EXPECT_EQ(Count(a), 1);
}

TEST(RStringTest, CreateBufferReplacesTheRecord)
{
  RString s("old text");
  RString other = s;
  // The old text is not carried over: s lets go of the shared record, leaving other as its only
  // user, and gets an empty one of 4 + 1 characters.
  s.CreateBuffer(4);
  ASSERT_NE(s.GetData(), nullptr);
  EXPECT_NE(s.GetData(), other.GetData());
  EXPECT_EQ(Capacity(s), 5);
  EXPECT_EQ(s[0], 0);
  EXPECT_EQ(s.GetData()->Data()[4], 0);
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_NE(s.MutableData(), nullptr);
  EXPECT_STREQ(other.Data(), "old text");
  EXPECT_EQ(Count(other), 1);

  // A length of zero or less still drops the old record but creates none.
  s.CreateBuffer(0);
  EXPECT_EQ(s.GetData(), nullptr);
  s = RString("x");
  s.CreateBuffer(-4);
  EXPECT_EQ(s.GetData(), nullptr);
}

TEST(RStringTest, Concatenation)
{
  EXPECT_STREQ((RString("ab") + RString("cd")).Data(), "abcd");
  EXPECT_STREQ((RString("ab") + "cd").Data(), "abcd");
  EXPECT_STREQ((RString() + "cd").Data(), "cd");
  EXPECT_STREQ((RString("ab") + static_cast<const char *>(nullptr)).Data(), "ab");
  EXPECT_EQ((RString() + RString()).GetData(), nullptr);
  EXPECT_EQ((RString() + "").GetData(), nullptr);
  EXPECT_EQ(Capacity(RString("ab") + "cde"), 6);
}

TEST(RStringTest, FormatAndFormatInt)
{
  EXPECT_STREQ(Format("%s-%d", "x", 42).Data(), "x-42");
  EXPECT_EQ(Format("%s", "").GetData(), nullptr);

  const std::string big(3000, 'q');
  // The lengths straddle the limit of 1023 characters: 1022 and 1023 come through whole, 1024 and
  // 3000 are cut to 1023.
  for (size_t len : {1022u, 1023u, 1024u, 3000u})
  {
    RString s = Format("%s", big.substr(0, len).c_str());
    EXPECT_EQ(s.GetLength(), (int)std::min<size_t>(len, 1023)) << len;
    EXPECT_EQ(std::string(s.Data()), big.substr(0, std::min<size_t>(len, 1023)));
  }

  EXPECT_STREQ(FormatInt(0).Data(), "0");
  EXPECT_STREQ(FormatInt(-17).Data(), "-17");
  EXPECT_STREQ(FormatInt(2147483647).Data(), "2147483647");
  // Written as a subtraction because 2147483648 does not fit an int before the minus sign is
  // applied.
  EXPECT_STREQ(FormatInt(-2147483647 - 1).Data(), "-2147483648");
}

TEST(RStringTest, FormatSizeRows)
{
  struct Case
  {
    uint32_t value;
    const char *text;
  };
  // Units are powers of 1024, but the next unit starts once the value would round to 1000: 1000 /
  // 1024 shows as "1.0 KB", and 1023488 / 1024 = 999.5 becomes "1.0 MB". One decimal is shown
  // below 9.5 and none from there on, so 9727 gives "9.5 KB" and 9728, exactly 9.5 KB, gives "10
  // KB".
  const Case rows32[] = {
    {0, "0 B"},           {999, "999 B"},          {1000, "1.0 KB"},
    {9727, "9.5 KB"},     {9728, "10 KB"},         {1023487, "999 KB"},
    {1023488, "1.0 MB"},  {9961471, "9.5 MB"},     {9961472, "10 MB"},
    {1048051711, "999 MB"}, {1048051712, "1.0 GB"}, {4294967295u, "4.0 GB"},
    // Ties round to even on every target: 1.25 KB and 10.5 KB.
    {1280, "1.2 KB"},     {10752, "10 KB"},
  };
  for (const Case &c : rows32) EXPECT_STREQ(FormatSize(c.value).Data(), c.text) << c.value;

  struct Case64
  {
    uint64_t value;
    const char *text;
  };
  // GB is the largest unit, so 2^40 bytes stay "1024 GB".
  const Case64 rows64[] = {
    {999, "999 B"},
    {1000, "1.0 KB"},
    {4294967295u, "4.0 GB"},
    {UINT64_C(10200547327), "9.5 GB"},
    {UINT64_C(10200547328), "10 GB"},
    {UINT64_C(1099511627776), "1024 GB"},
  };
  for (const Case64 &c : rows64) EXPECT_STREQ(FormatSize64(c.value).Data(), c.text) << c.value;

  struct CaseSigned
  {
    int64_t value;
    const char *text;
  };
  // The sign goes before the formatted magnitude. INT64_MIN has no positive counterpart in
  // int64_t; its magnitude 2^63 divided by 2^30 gives 8589934592.
  const CaseSigned rowsSigned[] = {
    {-2000, "-2.0 KB"},  {-5, "-5 B"},     {0, "0 B"},        {5, "5 B"},
    {-999, "-999 B"},    {-1000, "-1.0 KB"}, {2000, "2.0 KB"},
    {-INT64_C(10200547328), "-10 GB"},
    {INT64_MIN, "-8589934592 GB"},
  };
  for (const CaseSigned &c : rowsSigned) EXPECT_STREQ(FormatSizeSigned64(c.value).Data(), c.text) << c.value;
}

TEST(RStringTest, CopiesReleasedFromManyThreads)
{
  RString shared("shared across threads");
  RStringData *record = shared.GetData();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&shared] {
      std::vector<RString> copies;
      for (int round = 0; round < 200; ++round)
      {
        // Copies are taken from one shared string on all threads at once, so a count update that
        // is not atomic could lose a reference or free the record early.
        for (int i = 0; i < 16; ++i) copies.push_back(shared);
        RString local = copies.back();
        local = shared;
        copies.clear();
      }
    });
  // The count is only meaningful after all threads have ended and their copies are gone.
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(shared.GetData(), record);
  EXPECT_EQ(Count(shared), 1);
}

TEST(RWStringTest, WideStrings)
{
  EXPECT_EQ(RWString().GetData(), nullptr);
  EXPECT_EQ(RWString(u"").GetData(), nullptr);
  EXPECT_EQ(RWString(static_cast<const char16_t *>(nullptr)).GetData(), nullptr);
  EXPECT_EQ(RWString(u"abc", 0).GetData(), nullptr);
  EXPECT_EQ(RWString(u"abc", -1).GetData(), nullptr);
  ASSERT_NE(RWString().Data(), nullptr);
  EXPECT_EQ(RWString().Data()[0], 0);
  EXPECT_EQ(RWString().GetLength(), 0);

  // Length and capacity count 16-bit units, not bytes: the accented letter is one unit, giving 5
  // and 5 + 1.
  RWString s(u"h\u00e9llo");
  EXPECT_EQ(s.GetLength(), 5);
  EXPECT_EQ(s.GetData()->Capacity(), 6);
  // Compared as std::u16string because EXPECT_STREQ does not accept char16_t texts.
  EXPECT_EQ(std::u16string(s.Data()), u"h\u00e9llo");
  EXPECT_EQ(std::u16string(RWString(u"abcdef", 2).Data()), u"ab");
  EXPECT_EQ(RWString(u"ab", 5).GetData()->Capacity(), 6);

  RWString both(u"ab", u"cd");
  EXPECT_EQ(std::u16string(both.Data()), u"abcd");
  EXPECT_EQ(std::u16string((both + u"ef").Data()), u"abcdef");
  EXPECT_EQ(std::u16string((both + RWString(u"!")).Data()), u"abcd!");
  EXPECT_EQ(std::u16string((RWString() + static_cast<const char16_t *>(nullptr)).Data()), u"");
  EXPECT_EQ((RWString() + RWString()).GetData(), nullptr);

  RWString copy;
  copy = s;
  EXPECT_EQ(copy.GetData(), s.GetData());
  EXPECT_EQ(s.GetData()->RefCount(), 2);
  copy = copy;
  EXPECT_EQ(s.GetData()->RefCount(), 2);
  copy.Free();
  EXPECT_EQ(s.GetData()->RefCount(), 1);

  RWString buffer(nullptr, 8);
  ASSERT_NE(buffer.GetData(), nullptr);
  EXPECT_EQ(buffer.GetLength(), 0);
  EXPECT_EQ(buffer.GetData()->Capacity(), 9);
  RWString alias = buffer;
  // alias shares the record, so this call gives buffer its own copy and the write below leaves
  // alias empty.
  char16_t *out = buffer.MutableData();
  ASSERT_NE(out, nullptr);
  out[0] = u'x';
  out[1] = 0;
  EXPECT_EQ(std::u16string(buffer.Data()), u"x");
  EXPECT_EQ(alias.GetLength(), 0);
  EXPECT_EQ(RWString().MutableData(), nullptr);
}

TEST(RWStringTest, CopiesReleasedFromManyThreads)
{
  RWString shared(u"wide");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&shared] {
      for (int i = 0; i < 2000; ++i)
      {
        RWString copy = shared;
        RWString other;
        other = copy;
      }
    });
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(shared.GetData()->RefCount(), 1);
}

#if GTEST_HAS_DEATH_TEST
// A record too large for a 32-bit capacity is an allocation failure: reported,
// then the process ends (never a wrapped size and a short block).
TEST(RStringDeathTest, OversizedBufferIsAnAllocationFailure)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  StderrSink errors;
  // With the terminator this needs 0x80000000 characters, one more than a signed 32-bit capacity
  // can hold.
  EXPECT_DEATH(RString(nullptr, 0x7fffffff), "Out of memory");
  // The character count still fits in 32 bits, but at two bytes each the text alone takes
  // 0x80000000 bytes, so the limit has to consider bytes as well.
  EXPECT_DEATH(RWString(nullptr, 0x40000000), "Out of memory");
}
#endif
