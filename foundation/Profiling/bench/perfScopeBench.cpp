#include "foundation/Profiling/perfCounters.hpp"
#include "foundation/Threads/eventPool.hpp"
#include "foundation/Threads/syncPrimitives.hpp"

#include <benchmark/benchmark.h>

namespace
{
// The usual case: a scope whose counter is not enabled and no capture.
void BM_PerfScopeInactive(benchmark::State &state)
{
  for (auto _ : state)
  {
    PERF_SCOPE(bmOff, "bench");
    benchmark::DoNotOptimize(&PERF_SCOPE_NAME(bmOff));
  }
}
BENCHMARK(BM_PerfScopeInactive);

// A measuring scope: two tick reads and a capture-slot store (the table is
// emptied at every frame end).
void BM_PerfScopeCapturing(benchmark::State &state)
{
  static PerfCounterRecord records[4];
  static PerfCaptureItem capture[100000];
  PerfCounters set(true, 4, records, 100000, capture);
  PerfCounter counter(&set, "bmOn", "bench");
  set.RequestCapture(1);
  set.FrameEnd(60, 0.016f, 10);
  int n = 0;
  for (auto _ : state)
  {
    PerfScope scope(counter, counter.IsEnabled());
    if (++n == 50000)
    {
      state.PauseTiming();
      set.RequestCapture(1); // keeps capturing through the next frame
      set.FrameEnd(60, 0.016f, 10);
      n = 0;
      state.ResumeTiming();
    }
  }
  state.counters["stored"] = set.GetCaptureCount();
  state.counters["folded"] = set.GetCounter(0).count;
}
BENCHMARK(BM_PerfScopeCapturing);

void BM_EventPoolTakeGive(benchmark::State &state)
{
  static EventPool pool; // one pool shared by the benchmark's threads
  for (auto _ : state)
  {
    Platform::EventHandle event = pool.Take();
    benchmark::DoNotOptimize(event);
    pool.Give(event);
  }
}
BENCHMARK(BM_EventPoolTakeGive)->ThreadRange(1, 4);

void BM_EventCreateClose(benchmark::State &state)
{
  for (auto _ : state)
  {
    Platform::EventHandle event = Platform::CreateSyncEvent(true, false);
    benchmark::DoNotOptimize(event);
    Platform::CloseSyncEvent(event);
  }
}
BENCHMARK(BM_EventCreateClose);

void BM_SpinLockUncontended(benchmark::State &state)
{
  SpinLock lock;
  for (auto _ : state)
  {
    lock.Lock();
    lock.Unlock();
  }
}
BENCHMARK(BM_SpinLockUncontended);
} // namespace
