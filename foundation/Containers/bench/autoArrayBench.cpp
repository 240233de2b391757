/*
 * Times appends of ints and strings to AutoArray against the same appends to std::vector, then
 * inserts and lookups of 10,000 keyed entries in MapStringToClass. The append benchmarks come in
 * pairs with equal element counts, and the AutoArray half hands its partner's run name to
 * bench::CompareWith. MakeEntries builds the map input outside the timed loops.
 */
#include "foundation/Containers/autoArray.hpp"
#include "foundation/Containers/mapStringToClass.hpp"
#include "foundation/Strings/rString.hpp"
#include "foundation/testing/benchSupport.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
struct Entry
{
  // Fits any key MakeEntries can write: "key" and the digits of a non-negative int take at most 13
  // characters plus the terminator.
  char name[16];
  int value;
  const char *GetKey() const { return name; }
};

std::vector<Entry> MakeEntries(int n)
{
  std::vector<Entry> entries(n);
  for (int i = 0; i < n; i++)
  {
    snprintf(entries[i].name, sizeof entries[i].name, "key%d", i);
    entries[i].value = i;
  }
  return entries;
}

void BM_AutoArrayAddInts(benchmark::State &state)
{
  const int n = (int)state.range(0);
  for (auto _ : state)
  {
    // Built anew in each iteration, so the timing covers growth from empty and the release of the
    // storage.
    AutoArray<int> a;
    for (int i = 0; i < n; i++) a.Add(i);
    benchmark::DoNotOptimize(a.Data());
  }
  state.SetItemsProcessed(state.iterations() * n);
  // Spells the name Google Benchmark gives the partner's run, such as
  // BM_StdVectorPushBackInts/1000 for n = 1000.
  bench::CompareWith(state, "BM_StdVectorPushBackInts/" + std::to_string(n));
}
BENCHMARK(BM_AutoArrayAddInts)->Arg(1000)->Arg(100000);

void BM_StdVectorPushBackInts(benchmark::State &state)
{
  const int n = (int)state.range(0);
  for (auto _ : state)
  {
    std::vector<int> a;
    for (int i = 0; i < n; i++) a.push_back(i);
    benchmark::DoNotOptimize(a.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StdVectorPushBackInts)->Arg(1000)->Arg(100000);

// Growth with elements that own something: the array moves its shared
// strings with a raw byte copy, the vector with their move constructor.
void BM_AutoArrayAddStrings(benchmark::State &state)
{
  const int n = (int)state.range(0);
  const RString text("data\\textures\\ground.paa");
  for (auto _ : state)
  {
    AutoArray<RString> a;
    for (int i = 0; i < n; i++) a.Add(text);
    benchmark::DoNotOptimize(a.Data());
  }
  state.SetItemsProcessed(state.iterations() * n);
  bench::CompareWith(state, "BM_StdVectorPushBackStrings/" + std::to_string(n));
}
BENCHMARK(BM_AutoArrayAddStrings)->Arg(1000)->Arg(100000);

void BM_StdVectorPushBackStrings(benchmark::State &state)
{
  const int n = (int)state.range(0);
  const RString text("data\\textures\\ground.paa");
  for (auto _ : state)
  {
    std::vector<RString> a;
    for (int i = 0; i < n; i++) a.push_back(text);
    benchmark::DoNotOptimize(a.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StdVectorPushBackStrings)->Arg(1000)->Arg(100000);

void BM_MapAdd10k(benchmark::State &state)
{
  const std::vector<Entry> entries = MakeEntries(10000);
  for (auto _ : state)
  {
    // Starts at 15 buckets, so the 10,000 distinct keys cause six rebuilds (31, 63, 127, 255, 511,
    // 1023 buckets), all inside the timing.
    MapStringToClass<Entry> map;
    for (const Entry &e : entries) map.Add(e);
    benchmark::DoNotOptimize(map.ItemCount());
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)entries.size());
}
BENCHMARK(BM_MapAdd10k);

void BM_MapGet10k(benchmark::State &state)
{
  const std::vector<Entry> entries = MakeEntries(10000);
  MapStringToClass<Entry> map;
  for (const Entry &e : entries) map.Add(e);
  for (auto _ : state)
  {
    int sum = 0;
    // Each key is present, so only successful lookups are timed; the sum, 49995000, fits in an
    // int.
    for (const Entry &e : entries) sum += map.Get(e.name).value;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)entries.size());
}
BENCHMARK(BM_MapGet10k);
} // namespace
