// The payload's check and its decode: SHA-256 of 32 MB with the processor's
// SHA extensions against the portable code (the check reads every appended
// and part-file byte once), and the decode of 24 MB of text written in xz
// blocks by the payload builder, on every core against the sequential
// decoder of the same bytes.

#include "Setup/Setup/payload/setupXzBlocks.hpp"
#include "enginelib/DataSignatures/dsSha256.hpp"
#include "enginelib/QStream/packers.hpp"
#include "enginelib/QStream/qLzmaStream.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "foundation/testing/benchSupport.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
const size_t HashSize = 32u << 20;
const size_t TextSize = 24u << 20;
const size_t Chunk = 0x40000;

const std::string &Random()
{
  static const std::string data = [] {
    bench::Random random(23);
    std::string bytes(HashSize, '\0');
    for (char &c : bytes) c = (char)random.Next();
    return bytes;
  }();
  return data;
}

// Text as the payloads' text half: lines of words and numbers.
const std::string &PackedText()
{
  static const std::string packed = [] {
    std::string text;
    bench::Random random(29);
    while (text.size() < TextSize) text += "entry " + std::to_string(random.Next() % 100000) + " of the tide tables, harbour " + std::to_string(random.Next() % 977) + "\n";
    text.resize(TextSize);
    return XzBlockBytes(text, 6, 2u << 20);
  }();
  return packed;
}

void Hash(benchmark::State &state, DSSha256::Engine engine)
{
  const std::string &data = Random();
  for (auto _ : state)
  {
    DSSha256 hash(engine);
    for (size_t at = 0; at < data.size(); at += Chunk) hash.Update(data.data() + at, Chunk);
    uint8_t digest[DSSha256::Size];
    hash.Final(digest);
    benchmark::DoNotOptimize(digest[0]);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
}

void Sha256Portable(benchmark::State &state) { Hash(state, DSSha256::Engine::Portable); }
BENCHMARK(Sha256Portable);

void Sha256Best(benchmark::State &state)
{
  Hash(state, DSSha256::Best());
  state.SetLabel(DSSha256::Best() == DSSha256::Engine::ShaExtensions ? "vs Sha256Portable, SHA extensions"
                                                                     : "vs Sha256Portable, portable");
}
BENCHMARK(Sha256Best);

void XzSequential(benchmark::State &state)
{
  const std::string &packed = PackedText();
  std::vector<char> chunk(Chunk);
  for (auto _ : state)
  {
    QILzmaStream in(new QIStrStream(packed.data(), (int)packed.size()));
    while (in.Read(chunk.data(), (unsigned)Chunk) == Chunk) {}
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)TextSize);
}
BENCHMARK(XzSequential)->UseRealTime();

void XzBlocks(benchmark::State &state)
{
  const std::string &packed = PackedText();
  std::vector<char> chunk(Chunk);
  for (auto _ : state)
  {
    XzBlockReader reader;
    if (!reader.Open(new FileBufferFromMemory(packed.data(), (int)packed.size()), (unsigned)state.range(0)))
    {
      state.SkipWithError("not a stream of blocks");
      break;
    }
    while (reader.Read(chunk.data(), Chunk) > 0) {}
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)TextSize);
  state.SetLabel("vs XzSequential");
}
BENCHMARK(XzBlocks)->Arg(4)->Arg(8)->UseRealTime();
} // namespace
