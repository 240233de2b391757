/*
 * Follows a log from raw bytes to the parts of a line: ParseUninstallLog fills the name and the
 * lines, LogLineText turns one line into wide text, SplitLogLine takes off the letter, and
 * SplitAtFirstColon divides what is left. The parser keeps the lines as bytes, so malformed UTF-8
 * is refused at the conversion. The name is treated more gently, since it is converted with
 * replacement characters.
 */
#include "Setup/UnInstall/logLines.hpp"
#include "Setup/UnInstall/uninstallLog.hpp"
#include "foundation/Strings/utf16.hpp"
#include "Setup/ClassLib/testing/textHelpers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Copies the lines to standard strings, so that whole lists compare by content and in order.
std::vector<std::string> Lines(const UninstallLogContent &log)
{
  std::vector<std::string> lines;
  for (const RString &line : log._lines)
    lines.push_back(line.Data());
  return lines;
}

} // namespace

TEST(UninstallLog, ReadsNameAndLinesLastFirst)
{
  // Far longer than a usual path buffer: the line must come back uncut, as a shortened path could
  // name a different file.
  const std::string longLine = "F:C:\\Games\\" + std::string(5000, 'x') + "\\file.dat";
  const std::string longName(300, 'N');
  const struct
  {
    const char *title;
    std::string bytes;
    // Tells an empty name from none. "\r\nF:C:\a\r\n" has an empty name; "F:C:\Games\a.pbo"
    // without a line end has no name, and its only text counts as a line.
    bool hasName;
    std::string name;
    // In the reverse of the file's order: a folder is logged before its contents, so reading
    // backwards reaches the files first and the folder when it may be empty.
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
    // The size is passed along because one row has a zero byte in the middle, where a plain C
    // string would end.
    ParseUninstallLog(c.bytes.data(), c.bytes.size(), log);
    EXPECT_EQ(log._hasName, c.hasName) << c.title;
    EXPECT_EQ(std::string(log._name.Data()), c.name) << c.title;
    EXPECT_EQ(Lines(log), c.lines) << c.title;
  }
}

TEST(UninstallLog, NameIsUnknownWithoutLineEnd)
{
  // One object serves all three calls, so each parse has to replace what the one before left; the
  // last call would otherwise still report a name.
  UninstallLogContent log;
  ParseUninstallLog("Vexa 2", 6, log);
  EXPECT_EQ(Narrow(UninstallLogName(log)), "Unknown Application");
  // C3 A9 is a valid pair and gives U+00E9, while the stray FF becomes U+FFFD instead of spoiling
  // the whole name.
  ParseUninstallLog("Vexa \xC3\xA9\xFF\n", 10, log);
  EXPECT_EQ(UninstallLogName(log), CString(CSTR("Vexa \u00E9\uFFFD")));
  // A null pointer counts as an empty log, even with a size other than zero.
  ParseUninstallLog(nullptr, 5, log);
  EXPECT_FALSE(log._hasName);
  EXPECT_EQ(log._lines.Size(), 0);
}

TEST(UninstallLog, LinesThatAreNotWellFormedAreNotCarriedOut)
{
  CString text;
  // A two-byte and a four-byte sequence; the second, U+1F3AE, needs a surrogate pair in UTF-16.
  ASSERT_TRUE(LogLineText(RString("F:C:\\Spiele\\\xC3\x9C\xF0\x9F\x8E\xAE"), text));
  EXPECT_EQ(text, CString(CSTR("F:C:\\Spiele\\\u00DC\U0001F3AE")));
  // In order: two overlong forms of "/", the surrogate U+D800, U+110000 beyond the last code
  // point, a sequence cut short, a lone continuation byte, and a byte UTF-8 never uses. Replacing
  // them would yield a path the log does not name.
  const char *bad[] = {"F:\xC0\xAF", "F:\xE0\x80\xAF", "F:\xED\xA0\x80", "F:\xF4\x90\x80\x80", "F:a\xC3", "F:\x80", "F:\xFF"};
  for (const char *line : bad)
    EXPECT_FALSE(LogLineText(RString(line), text)) << line;
  // Zero is refused too, although it is a valid code point, because text read up to its terminator
  // would stop there.
  EXPECT_FALSE(IsWellFormedUtf8("a\0b", 3));
}

