/*
 * Checks language choice, table lookup, escape handling and substitution of the setup's texts. The
 * language is fed in through a fake system, and tables come from memory, so the results do not
 * depend on the machine. Much of what is tested is process-wide state, so tests clear the tables
 * they load, and scopes or explicit restores put the global texts back.
 */
#include "Setup/Platform/testing/fakeSystem.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "Setup/Setup/tests/setupTestHelpers.hpp"
#include "enginelib/Stringtable/stringtable.hpp"
#include "foundation/testing/captureSink.hpp"

#include <gtest/gtest.h>

namespace
{

TEST(SetupLanguage, IdTable)
{
  // The ids cover several sublanguages of one primary language. 0x0C07 and even 0xFC07 keep 7 in
  // their low ten bits and give German; 0x0411 leaves 17, which has no row, and falls to English.
  struct Case
  {
    uint16_t id;
    const char *name;
    const char *longSuffix;
    const char *shortSuffix;
  } cases[] = {
    {0x0405, "Czech", ".czech", ".lng_cz"},       {0x0407, "German", ".german", ".lng_ge"},
    {0x0C07, "German", ".german", ".lng_ge"},     {0x040A, "Spanish", ".spanish", ".lng_sp"},
    {0x0C0A, "Spanish", ".spanish", ".lng_sp"},   {0x040C, "French", ".french", ".lng_fr"},
    {0x040E, "Hungarian", ".hungarian", ".lng_hu"}, {0x0410, "Italian", ".italian", ".lng_it"},
    {0x0415, "Polish", ".polish", ".lng_pl"},     {0x0419, "Russian", ".russian", ".lng_ru"},
    {0x0409, "English", "", ""},                  {0x0809, "English", "", ""},
    {0x0411, "English", "", ""},                  {0x0000, "English", "", ""},
    {0xFC07, "German", ".german", ".lng_ge"},
  };
  // The fake supplies the user's language id that ChooseLanguageSuffix asks for; the second scope
  // undoes the changes to the suffix globals.
  FakeSystemScope system;
  SetupGlobalsScope globals;
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.id);
    EXPECT_STREQ(LanguageOfId(c.id)._name, c.name);
    system.fake.SetUserLanguage(c.id);
    // The suffix is copied out of the active table, so the choice is made once for each table;
    // switching the pointer alone would leave the old suffix.
    GLanguageSuffixes = GLanguageSuffixesLong;
    ChooseLanguageSuffix();
    EXPECT_EQ(U8(GLanguageSuffix), c.longSuffix);
    GLanguageSuffixes = GLanguageSuffixesShort;
    ChooseLanguageSuffix();
    EXPECT_EQ(U8(GLanguageSuffix), c.shortSuffix);
  }
}

TEST(SetupLanguage, GlobalsStartAsGiven)
{
  // Reads the globals without setting them up first, so it holds only while tests that ran earlier
  // have put back what they changed.
  EXPECT_EQ(U8(GAppName), "Application");
  EXPECT_EQ(GLanguageSuffixes, GLanguageSuffixesLong);
  EXPECT_TRUE(GTestVolumeLabel);
  const char *longs[] = {".french", ".spanish", ".italian", ".german", ".polish", ".czech", ".russian", ".hungarian"};
  const char *shorts[] = {".lng_fr", ".lng_sp", ".lng_it", ".lng_ge", ".lng_pl", ".lng_cz", ".lng_ru", ".lng_hu"};
  for (int i = 0; i < LanguageSuffixCount; i++)
  {
    EXPECT_EQ(U8(GLanguageSuffixesLong[i]), longs[i]);
    EXPECT_EQ(U8(GLanguageSuffixesShort[i]), shorts[i]);
  }
}

