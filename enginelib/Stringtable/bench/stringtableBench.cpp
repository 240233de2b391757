// String tables of 5,000 keys in 9 languages: loading the CSV text (through
// the preprocessor) against loading the binarized form of the same table,
// and lookups against a case-insensitive std::unordered_map of the same
// texts.

#include "foundation/testing/scratchFolder.hpp"
#include "enginelib/Stringtable/stringtable.hpp"
#include "foundation/testing/benchSupport.hpp"

#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
const int Keys = 5000;
const char *const Languages[] = {"English", "Czech", "German", "Spanish", "French",
                                 "Hungarian", "Italian", "Polish", "Russian"};
const int LanguageCount = sizeof Languages / sizeof Languages[0];
const char *const Current = "German";
// Must stay the index of Current in Languages; Loaded and the map benchmark take their expected
// texts from this column.
const int CurrentColumn = 2;

std::string Key(int i) { return "STR_SETUP_TEXT_" + std::to_string(i); }

// Appends the value lowest byte first whatever the byte order of the machine: 9 becomes 09 00 00
// 00.
void Int32(std::string &out, uint32_t value)
{
  for (int i = 0; i < 4; i++) out += (char)((value >> (8 * i)) & 0xFF);
}

void Str(std::string &out, const std::string &text)
{
  out += text;
  out += '\0';
}

// Makes the random texts once and writes them as CSV and in binarized form, so that both load
// benchmarks read the same keys and texts. The texts stay in memory for checking a load and for
// filling the reference map.
struct Tables
{
  Tables() : folder("tablebench")
  {
    // The fixed seed gives the same texts in every run, which keeps results comparable.
    bench::Random random(5);
    texts.resize(LanguageCount);
    for (int k = 0; k < Keys; k++)
      for (int l = 0; l < LanguageCount; l++)
      {
        std::string text;
        bench::AppendText(text, 20 + random.Below(60), random);
        // A line break in an unquoted cell would end the CSV row, so breaks become spaces before
        // either form is written.
        for (char &c : text)
          if (c == '\r' || c == '\n') c = ' ';
        texts[l].push_back(text);
      }

    // CSV: a header comment, the language row, comment rows now and then,
    // cells with commas quoted.
    std::filesystem::create_directories(folder.Path("csv"));
    std::filesystem::create_directories(folder.Path("bin"));
    std::string csv = "// Texts of the setup\nLANGUAGE";
    for (const char *language : Languages) csv += std::string(",") + language;
    csv += "\r\n";
    for (int k = 0; k < Keys; k++)
    {
      if (k % 100 == 0) csv += "COMMENT,section " + std::to_string(k / 100) + "\r\n";
      csv += Key(k);
      for (int l = 0; l < LanguageCount; l++)
      {
        const std::string &text = texts[l][k];
        csv += text.find(',') != std::string::npos ? ",\"" + text + "\"" : "," + text;
      }
      csv += "\r\n";
    }
    folder.Write("csv/setup.csv", csv);

    // Binarized: tag, languages, offsets, keys, then each language's block.
    std::string head;
    Int32(head, 0x584D4C42);
    Int32(head, LanguageCount);
    for (const char *language : Languages) Str(head, language);
    std::string keys;
    Int32(keys, Keys);
    for (int k = 0; k < Keys; k++) Str(keys, Key(k));
    std::vector<std::string> blocks(LanguageCount);
    for (int l = 0; l < LanguageCount; l++)
    {
      // A block repeats the count but not the keys: a text belongs to the key at the same place in
      // the key list, so both loops must run in the same order.
      Int32(blocks[l], Keys);
      for (int k = 0; k < Keys; k++) Str(blocks[l], texts[l][k]);
    }
    // Offsets count from the start of the file. The first block follows the head, the repeated
    // language count (4 bytes), nine offsets (4 x 9 = 36 bytes) and the keys; each later one
    // starts where the block before it ends.
    uint32_t offset = (uint32_t)(head.size() + 4 + 4 * LanguageCount + keys.size());
    std::string bin = head;
    Int32(bin, LanguageCount);
    for (int l = 0; l < LanguageCount; l++)
    {
      Int32(bin, offset);
      offset += (uint32_t)blocks[l].size();
    }
    bin += keys;
    for (const std::string &block : blocks) bin += block;
    folder.Write("bin/setup.bin", bin);

    // The preprocessor takes a leading "/" as the root of its search, so
    // the files are named relative to the current folder.
    csvPath = std::filesystem::relative(folder.Path("csv/setup.csv")).generic_string();
    // No setup.csv is written to this folder, so a load through this name cannot succeed by
    // reading CSV text instead.
    binPath = std::filesystem::relative(folder.Path("bin/setup.csv")).generic_string();
  }

  ScratchFolder folder;
  std::vector<std::vector<std::string>> texts; // [language][key]
  std::string csvPath;
  std::string binPath; // a CSV name whose ".bin" exists
};

// Built on the first call and kept until the program exits, so the files exist for all the
// benchmarks. The callers ask for it before their timed loops, which keeps the building out of the
// measurement.
const Tables &GetTables()
{
  static const Tables tables;
  return tables;
}

