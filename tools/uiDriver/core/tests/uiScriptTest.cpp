/*
 * Pins down the step-script language: what Parse makes of good scripts, the message it gives for
 * bad ones, and how Matches and the number readers treat their edge cases. Good scripts go through
 * ParseOk and are then examined step by step. Bad ones sit in a table with the start of the
 * expected message, so rewording a message in the parser means changing the table too.
 */
#include "tools/uiDriver/core/uiScript.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace uiscript;

namespace
{
// Uses EXPECT_TRUE because gtest's ASSERT macros cannot be used in a function that returns a
// value. After a failed parse the test therefore goes on with whatever the script holds; assert
// the number of steps before indexing them.
Script ParseOk(const std::string &text)
{
  Script script;
  std::string error;
  EXPECT_TRUE(Parse(text, script, error)) << error;
  return script;
}
} // namespace

TEST(UiScript, ReadsStepsKeysFlagsAndTexts)
{
  Script script = ParseOk("\xEF\xBB\xBF# a comment\r\n"
                          "\n"
                          "  wait-window caption=\"Pad  Setup\" timeout=2.5   # trailing comment\r\n"
                          "expect-text id=0x3E9 \"say \\\"hi\\\"\\n\\ttwo\\\\\"\n"
                          "screenshot window file=shots/a.png\n"
                          "press text=&Next*");
  ASSERT_EQ(script.steps.size(), 4u);
  const Step &wait = script.steps[0];
  EXPECT_EQ(wait.line, 3);
  EXPECT_EQ(wait.verb, Verb::WaitWindow);
  // The source keeps the trailing comment but loses the indentation and the CR.
  EXPECT_EQ(wait.source, "wait-window caption=\"Pad  Setup\" timeout=2.5   # trailing comment");
  EXPECT_EQ(wait.Get("caption")->literal, "Pad  Setup");
  EXPECT_EQ(wait.Get("timeout")->literal, "2.5");
  EXPECT_FALSE(wait.hasValue);

  const Step &expect = script.steps[1];
  EXPECT_EQ(expect.line, 4);
  EXPECT_TRUE(expect.hasValue);
  // Two layers of escapes: the script itself contains \", \n, \t and \\, and the reader turns them
  // into a quote, a line feed, a tab and one backslash.
  EXPECT_EQ(expect.value.literal, "say \"hi\"\n\ttwo\\");
  unsigned id = 0;
  ASSERT_TRUE(ParseControlId(expect.Get("id")->literal, id));
  // 0x3E9 is 3 * 256 + 14 * 16 + 9 = 1001.
  EXPECT_EQ(id, 1001u);

  EXPECT_TRUE(script.steps[2].HasFlag("window"));
  EXPECT_EQ(script.steps[2].Get("file")->literal, "shots/a.png");
  // The star splits the value; the empty last piece lets any text follow "&Next".
  EXPECT_EQ(script.steps[3].Get("text")->pieces, (std::vector<std::string>{"&Next", ""}));
}

TEST(UiScript, AtOnceIsAWordOfTheWaitsThatTime)
{
  Script script = ParseOk("answer-box button=Yes at-once timeout=60\nwait-exit name=a.exe at-once\nanswer-box button=OK");
  ASSERT_EQ(script.steps.size(), 3u);
  EXPECT_TRUE(script.steps[0].HasFlag("at-once"));
  EXPECT_TRUE(script.steps[1].HasFlag("at-once"));
  // The word belongs to its own step and does not carry over from the earlier ones.
  EXPECT_FALSE(script.steps[2].HasFlag("at-once"));
}

