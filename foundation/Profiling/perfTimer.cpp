// Calibration of the performance counters' time base against the
// performance counter.
#include "foundation/Profiling/perfCounters.hpp"

#include <cmath>

namespace
{
class SystemTimerSource : public PerfTimerSource
{
public:
  bool QueryFrequency(int64_t &frequency) override { return Platform::QueryPerfFrequency(frequency); }
  int64_t QueryCounter() override { return Platform::QueryPerfCounter(); }
  int64_t ReadTimeStamp() override { return (int64_t)Platform::ReadTimeStampCounter(); }
  uint64_t GetProcessAffinity() override { return Platform::GetProcessAffinity(); }
  void SetThreadAffinity(uint64_t mask) override { Platform::SetThreadAffinity(mask); }
  void Sleep(uint32_t milliseconds) override { Platform::Sleep(milliseconds); }
  bool HasInvariantTimeStamp() override { return Platform::HasInvariantTimeStampCounter(); }
};

struct TimerSample
{
  int64_t counter;
  int64_t stamp;
};

enum
{
  CalibrationRounds = 8,
  CalibrationProcessors = 32,
  MaxSamples = CalibrationRounds * CalibrationProcessors
};

// Ticks of 16 counter units in 10 microseconds, rounded down: 10 MHz gives 100 / 16 = 6, 3 GHz
// gives 30000 / 16 = 1875. A frequency below 1.6 MHz gives 0.
int32_t ScaleOf(int64_t frequency)
{
  int64_t scale = frequency / 100000 / 16;
  return scale > INT32_MAX ? INT32_MAX : (int32_t)scale;
}
} // namespace

PerfTimerSource &SystemPerfTimerSource()
{
  // Built on the first call, so it can be used while other static objects are still being
  // initialised.
  static SystemTimerSource source;
  return source;
}

PerfTimerCalibration CalibratePerfTimer(PerfTimerSource &source)
{
  PerfTimerCalibration result = {0, false, 0};
  int64_t frequency = 0;
  if (!source.QueryFrequency(frequency) || frequency <= 0) return result;
  result.frequency = frequency;

  // The stamp is read between two counter reads, here and again at the end, so q3 - q0 is at least
  // and q2 - q1 at most the counter's advance between the two stamps.
  int64_t q0 = source.QueryCounter();
  int64_t t0 = source.ReadTimeStamp();
  int64_t q1 = source.QueryCounter();
  uint64_t affinity = source.GetProcessAffinity();
  // 100 microseconds between samples
  int64_t wait = (int64_t)std::lround((float)frequency * 0.0001f);

  TimerSample samples[MaxSamples];
  int count = 0;
  for (int round = 0; round < CalibrationRounds; round++)
  {
    for (int processor = 0; processor < CalibrationProcessors; processor++)
    {
      uint64_t bit = (uint64_t)1 << processor;
      if (!(affinity & bit)) continue;
      source.SetThreadAffinity(bit);
      TimerSample &sample = samples[count++];
      sample.counter = source.QueryCounter();
      sample.stamp = source.ReadTimeStamp();
      // At 10 MHz this spins for 1000 ticks; at 1000 Hz the wait rounds to 0 and one read ends the
      // loop.
      while (source.QueryCounter() - sample.counter < wait)
      {
      }
    }
    if (round == 0 || round == 4) source.Sleep(5);
  }
  if (affinity) source.SetThreadAffinity(affinity);
  int64_t q2 = source.QueryCounter();
  int64_t t2 = source.ReadTimeStamp();
  int64_t q3 = source.QueryCounter();
  // Set before the early returns below, so that staying on the performance counter still comes
  // with a matching scale.
  result.scale = ScaleOf(frequency);

  // Without two samples over a counter span there is no rate to measure
  // (a process bound to processors above 31 samples nothing): stay on the
  // performance counter.
  if (count < 2 || samples[count - 1].counter - samples[0].counter <= 0) return result;

  // Neighbouring samples come from different processors when several are allowed, so a step back
  // also shows stamp counters that disagree between them.
  bool monotonic = true;
  for (int i = 1; i < count; i++)
    if (samples[i].stamp - samples[i - 1].stamp < 0) monotonic = false;

  float rate = (float)(samples[count - 1].stamp - samples[0].stamp) /
               (float)(samples[count - 1].counter - samples[0].counter);
  float minRate = rate, maxRate = rate;
  for (int i = 1; i < count; i++)
  {
    int64_t counterDelta = samples[i].counter - samples[i - 1].counter;
    if (counterDelta <= 0) continue;
    float pairRate = (float)(samples[i].stamp - samples[i - 1].stamp) / (float)counterDelta;
    if (pairRate < minRate) minRate = pairRate;
    if (pairRate > maxRate) maxRate = pairRate;
  }

  // Spans in their low 32 bits; the products are taken in 64 bits so that a
  // long span cannot wrap.
  uint32_t stampSpan = (uint32_t)(t2 - t0);
  uint32_t outerSpan = (uint32_t)(q3 - q0);
  uint32_t innerSpan = (uint32_t)(q2 - q1);
  uint64_t tenth = stampSpan / 10;
  // A tolerance of a tenth: for a stamp span of 1000000 the outer span must reach 900000 and the
  // inner may not pass 1100000. The frequency then stays the counter's own.
  if ((uint64_t)outerSpan >= 9 * tenth && (uint64_t)innerSpan <= 11 * tenth)
  {
    // The performance counter already runs at the time-stamp rate.
    result.useTimeStamp = monotonic;
    return result;
  }
  // Pair rates of 300 and 270 pass the 0.7 bound but not 0.95, so they need the invariant bit; 300
  // and 150 fail in either case.
  if (monotonic && minRate >= 0.7f * maxRate && (source.HasInvariantTimeStamp() || minRate >= 0.95f * maxRate))
  {
    double stampFrequency = std::round((double)((float)frequency * rate));
    // Checked before the cast, since converting a double outside the int64_t range is undefined.
    if (stampFrequency >= 1.0 && stampFrequency < 9.0e18)
    {
      result.useTimeStamp = true;
      result.frequency = (int64_t)stampFrequency;
      result.scale = ScaleOf(result.frequency);
    }
  }
  return result;
}
