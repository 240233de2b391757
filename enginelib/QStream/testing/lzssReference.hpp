// Test helper: a plain LZSS decoder that takes one byte at a time and keeps
// its history in a 4096-byte ring, as simple as the block format allows. The
// codec's decoders must give the same bytes, the same success and the same
// error text on every input, intact or damaged.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct LzssReferenceResult
{
  bool ok = false;
  std::vector<uint8_t> out; // the bytes produced up to the end or the error
  std::string error;        // empty on success
  size_t consumed = 0;      // input bytes read
};

// Decodes n bytes from the input block; n < 1 reads nothing and succeeds.
inline LzssReferenceResult LzssReferenceDecode(const uint8_t *in, size_t inSize, int n)
{
  LzssReferenceResult result;
  if (n < 1)
  {
    result.ok = true;
    return result;
  }
  const int N = 4096, F = 18;
  uint8_t window[N];
  memset(window, ' ', N - F);
  memset(window + N - F, 0, F);
  size_t pos = 0;
  auto get = [&](uint8_t &c) {
    if (pos >= inSize) return false;
    c = in[pos++];
    return true;
  };
  auto fail = [&](const char *text) {
    result.error = text;
    result.consumed = pos;
    return result;
  };
  int w = N - F;
  int remaining = n;
  uint32_t sum = 0;
  unsigned flags = 0;
  for (;;)
  {
    flags >>= 1;
    if ((flags & 0x100) == 0)
    {
      uint8_t c;
      if (!get(c)) return fail("LZW: stream read failed");
      flags = c | 0xFF00u;
    }
    if (flags & 1)
    {
      uint8_t c;
      if (!get(c)) return fail("LZW: stream read failed");
      result.out.push_back(c);
      window[w] = c;
      w = (w + 1) & (N - 1);
      sum += c;
      remaining--;
    }
    else
    {
      uint8_t b0, b1;
      if (!get(b0) || !get(b1)) return fail("LZW: stream read failed");
      int distance = b0 | ((b1 & 0xF0) << 4);
      int length = (b1 & 0x0F) + 3;
      if (remaining < length) return fail("LZW overflow");
      int from = w - distance;
      for (int k = 0; k < length; k++)
      {
        uint8_t c = window[(from + k) & (N - 1)];
        result.out.push_back(c);
        window[w] = c;
        w = (w + 1) & (N - 1);
        sum += c;
      }
      remaining -= length;
    }
    if (remaining < 1)
    {
      uint8_t check[4];
      for (int k = 0; k < 4; k++)
      {
        if (!get(check[k])) return fail("LZW: end of stream");
      }
      uint32_t stored = uint32_t(check[0]) | uint32_t(check[1]) << 8 | uint32_t(check[2]) << 16 |
                        uint32_t(check[3]) << 24;
      if (stored != sum) return fail("Checksum");
      result.ok = true;
      result.consumed = pos;
      return result;
    }
  }
}
