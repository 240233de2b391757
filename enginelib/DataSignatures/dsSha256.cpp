/*
 * Computes SHA-256 over data that arrives in pieces. Update cuts the input into 64-byte blocks and
 * keeps the remainder, Compress folds whole blocks into the eight state words, and Final pads the
 * remainder and writes the words out. The constructor fixes which of the two compressors runs.
 * Both take and leave the state as the plain words a to h, so the buffering and padding around
 * them are the same for either.
 */
#include "enginelib/DataSignatures/dsSha256.hpp"

#include <cstring>

#if (defined(__i386__) || defined(__x86_64__)) && (defined(__GNUC__) || defined(__clang__))
#define DS_SHA_EXTENSIONS 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace
{
const uint32_t K[64] = {
  0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
  0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
  0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
  0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
  0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
  0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
  0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
  0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

const uint32_t Initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// n must lie in 1 to 31: with 0 the left shift would be by 32, which is undefined for a 32-bit
// value.
inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void CompressPortable(uint32_t state[8], const uint8_t *data, size_t blocks)
{
  for (; blocks > 0; blocks--, data += 64)
  {
    uint32_t w[64];
    // Words are read big-endian whatever the host's byte order: the bytes 61 62 63 80 give
    // 0x61626380.
    for (int i = 0; i < 16; i++)
      w[i] = uint32_t(data[4 * i]) << 24 | uint32_t(data[4 * i + 1]) << 16 | uint32_t(data[4 * i + 2]) << 8 |
             uint32_t(data[4 * i + 3]);
    for (int i = 16; i < 64; i++)
    {
      const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; i++)
    {
      const uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
      const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      // The variables shift from the back, so each takes its neighbour's old value; e must take d
      // + t1 before d is overwritten.
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

#ifdef DS_SHA_EXTENSIONS
bool HasShaExtensions()
{
  unsigned a = 0, b = 0, c = 0, d = 0;
  // SSSE3 covers the byte shuffle and alignr, SSE4.1 the blend. Leaf 7, which holds the SHA bit,
  // is read only when the processor reports that it has that leaf.
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool ssse3 = (c & (1u << 9)) != 0, sse41 = (c & (1u << 19)) != 0;
  if (!ssse3 || !sse41 || __get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid_count(7, 0, a, b, c, d);
  return (b & (1u << 29)) != 0;
}

// Four rounds a step, the two halves of the state in the order the
// instructions take them (ABEF and CDGH).
__attribute__((target("sha,sse4.1,ssse3"))) void CompressShaExtensions(uint32_t state[8], const uint8_t *data,
                                                                         size_t blocks)
{
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&state[0]));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&state[4]));
  // The names list the lanes from high to low. The loads put a and e in the lowest lanes, and
  // these shuffles regroup the words as ABEF and CDGH; the end of the function undoes it.
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
  for (; blocks > 0; blocks--, data += 64)
  {
    const __m128i abefBefore = abef, cdghBefore = cdgh;
    // The message words four at a time, the last four groups in turn; the
    // group after the current one is completed while its words 8 back are
    // still as they came.
    __m128i w[4];
    for (int step = 0; step < 4; step++)
      w[step] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(data + 16 * step)), byteSwap);
    for (int step = 0; step < 16; step++)
    {
      const __m128i current = w[step & 3];
      __m128i message = _mm_add_epi32(current, _mm_loadu_si128(reinterpret_cast<const __m128i *>(&K[4 * step])));
      // Two rounds give the new ABEF, while the old ABEF serves as the new CDGH. The variables
      // thus swap roles here, and the second call below swaps them back.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
      if (step >= 3 && step <= 14)
      {
        // The next group holds the sigma-0 part (msg1) already.
        __m128i &next = w[(step + 1) & 3];
        // Adds the words 7 back: with current holding words 12 to 15 and the group before it 8 to
        // 11, the shift by 4 bytes yields 9 to 12, as words 16 to 19 need.
        next = _mm_add_epi32(next, _mm_alignr_epi8(current, w[(step + 3) & 3], 4));
        next = _mm_sha256msg2_epu32(next, current);
      }
      // The round instruction uses only the low two words, so the upper two move down for the
      // second pair of rounds.
      message = _mm_shuffle_epi32(message, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, message);
      // Overwrites the group before the current one, so it must follow the alignr above, which
      // still needs that group's plain words. Step 1 turns group 0 into the start of group 4,
      // which step 3 completes; step 12 starts group 15, the last.
      if (step >= 1 && step <= 12) w[(step + 3) & 3] = _mm_sha256msg1_epu32(w[(step + 3) & 3], current);
    }
    abef = _mm_add_epi32(abef, abefBefore);
    cdgh = _mm_add_epi32(cdgh, cdghBefore);
  }
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  dcba = _mm_blend_epi16(feba, dchg, 0xF0);
  hgfe = _mm_alignr_epi8(dchg, feba, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(&state[0]), dcba);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(&state[4]), hgfe);
}
#endif
} // namespace

