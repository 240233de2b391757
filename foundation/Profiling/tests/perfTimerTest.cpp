#include "foundation/Profiling/perfCounters.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
// Clocks driven by the test: the performance counter advances by a fixed step
// on every read, and the time-stamp counter accumulates the counter's advance
// times the rate of the current read (cycling through a list), plus an offset
// of the processor the thread is bound to.
class ScriptedTimerSource : public PerfTimerSource
{
public:
  bool hasCounter = true;
  int64_t frequency = 10000000;
  int64_t step = 1000; // 0: the counter stands still, also across sleeps
  uint64_t affinity = 0x3;
  bool invariant = false;
  std::vector<double> rates{300};
  std::vector<int64_t> offsets; // per processor, none by default

  std::vector<uint64_t> affinityCalls;

  bool QueryFrequency(int64_t &value) override
  {
    value = hasCounter ? frequency : 0;
    return hasCounter;
  }
  int64_t QueryCounter() override
  {
    _counter += step;
    return _counter;
  }
  int64_t ReadTimeStamp() override
  {
    double rate = rates[_reads++ % rates.size()];
    _stamp += (int64_t)((_counter - _stampCounter) * rate);
    _stampCounter = _counter;
    int64_t offset = _processor >= 0 && _processor < (int)offsets.size() ? offsets[_processor] : 0;
    return _stamp + offset;
  }
  uint64_t GetProcessAffinity() override { return affinity; }
  void SetThreadAffinity(uint64_t mask) override
  {
    affinityCalls.push_back(mask);
    _processor = mask && (mask & (mask - 1)) == 0 ? __builtin_ctzll(mask) : -1;
  }
  void Sleep(uint32_t milliseconds) override { _counter += milliseconds * frequency / 1000 * (step != 0); }
  bool HasInvariantTimeStamp() override { return invariant; }

private:
  int64_t _counter = 1000000;
  int64_t _stamp = 0;
  int64_t _stampCounter = 1000000;
  size_t _reads = 0;
  int _processor = -1;
};

struct CalibrationCase
{
  const char *name;
  void (*setUp)(ScriptedTimerSource &source);
  bool useTimeStamp;
  int64_t frequency;
};

TEST(PerfTimerTest, CalibrationDecidesTheTickSource)
{
  const CalibrationCase cases[] = {
    {"no performance counter", [](ScriptedTimerSource &s) { s.hasCounter = false; }, false, 0},
    {"counter runs at the time-stamp rate",
     [](ScriptedTimerSource &s) {
       s.frequency = 3000000000LL;
       s.step = 50000;
       s.rates = {1};
     },
     true, 3000000000LL},
    {"counter at the time-stamp rate, pairs too uneven for the rate rule",
     [](ScriptedTimerSource &s) {
       s.frequency = 3000000000LL;
       s.step = 50000;
       s.rates = {1, 0.5, 1, 1};
     },
     true, 3000000000LL},
    {"steady time-stamp counter", [](ScriptedTimerSource &) {}, true, 3000000000LL},
    {"time-stamp goes back between processors",
     [](ScriptedTimerSource &s) { s.offsets = {0, -1000000000}; }, false, 10000000},
    {"rates below 0.7 of the fastest", [](ScriptedTimerSource &s) { s.rates = {300, 150}; }, false, 10000000},
    {"rates within 0.95 without the invariant bit", [](ScriptedTimerSource &s) { s.rates = {300, 290}; }, true, -1},
    {"rates within 0.9 without the invariant bit", [](ScriptedTimerSource &s) { s.rates = {300, 270}; }, false, 10000000},
    {"rates within 0.9 with the invariant bit",
     [](ScriptedTimerSource &s) {
       s.rates = {300, 270};
       s.invariant = true;
     },
     true, -1},
    {"no processor below 32: no sample", [](ScriptedTimerSource &s) { s.affinity = 1ULL << 40; }, false, 10000000},
    {"samples without a counter span",
     [](ScriptedTimerSource &s) {
       s.frequency = 1000; // no wait between samples
       s.step = 0;
     },
     false, 1000},
  };
  for (const CalibrationCase &c : cases)
  {
    SCOPED_TRACE(c.name);
    ScriptedTimerSource source;
    c.setUp(source);
    PerfTimerCalibration result = CalibratePerfTimer(source);
    EXPECT_EQ(c.useTimeStamp, result.useTimeStamp);
    if (c.frequency >= 0)
      EXPECT_EQ(c.frequency, result.frequency);
    else // a measured mixed rate: between the slowest and the fastest
    {
      EXPECT_GT(result.frequency, source.frequency * 269);
      EXPECT_LT(result.frequency, source.frequency * 301);
    }
    EXPECT_EQ((int32_t)(result.frequency / 100000 / 16), result.scale);
    if (c.useTimeStamp || c.frequency != 0)
    {
      // Eight rounds over every processor of the low 32, then the thread is
      // bound to the process's processors again.
      std::vector<uint64_t> expected;
      for (int round = 0; round < 8; round++)
        for (int i = 0; i < 32; i++)
          if (source.affinity & (1ULL << i)) expected.push_back(1ULL << i);
      expected.push_back(source.affinity);
      EXPECT_EQ(expected, source.affinityCalls);
    }
  }
}

