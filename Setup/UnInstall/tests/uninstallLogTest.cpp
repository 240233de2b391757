#include "Setup/UnInstall/logLines.hpp"
#include "Setup/UnInstall/uninstallLog.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::vector<std::string> Lines(const UninstallLogContent &log)
{
  std::vector<std::string> lines;
  for (const RString &line : log._lines)
    lines.push_back(line.Data());
  return lines;
}

std::string Narrow(const std::u16string &text)
{
  std::string out;
  for (char16_t c : text)
    out.push_back(c < 0x80 ? (char)c : '?');
  return out;
}
} // namespace

TEST(UninstallLog, ReadsNameAndLinesLastFirst)
{
  const std::string longLine = "F:C:\\Games\\" + std::string(5000, 'x') + "\\file.dat";
  const std::string longName(300, 'N');
  const struct
  {
    const char *title;
    std::string bytes;
    bool hasName;
    std::string name;
    std::vector<std::string> lines;
  } cases[] = {
    {"plain LF", "Vexa 2\nD:C:\\Games\nF:C:\\Games\\a.pbo\n", true, "Vexa 2", {"F:C:\\Games\\a.pbo", "D:C:\\Games"}},
    {"CR LF", "Vexa 2\r\nD:C:\\Games\r\nF:C:\\Games\\a.pbo\r\n", true, "Vexa 2",
     {"F:C:\\Games\\a.pbo", "D:C:\\Games"}},
    {"UTF-8 mark", "\xEF\xBB\xBFVexa 2\r\nF:C:\\a\r\n", true, "Vexa 2", {"F:C:\\a"}},
    {"no line end at all", "F:C:\\Games\\a.pbo", false, "", {"F:C:\\Games\\a.pbo"}},
    {"last line without end", "Vexa 2\r\nD:C:\\G\r\nF:C:\\G\\b", true, "Vexa 2", {"F:C:\\G\\b", "D:C:\\G"}},
    {"empty name", "\r\nF:C:\\a\r\n", true, "", {"F:C:\\a"}},
    {"empty lines skipped", "Vexa 2\n\n\r\nF:C:\\a\n\n", true, "Vexa 2", {"F:C:\\a"}},
    {"first line over 255 bytes kept whole", longName + "\r\nF:C:\\a\r\n", true, longName, {"F:C:\\a"}},
    {"long line kept whole", "Vexa 2\r\n" + longLine + "\r\n", true, "Vexa 2", {longLine}},
    {"lone CR stays", "Vexa 2\r\nF:C:\\a\rb\r\n", true, "Vexa 2", {"F:C:\\a\rb"}},
    {"line with a zero byte left out", std::string("Vexa 2\nF:C:\\a\0b\nF:C:\\c\n", 22), true, "Vexa 2", {"F:C:\\c"}},
    {"empty file", "", false, "", {}},
    {"only a mark", "\xEF\xBB\xBF", false, "", {}},
  };
  for (const auto &c : cases)
  {
    UninstallLogContent log;
    ParseUninstallLog(c.bytes.data(), c.bytes.size(), log);
    EXPECT_EQ(log._hasName, c.hasName) << c.title;
    EXPECT_EQ(std::string(log._name.Data()), c.name) << c.title;
    EXPECT_EQ(Lines(log), c.lines) << c.title;
  }
}

TEST(UninstallLog, NameIsUnknownWithoutLineEnd)
{
  UninstallLogContent log;
  ParseUninstallLog("Vexa 2", 6, log);
  EXPECT_EQ(Narrow(UninstallLogName(log)), "Unknown Application");
  ParseUninstallLog("Vexa \xC3\xA9\xFF\n", 10, log);
  EXPECT_EQ(UninstallLogName(log), std::u16string(u"Vexa \u00E9\uFFFD"));
  ParseUninstallLog(nullptr, 5, log);
  EXPECT_FALSE(log._hasName);
  EXPECT_EQ(log._lines.Size(), 0);
}