TEST(SetupTexts, GetSetupText)
{
  // Names the table column to read, so it is set before the table is loaded.
  GLanguage = RString("English");
  // Two layers of escaping meet here: C++ halves the backslashes first. TWOBACK therefore holds
  // four backslashes and an n in the table, and GetSetupText makes two backslashes and an n of
  // them, not a line feed.
  LoadTestTable("LANGUAGE,English,German\n"
                "EMPTY,,leer\n"
                "PLAIN,Hello %1,Hallo\n"
                "ESCAPES,a\\\"b\\'c\\\\d\\ne\\rf\\tg\\xh,x\n"
                "TWOBACK,x\\\\\\\\n,x\n"
                "UTF8,Gr\xC3\xBC\xC3\x9F\x65 \xE2\x9C\x93 \xF0\x9F\x8E\xB2,x\n"
                "FINALBACK,ends\\");
  struct Case
  {
    const char *key;
    const char *expected;
  } cases[] = {
    {"PLAIN", "Hello %1"},
    {"plain", "Hello %1"},
    {"EMPTY", "EMPTY ... not localized!"},
    {"MISSING", "!!! MISSING STRING"},
    {"ESCAPES", "a\"b'c\\d\ne\rf\tg\\xh"},
    {"TWOBACK", "x\\\\n"},
    {"UTF8", "Gr\xC3\xBC\xC3\x9F\x65 \xE2\x9C\x93 \xF0\x9F\x8E\xB2"},
    {"FINALBACK", "ends\\"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.key);
    // A new sink for each key, so that a message logged for one cannot count for the next.
    CaptureSink sink;
    EXPECT_EQ(U8(GetSetupText(W(c.key))), c.expected);
    // The missing key must be logged, and none of the others may produce that message, not even
    // the empty text.
    EXPECT_EQ(sink.Contains("String MISSING not found"), std::string(c.key) == "MISSING");
  }
  ClearTestTables();
}

TEST(SetupTexts, ResolveEscapesAtTheEnd)
{
  // The last case gives its length because it holds a zero byte: a backslash before that byte is
  // no escape, and the scan must go on to the x behind it.
  struct Case
  {
    std::string in;
    std::string out;
  } cases[] = {
    {"ends\\", "ends\\"},
    {"\\", "\\"},
    {"\\n\\", "\n\\"},
    {"\\\\", "\\"},
    {"a\\zb", "a\\zb"},
    {std::string("nul\\\0x", 6), std::string("nul\\\0x", 6)},
  };
  for (const Case &c : cases)
  {
    // Longer than any input here, which is enough because resolving never lengthens the text.
    char out[16];
    int n = -1;
    ResolveEscapes(c.in.data(), (int)c.in.size(), out, n);
    // Built from the returned length, since the output has no terminator.
    EXPECT_EQ(std::string(out, n), c.out);
  }
}

TEST(SetupTexts, SubstituteArgs)
{
  // The column one is the result of SubstituteArg, two that of SubstituteArgs. They part at "%%1",
  // where only the second keeps "%%" as a pair, and at "%2", which the first does not know.
  struct Case
  {
    const char *pattern;
    const char *a;
    const char *b;
    const char *one;
    const char *two;
  } cases[] = {
    {"%1 and %1, %3", "x", "y", "x and x, %3", "x and x, %3"},
    {"%2-%1", "x", "y", "%2-x", "y-x"},
    {"%1", nullptr, nullptr, "", ""},
    {"[%1|%2]", "x", nullptr, "[x|%2]", "[x|]"},
    {"100%", "x", "y", "100%", "100%"},
    {"%x%", "x", "y", "%x%", "%x%"},
    {"%%1", "x", "y", "%x", "%%1"},
    {"%1", "%1%2", "B", "%1%2", "%1%2"},
    {"%2", "a", "%1", "%2", "%1"},
    {"", "x", "y", "", ""},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.pattern);
    CString a = c.a ? W(c.a) : CString();
    CString b = c.b ? W(c.b) : CString();
    CString out;
    // The null is passed on as null instead of an empty string, so that the branch for absent
    // arguments is reached.
    SubstituteArg(out, W(c.pattern), c.a ? (const CStringChar *)a : nullptr);
    EXPECT_EQ(U8(out), c.one);
    SubstituteArgs(out, W(c.pattern), c.a ? (const CStringChar *)a : nullptr, c.b ? (const CStringChar *)b : nullptr);
    EXPECT_EQ(U8(out), c.two);
  }
  CString text = W("%0 says %0%1");
  // The name itself holds "%0": it must appear as it is, twice, and the "%1" must be left for a
  // later step.
  SubstituteAppName(text, W("Demo %0"));
  EXPECT_EQ(U8(text), "Demo %0 says Demo %0%1");
}

