/*
 * Checks the formatting, routing and wrapping of messages, and the thread checks that go with
 * them. The free functions act through the global GAppFrameFunctions, so a test declares a sink,
 * calls them and compares what the sink recorded. TextLineSink puts itself into that pointer when
 * constructed and restores the earlier one when destroyed, so such sinks must end in the reverse
 * order of their creation. The formatting test calls FormatDebugLine directly, and the last test
 * uses an object that is never installed.
 */
#include "foundation/Framework/appFrame.hpp"
#include "foundation/Framework/platform.hpp"
#include "foundation/Strings/rString.hpp"
#include "foundation/testing/captureSink.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{
// Turns the variable arguments into the va_list FormatDebugLine takes and returns the finished
// buffer as a string, so the cases can be compared with ==.
std::string FormatLine(const char *format, ...)
{
  char line[DebugLineSize];
  va_list args;
  va_start(args, format);
  FormatDebugLine(line, format, args);
  va_end(args);
  return line;
}

// Records TextLineF calls; everything else goes to the previous sink.
class TextLineSink : public AppFrameFunctions
{
public:
  // Serves both lists; a note fills only value1 and text and leaves row and value2 at 0.
  struct Line
  {
    int32_t row, value1, value2;
    std::string text;
  };
  TextLineSink() : _previous(GAppFrameFunctions) { GAppFrameFunctions = this; }
  ~TextLineSink() override { GAppFrameFunctions = _previous; }
  void TextLineF(int32_t row, int32_t value1, int32_t value2, const char *text) override
  {
    // The text is copied into the record, which therefore does not depend on the caller's buffer
    // after the call.
    lines.push_back(Line{row, value1, value2, text});
  }
  void NotifyF(int32_t value, const char *text) override { notes.push_back(Line{0, value, 0, text}); }
  std::vector<Line> lines;
  std::vector<Line> notes;

private:
  AppFrameFunctions *_previous;
};
} // namespace

TEST(AppFrameTest, DefaultLineEndsInNewlineUnlessCutAt511)
{
  EXPECT_EQ(FormatLine("abc"), "abc\n");
  EXPECT_EQ(FormatLine("%s=%d", "x", 5), "x=5\n");
  EXPECT_EQ(FormatLine(""), "\n");

  // The three lengths surround the limit: 510 characters and the newline make 511 and fit, 511
  // leave no room for the newline, and 600 lose their last 89.
  const std::string s510(510, 'a'), s511(511, 'b'), s600(600, 'c');
  EXPECT_EQ(FormatLine("%s", s510.c_str()), s510 + "\n");
  EXPECT_EQ(FormatLine("%s", s511.c_str()), s511);
  EXPECT_EQ(FormatLine("%s", s600.c_str()), s600.substr(0, 511));
}

#ifndef _WIN32
TEST(AppFrameTest, DefaultSinkWritesEachMessageAsOneLineToStderr)
{
  testing::internal::CaptureStderr();
  LogF("abc");
  ReportF("report %d", 1);
  // The code 3 does not show in the expected output; only the formatted text is written.
  ErrorMessageCode(3, "code %s", "ignored");
  std::string written = testing::internal::GetCapturedStderr();
  EXPECT_EQ(written, "abc\nreport 1\ncode ignored\n");
}
#endif

TEST(AppFrameTest, FreeFunctionsReachTheMatchingOperation)
{
  CaptureSink sink;
  LogF("log %d", 1);
  ReportF("report %d", 2);
  ErrorF("error %d", 3);
  WarningMessage("warning %d", 4);
  ErrorMessageCode(3, "code %d", 5);
  ErrorMessage("message %d", 6);
  std::vector<CaptureSink::Message> m = sink.Messages();
  ASSERT_EQ(m.size(), 6u);
  const CaptureSink::Channel expected[] = {CaptureSink::Log,     CaptureSink::Report,    CaptureSink::Error,
                                           CaptureSink::Warning, CaptureSink::ErrorCode, CaptureSink::ErrorMsg};
  const char *texts[] = {"log 1", "report 2", "error 3", "warning 4", "code 5", "message 6"};
  for (size_t i = 0; i < m.size(); ++i)
  {
    EXPECT_EQ(m[i].channel, expected[i]) << i;
    EXPECT_EQ(m[i].text, texts[i]);
  }
  // Index 4 is the ErrorMessageCode call, the one call here that is given a code.
  EXPECT_EQ(m[4].code, 3);
}

TEST(AppFrameTest, AssertionAndErrorReportSourcePathLineAndText)
{
  CaptureSink sink;
  int value = 1;
  bool ranOn = false;
  // Must stay directly above the assertion, since the expected line number is counted from here;
  // the same holds for errorLine below.
  const int assertLine = __LINE__ + 1;
  FOUNDATION_ASSERT(value == 2);
  // Reached only if a failed assertion reports and returns instead of ending the program.
  ranOn = true;
  FOUNDATION_ASSERT(value == 1);
  const int errorLine = __LINE__ + 1;
  FOUNDATION_ERROR("Something failed");

  EXPECT_TRUE(ranOn);
  std::vector<std::string> errors = sink.Texts(CaptureSink::Error);
  // Two, not three: the assertion that holds reports nothing.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "foundation/Framework/tests/appFrameTest.cpp(" + std::to_string(assertLine) +
                         ") : Assertion failed 'value == 2'");
  EXPECT_EQ(errors[1],
            "foundation/Framework/tests/appFrameTest.cpp(" + std::to_string(errorLine) + ") : Something failed");
}