bool Load(const std::string &path)
{
  // Each iteration loads under the same name. Loaded expects a single table of 5000 items
  // afterwards, so repeated loads must not pile up.
  return LoadStringtable("global", path.c_str(), 0, true, nullptr);
}

// The loaded table holds every key with the current language's text.
bool Loaded(const Tables &tables)
{
  // The size is tested first, so element 0 is not touched when the list is empty.
  if (GStringtableList.Size() != 1 || GStringtableList[0].ItemCount() != Keys) return false;
  RString text = FindLocalizedString(Key(Keys - 1).c_str());
  // One key stands for the whole table. Its text differs between the languages, so a match also
  // shows that the right column was taken; an empty result means the key was not found.
  return text.IsEmpty() ? false : tables.texts[CurrentColumn][Keys - 1] == text.Data();
}

void LoadBenchmark(benchmark::State &state, const std::string &path)
{
  const Tables &tables = GetTables();
  // Set before loading, because a loaded item keeps the text of one language only.
  GLanguage = Current;
  ClearStringtables();
  bool ok = true;
  // After a failed load the remaining iterations do no work; the run is then marked as an error,
  // so their short times are not taken for a result.
  for (auto _ : state) ok = ok && Load(path);
  if (!ok || !Loaded(tables)) state.SkipWithError("the table did not load");
  ClearStringtables();
  state.SetItemsProcessed((int64_t)state.iterations() * Keys);
}

void BM_StringtableLoadCsv(benchmark::State &state)
{
  LoadBenchmark(state, GetTables().csvPath);
  bench::CompareWith(state, "BM_StringtableLoadBinarized");
}
BENCHMARK(BM_StringtableLoadCsv)->Unit(benchmark::kMillisecond);

void BM_StringtableLoadBinarized(benchmark::State &state) { LoadBenchmark(state, GetTables().binPath); }
BENCHMARK(BM_StringtableLoadBinarized)->Unit(benchmark::kMillisecond);

// Every key once per iteration, in a scattered order.
std::vector<std::string> LookupOrder()
{
  std::vector<std::string> keys;
  for (int k = 0; k < Keys; k++) keys.push_back(Key(k));
  // Both lookup benchmarks get their keys from here with the same seed and so search in the same
  // order.
  bench::Random random(11);
  // Swaps each place, from the last down, with a random one at or below it. Swapping only
  // reorders, so each key still occurs exactly once.
  for (int k = Keys - 1; k > 0; k--) std::swap(keys[k], keys[random.Below((uint32_t)k + 1)]);
  return keys;
}

void BM_StringtableLookup(benchmark::State &state)
{
  const Tables &tables = GetTables();
  GLanguage = Current;
  ClearStringtables();
  if (!Load(tables.binPath) || !Loaded(tables))
  {
    state.SkipWithError("the table did not load");
    return;
  }
  const std::vector<std::string> keys = LookupOrder();
  size_t length = 0;
  // The summed lengths are handed to DoNotOptimize after the loop, so the compiler cannot drop the
  // lookups as unused.
  for (auto _ : state)
    for (const std::string &key : keys) length += LocalizeString(key.c_str()).GetLength();
  benchmark::DoNotOptimize(length);
  ClearStringtables();
  state.SetItemsProcessed((int64_t)state.iterations() * Keys);
  bench::CompareWith(state, "BM_UnorderedMapLookup");
}
BENCHMARK(BM_StringtableLookup);

// Has to fold case exactly as NoCaseEqual does: keys that compare equal, such as "str_a" and
// "STR_A", must hash alike or the map would miss them. The characters are taken as unsigned
// because tolower is undefined for negative values other than EOF.
struct NoCaseHash
{
  size_t operator()(const std::string &s) const
  {
    size_t h = 0;
    for (unsigned char c : s) h = h * 33 + (size_t)std::tolower(c);
    return h;
  }
};
struct NoCaseEqual
{
  bool operator()(const std::string &a, const std::string &b) const
  {
    // Also keeps the loop within b, which is indexed by the length of a.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
      if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
    return true;
  }
};

// The reference: the same keys and texts in a case-insensitive
// std::unordered_map, the text returned by value as LocalizeString does.
void BM_UnorderedMapLookup(benchmark::State &state)
{
  const Tables &tables = GetTables();
  std::unordered_map<std::string, std::string, NoCaseHash, NoCaseEqual> map;
  for (int k = 0; k < Keys; k++) map.emplace(Key(k), tables.texts[CurrentColumn][k]);
  const std::vector<std::string> keys = LookupOrder();
  size_t length = 0;
  for (auto _ : state)
    for (const std::string &key : keys)
    {
      auto found = map.find(key);
      std::string text = found != map.end() ? found->second : std::string("!!! MISSING STRING");
      length += text.size();
    }
  benchmark::DoNotOptimize(length);
  state.SetItemsProcessed((int64_t)state.iterations() * Keys);
}
BENCHMARK(BM_UnorderedMapLookup);
} // namespace
