// The preprocessor's throughput on 10 MB of plain text with defines and
// comments, against the system's "cpp -P" over the same file, timed as an
// external process. The text keeps to what both preprocess alike:
// object-like and one-parameter macros called without a blank before "(",
// line and block comments, no quotes, apostrophes or backslashes.

#include "enginelib/PreprocC/preprocessorFunctions.hpp"
#include "enginelib/QStream/qOStream.hpp"
#include "foundation/testing/scratchFolder.hpp"
#include "foundation/testing/benchSupport.hpp"

#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
const size_t InputSize = 10u << 20;
const int Macros = 500;

std::string MakeInput()
{
  bench::Random random(3);
  std::string out;
  char line[160];
  out += "/* Texts of the product, generated for the benchmark.\n   Every name below is a macro. */\n";
  for (int i = 0; i < Macros; i++)
  {
    std::snprintf(line, sizeof line, "#define NAME_%d value number %d // a defined text\n", i, i);
    out += line;
  }
  out += "#define TAG(x) [x]\n#define PAIR(a, b) a and b\n";
  std::string words;
  while (out.size() < InputSize)
  {
    words.clear();
    bench::AppendText(words, 48 + random.Below(40), random);
    for (char &c : words)
      if (c == '\r' || c == '\n' || c == ',') c = ' ';
    switch (random.Below(10))
    {
      case 0:
        std::snprintf(line, sizeof line, "%s NAME_%u // note %u\n", words.c_str(), random.Below(Macros),
                      random.Below(1000));
        break;
      case 1:
        std::snprintf(line, sizeof line, "/* block %u\n   %s */ NAME_%u\n", random.Below(1000), words.c_str(),
                      random.Below(Macros));
        break;
      case 2: std::snprintf(line, sizeof line, "TAG(%s) PAIR(one, two)\n", words.c_str()); break;
      default: std::snprintf(line, sizeof line, "%s\n", words.c_str()); break;
    }
    out += line;
  }
  return out;
}

struct InputFile
{
  InputFile() : folder("preprocbench"), text(MakeInput())
  {
    folder.Write("input.txt", text);
    // The file preprocessor takes a leading "/" as the root of its search,
    // so the file is named relative to the current folder.
    path = std::filesystem::relative(folder.Path("input.txt")).generic_string();
  }
  ScratchFolder folder;
  std::string text;
  std::string path;
};

const InputFile &Input()
{
  static const InputFile input;
  return input;
}

// The text without any blanks, so that the two outputs compare although
// they space and break lines differently.
std::string Squeezed(const char *data, size_t size)
{
  std::string out;
  out.reserve(size);
  for (size_t i = 0; i < size; i++)
    if (!std::isspace((unsigned char)data[i])) out += data[i];
  return out;
}

bool RunCpp(const std::string &input, const std::string &output)
{
  std::string command = "cpp -P \"" + input + "\" -o \"" + output + "\" 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

void BM_PreprocFile(benchmark::State &state)
{
  const InputFile &input = Input();
  bool ok = true;
  int produced = 0;
  for (auto _ : state)
  {
    QOStrStream output;
    ok = GPreprocessorFunctions->PreprocessFile(output, input.path.c_str(), PreprocParams());
    produced = output.GetTotalSize();
    benchmark::DoNotOptimize(output.Data());
    if (!ok) break;
  }
  if (!ok) state.SkipWithError("preprocessing failed");
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)input.text.size());
  state.counters["output_bytes"] = produced;
  bench::CompareWith(state, "BM_CppP/real_time");
}
BENCHMARK(BM_PreprocFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// "cpp -P" as a process: its start-up is part of the figure (a few
// milliseconds against a run of several hundred). same_output is 1 when the
// two outputs hold the same text apart from blanks.
void BM_CppP(benchmark::State &state)
{
  const InputFile &input = Input();
  if (std::system("cpp --version >/dev/null 2>&1") != 0)
  {
    state.SkipWithError("cpp is not available");
    return;
  }
  const std::string output = input.folder.Path("cpp.txt");
  bool ok = true;
  for (auto _ : state)
  {
    ok = RunCpp(input.path, output);
    if (!ok) break;
  }
  if (!ok)
  {
    state.SkipWithError("cpp failed");
    return;
  }
  QOStrStream ours;
  GPreprocessorFunctions->PreprocessFile(ours, input.path.c_str(), PreprocParams());
  std::string theirs = input.folder.Read("cpp.txt");
  state.counters["same_output"] = Squeezed(ours.Data(), (size_t)ours.GetTotalSize()) ==
                                  Squeezed(theirs.data(), theirs.size());
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)input.text.size());
}
BENCHMARK(BM_CppP)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