bool DSSha256::Supported(Engine engine)
{
  if (engine == Engine::Portable) return true;
#ifdef DS_SHA_EXTENSIONS
  static const bool has = HasShaExtensions();
  return has;
#else
  return false;
#endif
}

DSSha256::Engine DSSha256::Best() { return Supported(Engine::ShaExtensions) ? Engine::ShaExtensions : Engine::Portable; }

DSSha256::DSSha256(Engine engine) : _accelerated(engine == Engine::ShaExtensions && Supported(engine))
{
  memcpy(_state, Initial, sizeof _state);
}

void DSSha256::Compress(const uint8_t *blocks, size_t count)
{
#ifdef DS_SHA_EXTENSIONS
  if (_accelerated)
  {
    CompressShaExtensions(_state, blocks, count);
    return;
  }
#endif
  CompressPortable(_state, blocks, count);
}

// Between calls _pending holds fewer than 64 bytes. With 60 pending, 100 new bytes first fill the
// block with 4, then one block is compressed straight from the input and 32 bytes are kept.
bool DSSha256::Update(const void *data, size_t count)
{
  if (_finished) return false;
  const uint8_t *bytes = static_cast<const uint8_t *>(data);
  _length += count;
  if (_pendingSize > 0)
  {
    const size_t take = count < 64 - _pendingSize ? count : 64 - _pendingSize;
    memcpy(_pending + _pendingSize, bytes, take);
    _pendingSize += take;
    bytes += take;
    count -= take;
    // Without this return the code below would set _pendingSize to 0 and lose the bytes just
    // stored.
    if (_pendingSize < 64) return true;
    Compress(_pending, 1);
    _pendingSize = 0;
  }
  if (count >= 64)
  {
    Compress(bytes, count / 64);
    bytes += count & ~size_t(63);
    count &= 63;
  }
  if (count > 0) memcpy(_pending, bytes, count);
  _pendingSize = count;
  return true;
}

bool DSSha256::Final(uint8_t digest[Size])
{
  if (_finished) return false;
  _finished = true;
  const uint64_t bits = _length * 8;
  uint8_t tail[128] = {};
  memcpy(tail, _pending, _pendingSize);
  tail[_pendingSize] = 0x80;
  // The 0x80 byte and the 8 length bytes must fit after the data: 55 pending bytes fill one block
  // exactly, 56 need a second.
  const size_t total = _pendingSize < 56 ? 64 : 128;
  // The length in bits goes last, big-endian.
  for (int i = 0; i < 8; i++) tail[total - 1 - i] = uint8_t(bits >> (8 * i));
  Compress(tail, total / 64);
  for (int i = 0; i < 8; i++)
  {
    digest[4 * i] = uint8_t(_state[i] >> 24);
    digest[4 * i + 1] = uint8_t(_state[i] >> 16);
    digest[4 * i + 2] = uint8_t(_state[i] >> 8);
    digest[4 * i + 3] = uint8_t(_state[i]);
  }
  return true;
}

std::string DSSha256::Of(const void *data, size_t count)
{
  DSSha256 hash;
  uint8_t digest[Size];
  if (!hash.Update(data, count) || !hash.Final(digest)) return std::string();
  return std::string(reinterpret_cast<const char *>(digest), Size);
}

std::string DSSha256::Hex(const std::string &digest)
{
  static const char digits[] = "0123456789abcdef";
  std::string text;
  // Unsigned, so that bytes from 0x80 up do not give a negative index.
  for (unsigned char c : digest)
  {
    text += digits[c >> 4];
    text += digits[c & 15];
  }
  return text;
}
