#include "foundation/Strings/rString.hpp"
#include "foundation/Strings/rStringBank.hpp"
#include "foundation/testing/benchSupport.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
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
  bench::CompareWith(state, "BM_SharedPtrStringCopyRelease");
}
BENCHMARK(BM_RStringCopyRelease);

// The reference for a shared string copy: a std::shared_ptr to the text,
// also one atomic increment and one decrement.
static void BM_SharedPtrStringCopyRelease(benchmark::State &state)
{
  bench::BecomeThreaded();
  auto source = std::make_shared<const std::string>("bank\\data\\textures\\ground.paa");
  for (auto _ : state)
  {
    std::shared_ptr<const std::string> copy(source);
    benchmark::DoNotOptimize(copy.get());
  }
}
BENCHMARK(BM_SharedPtrStringCopyRelease);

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
  bench::CompareWith(state, "BM_LockedUnorderedMapPoolLookup");
}
BENCHMARK(BM_RStringBankedConstructLargePool);

// The reference for a pool lookup: the same texts in a std::unordered_map
// of shared texts behind a mutex; a lookup locks, finds the text and takes
// a counted reference to it.
static void BM_LockedUnorderedMapPoolLookup(benchmark::State &state)
{
  bench::BecomeThreaded();
  std::mutex lock;
  std::unordered_map<std::string, std::shared_ptr<const std::string>> pool;
  std::vector<std::string> texts;
  for (int i = 0; i < 5000; ++i) texts.push_back("data\\file" + std::to_string(i) + ".paa");
  for (const std::string &t : texts) pool.emplace(t, std::make_shared<const std::string>(t));
  size_t i = 0;
  for (auto _ : state)
  {
    const char *text = texts[i++ % texts.size()].c_str();
    std::shared_ptr<const std::string> s;
    {
      std::lock_guard<std::mutex> guard(lock);
      auto found = pool.find(text);
      if (found != pool.end()) s = found->second;
    }
    benchmark::DoNotOptimize(s.get());
  }
}
BENCHMARK(BM_LockedUnorderedMapPoolLookup);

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
