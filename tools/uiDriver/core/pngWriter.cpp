#include "tools/uiDriver/core/pngWriter.hpp"

#include <zlib.h>

namespace
{
void PutBig32(std::vector<unsigned char> &out, std::uint32_t value)
{
  out.push_back(static_cast<unsigned char>(value >> 24));
  out.push_back(static_cast<unsigned char>(value >> 16));
  out.push_back(static_cast<unsigned char>(value >> 8));
  out.push_back(static_cast<unsigned char>(value));
}

// Length, type, data, and the CRC over type and data.
void PutChunk(std::vector<unsigned char> &out, const char type[4], const unsigned char *data, std::size_t size)
{
  PutBig32(out, static_cast<std::uint32_t>(size));
  std::size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  if (size)
    out.insert(out.end(), data, data + size);
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, out.data() + typeAt, static_cast<uInt>(4 + size));
  PutBig32(out, static_cast<std::uint32_t>(crc));
}
} // namespace

bool EncodePng(const std::uint32_t *pixels, unsigned width, unsigned height, unsigned stride,
               std::vector<unsigned char> &out)
{
  out.clear();
  // Keep the raw image well inside what one zlib call and one chunk take.
  const std::uint64_t rowBytes = 1 + std::uint64_t(width) * 3;
  if (width == 0 || height == 0 || stride < width || rowBytes * height > (std::uint64_t(1) << 30))
    return false;

  // Each row: filter type 1 (difference to the pixel on the left), which
  // packs the flat areas of a dialog far better than no filter.
  std::vector<unsigned char> raw(static_cast<std::size_t>(rowBytes * height));
  unsigned char *p = raw.data();
  for (unsigned y = 0; y < height; ++y)
  {
    const std::uint32_t *row = pixels + std::size_t(y) * stride;
    *p++ = 1;
    unsigned char left[3] = {0, 0, 0};
    for (unsigned x = 0; x < width; ++x)
    {
      const unsigned char rgb[3] = {static_cast<unsigned char>(row[x] >> 16), static_cast<unsigned char>(row[x] >> 8),
                                    static_cast<unsigned char>(row[x])};
      for (int c = 0; c < 3; ++c)
      {
        *p++ = static_cast<unsigned char>(rgb[c] - left[c]);
        left[c] = rgb[c];
      }
    }
  }

  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<unsigned char> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK)
    return false;

  static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  out.assign(signature, signature + 8);
  unsigned char header[13];
  const std::uint32_t fields[2] = {width, height};
  for (int i = 0; i < 2; ++i)
    for (int b = 0; b < 4; ++b)
      header[i * 4 + b] = static_cast<unsigned char>(fields[i] >> (24 - 8 * b));
  header[8] = 8;  // bits per sample
  header[9] = 2;  // colour type: RGB
  header[10] = 0; // deflate
  header[11] = 0; // adaptive filtering
  header[12] = 0; // no interlace
  PutChunk(out, "IHDR", header, sizeof header);
  PutChunk(out, "IDAT", packed.data(), packedSize);
  PutChunk(out, "IEND", nullptr, 0);
  return true;
}
