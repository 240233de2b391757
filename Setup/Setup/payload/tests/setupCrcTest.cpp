#include "Setup/Setup/payload/setupCrc.hpp"

#include <gtest/gtest.h>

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

TEST(SetupCrcTest, ResetStartsAgain)
{
  CCrc32 crc;
  crc.Update("something else", 14);
  crc.Reset();
  crc.Update("123456789", 9);
  EXPECT_EQ(0xFC891918u, crc.Value());
}
