/*
 * Checks three text helpers: splitting at the first colon, replacing $KEY and %0 markers, and
 * cutting a compression suffix. ExpandText depends on shared state, the loaded string table and
 * GAppName, which its test sets up before the calls. A replacement can itself contain markers and
 * is expanded in turn, so a second table covers texts that would never come to an end.
 */
#include "Setup/Setup/script/setupExpand.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "Setup/Setup/tests/setupTestHelpers.hpp"
#include "enginelib/Stringtable/stringtable.hpp"
#include "foundation/testing/captureSink.hpp"

#include <gtest/gtest.h>

namespace
{
// Without a colon the call returns false and leaves both outputs alone, which the preset H and T
// show; a:b:c splits into a and b:c.
TEST(SetupExpand, SplitAtColon)
{
  struct Case
  {
    const char *text;
    bool split;
    const char *head;
    const char *tail;
  } cases[] = {
    {":word", true, "", "word"}, {"word:", true, "word", ""}, {"word", false, "H", "T"},
    {"", false, "H", "T"},       {"a:b:c", true, "a", "b:c"}, {":", true, "", ""},
  };
  for (const Case &c : cases)
  {
    CString head = W("H"), tail = W("T");
    EXPECT_EQ(SplitAtColon(W(c.text), head, tail), c.split) << c.text;
    EXPECT_EQ(U8(head), c.head) << c.text;
    EXPECT_EQ(U8(tail), c.tail) << c.text;
  }
}

TEST(SetupExpand, ExpandText)
{
  GLanguage = RString("English");
  // $POINTER! goes through $OTHER and $NAME Gold to Frostvale Gold!, so each inserted text is
  // scanned again.
  LoadTestTable("LANGUAGE,English\n"
                "NAME,Frostvale\n"
                "OTHER,$NAME Gold\n"
                "POINTER,$OTHER\n"
                "SELF,x$SELF\n"
                "LOOP_A,$LOOP_B\n"
                "LOOP_B,$LOOP_A\n"
                "EMPTYTEXT,\n"
                "WITHAPP,%0 rules\n");
  SetupGlobalsScope globals;
  GAppName = W("Demo");
  struct Case
  {
    const char *in;
    bool appName;
    const char *out;
    // Also true when a key is missing, since the marker then gives way to the missing-string text;
    // a $ at the very end stays and counts as no replacement.
    bool replaced;
    bool capped;
  } cases[] = {
    {"$NAME", false, "Frostvale", true, false},
    {"[$NAME]", false, "[Frostvale]", true, false},
    {"$POINTER!", false, "Frostvale Gold!", true, false},
    {"$name", false, "Frostvale", true, false},
    {"%0 $NAME", true, "Demo Frostvale", true, false},
    {"%0 $NAME", false, "%0 Frostvale", true, false},
    {"$WITHAPP", true, "Demo rules", true, false},
    {"%1 and %x", true, "%1 and %x", false, false},
    {"cost: 5$", false, "cost: 5$", false, false},
    {"100%", true, "100%", false, false},
    {"$", false, "$", false, false},
    {"", true, "", false, false},
    {"$-", false, "!!! MISSING STRING-", true, false},
    {"$EMPTYTEXT.", false, "EMPTYTEXT ... not localized!.", true, false},
    {"$MISSING_KEY", false, "!!! MISSING STRING", true, false},
    {"no markers", true, "no markers", false, false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.in);
    CaptureSink sink;
    CString text = W(c.in);
    EXPECT_EQ(ExpandText(text, c.appName), c.replaced);
    EXPECT_EQ(U8(text), c.out);
    EXPECT_FALSE(sink.Contains("stopped"));
  }

  // Texts that name themselves end after the cap, the rest left as written,
  // with one report line naming the key.
  struct CapCase
  {
    const char *in;
    bool appName;
    const char *app;
    // LOOP_A and LOOP_B replace each other in turn, so the report may name either and only their
    // common start is checked.
    const char *key;
  } caps[] = {
    {"$SELF", false, "Demo", "$SELF"},
    {"$LOOP_A", false, "Demo", "$LOOP_"},
    {"%0", true, "A%0", "%0"},
    {"%0%0", true, "%0%0%0%0%0%0%0%0%0%0%0%0%0%0%0%0%0%0%0%0%0%0%0%0%0%0%0%0%0%0%0%0", "%0"},
  };
  for (const CapCase &c : caps)
  {
    SCOPED_TRACE(c.in);
    GAppName = W(c.app);
    CaptureSink sink;
    CString text = W(c.in);
    EXPECT_TRUE(ExpandText(text, c.appName));
    EXPECT_LE(text.GetLength(), ExpandMaxLength);
    std::vector<std::string> reports = sink.Texts(CaptureSink::Report);
    // reports[0] is read next, so a wrong count has to end the test here.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(c.key), std::string::npos) << reports[0];
  }
  ClearTestTables();
}

// Case does not matter, but the suffix has to end the whole name and include its dot: a.tgz and
// dir.gz\file stay as they are.
TEST(SetupExpand, StripCompressionSuffix)
{
  struct Case
  {
    const char *in;
    const char *out;
  } cases[] = {
    {"data.gz", "data"},        {"DATA.GZ", "DATA"},     {"a\\b.xz", "a\\b"},  {"a.Xz", "a"},
    {"notes.gz.txt", "notes.gz.txt"}, {"plain", "plain"}, {".gz", ""},        {"a.tgz", "a.tgz"},
    {"dir.gz\\file", "dir.gz\\file"}, {"", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(U8(StripCompressionSuffix(W(c.in))), c.out) << c.in;
}
} // namespace
