#include "enginelib/QStream/testing/tinyWindowBuffer.hpp"
#include "enginelib/Stringtable/tests/tableTestHelpers.hpp"
#include "foundation/testing/captureSink.hpp"

#include <memory>

namespace
{
BinarizedTable ThreeKeys()
{
  return {{"English", "German"},
          {"KEY1", "KEY2", "EMPTY"},
          {{"Hello", "World", ""}, {"Hallo", std::string(5000, 'w'), ""}}};
}

std::string Int32(uint32_t v)
{
  return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

std::string Str(const std::string &s)
{
  return s + std::string(1, '\0');
}

// Tag, one language name, one offset, one key, with counts and the offset
// as the cases set them; 29 bytes.
std::string Head(uint32_t languages, uint32_t offsets, uint32_t keys, uint32_t offset = 29)
{
  return Int32(0x584D4C42) + Int32(languages) + Str("German") + Int32(offsets) + Int32(offset) + Int32(keys) +
         Str("K");
}

bool HasReportStarting(const CaptureSink &sink, const std::string &start)
{
  for (const std::string &t : sink.Texts(CaptureSink::Report))
    if (t.compare(0, start.size(), start) == 0) return true;
  return false;
}
} // namespace

TEST_F(StringtableTest, BinarizedRoundTrip)
{
  const std::string bytes = WriteBinarized(ThreeKeys());
  struct Case
  {
    const char *language;
    const char *key1;
    std::string key2;
  };
  for (const Case &c : {Case{"German", "Hallo", std::string(5000, 'w')}, Case{"ENGLISH", "Hello", "World"}})
  {
    SCOPED_TRACE(c.language);
    GLanguage = c.language;
    CaptureSink sink;
    Stringtable table("t", 0);
    ParseBinarizedBytes(table, bytes);
    // The same bytes through windows of one to three bytes: the seek to the
    // language's block lands inside or outside the current window.
    Stringtable windows("t", 0);
    std::unique_ptr<QIStream> tiny(NewTinyWindowStream(bytes, 3));
    windows.Parse(*tiny, StringtableBinarized);
    for (const Stringtable *t : {&table, &windows})
    {
      EXPECT_EQ(t->ItemCount(), 3);
      EXPECT_EQ(TextOf(*t, "key1"), c.key1);
      EXPECT_EQ(TextOf(*t, "KEY2"), c.key2);
      EXPECT_EQ(TextOf(*t, "EMPTY"), "");
    }
    EXPECT_TRUE(sink.Texts().empty());
  }
}

TEST_F(StringtableTest, BinarizedEmptyTableAndEqualKeys)
{
  CaptureSink sink;
  Stringtable empty("t", 0);
  ParseBinarizedBytes(empty, WriteBinarized({{"German"}, {}, {{}}}));
  EXPECT_EQ(empty.ItemCount(), 0);
  EXPECT_TRUE(sink.Texts().empty());

  Stringtable twice("t", 0);
  ParseBinarizedBytes(twice, WriteBinarized({{"German"}, {"KEY", "key"}, {{"first", "second"}}}));
  EXPECT_EQ(TextOf(twice, "KEY"), "first");
  EXPECT_EQ(sink.Texts(CaptureSink::Report), std::vector<std::string>{"Item key listed twice"});
}

// Written out by hand: one language "en" whose block starts at byte 25.
TEST_F(StringtableTest, BinarizedHandWrittenBytes)
{
  const unsigned char bytes[] = {
    0x42, 0x4C, 0x4D, 0x58,                         // "BLMX"
    0x01, 0x00, 0x00, 0x00, 0x65, 0x6E, 0x00,       // 1 language: "en"
    0x01, 0x00, 0x00, 0x00, 0x19, 0x00, 0x00, 0x00, // 1 offset: 25
    0x01, 0x00, 0x00, 0x00, 0x4B, 0x00,             // 1 key: "K"
    0x01, 0x00, 0x00, 0x00, 0x76, 0x00,             // at 25: 1 translation "v"
  };
  GLanguage = "EN";
  Stringtable table("t", 0);
  ParseBinarizedBytes(table, std::string((const char *)bytes, sizeof(bytes)));
  EXPECT_EQ(table.ItemCount(), 1);
  EXPECT_EQ(TextOf(table, "k"), "v");
}

TEST_F(StringtableTest, BinarizedBrokenHeaders)
{
  const std::string noCount = "Error in binarized stringtable: count ";
  struct Case
  {
    const char *name;
    std::string bytes;
    std::string report;    // the start of the expected report
    const char *assertion; // the failed assertion reported first, if any
  };
  const std::string good = WriteBinarized({{"German"}, {"K"}, {{"v"}}});
  const Case cases[] = {
    {"empty data", "", "Invalid file type of binarized XML.", nullptr},
    {"wrong tag", "XMLB" + good.substr(4), "Invalid file type of binarized XML.", nullptr},
    {"oversized language count", Int32(0x584D4C42) + Int32(0x7FFFFFFF) + "ab", noCount + "2147483647", nullptr},
    {"negative language count", Int32(0x584D4C42) + Int32(0xFFFFFFFF), noCount + "-1", nullptr},
    {"oversized offset count", Head(1, 0x40000000, 1), noCount + "1073741824", nullptr},
    {"offset count one too many", Int32(0x584D4C42) + Int32(0) + Int32(1) + "abc", noCount + "1", nullptr},
    {"oversized key count", Head(1, 1, 0x10000000), noCount + "268435456", nullptr},
    {"translation block past the end", Head(1, 1, 1, 0x7FFFFFFF), noCount + "-1", nullptr},
    {"offset into the header", Head(1, 1, 1, 0), noCount + "1481460802", nullptr},
    {"oversized translation count", Head(1, 1, 1) + Int32(1000) + Str("v"), noCount + "1000", nullptr},
    {"languages and offsets differ", Int32(0x584D4C42) + Int32(1) + Str("German") + Int32(0),
     "Error in binarized stringtable: mismatch of number of languages and offsets.",
     "Assertion failed 'languages.Size() == offsets.Size()'"},
    {"language missing", WriteBinarized({{"English", "Czech"}, {"K"}, {{"a"}, {"b"}}}),
     "Cannot find requested language \"German\" in binarized stringtable.", "Assertion failed 'languageIndex != -1'"},
    {"keys and translations differ", WriteBinarized({{"German"}, {"K", "L"}, {{"v"}}}),
     "Error in binarized stringtable: mismatch of number of keys and translations.",
     "Assertion failed 'translations.Size() == keys.Size()'"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    CaptureSink sink;
    Stringtable table("t", 0);
    ParseBinarizedBytes(table, c.bytes);
    EXPECT_EQ(table.ItemCount(), 0);
    EXPECT_TRUE(HasReportStarting(sink, c.report));
    std::vector<std::string> errors = sink.Texts(CaptureSink::Error);
    if (c.assertion)
    {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_NE(errors[0].find(c.assertion), std::string::npos) << errors[0];
      EXPECT_EQ(errors[0].find("enginelib/Stringtable/stringtableBinarized.cpp("), 0u) << errors[0];
    }
    else
      EXPECT_TRUE(errors.empty());
  }
}

// Every cut of a table whose language is the last block loses some of that
// block: nothing is added and the loss is reported. When the language is
// the first block a cut behind it leaves the items whole, a cut before its
// end leaves none.
TEST_F(StringtableTest, BinarizedTruncated)
{
  const std::string bytes =
    WriteBinarized({{"English", "German"}, {"KEY1", "KEY2", "EMPTY"}, {{"Hello", "World", ""}, {"Hallo", "Welt", ""}}});
  // The German block (its count, then "Hallo") starts where the English one ends.
  const size_t germanBlock = bytes.find("Hallo") - 4;
  for (size_t n = 0; n < bytes.size(); n++)
  {
    SCOPED_TRACE(n);
    CaptureSink sink;
    GLanguage = "German";
    Stringtable last("t", 0);
    ParseBinarizedBytes(last, bytes.substr(0, n));
    EXPECT_EQ(last.ItemCount(), 0);
    EXPECT_FALSE(sink.Texts(CaptureSink::Report).empty());

    GLanguage = "English";
    sink.Clear();
    Stringtable first("t", 0);
    ParseBinarizedBytes(first, bytes.substr(0, n));
    if (n >= germanBlock)
    {
      EXPECT_EQ(first.ItemCount(), 3);
      EXPECT_EQ(TextOf(first, "KEY2"), "World");
      EXPECT_TRUE(sink.Texts().empty());
    }
    else
    {
      EXPECT_EQ(first.ItemCount(), 0);
      EXPECT_FALSE(sink.Texts(CaptureSink::Report).empty());
    }
  }
}