TEST(PerfTimerTest, TheCalibrationGivesAScaleAndAdvancingTicks)
{
  // A second call keeps the scale.
  int32_t scale = GetPerfTimerScale();
  EXPECT_GT(scale, 0);
  EXPECT_EQ(scale, InitPerfTimerScale());
  EXPECT_TRUE(PerfTimerCalibrated());
  int64_t first = QueryPerfTicks();
  int64_t later = first;
  for (int i = 0; i < 1000000 && later == first; i++) later = QueryPerfTicks();
  EXPECT_GT(later, first);
}

#if GTEST_HAS_DEATH_TEST
// What a program that times nothing does with the time base: counters of the
// timing set registered, scopes of counters that are not enabled, counters
// of the events set added to. None of it calibrates; the first read of a
// timing counter's scale does, and gives it the timer scale. Run in a
// process of its own (the style starts the test program afresh), where
// nothing has needed the time base yet.
int ProgramThatTimesNothing()
{
  if (PerfTimerCalibrated()) return 1;
  static PerfCounter plain(&PerfCounters::timing, "tbLzy", "file");
  {
    PerfScope scope(plain, plain.IsEnabled());
  }
  PerfCounter events(&PerfCounters::events, "tbEvt", "file");
  events.Add(3);
  if (plain.GetIndex() < 0 || PerfTimerCalibrated()) return 2;
  int32_t scale = PerfCounters::timing.GetCounter(plain.GetIndex()).scale;
  if (!PerfTimerCalibrated() || scale != GetPerfTimerScale() || scale <= 0) return 3;
  return 0;
}

// The first need from several threads at once: one calibrates, the others
// wait for it, and all get the same scale.
int ThreadsThatNeedTheTimeBaseAtOnce()
{
  if (PerfTimerCalibrated()) return 1;
  int32_t scales[6] = {};
  std::vector<std::thread> threads;
  for (int32_t &scale : scales)
    threads.emplace_back([&scale] {
      QueryPerfTicks();
      scale = GetPerfTimerScale();
    });
  for (std::thread &thread : threads) thread.join();
  for (int32_t scale : scales)
    if (scale <= 0 || scale != scales[0]) return 2;
  return 0;
}

TEST(PerfTimerDeathTest, NothingCalibratesUntilATimingScaleOrTickIsRead)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(ProgramThatTimesNothing()), ::testing::ExitedWithCode(0), "");
  // A tick read first calibrates as well.
  EXPECT_EXIT(std::exit(PerfTimerCalibrated() ? 1 : (QueryPerfTicks(), PerfTimerCalibrated() ? 0 : 2)),
              ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(std::exit(ThreadsThatNeedTheTimeBaseAtOnce()), ::testing::ExitedWithCode(0), "");
}
#endif
} // namespace