TEST(UninstallLog, StrictConversionRefusesWhatCannotBeHeld)
{
  std::u16string out;
  ASSERT_TRUE(Utf8ToUtf16Strict("C:\\Spiele\\\xC3\x9C\xF0\x9F\x8E\xAE", 16, out));
  EXPECT_EQ(out, std::u16string(u"C:\\Spiele\\\u00DC\U0001F3AE"));
  EXPECT_EQ(Utf16ToUtf8(out), "C:\\Spiele\\\xC3\x9C\xF0\x9F\x8E\xAE");
  const char *bad[] = {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC3", "\x80", "\xFF"};
  for (const char *text : bad)
    EXPECT_FALSE(Utf8ToUtf16Strict(text, strlen(text), out)) << text;
  EXPECT_FALSE(Utf8ToUtf16Strict("a\0b", 3, out));
}

TEST(LogLines, SplitsLettersInAnyCaseAndIgnoresTheRest)
{
  const struct
  {
    const char16_t *line;
    bool current;
    bool earlier;
    char16_t letter;
    const char16_t *argument;
  } cases[] = {
    {u"A:.vxs:Vexa Editor", true, false, 'A', u".vxs:Vexa Editor"},
    {u"C:.vxs", true, true, 'C', u".vxs"},
    {u"D:C:\\Games", true, true, 'D', u"C:\\Games"},
    {u"E:!data\\new.pbo:C:\\Games\\old.pbo", true, false, 'E', u"!data\\new.pbo:C:\\Games\\old.pbo"},
    {u"F:C:\\Games\\a.pbo", true, true, 'F', u"C:\\Games\\a.pbo"},
    {u"G:{00ABCDEF-0012-BEEF-0A00-FF01109C0005}:C:\\G\\GameuxInstallHelper.dll", true, true, 'G',
     u"{00ABCDEF-0012-BEEF-0A00-FF01109C0005}:C:\\G\\GameuxInstallHelper.dll"},
    {u"K:Software\\Velmora", true, true, 'K', u"Software\\Velmora"},
    {u"P:A:Vexa 2", true, true, 'P', u"A:Vexa 2"},
    {u"U:Software\\Velmora:Volume", true, true, 'U', u"Software\\Velmora:Volume"},
    {u"W:C:\\Games\\vexa.exe", true, true, 'W', u"C:\\Games\\vexa.exe"},
    {u"f:c:\\games\\a.pbo", true, true, 'F', u"c:\\games\\a.pbo"},
    {u"e::C:\\Games\\a.pbo", true, false, 'E', u":C:\\Games\\a.pbo"},
    {u"F::", true, true, 'F', u":"},
    {u"B:C:\\x", false, false, 0, nullptr},
    {u"Z:C:\\x", false, false, 0, nullptr},
    {u"F:", false, false, 0, nullptr},
    {u"F", false, false, 0, nullptr},
    {u"", false, false, 0, nullptr},
    {u"FF:C:\\x", false, false, 0, nullptr},
    {u"F-C:\\x", false, false, 0, nullptr},
  };
  for (const auto &c : cases)
  {
    for (UninstallVariant variant : {UninstallVariant::Current, UninstallVariant::Earlier})
    {
      bool expected = variant == UninstallVariant::Current ? c.current : c.earlier;
      char16_t letter = 0;
      std::u16string argument;
      ASSERT_EQ(SplitLogLine(c.line, variant, letter, argument), expected) << Narrow(c.line);
      if (expected)
      {
        EXPECT_EQ(letter, c.letter);
        EXPECT_EQ(argument, std::u16string(c.argument));
      }
    }
  }
}

TEST(LogLines, SplitsAtTheFirstColon)
{
  const struct
  {
    const char16_t *text;
    bool split;
    const char16_t *before;
    const char16_t *after;
  } cases[] = {
    {u"!data\\new.pbo:C:\\Games\\old.pbo", true, u"!data\\new.pbo", u"C:\\Games\\old.pbo"},
    {u":C:\\Games\\a.pbo", true, u"", u"C:\\Games\\a.pbo"},
    {u"data\\x:", true, u"data\\x", u""},
    {u"C:\\Games\\a.pbo", true, u"C", u"\\Games\\a.pbo"},
    {u"no colon here", false, u"", u""},
  };
  for (const auto &c : cases)
  {
    std::u16string before, after;
    ASSERT_EQ(SplitAtFirstColon(c.text, before, after), c.split) << Narrow(c.text);
    if (c.split)
    {
      EXPECT_EQ(before, std::u16string(c.before));
      EXPECT_EQ(after, std::u16string(c.after));
    }
  }
}
