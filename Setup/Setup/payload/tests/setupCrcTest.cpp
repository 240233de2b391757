#include "Setup/Setup/payload/setupCrc.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace
{
// The byte-wise definition, bit by bit.
uint32_t SlowCrc(const uint8_t *p, size_t n)
{
  uint32_t v = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; i++)
  {
    v ^= (uint32_t)p[i] << 24;
    for (int bit = 0; bit < 8; bit++) v = (v & 0x80000000u) ? (v << 1) ^ 0x04C11DB7u : v << 1;
  }
  return ~v;
}

std::vector<uint8_t> Seeded(size_t n, unsigned seed)
{
  std::mt19937 random(seed);
  std::vector<uint8_t> data(n);
  for (uint8_t &b : data) b = (uint8_t)random();
  return data;
}
} // namespace

TEST(SetupCrcTest, KnownAnswers)
{
  EXPECT_EQ(0x00000000u, CCrc32::Compute("", 0));
  EXPECT_EQ(0xFC891918u, CCrc32::Compute("123456789", 9));
  // Not zlib's CRC-32 (0xCBF43926 for the same text).
  EXPECT_NE(0xCBF43926u, CCrc32::Compute("123456789", 9));
  std::vector<uint8_t> mib = Seeded(1 << 20, 1234);
  EXPECT_EQ(SlowCrc(mib.data(), mib.size()), CCrc32::Compute(mib.data(), mib.size()));
}

// Any split of the data into updates and single bytes gives the value of
// the whole, for lengths around the eight-byte steps.
TEST(SetupCrcTest, SplitsAndLengthsAgreeWithTheDefinition)
{
  std::vector<uint8_t> data = Seeded(4099, 99);
  for (size_t n : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 4099u})
  {
    uint32_t expected = SlowCrc(data.data(), n);
    for (size_t cut : {size_t(0), size_t(1), n / 2, n - 1, n})
    {
      CCrc32 crc;
      crc.Reset();
      crc.Update(data.data(), cut);
      if (cut < n) crc.AddByte(data[cut]);
      if (cut + 1 < n) crc.Update(data.data() + cut + 1, n - cut - 1);
      EXPECT_EQ(expected, crc.Value()) << "length " << n << " cut " << cut;
    }
  }
}

// Both engines give the value of the definition, for lengths around the
// 16- and 64-byte steps of the folding, at any alignment, with any value
// before (a first byte fed on its own), and in chunks as the copy feeds it.
TEST(SetupCrcTest, TheEnginesAgreeWithTheDefinition)
{
  std::vector<uint8_t> data = Seeded((1 << 20) + 300, 7);
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 300; n++) lengths.push_back(n);
  for (size_t n : {1000u, 4099u, 65536u, 65599u, 1u << 20}) lengths.push_back(n);
  for (const CCrc32::Engine engine : {CCrc32::Engine::Tables, CCrc32::Engine::CarrylessMultiply})
  {
    SCOPED_TRACE(engine == CCrc32::Engine::Tables ? "tables" : "carry-less multiply");
    if (!CCrc32::Supported(engine)) continue;
    for (size_t offset : {size_t(0), size_t(1), size_t(5)})
      for (size_t n : lengths)
      {
        const uint8_t *p = data.data() + offset;
        CCrc32 whole(engine), split(engine);
        whole.Update(p, n);
        if (n > 0)
        {
          split.AddByte(p[0]);
          split.Update(p + 1, n - 1);
        }
        const uint32_t expected = SlowCrc(p, n);
        EXPECT_EQ(expected, whole.Value()) << "length " << n << " at " << offset;
        EXPECT_EQ(expected, split.Value()) << "length " << n << " at " << offset << ", a byte first";
      }
    CCrc32 chunks(engine);
    for (size_t at = 0; at < data.size(); at += 0x40000) chunks.Update(data.data() + at, std::min<size_t>(0x40000, data.size() - at));
    EXPECT_EQ(SlowCrc(data.data(), data.size()), chunks.Value());
  }
  EXPECT_TRUE(CCrc32::Supported(CCrc32::Best()));
}

TEST(SetupCrcTest, ResetStartsAgain)
{
  CCrc32 crc;
  crc.Update("something else", 14);
  crc.Reset();
  crc.Update("123456789", 9);
  EXPECT_EQ(0xFC891918u, crc.Value());
}