TEST(AppFrameTest, TextLinesWrapsAtNewlinesAndBlanks)
{
  const std::string x80(80, 'x'), y100(100, 'y');
  struct Case
  {
    const char *name;
    std::string text;
    int32_t count;
    std::vector<std::pair<int32_t, std::string>> lines; // row, text (start row 10)
  };
  // Rows advance by 4, and the final line goes to the last row, start + 4 * (count - 1): with
  // start 10 and count 3 that is 18, with count 4 it is 22. Earlier lines never pass that row, so
  // with count 2 the texts b, c and d all land on 14. In the wrapping case the last blank is at
  // position 79; the line is broken there and the blank is dropped.
  const std::vector<Case> cases = {
    {"short text goes to the last row", "hello", 3, {{18, "hello"}}},
    {"80 characters still fit one line", x80, 1, {{10, x80}}},
    {"newline splits", "one\ntwo\nthree", 3, {{10, "one"}, {14, "two"}, {18, "three"}}},
    {"final line ignores the current row", "one\ntwo", 4, {{10, "one"}, {22, "two"}}},
    {"trailing newline sends no empty final line", "one\n", 2, {{10, "one"}}},
    {"empty line from a leading newline", "\nab", 2, {{10, ""}, {14, "ab"}}},
    {"wrap at the last blank before position 80",
     std::string(70, 'a') + " " + std::string(8, 'b') + " " + std::string(20, 'c'),
     3,
     {{10, std::string(70, 'a') + " " + std::string(8, 'b')}, {18, std::string(20, 'c')}}},
    {"no blank: cut at 80", y100, 2, {{10, y100.substr(0, 80)}, {14, y100.substr(80)}}},
    {"blank at position 0 does not count", " " + y100, 2, {{10, (" " + y100).substr(0, 80)}, {14, (" " + y100).substr(80)}}},
    {"row stops advancing after count lines", "a\nb\nc\nd", 2, {{10, "a"}, {14, "b"}, {14, "c"}, {14, "d"}}},
    {"empty text sends nothing", "", 2, {}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    // A new sink for each case, so its lines start empty.
    TextLineSink sink;
    TextLinesF(7, c.text.c_str(), 10, c.count);
    // Stops the test on a wrong count, because the loop below indexes both lists by the expected
    // size.
    ASSERT_EQ(sink.lines.size(), c.lines.size());
    for (size_t i = 0; i < c.lines.size(); ++i)
    {
      EXPECT_EQ(sink.lines[i].row, c.lines[i].first) << i;
      EXPECT_EQ(sink.lines[i].text, c.lines[i].second) << i;
      EXPECT_EQ(sink.lines[i].value1, 0);
      // The first argument of TextLinesF arrives as value2, while value1 is 0.
      EXPECT_EQ(sink.lines[i].value2, 7);
    }
  }
}

TEST(AppFrameTest, TextLineAndNotifyCutTheirTextAt511)
{
  TextLineSink sink;
  const std::string long600(600, 'z');
  TextLineF(1, 2, 3, "%s", long600.c_str());
  ASSERT_EQ(sink.lines.size(), 1u);
  EXPECT_EQ(sink.lines[0].text, long600.substr(0, 511));
  EXPECT_EQ(sink.lines[0].row, 1);
  EXPECT_EQ(sink.lines[0].value1, 2);
  EXPECT_EQ(sink.lines[0].value2, 3);

  NotifyF(9, "%s", long600.c_str());
  ASSERT_EQ(sink.notes.size(), 1u);
  EXPECT_EQ(sink.notes[0].text, long600.substr(0, 511));
  EXPECT_EQ(sink.notes[0].value1, 9);
}

TEST(AppFrameTest, MainThreadAndSameThreadChecks)
{
  // The tests run on the start-up thread, which recorded itself.
  EXPECT_TRUE(IsMainThread());
  EXPECT_EQ(GAppFrameFunctions->GetMainThreadId(), (int32_t)Platform::CurrentThreadId());
  EXPECT_TRUE(IsMainThreadId((int32_t)Platform::CurrentThreadId()));

  // 0 means no owner yet: the first check records the calling thread's id, and later checks
  // compare against it.
  int32_t owner = 0;
  EXPECT_TRUE(CheckSameThread(owner));
  EXPECT_EQ(owner, (int32_t)Platform::CurrentThreadId());
  EXPECT_TRUE(CheckSameThread(owner));

  // Each flag starts with the value the test must not see, so a worker that failed to write it
  // would be noticed.
  bool workerIsMain = true, workerSame = true, workerIdIsMain = true;
  int32_t workerId = 0;
  std::thread worker([&] {
    workerIsMain = IsMainThread();
    workerSame = CheckSameThread(owner);
    workerId = (int32_t)Platform::CurrentThreadId();
    workerIdIsMain = IsMainThreadId(workerId);
  });
  // The worker writes plain variables through references; they may be read only after the join.
  worker.join();
  EXPECT_FALSE(workerIsMain);
  EXPECT_FALSE(workerSame);
  EXPECT_FALSE(workerIdIsMain);
  EXPECT_NE(workerId, 0);
  // Would also fail if the worker's check had replaced the recorded owner with its own id.
  EXPECT_NE(workerId, owner);
}

TEST(AppFrameTest, DefaultsOfTheUnusedOperations)
{
  // Not installed as the global sink; only the base class's own return values are looked at.
  AppFrameFunctions defaults;
  EXPECT_EQ(defaults.GetFrameId(), 0);
  EXPECT_TRUE(defaults.GetExtraText().IsEmpty());
  EXPECT_EQ(defaults.GetExtraValue(), 0);
  EXPECT_EQ(defaults.GetExtraValue2(1, 2), 0);
}
