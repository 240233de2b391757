#include "Setup/Setup/payload/setupCrc.hpp"

#include "Setup/Setup/payload/setupCrcList.hpp"

#include <algorithm>
#include <cstring>

namespace
{
struct CrcTables
{
  uint32_t t[8][256];

  CrcTables()
  {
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

CCrc32::CCrc32() : _table(&Tables().t[0][0]), _value(0xFFFFFFFFu) {}

void CCrc32::Update(const void *data, size_t count)
{
  const uint8_t *p = static_cast<const uint8_t *>(data);
  const CrcTables &tables = Tables();
  uint32_t v = _value;
  while (count >= 8)
  {
    uint32_t high = v ^ ((uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]);
    v = tables.t[7][high >> 24] ^ tables.t[6][(high >> 16) & 0xFF] ^ tables.t[5][(high >> 8) & 0xFF] ^
        tables.t[4][high & 0xFF] ^ tables.t[3][p[4]] ^ tables.t[2][p[5]] ^ tables.t[1][p[6]] ^ tables.t[0][p[7]];
    p += 8;
    count -= 8;
  }
  while (count--) v = (v << 8) ^ tables.t[0][(v >> 24) ^ *p++];
  _value = v;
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
