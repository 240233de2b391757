/*
 * Feeds raw script bytes to SplitScriptLines and checks both its return value and the lines it
 * leaves behind. The table pins the rules: only CR LF ends a line, a line is cut at its first NUL,
 * empty lines vanish, a leading byte-order mark is skipped, and a line of 1000 bytes makes the
 * split fail.
 */
#include "Setup/Setup/script/setupScript.hpp"
#include "Setup/Setup/tests/setupTestHelpers.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
TEST(ScriptLines, Splitting)
{
  // The two sides of the length limit: 999 bytes pass and 1000 fail, with or without a closing CR
  // LF.
  const std::string line999(999, 'x');
  const std::string line1000(1000, 'y');
  struct Case
  {
    const char *name;
    std::string bytes;
    bool ok;
    // Checked even when ok is false: lines split before the overlong one stay, so "A" remains in
    // the "1000-byte line" case.
    std::vector<std::string> lines;
  } cases[] = {
    {"CR LF", "A:one\r\nB:two\r\n", true, {"A:one", "B:two"}},
    {"no final CR LF", "A:one\r\nB:two", true, {"A:one", "B:two"}},
    {"byte-order mark", "\xEF\xBB\xBF" "A:one\r\n", true, {"A:one"}},
    {"lone CR and LF stay", "A\rB\nC\r\nD\r", true, {"A\rB\nC", "D\r"}},
    {"CR CR LF", "A\r\r\n", true, {"A\r"}},
    {"LF only is one line", "A:one\nB:two\n", true, {"A:one\nB:two\n"}},
    {"empty lines dropped", "\r\n\r\nA\r\n\r\n", true, {"A"}},
    {"NUL inside a line", std::string("A:one\0tail\r\nB\r\n", 15), true, {"A:one", "B"}},
    {"NUL first", std::string("\0x\r\nB", 5), true, {"B"}},
    {"999-byte line", line999 + "\r\nB\r\n", true, {line999, "B"}},
    {"999-byte last line", line999, true, {line999}},
    {"1000-byte line", "A\r\n" + line1000 + "\r\nB\r\n", false, {"A"}},
    {"1000-byte last line", line1000, false, {}},
    {"1000 bytes before a NUL", line1000 + std::string("\0\r\n", 3), false, {}},
    {"LF-only script over 999 bytes", std::string(600, 'a') + "\n" + std::string(600, 'b') + "\n", false, {}},
    {"UTF-8", "J:Gr\xC3\xBC\xC3\x9F" "e\r\n", true, {"J:Gr\xC3\xBC\xC3\x9F" "e"}},
    {"empty", "", true, {}},
    {"only a mark", "\xEF\xBB\xBF", true, {}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    CStringArray lines;
    EXPECT_EQ(SplitScriptLines(c.bytes.data(), (uint32_t)c.bytes.size(), lines), c.ok);
    std::vector<std::string> got;
    for (int i = 0; i < lines.GetSize(); i++) got.push_back(U8(lines[i]));
    EXPECT_EQ(got, c.lines);
  }
}
} // namespace