TEST(UiScript, WildcardsAndTheirEscape)
{
  // The reader sees a*b\*c* here, with two wildcards and one escaped star.
  Script script = ParseOk("expect-text \"a*b\\*c*\"\nset-text id=5 \"2 \\* 3\"");
  const Value &pattern = script.steps[0].value;
  // The literal shows all three stars alike, so only the pieces tell a wildcard from an escaped
  // star: two wildcards make three pieces.
  EXPECT_EQ(pattern.literal, "a*b*c*");
  EXPECT_EQ(pattern.pieces, (std::vector<std::string>{"a", "b*c", ""}));
  EXPECT_FALSE(script.steps[1].value.HasWildcard());
  EXPECT_EQ(script.steps[1].value.literal, "2 * 3");

  // Pieces are the texts between wildcards: the first must start the text, the last must end it,
  // and those between must follow in order without overlap. A single piece has no wildcard and
  // must equal the whole text, so {""} takes only the empty text while {"", ""}, a lone star,
  // takes anything. "ab" and "ba" need at least four characters, which is why "aba" fails.
  struct Case
  {
    std::vector<std::string> pieces;
    std::string text;
    bool matches;
  } cases[] = {
      {{"Ready"}, "Ready", true},
      {{"Ready"}, "Ready.", false},
      {{""}, "", true},
      {{""}, "x", false},
      {{"", ""}, "", true},
      {{"", ""}, "anything", true},
      {{"Keep", ""}, "Keep the changes", true},
      {{"", "changes"}, "Keep the changes", true},
      {{"Keep", "the", "changes"}, "Keep the changes", true},
      {{"Keep", "the", "changes"}, "Keep changes the", false},
      {{"ab", "ba"}, "aba", false}, // the ends must not overlap
      {{"a", "a", "a"}, "aa", false},
      {{"a", "a", "a"}, "aaa", true},
      {{"a", "", "b"}, "ab", true},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Matches(c.pieces, c.text), c.matches) << c.text;
}

