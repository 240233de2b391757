/*
 * Exercises a counter set from registration through frame history, capture, scopes and the log to
 * the text reports. Tests build a set over tables of their own where they can; those on the global
 * sets leave their counters registered for the rest of the process. A handle registers its counter
 * on first use, added amounts collect in the record, and FrameEnd moves them to the history and
 * takes a requested capture from one state to the next. Scopes store timed items in the capture
 * table, which folds short ones into their counter when it gets crowded. Reports are caught by a
 * sink and compared as text.
 */
#include "foundation/Profiling/perfCounters.hpp"

#include "foundation/testing/captureSink.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
// A counter set over its own tables.
template <int Capacity, int CaptureCapacity = 0>
struct TestSet
{
  explicit TestSet(bool timing = true)
    : set(timing, Capacity, records, CaptureCapacity, CaptureCapacity ? capture : nullptr)
  {
  }
  PerfCounterRecord records[Capacity];
  // An array cannot have zero elements, so a set without capture keeps one unused item here and is
  // given a null table.
  PerfCaptureItem capture[CaptureCapacity ? CaptureCapacity : 1];
  // Declared last so that both tables are constructed before the set receives them, and outlive it
  // on destruction.
  PerfCounters set;
};

TEST(PerfCountersTest, RegistrationNamesCategoriesAndEnabling)
{
  TestSet<8> t;
  PerfCounters &set = t.set;
  struct Case
  {
    const char *name;
    const char *category;
    const char *storedName;
    bool enabled;
  } cases[] = {
    {"plain", "mem", "plain", false},
    {"starred", "*mem", "starred", true},
    {"nocat", "", "nocat", false},
    {"a32characterNameThatIsTooLong!!!", "a category cut to fifteen", "a32characterNameThatIsTooLong!!", false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    int index = set.AddCounter(c.name, c.category, 7);
    ASSERT_GE(index, 0);
    const PerfCounterRecord &record = set.GetCounter(index);
    EXPECT_STREQ(c.storedName, record.name);
    // The star stays part of the stored category, which is why "mem" below does not match the
    // counter registered under "*mem".
    EXPECT_EQ(std::string(c.category).substr(0, 15), record.category);
    EXPECT_EQ(7, record.scale);
    EXPECT_EQ(c.enabled, set.IsCounterEnabled(index));
  }
  EXPECT_EQ(4, set.GetCounterCount());
  // An existing name is found as it is; the cut name only under its stored form.
  EXPECT_EQ(1, set.AddCounter("starred", "other", 1));
  EXPECT_EQ(3, set.FindCounter("a32characterNameThatIsTooLong!!"));
  EXPECT_EQ(-1, set.FindCounter("a32characterNameThatIsTooLong!!!"));
  // The full 32 characters never equal the stored 31, so registering the long name again takes a
  // new slot and leaves two records with the same stored name.
  EXPECT_EQ(4, set.AddCounter("a32characterNameThatIsTooLong!!!", "", 1));
  EXPECT_EQ(5, set.GetCounterCount());

  // Enabling by category text: the matching ones and those without a category.
  set.EnableCategory("mem", true);
  EXPECT_TRUE(set.IsCounterEnabled(0));
  EXPECT_TRUE(set.IsCounterEnabled(2));
  EXPECT_FALSE(set.IsCounterEnabled(3));
  set.EnableCategory("*mem", false);
  EXPECT_FALSE(set.IsCounterEnabled(1));
  EXPECT_TRUE(set.IsCounterEnabled(0));
}

TEST(PerfCountersTest, HandleRegistersOnFirstUseAndOnlyOnce)
{
  TestSet<4> t;
  PerfCounter cut(&t.set, "a32characterNameThatIsTooLong!!!", "*file");
  PerfCounter plain(&t.set, "plain", "file");
  EXPECT_EQ(-1, cut.GetIndex());
  EXPECT_TRUE(cut.IsEnabled());
  // The handle remembers its index. Looking the long name up again would have added a duplicate,
  // and the count below would be 3.
  EXPECT_TRUE(cut.IsEnabled());
  EXPECT_EQ(0, cut.GetIndex());
  EXPECT_FALSE(plain.IsEnabled());
  EXPECT_EQ(1, plain.GetIndex());
  EXPECT_EQ(2, t.set.GetCounterCount());
  // The timing set's counters take the timer scale.
  EXPECT_EQ(GetPerfTimerScale(), t.set.GetCounter(0).scale);

  // This counter is not enabled, yet Add still sums: 5 + 7 = 12 over two calls.
  plain.Add(5);
  plain.Add(7);
  EXPECT_EQ(12, t.set.GetCounter(1).value);
  EXPECT_EQ(2, t.set.GetCounter(1).count);
}

TEST(PerfCountersTest, FullSetRefusesAndStaysAtItsCapacity)
{
  PerfCounterRecord records[640];
  PerfCounters set(true, 640, records, 0, nullptr);
  char name[16];
  for (int i = 0; i < 640; i++)
  {
    snprintf(name, sizeof name, "c%d", i);
    ASSERT_EQ(i, set.AddCounter(name, "timing", 1));
  }
  CaptureSink sink;
  EXPECT_EQ(-1, set.AddCounter("c640", "timing", 1));
  EXPECT_EQ(-1, set.AddCounter("c641", "timing", 1));
  // A full set still finds the names it has; only a new one is refused.
  EXPECT_EQ(639, set.AddCounter("c639", "timing", 1));
  EXPECT_EQ(640, set.GetCounterCount());
  std::vector<std::string> reports = sink.Texts(CaptureSink::Report);
  ASSERT_EQ(2u, reports.size());
  // The figure is the count the set would have reached. A refusal leaves the count at 640, so the
  // second report says 641 again.
  EXPECT_EQ("No more counters enabled 641/640, c640 ignored", reports[0]);
  EXPECT_EQ("No more counters enabled 641/640, c641 ignored", reports[1]);

  // A handle on the full set gives up once instead of asking on every use.
  sink.Clear();
  // The star would enable this counter if it could be registered, so IsEnabled is false only for
  // want of a slot.
  PerfCounter late(&set, "late", "*timing");
  EXPECT_FALSE(late.IsEnabled());
  EXPECT_FALSE(late.IsEnabled());
  late.Add(1);
  EXPECT_EQ(-1, late.GetIndex());
  EXPECT_EQ(1u, sink.Texts(CaptureSink::Report).size());
}

TEST(PerfCountersTest, EventSetRegistersTheMemoryCounters)
{
  TestSet<150> t(false);
  ASSERT_EQ(3, t.set.GetCounterCount());
  const char *names[] = {"mSize", "tHeap", "tGRAM"};
  for (int i = 0; i < 3; i++)
  {
    EXPECT_STREQ(names[i], t.set.GetCounter(i).name);
    // The quotation marks belong to the stored category text.
    EXPECT_STREQ("\"other\"", t.set.GetCounter(i).category);
    EXPECT_EQ(1024, t.set.GetCounter(i).scale);
  }
  // The global sets are built and active.
  EXPECT_TRUE(PerfCounters::events.IsActive());
  EXPECT_TRUE(PerfCounters::timing.IsActive());
  EXPECT_EQ(0, PerfCounters::events.FindCounter("mSize"));
}

TEST(PerfCountersTest, ProcessMemoryFiguresAreKnown)
{
  // The memory-information entry point was found (from the system folder on
  // Windows), so the frame logs show real figures.
  EXPECT_TRUE(Platform::LoadProcessMemoryInfo());
  EXPECT_GT(GetWorkingSetBytes(), 0u);
  EXPECT_GT(GetPagefileBytes(), 0u);
}

// Capture fixture: capacity 8, times given in ticks / 16 after the capture
// start.
class PerfCaptureTest : public ::testing::Test
{
protected:
  // The set has no counters yet, so "item" gets index 0, with a scale of 1 and not enabled. Times
  // are given relative to the capture start, because the table stores them that way.
  void SetUp() override
  {
    counter = t.set.AddCounter("item", "x", 1);
    base = t.set.GetCaptureStart();
  }
  // The default is -2 because -1 is itself an input under test, the index of no counter.
  void Add(int64_t start, int64_t end, const char *text, int index = -2)
  {
    t.set.AddCaptureItem(base + start * 16, base + end * 16, RString(text), index == -2 ? counter : index);
  }
  // Slot 7 is the last of the eight and can be read even while fewer items are stored.
  const PerfCaptureItem &Last() { return t.set.GetCaptureItem(7); }

  TestSet<4, 8> t;
  int counter = -1;
  int64_t base = 0;
};

TEST_F(PerfCaptureTest, ItemBeforeTheCaptureStartIsClipped)
{
  Add(-1000, 50, "early");
  ASSERT_EQ(1, t.set.GetCaptureCount());
  EXPECT_EQ(0, t.set.GetCaptureItem(0).start);
  // Only the part after the start counts: 50, not 1050.
  EXPECT_EQ(50, t.set.GetCaptureItem(0).duration);
  EXPECT_EQ(counter, t.set.GetCaptureItem(0).counterIndex);
  EXPECT_STREQ("early", t.set.GetCaptureItem(0).name.Data());
  // Items of no registered counter are dropped.
  Add(0, 10, "none", -1);
  // Index 3 lies within the capacity of four, but only one counter is registered, so the limit is
  // the count.
  Add(0, 10, "none", 3);
  EXPECT_EQ(1, t.set.GetCaptureCount());
}

TEST_F(PerfCaptureTest, FullTableKeepsTheLongestItemInTheLastSlot)
{
  for (int i = 0; i < 7; i++) Add(0, 100, "fill");
  EXPECT_EQ(7, t.set.GetCaptureCount());
  // Seven items fill slots 0 to 6; the last slot is still empty.
  EXPECT_EQ(0, Last().duration);
  Add(0, 100, "first");
  EXPECT_EQ(100, Last().duration);
  Add(0, 200, "longer");
  EXPECT_EQ(200, Last().duration);
  // Lasts 150, less than the 200 in the last slot, so the item is counted but not kept.
  Add(50, 200, "shorter");
  EXPECT_EQ(200, Last().duration);
  EXPECT_STREQ("longer", Last().name.Data());
  // The count goes on past the capacity of 8 and includes items that lost the last slot; none of
  // them reached the counter, as the next line checks.
  EXPECT_EQ(10, t.set.GetCaptureCount());
  EXPECT_EQ(0, t.set.GetCounter(counter).count);

  // Past half full, an item short for the time since the start goes to its
  // counter instead: 6 x 200 > 8 x 10.
  Add(190, 200, "short");
  EXPECT_EQ(10, t.set.GetCaptureCount());
  EXPECT_EQ(10, t.set.GetCounter(counter).value);
  EXPECT_EQ(1, t.set.GetCounter(counter).count);

  // The frame end reports the overflow and empties the table.
  CaptureSink sink;
  t.set.FrameEnd(60, 0.016f, 10);
  EXPECT_EQ(std::vector<std::string>{"Capture overflow: too many items (10>8)"}, sink.Texts(CaptureSink::Log));
  EXPECT_EQ(0, t.set.GetCaptureCount());
  // A duration of 0 lets the first item that reaches the last slot in the next frame replace this
  // one.
  EXPECT_EQ(INT32_MAX, Last().start);
  EXPECT_EQ(0, Last().duration);
  EXPECT_TRUE(t.set.GetCaptureItem(0).name.IsEmpty());
}

TEST_F(PerfCaptureTest, FoldTestIsTakenInSixtyFourBitsAndFoldsSaturate)
{
  // Eight items bring the count to the capacity. In 32 bits both products of the fold test, 2^33
  // and 2^32, would wrap to 0 and the item would not fold.
  for (int i = 0; i < 8; i++) Add(0, 1, "fill");
  // 4 x 2^31 does not fit 32 bits; it is above 8 x 2^29, so the item folds.
  const int64_t elapsed = (int64_t)1 << 31, duration = (int64_t)1 << 29;
  Add(elapsed - duration, elapsed, "far");
  EXPECT_EQ(duration, t.set.GetCounter(counter).value);
  EXPECT_EQ(8, t.set.GetCaptureCount());

  // The counter already holds 2^29, so this brings it to INT32_MAX - 5 and the next fold of 2^29
  // has to stop at the limit.
  t.set.AddValue(counter, INT32_MAX - (int32_t)duration - 5);
  Add(elapsed - duration, elapsed, "far");
  EXPECT_EQ(INT32_MAX, t.set.GetCounter(counter).value);
}

TEST_F(PerfCaptureTest, CaptureFreezesAFrameAndReportsItsCounters)
{
  // Finds the counter the fixture registered under the same name, so amounts added here go to
  // index 0.
  PerfCounter handle(&t.set, "item", "x");
  t.set.RequestCapture(1);
  // A request only takes effect at the next frame end, so that a whole frame is captured.
  EXPECT_FALSE(t.set.IsCapturing());
  t.set.FrameEnd(60, 0.016f, 10);
  ASSERT_TRUE(t.set.IsCapturing());

  // A scope during the capture is active even for a disabled counter.
  {
    PerfScope scope(handle, handle.IsEnabled());
    EXPECT_TRUE(scope.IsActive());
    if (scope.IsCapturing()) scope.SetText(RString("captured"));
  }
  handle.Add(300);
  EXPECT_EQ(1, t.set.GetCaptureCount());
  // The first frame end after the capture freezes the table with its item still in it; the second,
  // below, copies it out, builds the report rows and empties the table.
  t.set.FrameEnd(60, 0.016f, 10);
  EXPECT_FALSE(t.set.IsCapturing());
  EXPECT_EQ(PerfCounters::CaptureFrozen, t.set.GetCaptureState());
  EXPECT_EQ(1, t.set.GetCaptureCount());
  EXPECT_LE(t.set.GetFrozenStart(), t.set.GetFrozenEnd());

  // While frozen no scope measures.
  {
    // Even an explicit true does not start a scope in the frozen state, which keeps the captured
    // items unchanged.
    PerfScope scope(handle, true);
    EXPECT_FALSE(scope.IsActive());
  }
  t.set.FrameEnd(60, 0.016f, 10);
  EXPECT_EQ(PerfCounters::CaptureReported, t.set.GetCaptureState());
  ASSERT_EQ(1, t.set.GetFrozenCapture().Size());
  EXPECT_STREQ("captured", t.set.GetFrozenCapture()[0].name.Data());
  EXPECT_EQ(Platform::CurrentThreadId(), t.set.GetFrozenCapture()[0].threadId);
  ASSERT_EQ(1, t.set.GetReportRows().Size());
  const PerfReportRow &row = t.set.GetReportRows()[0];
  EXPECT_STREQ("item", row.name);
  // Value over scale is in units of 10 microseconds for the timer scale, and 0.01 turns these into
  // milliseconds. The captured item was stored, not folded, so only the 300 and its one call show.
  EXPECT_FLOAT_EQ(300 * 0.01f / t.set.GetCounter(0).scale, row.value);
  EXPECT_EQ(1, row.count);
  EXPECT_EQ(0, t.set.GetCaptureCount());
}

TEST(PerfScopeTest, ScopeMeasuresOnlyForEnabledCountersOnTheMainThread)
{
  TestSet<4, 8> t;
  PerfCounter enabled(&t.set, "on", "*cat");
  PerfCounter disabled(&t.set, "off", "cat");
  // Without a capture running only the main thread measures, so the checks below depend on the
  // test itself running there.
  ASSERT_EQ(Platform::CurrentThreadId(), GetPerfMainThreadId());
  {
    PerfScope scope(enabled, enabled.IsEnabled());
    EXPECT_TRUE(scope.IsActive());
  }
  EXPECT_EQ(1, t.set.GetCaptureCount());
  {
    PerfScope scope(disabled, disabled.IsEnabled());
    EXPECT_FALSE(scope.IsActive());
  }
  // Starts as true so that the check fails if the worker never stores its result; the join makes
  // the read below well ordered.
  bool activeOnWorker = true;
  std::thread worker([&] {
    PerfScope scope(enabled, enabled.IsEnabled());
    activeOnWorker = scope.IsActive();
  });
  worker.join();
  EXPECT_FALSE(activeOnWorker);
  EXPECT_EQ(1, t.set.GetCaptureCount());
}

// A function of its own, so that both calls pass through the same macro site. The category has no
// star, which leaves the scope inactive.
void TimedBlock()
{
  PERF_SCOPE(tstBk, "test");
  EXPECT_FALSE(PERF_SCOPE_NAME(tstBk).IsActive());
}

TEST(PerfScopeTest, MacroRegistersOnceInTheTimingSet)
{
  TimedBlock();
  int index = PerfCounters::timing.FindCounter("tstBk");
  ASSERT_GE(index, 0);
  // The timing set is global and may hold counters of other tests, so the count is compared before
  // and after the second call, not with a fixed number.
  int count = PerfCounters::timing.GetCounterCount();
  TimedBlock();
  EXPECT_EQ(count, PerfCounters::timing.GetCounterCount());
  EXPECT_STREQ("test", PerfCounters::timing.GetCounter(index).category);
}

TEST(PerfScopeTest, ScopesFromManyThreadsFoldAndStoreSafely)
{
  TestSet<4, 64> t;
  PerfCounter handle(&t.set, "mt", "x");
  t.set.RequestCapture(1);
  t.set.FrameEnd(60, 0.016f, 10);
  // Outside a capture the worker threads would measure nothing and the total below would be 0.
  ASSERT_TRUE(t.set.IsCapturing());
  std::vector<std::thread> threads;
  // The handle has not been used yet, so its first registration also happens among the four
  // threads.
  for (int i = 0; i < 4; i++)
    threads.emplace_back([&] {
      for (int j = 0; j < 500; j++)
      {
        PerfScope scope(handle, handle.IsEnabled());
      }
    });
  for (auto &thread : threads) thread.join();
  // Every item went to a slot, the last slot or the counter.
  int stored = t.set.GetCaptureCount();
  EXPECT_EQ(2000, stored + t.set.GetCounter(0).count);
}

TEST(PerfCountersTest, FrameEndKeepsHistoryWindowAndSlowestFrame)
{
  // The set's own three memory counters leave exactly one of the four slots for "cnt".
  TestSet<4> t(false);
  PerfCounter handle(&t.set, "cnt", "x");
  const int values[] = {10, 30, 20};
  const float durations[] = {0.1f, 0.3f, 0.2f};
  for (int i = 0; i < 3; i++)
  {
    handle.Add(values[i]);
    // The window is two frames long: the second frame closes it with the average of 10 and 30, and
    // the third opens a new one whose sum is 20.
    t.set.FrameEnd(60, durations[i], 2);
  }
  const PerfCounterRecord &record = t.set.GetCounter(handle.GetIndex());
  EXPECT_EQ(0, record.value);
  EXPECT_EQ(20, record.lastValue);
  EXPECT_EQ(1, record.lastCount);
  EXPECT_EQ(10, record.valueHistory[PerfHistorySize - 3]);
  EXPECT_EQ(30, record.valueHistory[PerfHistorySize - 2]);
  EXPECT_EQ(20, record.valueHistory[PerfHistorySize - 1]);
  EXPECT_EQ(20, record.windowAverage); // (10 + 30) / 2 after the first window
  EXPECT_FLOAT_EQ(20.0f, record.windowSum);
  // The value of the longest frame, the second with 0.3 seconds, not of the latest.
  EXPECT_EQ(30, record.slowValue);
  EXPECT_TRUE(record.shown);
}

TEST(PerfCountersTest, FrameLogWritesHeaderAndLinesAfterTheDelay)
{
  std::string path = ::testing::TempDir() + "perfLogTest.spf";
  {
    TestSet<8> t(false);
    PerfCounter handle(&t.set, "longname", "x", 1024);
    PerfCounter unscaled(&t.set, "zero", "x", 0);
    // Adding 0 registers both counters without changing their values, so that ShowCounter can find
    // them by name.
    handle.Add(0);
    unscaled.Add(0);
    t.set.ShowCounter("longname");
    t.set.ShowCounter("zero");
    t.set.OpenLog(path.c_str());
    for (int i = 0; i < 5; i++)
    {
      // Divided by the scale of 1024, frame n prints as n.
      handle.Add(1024 * (i + 1));
      t.set.FrameEnd(1500.0f, 0.016f, 10);
    }
    // Closes the log so that its text is complete before the file is read.
    t.set.OpenLog(nullptr);
  }
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  // Columns are six characters wide with nothing between them, so "longname" is cut to "longna"
  // and touches its neighbour.
  std::string expectedStart = "   fps  wset Alloc NFreelongna  zero\n";
  std::string content = text.str();
  ASSERT_EQ(0u, content.find(expectedStart)) << content;
  // Frames 4 and 5: fps capped, working set, the two fixed columns, the
  // counters (the unscaled one blank).
  std::istringstream lines(content.substr(expectedStart.size()));
  std::string line;
  for (int frame = 4; frame <= 5; frame++)
  {
    ASSERT_TRUE((bool)std::getline(lines, line));
    ASSERT_EQ(6u * 6, line.size()) << line;
    EXPECT_EQ("999.00", line.substr(0, 6));
    // Characters 6 to 11 hold the working set, which varies from run to run and is not compared.
    EXPECT_EQ("     1     1", line.substr(12, 12));
    char value[8];
    snprintf(value, sizeof value, "%6d", frame);
    EXPECT_EQ(std::string(value) + "      ", line.substr(24));
  }
  // Five frames gave two lines, so the first three wrote none.
  EXPECT_FALSE((bool)std::getline(lines, line));
  remove(path.c_str());
}

TEST(PerfCountersTest, ReportsSortCountersAndFormatValues)
{
  // Times count units of 10 microseconds, so 100000 is one second. Other values switch to k at
  // 99999 and to M at 999999; 999998 is 999.998 k, which three significant digits turn into 1e+03.
  struct Case
  {
    int32_t value;
    bool timeFlag;
    const char *text;
  } cases[] = {
    {99999, true, " 99999"},   {100000, true, "    1s"},  {250000, true, "  2.5s"},
    {99998, false, " 99998"},  {99999, false, "  100k"},  {999998, false, "1e+03k"},
    {999999, false, "    1M"}, {-5, false, "    -5"},
  };
  for (const Case &c : cases)
  {
    char text[32];
    FormatPerfValue(text, c.value, c.timeFlag);
    EXPECT_STREQ(c.text, text) << c.value;
  }

  TestSet<4> t;
  PerfCounter a(&t.set, "a", "x"), b(&t.set, "b", "x"), c(&t.set, "c", "x");
  a.Add(5);
  b.Add(500);
  c.Add(50);
  c.Add(1);
  // Counters of a timing set take the timer scale, which depends on the machine; a scale of 1
  // makes the reports show the amounts as added.
  t.set.SetCounterScale("a", 1);
  t.set.SetCounterScale("b", 1);
  t.set.SetCounterScale("c", 1);
  EXPECT_TRUE(t.set.TopCountersText(false, 2).IsEmpty());
  t.set.SetLogging(true);
  a.Add(5);
  b.Add(500);
  c.Add(51);
  // Amounts added before logging was turned on do not appear: b reads 500, not 1000, and c has one
  // call, not three. Only the two largest are listed.
  EXPECT_STREQ("     b     c\n   500    51\n     1     1", t.set.TopCountersText(false, 2).Data());

  CaptureSink sink;
  t.set.SetLogging(false);
  t.set.DumpCounters(3, false, false);
  EXPECT_TRUE(sink.Texts().empty());
  t.set.FrameEnd(60, 0.016f, 10);
  // The last argument makes the dump write although logging is off; with false, above, nothing was
  // written.
  t.set.DumpCounters(3, false, true);
  std::vector<std::string> lines = sink.Texts(CaptureSink::Log);
  ASSERT_EQ(6u, lines.size());
  EXPECT_EQ("     b     c     a", lines[0]);
  EXPECT_EQ("   500    51     5", lines[1]);
  EXPECT_EQ("     1     1     1", lines[2]);
  EXPECT_EQ("   500    51     5", lines[4]); // one active slot: the averages
}
} // namespace
