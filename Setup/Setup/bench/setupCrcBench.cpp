// The payload files' CRC-32 (eight bytes a step through derived tables, and
// 64 bytes a step folded with carry-less multiplication) against the
// byte-wise table method that defines it, on 16 MB of data:
// the copy worker updates it on every 256 KB chunk it writes.

#include "Setup/Setup/payload/setupCrc.hpp"
#include "foundation/testing/benchSupport.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
const size_t Size = 16u << 20;
const size_t Chunk = 0x40000;

const std::string &Data()
{
  static const std::string data = [] {
    bench::Random random(17);
    std::string bytes(Size, '\0');
    for (char &c : bytes) c = (char)random.Next();
    return bytes;
  }();
  return data;
}

void ByteWise(benchmark::State &state)
{
  const std::string &data = Data();
  CCrc32 crc;
  for (auto _ : state)
  {
    crc.Reset();
    for (size_t i = 0; i < data.size(); i++) crc.AddByte((uint8_t)data[i]);
    benchmark::DoNotOptimize(crc.Value());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)Size);
}
BENCHMARK(ByteWise);

void Chunks(benchmark::State &state, CCrc32::Engine engine, const char *label)
{
  const std::string &data = Data();
  if (!CCrc32::Supported(engine))
  {
    state.SkipWithError("not supported by this processor");
    return;
  }
  CCrc32 crc(engine);
  for (auto _ : state)
  {
    crc.Reset();
    for (size_t at = 0; at < data.size(); at += Chunk) crc.Update(data.data() + at, Chunk);
    benchmark::DoNotOptimize(crc.Value());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)Size);
  state.SetLabel(label);
}

// The tables, eight bytes a step.
void InChunks(benchmark::State &state) { Chunks(state, CCrc32::Engine::Tables, "vs ByteWise goal 2"); }
BENCHMARK(InChunks);

// Folding with carry-less multiplication, 64 bytes a step.
void InChunksFolded(benchmark::State &state) { Chunks(state, CCrc32::Engine::CarrylessMultiply, "vs InChunks"); }
BENCHMARK(InChunksFolded);
} // namespace
