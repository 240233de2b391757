#include "foundation/Strings/rString.hpp"
#include "foundation/Strings/rStringBank.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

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

// Banked construction of a text that is already pooled: one locked lookup
// and one reference, no allocation.
static void BM_RStringBankedConstructPooled(benchmark::State &state)
{
  RStringBanked keep("data\\textures\\ground.paa");
  for (auto _ : state)
  {
    RStringBanked s("data\\textures\\ground.paa");
    benchmark::DoNotOptimize(s.GetData());
  }
}
BENCHMARK(BM_RStringBankedConstructPooled);

// Banked construction of a fresh text: added to the pool and removed again
// by its only user.
static void BM_RStringBankedConstructAndRemove(benchmark::State &state)
{
  for (auto _ : state)
  {
    RStringBanked s("data\\textures\\ground.paa");
    benchmark::DoNotOptimize(s.GetData());
  }
}
BENCHMARK(BM_RStringBankedConstructAndRemove);

// Lookups in a pool of several thousand texts.
static void BM_RStringBankedConstructLargePool(benchmark::State &state)
{
  std::vector<RStringBanked> pool;
  std::vector<std::string> texts;
  for (int i = 0; i < 5000; ++i) texts.push_back("data\\file" + std::to_string(i) + ".paa");
  for (const std::string &t : texts) pool.emplace_back(t.c_str());
  size_t i = 0;
  for (auto _ : state)
  {
    RStringBanked s(texts[i++ % texts.size()].c_str());
    benchmark::DoNotOptimize(s.GetData());
  }
}
BENCHMARK(BM_RStringBankedConstructLargePool);

static void BM_RStringBankedConstructThreaded(benchmark::State &state)
{
  static RStringBanked keep("shared by the benchmark threads");
  for (auto _ : state)
  {
    RStringBanked s("shared by the benchmark threads");
    benchmark::DoNotOptimize(s.GetData());
  }
}
BENCHMARK(BM_RStringBankedConstructThreaded)->Threads(4);
