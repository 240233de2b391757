// Reading setup.crc: its cost grows with the size of the text, whatever its
// lines. Rows: text of ordinary lines, and text without a single line feed
// (read as 1023-byte pieces), each at 1 MB and at 10 MB (x1, x10); the
// bytes per second stay the same from x1 to x10. The reference is memchr
// over the same text (the search for line ends alone).
#include "Setup/Setup/payload/setupCrc.hpp"
#include "foundation/testing/benchSupport.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace
{
const size_t Mb = 1u << 20;

std::string Lines(size_t size)
{
  std::string text;
  for (unsigned i = 0; text.size() < size; i++)
    text += "data\\file" + std::to_string(i) + ".pbo " + std::to_string(10000000 + i) + "\r\n";
  text.resize(size);
  return text;
}

// One name and CRC per 1023-byte piece: a list without line feeds that
// still reads to its end.
std::string WithoutLineFeeds(size_t size)
{
  std::string piece = std::string(1013, 'n') + " 89ABCDEF";
  piece.resize(1023, ' ');
  std::string text;
  while (text.size() < size) text += piece;
  text.resize(size);
  return text;
}

void Read(benchmark::State &state, const std::string &text)
{
  for (auto _ : state)
  {
    std::vector<CrcListEntry> entries;
    benchmark::DoNotOptimize(ParseCrcListText(text.data(), text.size(), entries));
    benchmark::DoNotOptimize(entries.size());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
}

void SearchLineEnds(benchmark::State &state)
{
  const std::string text = WithoutLineFeeds((size_t)state.range(0) * Mb);
  for (auto _ : state) benchmark::DoNotOptimize(memchr(text.data(), '\n', text.size()));
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
}
BENCHMARK(SearchLineEnds)->Arg(1)->Arg(10);

void CrcListLines(benchmark::State &state)
{
  Read(state, Lines((size_t)state.range(0) * Mb));
  state.SetLabel("vs SearchLineEnds/" + std::to_string(state.range(0)));
}
BENCHMARK(CrcListLines)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void CrcListWithoutLineFeeds(benchmark::State &state)
{
  Read(state, WithoutLineFeeds((size_t)state.range(0) * Mb));
  state.SetLabel("vs SearchLineEnds/" + std::to_string(state.range(0)));
}
BENCHMARK(CrcListWithoutLineFeeds)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
} // namespace
