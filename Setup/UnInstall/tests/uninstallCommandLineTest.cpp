#include "Setup/UnInstall/uninstallCommandLine.hpp"
#include "Setup/UnInstall/uninstallTexts.hpp"

#include <gtest/gtest.h>

namespace
{
std::string Narrow(const std::u16string &text)
{
  return std::string(text.begin(), text.end());
}
} // namespace

TEST(UninstallCommandLine, CurrentBuildArguments)
{
  const struct
  {
    std::vector<std::u16string> args;
    bool upgrade;
    bool second;
    const char16_t *log;
  } cases[] = {
    {{}, false, false, u""},
    {{u"#@#C:\\Games\\Vexa 2\\UnInstall.log"}, false, true, u"C:\\Games\\Vexa 2\\UnInstall.log"},
    {{u"#@#uninstall.log", u"-upgrade"}, true, true, u"uninstall.log"},
    {{u"-UpGrade", u"#@#a.log"}, true, true, u"a.log"},
    {{u"-UPGRADE"}, true, false, u""},
    {{u"#@#"}, false, false, u""},
    {{u"#@#first.log", u"#@#second.log"}, false, true, u"second.log"},
    {{u"-upgrade2", u"upgrade", u"/upgrade", u"#@", u"x#@#a.log"}, false, false, u""},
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
  const struct
  {
    const char16_t *tail;
    bool second;
    const char16_t *log;
  } cases[] = {
    {u"", false, u""},
    {u"#@#", false, u""},
    {u"#@#C:\\Program Files\\Vexa 2\\UnInstall.log", true, u"C:\\Program Files\\Vexa 2\\UnInstall.log"},
    {u"#@#uninstall.log -upgrade", true, u"uninstall.log -upgrade"},
    {u"-upgrade", false, u""},
    {u" #@#a.log", false, u""},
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
  const std::u16string path = u"C:\\Games\\%s\\UnInstall.log";
  const struct
  {
    const char16_t *text;
    const char16_t *name;
    const std::u16string *argument;
    const char16_t *out;
  } cases[] = {
    {u"Remove %0?", u"100% Pure", nullptr, u"Remove 100% Pure?"},
    {u"%0 and %0", u"Vexa", nullptr, u"Vexa and Vexa"},
    {u"%0: %s not found", u"Vexa %s", &path, u"Vexa %s: C:\\Games\\%s\\UnInstall.log not found"},
    {u"%s and %s", u"Vexa", &path, u"C:\\Games\\%s\\UnInstall.log and %s"},
    {u"%n%x%d%%s%", u"Vexa", nullptr, u"%n%x%d%%s%"},
    {u"%s", u"Vexa", nullptr, u"%s"},
    {u"", u"Vexa", &path, u""},
    {u"50%", u"Vexa", nullptr, u"50%"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Narrow(SubstituteUninstallText(c.text, c.name, c.argument)), Narrow(c.out)) << Narrow(c.text);
}