TEST(SetupTexts, PayloadTableIsReadFromItsBytesOnly)
{
  // No terminator after the bytes, an include that names a file beside the
  // program: nothing outside the resource is read.
  ScratchFolder folder("setupcore", ScratchFolder::Options().MakeCurrent());
  // The folder is the current one, so an include that was followed would find this file and define
  // EVIL.
  folder.Write("other.csv", "EVIL,from a file\n");
  std::string bytes = "LANGUAGE,English\n#include \"other.csv\"\nGOOD,yes\n";
  std::string unterminated = bytes + "TAIL,cut";
  ClearTestTables();
  CaptureSink sink;
  // Leaves off the last four bytes, ",cut", so the text ends inside a row. The load is expected to
  // fail because of the include, and the lookup below shows that no row came from the file.
  EXPECT_FALSE(LoadSetupTableFromMemory(unterminated.data(), (uint32_t)(unterminated.size() - 4)));
  EXPECT_EQ(U8(GetSetupText(CSTR("EVIL"))), "!!! MISSING STRING");

  const std::string good = "LANGUAGE,English\nGOOD,yes\nTAIL,cut";
  // The last eight bytes, "TAIL,cut", lie in memory right behind the given count. Reading beyond
  // the count would define TAIL, which must stay missing.
  EXPECT_TRUE(LoadSetupTableFromMemory(good.data(), (uint32_t)good.size() - 8));
  EXPECT_EQ(U8(GetSetupText(CSTR("GOOD"))), "yes");
  EXPECT_EQ(U8(GetSetupText(CSTR("TAIL"))), "!!! MISSING STRING");
  ClearTestTables();
}

// The tests' scope of the process-wide texts: it starts from what a run
// starts with and puts back what was there before it.
TEST(SetupGlobalsScope, StartsFreshAndPutsBackWhatWasThere)
{
  const SetupGlobals before = CurrentSetupGlobals();
  // Values unlike the starting ones, so that both the reset on entry and the return on exit can be
  // seen.
  GAppName = CSTR("Outer Quest");
  GTestVolumeLabel = false;
  {
    SetupGlobalsScope globals;
    EXPECT_EQ("Application", GAppName.ToUtf8());
    EXPECT_TRUE(GTestVolumeLabel);
    EXPECT_EQ(GLanguageSuffixesLong, GLanguageSuffixes);
    EXPECT_TRUE(GLanguageSuffix.IsEmpty());
    // Changed inside the scope so that its end has something to undo; otherwise the checks after
    // it would pass without any restoring.
    GAppName = CSTR("Inner Quest");
    GLanguageSuffixes = GLanguageSuffixesShort;
    GLanguageSuffix = CSTR(".lng_ge");
  }
  EXPECT_EQ("Outer Quest", GAppName.ToUtf8());
  EXPECT_FALSE(GTestVolumeLabel);
  EXPECT_EQ(GLanguageSuffixesLong, GLanguageSuffixes);
  EXPECT_TRUE(GLanguageSuffix.IsEmpty());
  // Undoes this test's own outer changes, which the scope rightly left in place.
  RestoreSetupGlobals(before);
}
} // namespace
