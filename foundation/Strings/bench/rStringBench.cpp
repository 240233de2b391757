#include "foundation/Strings/rString.hpp"

#include <benchmark/benchmark.h>

// One copy and one release of a shared string: two atomic operations.
static void BM_RStringCopyRelease(benchmark::State &state)
{
  RString source("bank\\data\\textures\\ground.paa");
  for (auto _ : state)
  {
    RString copy(source);
    benchmark::DoNotOptimize(copy.GetData());
  }
}
BENCHMARK(BM_RStringCopyRelease);

static void BM_RStringCopyReleaseThreaded(benchmark::State &state)
{
  static RString source("shared between threads");
  for (auto _ : state)
  {
    RString copy(source);
    benchmark::DoNotOptimize(copy.GetData());
  }
}
BENCHMARK(BM_RStringCopyReleaseThreaded)->Threads(4);

static void BM_RStringConstruct(benchmark::State &state)
{
  for (auto _ : state)
  {
    RString s("bank\\data\\textures\\ground.paa");
    benchmark::DoNotOptimize(s.GetData());
  }
}
BENCHMARK(BM_RStringConstruct);

static void BM_FormatSize(benchmark::State &state)
{
  uint32_t v = 1;
  for (auto _ : state)
  {
    RString s = FormatSize(v);
    benchmark::DoNotOptimize(s.GetData());
    v = v * 33 + 7;
  }
}
BENCHMARK(BM_FormatSize);
