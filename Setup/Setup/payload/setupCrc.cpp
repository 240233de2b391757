#include "Setup/Setup/payload/setupCrc.hpp"

#include "Setup/Setup/payload/setupCrcList.hpp"

#include <algorithm>
#include <cstring>

#if (defined(__i386__) || defined(__x86_64__)) && (defined(__GNUC__) || defined(__clang__))
#define SETUP_CRC_FOLDING 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace
{
// x^n mod the polynomial, for the folding constants.
uint32_t PowerOfX(unsigned n)
{
  uint64_t r = 1;
  for (unsigned i = 0; i < n; i++)
  {
    r <<= 1;
    if (r & 0x100000000ull) r ^= 0x104C11DB7ull;
  }
  return (uint32_t)r;
}

struct CrcTables
{
  uint32_t t[8][256];
  // x^n mod P for the folds by 128, 256, 384 and 512 bits: at [k] the pair
  // for a fold by 128 (k + 1) bits, x^(128 (k + 1)) and x^(128 (k + 1) + 64).
  uint32_t fold[4][2];

  CrcTables()
  {
    for (unsigned k = 0; k < 4; k++)
    {
      fold[k][0] = PowerOfX(128 * (k + 1));
      fold[k][1] = PowerOfX(128 * (k + 1) + 64);
    }
    for (uint32_t i = 0; i < 256; i++)
    {
      uint32_t v = i << 24;
      for (int bit = 0; bit < 8; bit++) v = (v & 0x80000000u) ? (v << 1) ^ 0x04C11DB7u : v << 1;
      t[0][i] = v;
    }
    // t[k][i]: the byte i followed by k zero bytes.
    for (int k = 1; k < 8; k++)
      for (uint32_t i = 0; i < 256; i++) t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
  }
};

const CrcTables &Tables()
{
  static const CrcTables tables;
  return tables;
}
} // namespace

namespace
{
// The running value over the bytes through the tables.
uint32_t UpdateTables(const CrcTables &tables, uint32_t v, const uint8_t *p, size_t count)
{
  while (count >= 8)
  {
    uint32_t high = v ^ ((uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]);
    v = tables.t[7][high >> 24] ^ tables.t[6][(high >> 16) & 0xFF] ^ tables.t[5][(high >> 8) & 0xFF] ^
        tables.t[4][high & 0xFF] ^ tables.t[3][p[4]] ^ tables.t[2][p[5]] ^ tables.t[1][p[6]] ^ tables.t[0][p[7]];
    p += 8;
    count -= 8;
  }
  while (count--) v = (v << 8) ^ tables.t[0][(v >> 24) ^ *p++];
  return v;
}

#ifdef SETUP_CRC_FOLDING
bool HasCarrylessMultiply()
{
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool pclmul = (c & (1u << 1)) != 0, ssse3 = (c & (1u << 9)) != 0;
  return pclmul && ssse3;
}

// The running value is the remainder of (value x^(8n) + message x^32) by
// the polynomial, for the n bytes fed; so the value may be added into the
// first four bytes and the message, taken as 128-bit numbers (each 16
// bytes in their order, the first byte highest), reduced by folding: a
// block's high and low halves times x^(s + 64) and x^s mod P (products of
// at most 96 bits) stand for the block moved s bits on. Four blocks are
// folded at a time, then into one, then block by block; the last block's
// remainder times x^32 is taken through the tables. Reads count bytes
// (count >= 64), rounded down to whole blocks; done says how many.
#define SETUP_CRC_TARGET __attribute__((target("pclmul,ssse3")))
// 16 bytes as a 128-bit number, the first byte highest.
SETUP_CRC_TARGET inline __m128i LoadBlock(const uint8_t *at)
{
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at)), reverse);
}
SETUP_CRC_TARGET inline __m128i FoldConstants(const CrcTables &tables, unsigned k)
{
  return _mm_set_epi32(0, (int)tables.fold[k][1], 0, (int)tables.fold[k][0]);
}
SETUP_CRC_TARGET inline __m128i Fold(__m128i block, __m128i k)
{
  return _mm_xor_si128(_mm_clmulepi64_si128(block, k, 0x11), _mm_clmulepi64_si128(block, k, 0x00));
}

