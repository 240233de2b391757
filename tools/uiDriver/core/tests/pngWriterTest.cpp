/*
 * Proves the PNG encoder by a round trip: an encoded image goes through a small decoder written
 * here, and the pixels must come back unchanged. The decoder walks the chunks, checks their CRCs,
 * inflates the joined IDAT data and undoes the row filters, using zlib but none of the encoder's
 * code. A second test feeds sizes that the encoder must refuse.
 */
#include "tools/uiDriver/core/pngWriter.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
std::uint32_t Big32(const unsigned char *p)
{
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Decodes what EncodePng writes (8-bit RGB, any of the five row filters),
// checking every chunk's CRC; returns 0x00RRGGBB pixels.
bool Decode(const std::vector<unsigned char> &png, unsigned &width, unsigned &height, std::vector<std::uint32_t> &pixels)
{
  static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (png.size() < 8 || !std::equal(signature, signature + 8, png.begin()))
    return false;
  std::vector<unsigned char> idat;
  std::vector<std::string> order;
  for (std::size_t at = 8; at < png.size();)
  {
    // 12 bytes are the least a chunk takes: length, type and CRC of 4 each, as in the empty IEND.
    if (at + 12 > png.size())
      return false;
    std::uint32_t length = Big32(&png[at]);
    if (at + 12 + length > png.size())
      return false;
    std::string type(png.begin() + at + 4, png.begin() + at + 8);
    const unsigned char *body = &png[at + 8];
    // The CRC covers type and data but not the length field, hence the start at at + 4 and the 4
    // extra bytes.
    if (crc32(crc32(0, Z_NULL, 0), &png[at + 4], length + 4) != Big32(body + length))
      return false;
    if (type == "IHDR")
    {
      width = Big32(body);
      height = Big32(body + 4);
      if (length != 13 || body[8] != 8 || body[9] != 2 || body[12] != 0)
        return false;
    }
    else if (type == "IDAT")
      idat.insert(idat.end(), body, body + length);
    order.push_back(type);
    at += 12 + length;
  }
  if (order.empty() || order.front() != "IHDR" || order.back() != "IEND")
    return false;
  const std::size_t stride = std::size_t(width) * 3;
  // Each row has one filter byte in front: 7 pixels give 22 bytes, 5 rows 110. Data that inflates
  // to fewer bytes fails the size comparison below.
  std::vector<unsigned char> raw(height * (stride + 1));
  uLongf rawSize = raw.size();
  if (uncompress(raw.data(), &rawSize, idat.data(), idat.size()) != Z_OK || rawSize != raw.size())
    return false;
  // The row above the first one counts as all zeros.
  std::vector<unsigned char> previous(stride, 0), row(stride);
  pixels.clear();
  for (unsigned y = 0; y < height; ++y)
  {
    const unsigned char *in = &raw[y * (stride + 1)];
    for (std::size_t i = 0; i < stride; ++i)
    {
      // Neighbours are already decoded bytes, three back because a pixel has three; left of the
      // first pixel they count as 0.
      int left = i >= 3 ? row[i - 3] : 0, up = previous[i], corner = i >= 3 ? previous[i - 3] : 0, add = 0;
      switch (in[0])
      {
      case 0:
        break;
      case 1:
        add = left;
        break;
      case 2:
        add = up;
        break;
      case 3:
        add = (left + up) / 2;
        break;
      case 4:
      {
        // Takes the neighbour nearest to left + up - corner, ties going to left, then up. Left 10,
        // up 20, corner 12 give p = 18 and distances 8, 2 and 6, so up is used.
        int p = left + up - corner, pa = std::abs(p - left), pb = std::abs(p - up), pc = std::abs(p - corner);
        add = pa <= pb && pa <= pc ? left : pb <= pc ? up : corner;
        break;
      }
      default:
        return false;
      }
      // The cast wraps modulo 256, undoing the encoder's wrapped difference: 5 stored after a left
      // of 254 gives 3.
      row[i] = static_cast<unsigned char>(in[1 + i] + add);
    }
    for (unsigned x = 0; x < width; ++x)
      pixels.push_back(std::uint32_t(row[x * 3]) << 16 | std::uint32_t(row[x * 3 + 1]) << 8 | row[x * 3 + 2]);
    previous = row;
  }
  return true;
}
} // namespace

TEST(PngWriter, DecodesBackToThePixels)
{
  // Rows of 7 with a stride of 9: the two values past each row stay out.
  const unsigned width = 7, height = 5, stride = 9;
  std::vector<std::uint32_t> image(stride * height);
  // The mask keeps the top byte zero, as in decoded pixels, so values compare directly.
  for (unsigned i = 0; i < image.size(); ++i)
    image[i] = (i % stride) >= width ? 0xFFFFFFFFu : (i * 0x2F1B37u) & 0xFFFFFFu;
  std::vector<unsigned char> png;
  ASSERT_TRUE(EncodePng(image.data(), width, height, stride, png));

  unsigned decodedWidth = 0, decodedHeight = 0;
  std::vector<std::uint32_t> pixels;
  ASSERT_TRUE(Decode(png, decodedWidth, decodedHeight, pixels));
  EXPECT_EQ(decodedWidth, width);
  EXPECT_EQ(decodedHeight, height);
  for (unsigned y = 0; y < height; ++y)
    for (unsigned x = 0; x < width; ++x)
      EXPECT_EQ(pixels[y * width + x], image[y * stride + x]) << x << "," << y;
}

TEST(PngWriter, RefusesImpossibleSizes)
{
  // One pixel is enough, since the sizes are refused before any pixel is read.
  std::uint32_t pixel = 0;
  std::vector<unsigned char> png;
  EXPECT_FALSE(EncodePng(&pixel, 0, 1, 1, png));
  EXPECT_FALSE(EncodePng(&pixel, 1, 0, 1, png));
  EXPECT_FALSE(EncodePng(&pixel, 2, 1, 1, png)); // stride below the width
  // 70000 rows of 210001 bytes are about 14.7 billion, above the encoder's limit of 2^30.
  EXPECT_FALSE(EncodePng(&pixel, 70000, 70000, 70000, png));
  EXPECT_TRUE(png.empty());
}
