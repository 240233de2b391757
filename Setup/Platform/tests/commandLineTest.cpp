/*
 * Checks how a Windows command line is split into arguments, and that quoting an argument survives
 * the split. The first test runs a table of lines through SplitCommandLine and, on Windows, also
 * through CommandLineToArgvW, so the table is held to the system's behaviour as well as to our
 * own. The second joins results of QuoteCommandLineArgument into one line and splits it again, so
 * the two functions must agree on blanks, quotes and backslashes.
 */
#include "Setup/Platform/system.hpp"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>
#endif

namespace
{
std::vector<std::string> Utf8(const std::vector<CString> &list)
{
  std::vector<std::string> out;
  for (const CString &s : list) out.push_back(s.ToUtf8());
  return out;
}

struct SplitCase
{
  const char *line;
  std::vector<std::string> args;
};

const SplitCase SplitCases[] = {
  {"setup.exe", {"setup.exe"}},
  {"  setup.exe  ", {"", "setup.exe"}}, // a leading blank ends an empty program name
  {"\"C:\\Program Files\\Tarn\\UnInstall.exe\" -upgrade", {"C:\\Program Files\\Tarn\\UnInstall.exe", "-upgrade"}},
  {"C:\\dir\\a.exe \"#@#C:\\Tarn Games\\un.log\"", {"C:\\dir\\a.exe", "#@#C:\\Tarn Games\\un.log"}},
  {"a.exe one\ttwo   three", {"a.exe", "one", "two", "three"}},
  {"a.exe \"\"", {"a.exe", ""}},
  {"a.exe \"\" x", {"a.exe", "", "x"}},
  {"a.exe a\\\\b", {"a.exe", "a\\\\b"}},                 // backslashes without a quote stay
  {"a.exe \"a\\\\\" b", {"a.exe", "a\\", "b"}},          // 2n backslashes + quote: n
  {"a.exe a\\\"b", {"a.exe", "a\"b"}},                   // 2n+1: n and a literal quote
  {"a.exe \"a\\\\\\\"b\"", {"a.exe", "a\\\"b"}},
  {"a.exe \"a\"\"b\" c", {"a.exe", "a\"b c"}},             // "" inside quotes: a quote, and the part ends
  {"a.exe \"a\"\"\"b c\"", {"a.exe", "a\"b c"}},
  {"a.exe ab\"c d\"e f", {"a.exe", "abc de", "f"}},
  {"a.exe \"unclosed arg", {"a.exe", "unclosed arg"}},
  {"\"C:\\a b\\p.exe\"x y", {"C:\\a b\\p.exe", "x", "y"}}, // the program ends at its closing quote
  {"C:\\a\\\"p.exe", {"C:\\a\\\"p.exe"}},                 // the program takes backslashes literally
  {"\"unclosed program", {"unclosed program"}},
};
} // namespace

TEST(CommandLine, SplitsAsTheSystemDoes)
{
  for (const SplitCase &c : SplitCases)
  {
    EXPECT_EQ(Utf8(SplitCommandLine(CString::FromUtf8(c.line))), c.args) << c.line;
#if defined(_WIN32)
    // The system's own splitter agrees.
    int count = 0;
    CString line = CString::FromUtf8(c.line);
    LPWSTR *argv = CommandLineToArgvW(line, &count);
    ASSERT_NE(argv, nullptr);
    std::vector<CString> system;
    for (int i = 0; i < count; ++i) system.push_back(CString(argv[i]));
    // The pointer array and its strings are one block, so argv must not be read after this.
    LocalFree(argv);
    EXPECT_EQ(Utf8(system), c.args) << "system: " << c.line;
#endif
  }
  // Kept out of the table because CommandLineToArgvW answers an empty line with the path of the
  // running program, where ours gives no arguments.
  EXPECT_TRUE(SplitCommandLine(CString()).empty());
  // The first blank ends the program name, and the blanks after it start no further argument.
  EXPECT_EQ(Utf8(SplitCommandLine(CSTR(" \t "))), (std::vector<std::string>{""}));
}

TEST(CommandLine, QuotedArgumentsComeBackUnchanged)
{
  const char *args[] = {"plain", "", "with blank", "tab\there", "quote\"inside", "trailing\\", "C:\\Tarn Games\\",
                        "\\\\server\\share", "a\\\\\"b", "\"", "\\\"", "#@#C:\\Ödland Spiele\\un.log"};
  // The program is quoted by hand: its part of the line takes backslashes literally, so the
  // argument rules do not apply to it.
  CString line(CSTR("\"C:\\Program Files\\p.exe\""));
  std::vector<std::string> want = {"C:\\Program Files\\p.exe"};
  for (const char *a : args)
  {
    line += CStringChar(' ');
    line += QuoteCommandLineArgument(CString::FromUtf8(a));
    want.push_back(a);
  }
  EXPECT_EQ(Utf8(SplitCommandLine(line)), want) << line.ToUtf8();
  EXPECT_EQ(QuoteCommandLineArgument(CSTR("plain")), CSTR("plain"));
  // The last backslash is doubled. Left single, it would turn the closing quote into a literal
  // one.
  EXPECT_EQ(QuoteCommandLineArgument(CSTR("a b\\")), CSTR("\"a b\\\\\""));
}
