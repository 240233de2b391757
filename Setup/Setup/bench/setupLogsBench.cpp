// Scripts with many uninstall logs, read and registered on the fake system:
// the cost per log must not grow with their number. Each figure at ten
// times the input is compared with the one at the input (items are logs or
// key parts): a ratio near 1.0 is linear growth.
//
// - ManyLogs: logs declared in groups of four nested ones (U:D ... U:N),
//   with a file, an A line and one registry value: parsing and the
//   registration step.
// - NestedLogs: U:D lines that are never closed, as a script gone wrong
//   has them; the script is refused once too many logs are open.
// - KeyDepth: one registry value whose key has that many parts.
// - FileTypeTwice: the same file type on two lines, its ProgID a key of that
//   many parts (400 parts fill a line of about 1000 bytes); the second line
//   finds the whole path there already.

#include "Setup/Platform/testing/fakeSystem.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/steps/setupRegistration.hpp"
#include "foundation/testing/benchSupport.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
std::vector<std::string> ManyLogsScript(int logs)
{
  std::vector<std::string> lines = {"L:1", "Q:registry:Volume:string:hkcu:Software\\Brindle Bench:80"};
  for (int i = 0; i < logs; i++)
  {
    const std::string n = std::to_string(i);
    lines.push_back("U:D:part" + n + "\\UnInstall.exe:Bench part " + n + ":Bench part " + n);
    lines.push_back("F:data" + n + ".pbo:part" + n + "\\data.pbo");
    if (i % 4 == 0) lines.push_back("A:Bench " + n);
    if (i % 4 == 3)
      for (int k = 0; k < 4; k++) lines.push_back("U:N");
  }
  return lines;
}

std::vector<std::string> NestedLogsScript(int logs)
{
  std::vector<std::string> lines = {"L:1"};
  for (int i = 0; i < logs; i++)
  {
    const std::string n = std::to_string(i);
    lines.push_back("U:D:u" + n + ".exe:n" + n + ":d");
  }
  lines.push_back("Q:registry:Volume:string:hkcu:Software\\Brindle Bench:80");
  return lines;
}

std::vector<std::string> KeyDepthScript(int parts)
{
  std::string key = "Software\\Brindle Bench";
  for (int i = 0; i < parts; i++) key += "\\k";
  return {"L:1", "U:D:UnInstall.exe:Bench:Bench", "A:Bench", "Q:registry:Volume:string:hkcu:" + key + ":80"};
}

std::vector<std::string> FileTypeTwiceScript(int parts)
{
  std::string progId = "Brindle.Save";
  for (int i = 0; i < parts; i++) progId += "\\k";
  const std::string line = "Q:filetype:.bsv:" + progId + ":game.exe:0";
  return {"L:1", "U:D:UnInstall.exe:Bench:Bench", "A:Bench", line, line};
}

// Parses the script and, when it parses, runs the registration step (the
// counter "registered" tells which).
void ParseAndRegister(benchmark::State &state, const std::vector<std::string> &lines)
{
  bench::QuietLog quiet;
  bool registered = false;
  for (auto _ : state)
  {
    FakeSystemScope system;
    CSetupObject setup;
    setup._installDir = CSTR("C:\\Games\\Brindle Bench");
    for (const std::string &line : lines) setup._scriptLines.Add(CString::FromUtf8(line));
    for (int i = 0; i < setup._scriptLines.GetSize(); i++) setup.TokenizeLine(i);
    registered = setup.ParseScript();
    if (registered) WriteRegistration(setup);
    benchmark::DoNotOptimize(setup._uninstallLogs.GetSize());
  }
  state.counters["registered"] = registered ? 1 : 0;
  state.SetItemsProcessed((int64_t)state.iterations() * state.range(0));
}

void ManyLogs(benchmark::State &state)
{
  ParseAndRegister(state, ManyLogsScript((int)state.range(0)));
  if (state.range(0) == 10000) bench::CompareWith(state, "ManyLogs/1000");
}
BENCHMARK(ManyLogs)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void NestedLogs(benchmark::State &state)
{
  ParseAndRegister(state, NestedLogsScript((int)state.range(0)));
  if (state.range(0) == 10000) bench::CompareWith(state, "NestedLogs/1000");
}
BENCHMARK(NestedLogs)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void KeyDepth(benchmark::State &state)
{
  ParseAndRegister(state, KeyDepthScript((int)state.range(0)));
  if (state.range(0) == 400) bench::CompareWith(state, "KeyDepth/40");
}
BENCHMARK(KeyDepth)->Arg(40)->Arg(400)->Unit(benchmark::kMillisecond);

void FileTypeTwice(benchmark::State &state)
{
  ParseAndRegister(state, FileTypeTwiceScript((int)state.range(0)));
  if (state.range(0) == 400) bench::CompareWith(state, "FileTypeTwice/40");
}
BENCHMARK(FileTypeTwice)->Arg(40)->Arg(400)->Unit(benchmark::kMillisecond);
} // namespace
