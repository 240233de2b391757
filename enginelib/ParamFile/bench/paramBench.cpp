// Configuration files with many classes: parsing the text, reading the
// binary form and parsing a long inheritance chain, each at 10,000 and
// 100,000 classes. The larger run is compared with the smaller one: a cost
// that grows with the number of classes alone keeps the ratio near 1. And a
// configuration whose macros expand it to millions of array items, read
// within the uninstaller's bound, once and ten times over: both stop at the
// bound.
#include "enginelib/ParamFile/paramFile.hpp"
#include "enginelib/QStream/qOStream.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "foundation/testing/benchSupport.hpp"
#include "foundation/testing/scratchFolder.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace
{
// n classes at the root, each with two values; with chain set, each class
// derives from the one before it.
std::string ClassesText(int n, bool chain)
{
  std::string text;
  char line[160];
  for (int i = 0; i < n; i++)
  {
    if (chain && i > 0)
      std::snprintf(line, sizeof line, "class Part%d: Part%d { weight=%d; label=\"part %d\"; };\n", i, i - 1, i, i);
    else
      std::snprintf(line, sizeof line, "class Part%d { weight=%d; label=\"part %d\"; };\n", i, i, i);
    text += line;
  }
  return text;
}

int Parse(ParamFile &file, const std::string &text)
{
  QIPreprocessedStream in(new QIStrStream(text.data(), (int)text.size()));
  return file.ParseStreamNamed(in, "bench", nullptr, nullptr, nullptr);
}

const std::string &Text(int n, bool chain)
{
  static std::map<std::pair<int, bool>, std::string> texts;
  std::string &text = texts[{n, chain}];
  if (text.empty()) text = ClassesText(n, chain);
  return text;
}

const std::string &Binary(int n)
{
  static std::map<int, std::string> forms;
  std::string &form = forms[n];
  if (form.empty())
  {
    ParamFile file;
    Parse(file, Text(n, false));
    QOStrStream out;
    file.SaveBinaryStream(out);
    form.assign(out.Data(), (size_t)out.GetTotalSize());
  }
  return form;
}

void Finish(benchmark::State &state, bool ok, const char *name)
{
  if (!ok) state.SkipWithError("the configuration did not load");
  state.SetItemsProcessed((int64_t)state.iterations() * state.range(0));
  if (state.range(0) > 10000) bench::CompareWith(state, std::string(name) + "/10000");
}

void BM_ParamParseClasses(benchmark::State &state)
{
  bench::QuietLog quiet;
  const std::string &text = Text((int)state.range(0), false);
  bool ok = true;
  for (auto _ : state)
  {
    ParamFile file;
    ok = Parse(file, text) == LSNoError && ok;
  }
  Finish(state, ok, "BM_ParamParseClasses");
}
BENCHMARK(BM_ParamParseClasses)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ParamParseChain(benchmark::State &state)
{
  bench::QuietLog quiet;
  const std::string &text = Text((int)state.range(0), true);
  bool ok = true;
  for (auto _ : state)
  {
    ParamFile file;
    ok = Parse(file, text) == LSNoError && ok;
  }
  Finish(state, ok, "BM_ParamParseChain");
}
BENCHMARK(BM_ParamParseChain)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ParamLoadBinary(benchmark::State &state)
{
  bench::QuietLog quiet;
  const std::string &form = Binary((int)state.range(0));
  bool ok = true;
  for (auto _ : state)
  {
    ParamFile file;
    QIStrStream in(form.data(), (int)form.size());
    ok = file.LoadBinaryStream(in) == LSNoError && ok;
  }
  Finish(state, ok, "BM_ParamLoadBinary");
}
BENCHMARK(BM_ParamLoadBinary)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
} // namespace

namespace
{
// Configurations whose macros would expand each of copies arrays to
// 4,194,304 items (448 bytes a copy), read as the uninstaller reads a
// game's configuration: within a bound of 4 MB, which stops the
// preprocessor early whatever the copies would make.
void BM_ParamLoadExpandingBounded(benchmark::State &state)
{
  bench::QuietLog quiet;
  const int copies = (int)state.range(0);
  std::string text;
  for (int c = 0; c < copies; c++)
  {
    std::string p = "C" + std::to_string(c) + "B";
    text += "#define " + p + "0 1,1\n";
    for (int i = 1; i < 22; i++)
      text += "#define " + p + std::to_string(i) + " " + p + std::to_string(i - 1) + "," + p + std::to_string(i - 1) +
              "\n";
    text += "pad" + std::to_string(c) + "[]={" + p + "21};\n";
  }
  ScratchFolder folder("parambench", ScratchFolder::Options().MakeCurrent());
  folder.Write("expanding.cfg", text);
  bool refused = true;
  for (auto _ : state)
  {
    ParamFile file;
    file.SetLoadLimit(4 << 20);
    refused = !file.LoadBinaryOrText("expanding.cfg") && refused;
  }
  if (!refused) state.SkipWithError("the configuration loaded");
  // Compared by time: bounded, the larger input takes as long.
  state.counters["input_bytes"] = (double)text.size();
  if (copies > 1) bench::CompareWith(state, "BM_ParamLoadExpandingBounded/1");
}
BENCHMARK(BM_ParamLoadExpandingBounded)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
} // namespace
