// The payload's check and its decode: SHA-256 of 32 MB with the processor's
// SHA extensions against the portable code (the check reads every appended
// and part-file byte once), and the decode of 24 MB of text written in xz
// blocks by the payload builder, on every core against the sequential
// decoder of the same bytes; and eight such files decoded one after another
// against decoded ahead of their turn, as the copy decodes them.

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

// Files as the copy meets them: eight xz files of three 2 MiB blocks each,
// read one after another.
const std::vector<std::string> &PackedFiles()
{
  static const std::vector<std::string> files = [] {
    std::vector<std::string> packed;
    bench::Random random(31);
    for (int i = 0; i < 8; i++)
    {
      std::string text;
      while (text.size() < (6u << 20)) text += "row " + std::to_string(random.Next() % 100000) + " of the ferry ledger, pier " + std::to_string(random.Next() % 613) + "\n";
      text.resize(6u << 20);
      packed.push_back(XzBlockBytes(text, 6, 2u << 20));
    }
    return packed;
  }();
  return files;
}

// Each file decoded on its own threads once its turn has come.
void XzFilesOneByOne(benchmark::State &state)
{
  const std::vector<std::string> &files = PackedFiles();
  std::vector<char> chunk(Chunk);
  for (auto _ : state)
    for (const std::string &packed : files)
    {
      XzBlockReader reader;
      if (!reader.Open(new FileBufferFromMemory(packed.data(), (int)packed.size()), (unsigned)state.range(0))) break;
      while (reader.Read(chunk.data(), Chunk) > 0) {}
    }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)files.size() * (6 << 20));
}
BENCHMARK(XzFilesOneByOne)->Arg(8)->UseRealTime();

// The files queued ahead, as the copy queues them, and read in turn: the
// threads decode the next files' blocks while one is read.
void XzFilesAhead(benchmark::State &state)
{
  const std::vector<std::string> &files = PackedFiles();
  std::vector<char> chunk(Chunk);
  XzDecodeAhead ahead((unsigned)state.range(0));
  for (auto _ : state)
  {
    for (size_t i = 0; i < files.size(); i++)
      ahead.Queue(std::to_string(i), new FileBufferFromMemory(files[i].data(), (int)files[i].size()));
    for (size_t i = 0; i < files.size(); i++)
    {
      if (!ahead.Take(std::to_string(i))) break;
      while (ahead.Read(chunk.data(), Chunk) > 0) {}
    }
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)files.size() * (6 << 20));
  state.SetLabel("vs XzFilesOneByOne");
}
BENCHMARK(XzFilesAhead)->Arg(8)->UseRealTime();
} // namespace
