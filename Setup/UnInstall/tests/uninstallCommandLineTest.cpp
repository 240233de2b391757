/*
 * Checks, from tables of cases, how a command line becomes UninstallArguments in either build,
 * which language name an identifier gives, and how a box text is filled in. The current parser is
 * given separate arguments, the earlier one the raw tail as a single string. CString results go
 * through Narrow, so a failed comparison prints readable text.
 */
#include "Setup/UnInstall/uninstallCommandLine.hpp"
#include "Setup/UnInstall/uninstallTexts.hpp"
#include "Setup/ClassLib/testing/textHelpers.hpp"

#include <gtest/gtest.h>

TEST(UninstallCommandLine, CurrentBuildArguments)
{
  // The switch counts in any letter case and before or after the marker, and the last marker wins.
  // A marker with no path behind it starts no second stage. The last row holds near misses: the
  // switch must be the whole argument and the marker must open it.
  const struct
  {
    std::vector<CString> args;
    bool upgrade;
    bool second;
    const CStringChar *log;
  } cases[] = {
    {{}, false, false, CSTR("")},
    {{CSTR("#@#C:\\Games\\Vexa 2\\UnInstall.log")}, false, true, CSTR("C:\\Games\\Vexa 2\\UnInstall.log")},
    {{CSTR("#@#uninstall.log"), CSTR("-upgrade")}, true, true, CSTR("uninstall.log")},
    {{CSTR("-UpGrade"), CSTR("#@#a.log")}, true, true, CSTR("a.log")},
    {{CSTR("-UPGRADE")}, true, false, CSTR("")},
    {{CSTR("#@#")}, false, false, CSTR("")},
    {{CSTR("#@#first.log"), CSTR("#@#second.log")}, false, true, CSTR("second.log")},
    {{CSTR("-upgrade2"), CSTR("upgrade"), CSTR("/upgrade"), CSTR("#@"), CSTR("x#@#a.log")}, false, false, CSTR("")},
  };
  for (const auto &c : cases)
  {
    UninstallArguments a = ParseUninstallArguments(c.args);
    EXPECT_EQ(a._upgrade, c.upgrade);
    EXPECT_EQ(a._secondStage, c.second);
    EXPECT_EQ(Narrow(a._logPath), Narrow(c.log));
  }
}

TEST(UninstallCommandLine, EarlierBuildTakesTheRawTail)
{
  // Everything behind the marker is the path, blanks included, so "#@#uninstall.log -upgrade"
  // names a log called "uninstall.log -upgrade". One blank before the marker is enough to hide it.
  const struct
  {
    const CStringChar *tail;
    bool second;
    const CStringChar *log;
  } cases[] = {
    {CSTR(""), false, CSTR("")},
    {CSTR("#@#"), false, CSTR("")},
    {CSTR("#@#C:\\Program Files\\Vexa 2\\UnInstall.log"), true, CSTR("C:\\Program Files\\Vexa 2\\UnInstall.log")},
    {CSTR("#@#uninstall.log -upgrade"), true, CSTR("uninstall.log -upgrade")},
    {CSTR("-upgrade"), false, CSTR("")},
    {CSTR(" #@#a.log"), false, CSTR("")},
  };
  for (const auto &c : cases)
  {
    UninstallArguments a = ParseEarlierCommandTail(c.tail);
    EXPECT_FALSE(a._upgrade);
    EXPECT_EQ(a._secondStage, c.second);
    EXPECT_EQ(Narrow(a._logPath), Narrow(c.log));
  }
}

TEST(UninstallCommandLine, Languages)
{
  // 0x0407 and 0x0C07 share the primary language in their low ten bits (0x07), so both give
  // German. Hungarian is the one row where the builds differ; identifiers without a language of
  // their own fall back to English.
  const struct
  {
    unsigned id;
    const char *current;
    const char *earlier;
  } cases[] = {
    {0x0405, "Czech", "Czech"},     {0x0407, "German", "German"},   {0x0C07, "German", "German"},
    {0x040A, "Spanish", "Spanish"}, {0x040C, "French", "French"},   {0x040E, "Hungarian", "English"},
    {0x0410, "Italian", "Italian"}, {0x0415, "Polish", "Polish"},   {0x0419, "Russian", "Russian"},
    {0x0409, "English", "English"}, {0x0411, "English", "English"}, {0x0000, "English", "English"},
  };
  for (const auto &c : cases)
  {
    EXPECT_STREQ(UninstallLanguageName(c.id, UninstallVariant::Current), c.current) << c.id;
    EXPECT_STREQ(UninstallLanguageName(c.id, UninstallVariant::Earlier), c.earlier) << c.id;
  }
}

TEST(UninstallTexts, PlainSubstitutionInOneScan)
{
  // The path holds a "%s" of its own: inserted text must not be scanned again.
  const CString path = CSTR("C:\\Games\\%s\\UnInstall.log");
  const struct
  {
    const CStringChar *text;
    const CStringChar *name;
    // Null leaves "%s" standing. Otherwise only the first "%s" is replaced, whereas "%0" is
    // replaced wherever it occurs.
    const CString *argument;
    const CStringChar *out;
  } cases[] = {
    {CSTR("Remove %0?"), CSTR("100% Pure"), nullptr, CSTR("Remove 100% Pure?")},
    {CSTR("%0 and %0"), CSTR("Vexa"), nullptr, CSTR("Vexa and Vexa")},
    {CSTR("%0: %s not found"), CSTR("Vexa %s"), &path, CSTR("Vexa %s: C:\\Games\\%s\\UnInstall.log not found")},
    {CSTR("%s and %s"), CSTR("Vexa"), &path, CSTR("C:\\Games\\%s\\UnInstall.log and %s")},
    {CSTR("%n%x%d%%s%"), CSTR("Vexa"), nullptr, CSTR("%n%x%d%%s%")},
    {CSTR("%s"), CSTR("Vexa"), nullptr, CSTR("%s")},
    {CSTR(""), CSTR("Vexa"), &path, CSTR("")},
    {CSTR("50%"), CSTR("Vexa"), nullptr, CSTR("50%")},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Narrow(SubstituteUninstallText(c.text, c.name, c.argument)), Narrow(c.out)) << Narrow(c.text);
}
