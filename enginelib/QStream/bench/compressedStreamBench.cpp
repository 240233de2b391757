// gzip and xz reading through the engine's streams against zlib's inflate
// and liblzma's decoder alone, on the same 64 MB of mixed data. Both sides
// read the compressed bytes from memory and hand the output to the reader
// in 256 KB blocks, the block size of the setup's copy worker.

#include "enginelib/QStream/qGzStream.hpp"
#include "enginelib/QStream/qLzmaStream.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "enginelib/QStream/packers.hpp"
#include "foundation/testing/benchSupport.hpp"

#include <benchmark/benchmark.h>
#include <lzma.h>
#include <zlib.h>

#include <string>
#include <thread>
#include <vector>

namespace
{
const size_t DataSize = 64u << 20;
const unsigned ReadBlock = 0x40000;

// Built on the first call and kept for the whole run, so that both packed forms come from the same
// bytes. The benchmarks fetch their packed data before the timed loop, which keeps generating and
// packing out of the measured time.
const std::string &Plain()
{
  static const std::string data = bench::MixedData(DataSize);
  return data;
}

// One gzip member at zlib's default level.
const std::string &GzData()
{
  static const std::string packed = GzipBytes(Plain(), Z_DEFAULT_COMPRESSION);
  return packed;
}

// An xz stream at preset 6, made with liblzma's threaded encoder so that the
// set-up stays short (the blocks decode the same way on one thread).
const std::string &XzData()
{
  static const std::string packed = [] {
    const std::string &plain = Plain();
    lzma_mt mt = {};
    // hardware_concurrency may return 0 when the count is unknown, and the threaded encoder
    // refuses 0 threads.
    mt.threads = std::thread::hardware_concurrency() ? std::thread::hardware_concurrency() : 1;
    // Blocks of 4 MB split the 64 MB into 16 parts that the encoder can work on in parallel.
    mt.block_size = 4u << 20;
    mt.preset = 6;
    mt.check = LZMA_CHECK_CRC64;
    lzma_stream s = LZMA_STREAM_INIT;
    std::string out;
    // A failed start leaves the packed data empty. The benchmarks then decode nothing, and the
    // size check in Finish reports it.
    if (lzma_stream_encoder_mt(&s, &mt) != LZMA_OK) return out;
    out.resize(lzma_stream_buffer_bound(plain.size()));
    s.next_in = (const uint8_t *)plain.data();
    s.avail_in = plain.size();
    s.next_out = (uint8_t *)&out[0];
    s.avail_out = out.size();
    // The whole input and output are set up beforehand, so the loop only drives the encoder until
    // it returns something other than LZMA_OK, normally LZMA_STREAM_END.
    while (lzma_code(&s, LZMA_FINISH) == LZMA_OK)
    {
    }
    out.resize(s.total_out);
    lzma_end(&s);
    return out;
  }();
  return packed;
}

// Takes the byte count of the last iteration only, since each iteration starts again from 0. The
// rate is given in decoded bytes, so that the engine's stream and the bare library can be compared
// directly.
void Finish(benchmark::State &state, size_t produced)
{
  if (produced != DataSize) state.SkipWithError("decoded size differs from the data size");
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)DataSize);
}

void BM_GzStreamRead(benchmark::State &state)
{
  const std::string &packed = GzData();
  std::vector<char> block(ReadBlock);
  size_t produced = 0;
  for (auto _ : state)
  {
    // A new stream for each iteration, because reading uses it up. Its construction is timed, as
    // is the library's own start in the loop of BM_ZlibInflate.
    QIGzStream in(new QIStrStream(packed.data(), (int)packed.size()));
    produced = 0;
    unsigned got;
    while ((got = in.Read(block.data(), ReadBlock)) > 0) produced += got;
    benchmark::DoNotOptimize(block.data());
  }
  Finish(state, produced);
  bench::CompareWith(state, "BM_ZlibInflate", 0.9);
}
BENCHMARK(BM_GzStreamRead)->Unit(benchmark::kMillisecond);

void BM_ZlibInflate(benchmark::State &state)
{
  const std::string &packed = GzData();
  std::vector<char> block(ReadBlock);
  size_t produced = 0;
  for (auto _ : state)
  {
    z_stream z = {};
    // 15 allows the largest deflate window (32 KB), and the added 16 makes zlib expect a gzip
    // header and trailer. Without it the data of GzData would be rejected.
    if (inflateInit2(&z, 16 + 15) != Z_OK)
    {
      state.SkipWithError("zlib does not start");
      return;
    }
    z.next_in = (Bytef *)packed.data();
    z.avail_in = (uInt)packed.size();
    produced = 0;
    int ret = Z_OK;
    while (ret == Z_OK)
    {
      // The same block is filled again on each pass, so 64 MB take at least 256 passes. What
      // avail_out has left over is not counted, which matters for a last block that is only partly
      // filled.
      z.next_out = (Bytef *)block.data();
      z.avail_out = ReadBlock;
      ret = inflate(&z, Z_NO_FLUSH);
      produced += ReadBlock - z.avail_out;
      benchmark::DoNotOptimize(block.data());
    }
    inflateEnd(&z);
  }
  Finish(state, produced);
}
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);

void BM_XzStreamRead(benchmark::State &state)
{
  const std::string &packed = XzData();
  std::vector<char> block(ReadBlock);
  size_t produced = 0;
  for (auto _ : state)
  {
    QILzmaStream in(new QIStrStream(packed.data(), (int)packed.size()));
    produced = 0;
    unsigned got;
    while ((got = in.Read(block.data(), ReadBlock)) > 0) produced += got;
    benchmark::DoNotOptimize(block.data());
  }
  Finish(state, produced);
  bench::CompareWith(state, "BM_LzmaDecode", 0.9);
}
BENCHMARK(BM_XzStreamRead)->Unit(benchmark::kMillisecond);

void BM_LzmaDecode(benchmark::State &state)
{
  const std::string &packed = XzData();
  std::vector<char> block(ReadBlock);
  size_t produced = 0;
  for (auto _ : state)
  {
    lzma_stream s = LZMA_STREAM_INIT;
    // UINT64_MAX sets no memory limit. With no flags the decoder stops at the end of the one
    // stream, so LZMA_RUN is enough and LZMA_FINISH is not needed.
    if (lzma_stream_decoder(&s, UINT64_MAX, 0) != LZMA_OK)
    {
      state.SkipWithError("liblzma does not start");
      return;
    }
    s.next_in = (const uint8_t *)packed.data();
    s.avail_in = packed.size();
    produced = 0;
    lzma_ret ret = LZMA_OK;
    while (ret == LZMA_OK)
    {
      s.next_out = (uint8_t *)block.data();
      s.avail_out = ReadBlock;
      ret = lzma_code(&s, LZMA_RUN);
      produced += ReadBlock - s.avail_out;
      benchmark::DoNotOptimize(block.data());
    }
    lzma_end(&s);
  }
  Finish(state, produced);
}
BENCHMARK(BM_LzmaDecode)->Unit(benchmark::kMillisecond);
} // namespace