TEST(LogLines, SplitsLettersInAnyCaseAndIgnoresTheRest)
{
  // Refused rows carry 0 and null, which are not compared. In "e::C:\Games\a.pbo" the argument
  // keeps its leading colon, which marks an empty condition for the next split.
  const struct
  {
    const CStringChar *line;
    bool current;
    bool earlier;
    CStringChar letter;
    const CStringChar *argument;
  } cases[] = {
    {CSTR("A:.vxs:Vexa Editor"), true, false, 'A', CSTR(".vxs:Vexa Editor")},
    {CSTR("C:.vxs"), true, true, 'C', CSTR(".vxs")},
    {CSTR("D:C:\\Games"), true, true, 'D', CSTR("C:\\Games")},
    {CSTR("E:!data\\new.pbo:C:\\Games\\old.pbo"), true, false, 'E', CSTR("!data\\new.pbo:C:\\Games\\old.pbo")},
    {CSTR("F:C:\\Games\\a.pbo"), true, true, 'F', CSTR("C:\\Games\\a.pbo")},
    {CSTR("G:{00ABCDEF-0012-BEEF-0A00-FF01109C0005}:C:\\G\\GameuxInstallHelper.dll"), true, true, 'G',
     CSTR("{00ABCDEF-0012-BEEF-0A00-FF01109C0005}:C:\\G\\GameuxInstallHelper.dll")},
    {CSTR("K:Software\\Velmora"), true, true, 'K', CSTR("Software\\Velmora")},
    {CSTR("P:A:Vexa 2"), true, true, 'P', CSTR("A:Vexa 2")},
    {CSTR("U:Software\\Velmora:Volume"), true, true, 'U', CSTR("Software\\Velmora:Volume")},
    {CSTR("W:C:\\Games\\vexa.exe"), true, true, 'W', CSTR("C:\\Games\\vexa.exe")},
    {CSTR("f:c:\\games\\a.pbo"), true, true, 'F', CSTR("c:\\games\\a.pbo")},
    {CSTR("e::C:\\Games\\a.pbo"), true, false, 'E', CSTR(":C:\\Games\\a.pbo")},
    {CSTR("F::"), true, true, 'F', CSTR(":")},
    {CSTR("B:C:\\x"), false, false, 0, nullptr},
    {CSTR("Z:C:\\x"), false, false, 0, nullptr},
    {CSTR("F:"), false, false, 0, nullptr},
    {CSTR("F"), false, false, 0, nullptr},
    {CSTR(""), false, false, 0, nullptr},
    {CSTR("FF:C:\\x"), false, false, 0, nullptr},
    {CSTR("F-C:\\x"), false, false, 0, nullptr},
  };
  for (const auto &c : cases)
  {
    for (UninstallVariant variant : {UninstallVariant::Current, UninstallVariant::Earlier})
    {
      bool expected = variant == UninstallVariant::Current ? c.current : c.earlier;
      CStringChar letter = 0;
      CString argument;
      // The outputs are checked only after a successful split, since a refused line leaves them
      // untouched.
      ASSERT_EQ(SplitLogLine(c.line, variant, letter, argument), expected) << Narrow(c.line);
      if (expected)
      {
        EXPECT_EQ(letter, c.letter);
        EXPECT_EQ(argument, CString(c.argument));
      }
    }
  }
}

TEST(LogLines, SplitsAtTheFirstColon)
{
  // A plain path still splits, at its drive colon: "C:\Games\a.pbo" gives "C" and "\Games\a.pbo".
  // True therefore does not prove that a condition was written.
  const struct
  {
    const CStringChar *text;
    bool split;
    const CStringChar *before;
    const CStringChar *after;
  } cases[] = {
    {CSTR("!data\\new.pbo:C:\\Games\\old.pbo"), true, CSTR("!data\\new.pbo"), CSTR("C:\\Games\\old.pbo")},
    {CSTR(":C:\\Games\\a.pbo"), true, CSTR(""), CSTR("C:\\Games\\a.pbo")},
    {CSTR("data\\x:"), true, CSTR("data\\x"), CSTR("")},
    {CSTR("C:\\Games\\a.pbo"), true, CSTR("C"), CSTR("\\Games\\a.pbo")},
    {CSTR("no colon here"), false, CSTR(""), CSTR("")},
  };
  for (const auto &c : cases)
  {
    CString before, after;
    ASSERT_EQ(SplitAtFirstColon(c.text, before, after), c.split) << Narrow(c.text);
    if (c.split)
    {
      EXPECT_EQ(before, CString(c.before));
      EXPECT_EQ(after, CString(c.after));
    }
  }
}