SETUP_CRC_TARGET uint32_t UpdateFolding(const CrcTables &tables, uint32_t v, const uint8_t *p, size_t count, size_t &done)
{
  const uint8_t *const start = p;
  const uint8_t *const end = p + (count & ~(size_t)15);
  __m128i a = _mm_xor_si128(LoadBlock(p), _mm_set_epi32((int)v, 0, 0, 0));
  p += 16;
  if (end - p >= 112)
  {
    __m128i b = LoadBlock(p), c = LoadBlock(p + 16), d = LoadBlock(p + 32);
    p += 48;
    const __m128i by512 = FoldConstants(tables, 3);
    for (; end - p >= 64; p += 64)
    {
      a = _mm_xor_si128(Fold(a, by512), LoadBlock(p));
      b = _mm_xor_si128(Fold(b, by512), LoadBlock(p + 16));
      c = _mm_xor_si128(Fold(c, by512), LoadBlock(p + 32));
      d = _mm_xor_si128(Fold(d, by512), LoadBlock(p + 48));
    }
    a = _mm_xor_si128(_mm_xor_si128(Fold(a, FoldConstants(tables, 2)), Fold(b, FoldConstants(tables, 1))), _mm_xor_si128(Fold(c, FoldConstants(tables, 0)), d));
  }
  const __m128i by128 = FoldConstants(tables, 0);
  for (; p < end; p += 16) a = _mm_xor_si128(Fold(a, by128), LoadBlock(p));
  uint8_t last[16];
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(last), _mm_shuffle_epi8(a, reverse));
  done = (size_t)(p - start);
  return UpdateTables(tables, 0, last, sizeof last);
}
#endif
} // namespace

bool CCrc32::Supported(Engine engine)
{
  if (engine == Engine::Tables) return true;
#ifdef SETUP_CRC_FOLDING
  static const bool has = HasCarrylessMultiply();
  return has;
#else
  return false;
#endif
}

CCrc32::Engine CCrc32::Best() { return Supported(Engine::CarrylessMultiply) ? Engine::CarrylessMultiply : Engine::Tables; }

CCrc32::CCrc32(Engine engine)
  : _table(&Tables().t[0][0]), _value(0xFFFFFFFFu), _folding(engine == Engine::CarrylessMultiply && Supported(engine))
{
}

void CCrc32::Update(const void *data, size_t count)
{
  const uint8_t *p = static_cast<const uint8_t *>(data);
  const CrcTables &tables = Tables();
#ifdef SETUP_CRC_FOLDING
  if (_folding && count >= 64)
  {
    size_t done = 0;
    _value = UpdateFolding(tables, _value, p, count, done);
    p += done;
    count -= done;
  }
#endif
  _value = UpdateTables(tables, _value, p, count);
}

uint32_t CCrc32::Compute(const void *data, size_t count)
{
  CCrc32 crc;
  crc.Update(data, count);
  return crc.Value();
}

namespace
{
bool IsHexDigit(char c)
{
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

uint32_t HexValue(const char *at, const char *end)
{
  // As strtoul with base 16 reads it on Windows, within the line: an "0x"
  // before the digits is passed over, and a value past 32 bits saturates.
  if (end - at > 2 && at[0] == '0' && (at[1] | 0x20) == 'x' && IsHexDigit(at[2])) at += 2;
  uint64_t value = 0;
  for (; at < end && IsHexDigit(*at); ++at)
  {
    value = (value << 4) | (uint32_t)(*at <= '9' ? *at - '0' : (*at | 0x20) - 'a' + 10);
    if (value > 0xFFFFFFFFu) value = 0x1FFFFFFFFull;
  }
  return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)value;
}
} // namespace

bool ParseCrcListText(const char *data, size_t size, std::vector<CrcListEntry> &entries)
{
  const size_t maxPiece = 1023;
  size_t at = 0;
  while (at < size)
  {
    // The line end is looked for within the piece only, so text without
    // line feeds costs the same per byte as any other.
    size_t span = std::min(size - at, maxPiece);
    const char *begin = data + at;
    const char *lineFeed = static_cast<const char *>(memchr(begin, '\n', span));
    const char *end = lineFeed ? lineFeed : begin + span;
    at = lineFeed ? (size_t)(lineFeed - data) + 1 : at + span;
    if (memchr(begin, '\0', (size_t)(end - begin))) return false;
    if (end == begin || (end - begin == 1 && *begin == '\r')) continue;
    // A name may hold blanks: it ends where CrcListNameEnd says.
    const size_t nameEnd = CrcListNameEnd(std::string(begin, end));
    const char *blank = nameEnd == std::string::npos ? nullptr : begin + nameEnd;
    if (!blank || blank + 1 >= end || !IsHexDigit(blank[1])) return false;
    entries.push_back(CrcListEntry{std::string(begin, blank), HexValue(blank + 1, end)});
  }
  return true;
}