TEST(UiScript, BadScriptsFailWithTheLineAndTheReason)
{
  struct Case
  {
    const char *script;
    // Only the start of the message: the first row stops inside the list of known steps, so a new
    // step later in that list does not break it.
    const char *error;
  } cases[] = {
      {"frobnicate id=1", "line 1: unknown step \"frobnicate\" (known: wait-window, "},
      {"\n\npress idd=5", "line 3: press takes no \"idd\" (it takes: id, text, class, timeout)"},
      {"list id=5", "line 1: list takes no \"id\""},
      {"screenshot file=a.png screen", "line 1: screenshot: unknown word \"screen\" (known: window)"},
      {"press window", "line 1: press: unknown word \"window\""},
      {"press id=5 at-once", "line 1: press: unknown word \"at-once\""},
      {"answer-box button=OK now", "line 1: answer-box: unknown word \"now\" (known: at-once)"},
      {"wait-exit", "line 1: wait-exit needs name=..."},
      {"wait-window timeout=3", "line 1: wait-window needs one of: caption, class, text, process"},
      {"press", "line 1: press needs one of: id, text, class"},
      {"set-text id=5", "line 1: set-text needs a quoted text"},
      {"press id=5 \"x\"", "line 1: press takes no quoted text"},
      {"expect-text \"a\" \"b\"", "line 1: more than one quoted text"},
      {"expect-text id=1 \"open", "line 1: the quoted text has no closing quote"},
      {"expect-text id=1 \"a\\q\"", "line 1: unknown escape \\q"},
      {"expect-text id=1 \"a\\", "line 1: a backslash at the end of the line"},
      {"expect-text id=1 \"a\"b", "line 1: no blank after the closing quote"},
      {"press text=a\"b\"", "line 1: a quote inside a bare value"},
      {"press text\"x\"", "line 1: a quote right after \"text\""},
      {"press =5", "line 1: a '=' without a key"},
      {"id=5 press", "line 1: a step starts with its name, not with key=value"},
      {"\"x\" press", "line 1: a step starts with its name, not with a quoted text"},
      {"press id=1 id=2", "line 1: \"id\" given twice"},
      {"press id=65536", "line 1: id=65536 is not a control id"},
      {"press id=-1", "line 1: id=-1 is not a control id"},
      {"press id=0x", "line 1: id=0x is not a control id"},
      {"press id=12a", "line 1: id=12a is not a control id"},
      {"press id=", "line 1: id= is not a control id"},
      {"press id=5 timeout=0", "line 1: timeout=0 is not a number of seconds"},
      {"press id=5 timeout=-1", "line 1: timeout=-1 is not a number of seconds"},
      {"press id=5 timeout=1e3", "line 1: timeout=1e3 is not a number of seconds"},
      {"press id=5 timeout=3601", "line 1: timeout=3601 is not a number of seconds"},
      {"press id=5 timeout=1.2.3", "line 1: timeout=1.2.3 is not a number of seconds"},
      {"sleep ms=600001", "line 1: ms=600001 is not a number of milliseconds"},
      {"sleep ms=1.5", "line 1: ms=1.5 is not a number of milliseconds"},
      {"screenshot file=shots/*.png", "line 1: file= takes no wildcard '*'"},
      {"screenshot file=\"\"", "line 1: file= is empty"},
      {"answer-box button=Y*", "line 1: button= takes no wildcard '*'"},
      {"probe-start id=5", "line 1: probe-start takes no \"id\" (it takes: bar)"},
      {"probe-start bar=x", "line 1: bar=x is not a control id"},
      {"probe-stop limit=0", "line 1: limit=0 is not a number of milliseconds"},
      {"probe-stop limit=3.5", "line 1: limit=3.5 is not a number of milliseconds"},
      {"probe-stop bar-end=-1", "line 1: bar-end=-1 is not a bar position"},
      {"probe-stop \"x\"", "line 1: probe-stop takes no quoted text"},
      {"expect-bar id=1008", "line 1: expect-bar needs at=..."},
      {"expect-bar at=100", "line 1: expect-bar needs one of: id, text, class"},
      {"expect-bar id=1008 at=full", "line 1: at=full is not a bar position"},
  };
  for (const Case &c : cases)
  {
    // Script and error are fresh for each row, so nothing left by one row can make the next one
    // pass.
    std::string text = c.script;
    Script script;
    std::string error;
    EXPECT_FALSE(Parse(text, script, error)) << c.script;
    // Compares as many characters as the expected start has; a message shorter than that counts as
    // different.
    EXPECT_EQ(error.compare(0, std::string(c.error).size(), c.error), 0) << c.script << "\n  gave: " << error;
  }
}

TEST(UiScript, NulCharacterFails)
{
  Script script;
  std::string error;
  // The length is given because a string built from the bare literal would end at the NUL: 5
  // characters for the first line, 10 for "press id=1", then the NUL and the x make 17.
  EXPECT_FALSE(Parse(std::string("list\npress id=1\0x", 17), script, error));
  EXPECT_EQ(error, "line 2: a NUL character");
}

TEST(UiScript, Numbers)
{
  unsigned id = 0;
  // The largest id accepted; the table above has 65536 refused.
  ASSERT_TRUE(ParseControlId("0xFFFF", id));
  EXPECT_EQ(id, 65535u);
  ASSERT_TRUE(ParseControlId("12324", id));
  EXPECT_EQ(id, 12324u);
  // Too large for 32 bits: it must be refused, not wrapped round to some valid id.
  EXPECT_FALSE(ParseControlId("99999999999", id));
  double seconds = 0;
  // Digits before the point may be left out, but a point alone is no number.
  ASSERT_TRUE(ParseSeconds(".5", seconds));
  EXPECT_DOUBLE_EQ(seconds, 0.5);
  EXPECT_FALSE(ParseSeconds(".", seconds));
  // Starts at 1 so that the 0 below proves the function wrote it. Zero is valid here although
  // Parse refuses limit=0, so that key has a tighter range than this function.
  unsigned ms = 1;
  ASSERT_TRUE(ParseMilliseconds("0", ms));
  EXPECT_EQ(ms, 0u);
}
