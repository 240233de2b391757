// Opening banks and finding entries in banks of 100, 10,000 and 100,000
// entries. Opening is per entry and finding is per lookup, each compared
// with the 100-entry bank: a ratio near 1 means the cost stays flat as the
// bank grows. Naming the entries of the whole data range is per entry,
// compared with the 1,000-entry bank.

#include "enginelib/QStream/qfBank.hpp"
#include "foundation/testing/scratchFolder.hpp"
#include "enginelib/QStream/bankWriter.hpp"
#include "foundation/testing/benchSupport.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
const int Smallest = 100;

// Entry names as a game's data banks hold them: a few hundred folders.
std::string EntryName(int i)
{
  char name[64];
  std::snprintf(name, sizeof name, "data\\f%03d\\file_%06d.paa", i % 317, i);
  return name;
}

// One bank file per size, written once for the whole run; each entry holds
// 16 stored bytes.
struct BankFile
{
  explicit BankFile(int entries) : folder("bankbench")
  {
    BankWriter writer;
    for (int i = 0; i < entries; i++) writer.Stored(EntryName(i), std::string(16, (char)('a' + i % 26)));
    folder.Write("bank.pbo", writer.Bytes());
    path = folder.Path("bank.pbo");
  }
  ScratchFolder folder;
  std::string path;
};

const BankFile &GetBankFile(int entries)
{
  static std::map<int, std::unique_ptr<BankFile>> files;
  std::unique_ptr<BankFile> &file = files[entries];
  if (!file) file.reset(new BankFile(entries));
  return *file;
}

std::string Reference(const char *benchmark, const char *suffix = "")
{
  return std::string(benchmark) + "/" + std::to_string(Smallest) + suffix;
}

// Opening a bank file and building its table; the time of releasing the
// bank again is not counted.
void BM_BankOpen(benchmark::State &state)
{
  bench::QuietLog quiet;
  const int entries = (int)state.range(0);
  const BankFile &file = GetBankFile(entries);
  for (auto _ : state)
  {
    Ref<QFBank> bank(new QFBank());
    auto start = std::chrono::steady_clock::now();
    bool ok = bank->Open(file.path.c_str(), nullptr, nullptr, 0, 0) && bank->Load();
    auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    if (!ok || bank->GetFileTable().ItemCount() != entries)
    {
      state.SkipWithError("the bank does not open");
      break;
    }
  }
  state.SetItemsProcessed((int64_t)state.iterations() * entries);
  if (entries != Smallest) bench::CompareWith(state, Reference("BM_BankOpen", "/manual_time"));
}
BENCHMARK(BM_BankOpen)->Arg(100)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Lookups of entries that exist, in a scattered order.
void BM_BankFindFileInfo(benchmark::State &state)
{
  bench::QuietLog quiet;
  const int entries = (int)state.range(0);
  Ref<QFBank> bank(new QFBank());
  if (!bank->Open(GetBankFile(entries).path.c_str(), nullptr, nullptr, 0, 0) || !bank->Load())
  {
    state.SkipWithError("the bank does not open");
    return;
  }
  const int lookups = 4096;
  std::vector<std::string> names;
  bench::Random random(7);
  for (int i = 0; i < lookups; i++) names.push_back(EntryName((int)random.Below((uint32_t)entries)));
  int found = 0;
  for (auto _ : state)
  {
    for (const std::string &name : names)
    {
      const QFBankFileInfo &info = bank->FindFileInfo(name.c_str());
      found += !QFBank::IsNull(info);
    }
  }
  if (found != lookups * (int)state.iterations()) state.SkipWithError("an entry was not found");
  state.SetItemsProcessed((int64_t)state.iterations() * lookups);
  if (entries != Smallest) bench::CompareWith(state, Reference("BM_BankFindFileInfo"));
}
BENCHMARK(BM_BankFindFileInfo)->Arg(100)->Arg(10000)->Arg(100000);

// The names of every entry of the bank (the whole data range), per entry:
// linear work keeps the ratio near 1 from 1,000 to 100,000 entries.
void BM_BankNamesInRange(benchmark::State &state)
{
  bench::QuietLog quiet;
  const int entries = (int)state.range(0);
  Ref<QFBank> bank(new QFBank());
  uint32_t lowest = 0, highest = 0;
  if (!bank->Open(GetBankFile(entries).path.c_str(), nullptr, nullptr, 0, 0) || !bank->Load() ||
      !bank->GetDataRange(lowest, highest))
  {
    state.SkipWithError("the bank does not open");
    return;
  }
  for (auto _ : state)
  {
    RString names = bank->NamesInRange(lowest, highest);
    benchmark::DoNotOptimize(names.Data());
    if (names.GetLength() < entries)
    {
      state.SkipWithError("names missing");
      break;
    }
  }
  state.SetItemsProcessed((int64_t)state.iterations() * entries);
  if (entries != 1000) bench::CompareWith(state, "BM_BankNamesInRange/1000");
}
BENCHMARK(BM_BankNamesInRange)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
} // namespace
