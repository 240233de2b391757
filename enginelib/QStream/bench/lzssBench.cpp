// LZSS decoding from memory, from a stream and as a bank's packed entry,
// each against a plain memcpy of the output size.

#include "enginelib/QStream/fileBuffer.hpp"
#include "enginelib/QStream/lzss.hpp"
#include "enginelib/QStream/qOStream.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "enginelib/QStream/qfBank.hpp"
#include "foundation/testing/scratchFolder.hpp"
#include "enginelib/QStream/bankWriter.hpp"
#include "foundation/testing/benchSupport.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// The LZSS encoder is slow; 16 MB of the mixed data keep the set-up short.
const size_t DataSize = 16u << 20;

const std::string &Plain()
{
  static const std::string data = bench::MixedData(DataSize);
  return data;
}

// Encoded once and shared by the memory and stream benchmarks. Finish also needs its size, so a
// run of BM_LzssBankEntry alone still encodes it, after the timed loop.
const std::string &Packed()
{
  static const std::string packed = BankWriter::Lzss(Plain());
  return packed;
}

// Compares only the output left by the last iteration. The out pointer must give DataSize readable
// bytes when ok is true; when ok is false it is not read. A packed_ratio of 0.25 would mean that
// the 16 MB were packed into 4 MB.
void Finish(benchmark::State &state, bool ok, const char *out)
{
  if (!ok || std::memcmp(out, Plain().data(), DataSize) != 0) state.SkipWithError("decoding failed");
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)DataSize);
  state.counters["packed_ratio"] = (double)Packed().size() / (double)DataSize;
}

void BM_Memcpy(benchmark::State &state)
{
  std::vector<char> out(DataSize);
  const std::string &plain = Plain();
  for (auto _ : state)
  {
    std::memcpy(out.data(), plain.data(), DataSize);
    // Makes the compiler treat the copied bytes as used; otherwise it could drop a copy whose
    // result nobody reads.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)DataSize);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

void BM_LzssDecodeMemory(benchmark::State &state)
{
  const std::string &packed = Packed();
  // The output and the window are set up outside the loop, so their allocation is not part of the
  // decoding time.
  std::vector<char> out(DataSize);
  uint8_t window[LzssCodec::WindowSize];
  bool ok = true;
  for (auto _ : state)
  {
    ok = LzssCodec::DecodeMemory(window, out.data(), (int)DataSize, packed.data(), (int)packed.size());
    benchmark::ClobberMemory();
  }
  Finish(state, ok, out.data());
  bench::CompareWith(state, "BM_Memcpy");
}
BENCHMARK(BM_LzssDecodeMemory)->Unit(benchmark::kMillisecond);

void BM_LzssDecodeStream(benchmark::State &state)
{
  const std::string &packed = Packed();
  std::vector<char> out(DataSize);
  uint8_t window[LzssCodec::WindowSize];
  bool ok = true;
  for (auto _ : state)
  {
    // Decoding moves the stream forward, so each iteration needs a new one at the start of the
    // packed bytes.
    QIStrStream in(packed.data(), (int)packed.size());
    ok = LzssCodec::DecodeStream(window, out.data(), (int)DataSize, in);
    benchmark::ClobberMemory();
  }
  Finish(state, ok, out.data());
  bench::CompareWith(state, "BM_Memcpy");
}
BENCHMARK(BM_LzssDecodeStream)->Unit(benchmark::kMillisecond);

// The setup's path: a packed entry of a bank file, read whole.
void BM_LzssBankEntry(benchmark::State &state)
{
  bench::QuietLog quiet;
  ScratchFolder folder("lzssbench");
  const std::string path = folder.Path("packed.pbo");
  folder.Write("packed.pbo", BankWriter().Packed("data\\payload.bin", Plain()).Bytes());
  Ref<QFBank> bank(new QFBank());
  if (!bank->Open(path.c_str(), nullptr, nullptr, 0, 0) || !bank->Load())
  {
    state.SkipWithError("the bank does not open");
    return;
  }
  // Declared outside the loop so that the last buffer read is still alive when Finish compares its
  // content.
  Ref<IFileBuffer> entry;
  for (auto _ : state)
  {
    entry = bank->Read("data\\payload.bin");
    if (!entry) break;
    benchmark::DoNotOptimize(entry->GetData());
  }
  // The size is checked first because Finish compares DataSize bytes, and a shorter entry would be
  // read past its end. After a failure the plain data only stands in as a valid pointer.
  bool ok = entry && entry->GetSize() == (int)DataSize;
  Finish(state, ok, ok ? entry->GetData() : Plain().data());
  bench::CompareWith(state, "BM_Memcpy");
}
BENCHMARK(BM_LzssBankEntry)->Unit(benchmark::kMillisecond);
} // namespace
