// Bytes packed by zlib's and liblzma's own encoders, in the forms the engine
// reads (the payload builder's packed entries, test fixtures), and the
// little-endian fields of binary data.
#pragma once

#include <lzma.h>
#include <zlib.h>

#include <cstdint>
#include <string>

// Deflate data of the bytes; windowBits as deflateInit2 takes them
// (negative: raw deflate data, plus 16: a gzip member). Empty when zlib
// refuses the parameters.
inline std::string DeflateBytes(const std::string &data, int level, int windowBits, int memLevel = 8)
{
  z_stream z = {};
  if (deflateInit2(&z, level, Z_DEFLATED, windowBits, memLevel, Z_DEFAULT_STRATEGY) != Z_OK) return std::string();
  std::string out(deflateBound(&z, (uLong)data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
  z.avail_in = (uInt)data.size();
  z.next_out = reinterpret_cast<Bytef *>(&out[0]);
  z.avail_out = (uInt)out.size();
  int result = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return result == Z_STREAM_END ? out : std::string();
}

// One gzip member of the bytes.
inline std::string GzipBytes(const std::string &data, int level = 6, int memLevel = 8)
{
  return DeflateBytes(data, level, 15 + 16, memLevel);
}

// An xz stream of the bytes; empty when liblzma fails.
inline std::string XzBytes(const std::string &data, uint32_t preset = 6, lzma_check check = LZMA_CHECK_CRC64)
{
  std::string out(lzma_stream_buffer_bound(data.size()), '\0');
  size_t written = 0;
  if (lzma_easy_buffer_encode(preset, check, nullptr, reinterpret_cast<const uint8_t *>(data.data()), data.size(),
                              reinterpret_cast<uint8_t *>(&out[0]), &written, out.size()) != LZMA_OK)
    return std::string();
  out.resize(written);
  return out;
}

// An xz stream of the bytes in independent blocks of blockSize bytes of
// input each (the last one shorter), each block's sizes in its header and
// in the stream's index, so that a reader can decode the blocks apart; the
// same bytes whatever the number of threads that encode them. Empty when
// liblzma fails.
inline std::string XzBlockBytes(const std::string &data, uint32_t preset, uint64_t blockSize, uint32_t threads = 0)
{
  lzma_mt mt = {};
  mt.block_size = blockSize;
  mt.preset = preset;
  mt.check = LZMA_CHECK_CRC64;
  mt.threads = threads > 0 ? threads : (lzma_cputhreads() > 0 ? lzma_cputhreads() : 1);
  if (mt.threads > 16) mt.threads = 16;
  lzma_stream z = LZMA_STREAM_INIT;
  if (lzma_stream_encoder_mt(&z, &mt) != LZMA_OK) return std::string();
  std::string out(lzma_stream_buffer_bound(data.size()) + (data.size() / blockSize + 1) * 64, '\0');
  z.next_in = reinterpret_cast<const uint8_t *>(data.data());
  z.avail_in = data.size();
  z.next_out = reinterpret_cast<uint8_t *>(&out[0]);
  z.avail_out = out.size();
  lzma_ret result = lzma_code(&z, LZMA_FINISH);
  while (result == LZMA_OK) result = lzma_code(&z, LZMA_FINISH);
  out.resize(z.total_out);
  lzma_end(&z);
  return result == LZMA_STREAM_END ? out : std::string();
}

// A 32-bit field as it lies in the engine's files.
inline std::string Le32Bytes(uint32_t value)
{
  std::string s(4, '\0');
  for (int i = 0; i < 4; i++) s[(size_t)i] = (char)(value >> (8 * i));
  return s;
}
