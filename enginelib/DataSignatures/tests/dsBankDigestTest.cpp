// Bank digests by signature version, checked against digests that a small
// reference SHA-1 of the test computes from the bank's bytes.
#include "enginelib/DataSignatures/dsBankDigest.hpp"

#include "enginelib/QStream/fileBuffer.hpp"
#include "enginelib/QStream/qfBank.hpp"
#include "enginelib/QStream/bankWriter.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// The plain SHA-1 of FIPS 180-1, for short inputs.
std::string ReferenceSha1(const std::string &message)
{
  // Kept apart from the code under test, so that an error there cannot also shape the expected
  // digests.
  uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::string m = message;
  uint64_t bits = (uint64_t)message.size() * 8;
  // Padding is the 0x80 byte, zeros up to 56 modulo 64, then the bit length big-endian: the 5
  // bytes "xxyyy" get 50 zeros and make one block.
  m += '\x80';
  while (m.size() % 64 != 56) m += '\0';
  for (int i = 7; i >= 0; i--) m += (char)(bits >> (8 * i));
  auto rol = [](uint32_t x, int n) { return (x << n) | (x >> (32 - n)); };
  for (size_t chunk = 0; chunk < m.size(); chunk += 64)
  {
    uint32_t w[80];
    // The cast to uint8_t comes first, since a signed char from 0x80 up would otherwise spread its
    // sign over the other bytes of the word.
    for (int i = 0; i < 16; i++)
      w[i] = (uint32_t)(uint8_t)m[chunk + 4 * i] << 24 | (uint32_t)(uint8_t)m[chunk + 4 * i + 1] << 16 |
             (uint32_t)(uint8_t)m[chunk + 4 * i + 2] << 8 | (uint32_t)(uint8_t)m[chunk + 4 * i + 3];
    for (int i = 16; i < 80; i++) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; i++)
    {
      uint32_t f, k;
      if (i < 20)
        f = (b & c) | (~b & d), k = 0x5A827999;
      else if (i < 40)
        f = b ^ c ^ d, k = 0x6ED9EBA1;
      else if (i < 60)
        f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
      else
        f = b ^ c ^ d, k = 0xCA62C1D6;
      uint32_t t = rol(a, 5) + f + e + k + w[i];
      // The order matters: each variable is copied on before it is overwritten, and t already
      // holds the sum of the old values.
      e = d, d = c, c = rol(b, 30), b = a, a = t;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
  }
  std::string digest;
  for (uint32_t v : h)
    for (int i = 3; i >= 0; i--) digest += (char)(v >> (8 * i));
  return digest;
}

std::string Str(const AutoArray<uint8_t> &bytes)
{
  return std::string(reinterpret_cast<const char *>(bytes.Data()), (size_t)bytes.Size());
}

// A packed entry claims 1000 unpacked bytes, while its data is just the given text and not a real
// compressed stream. The digest can match only if the stored bytes are hashed as they are.
BankWriter::Entry Entry(const char *name, const std::string &stored, bool packed = false)
{
  BankWriter::Entry e;
  e.name = name;
  e.packing = packed ? QFBankCompressed : QFBankStored;
  e.unpackedSize = packed ? 1000 : (uint32_t)stored.size();
  e.dataSize = (uint32_t)stored.size();
  e.data = stored;
  return e;
}

// Has the length of a SHA-1 digest but is not the digest of the banks here, so a result that
// equals it was taken from the trailer and not computed.
const std::string Trailer(20, '\x5A');

// bytes is declared before bank and so outlives it, as the bank's buffer is given a pointer into
// it. The prefix is set after Load and so replaces one that loading may have set.
struct OpenBank
{
  std::string bytes;
  QFBank bank;
  explicit OpenBank(const std::string &b, const char *prefix = "game\\data") : bytes(b)
  {
    EXPECT_TRUE(bank.OpenFromBuffer(new FileBufferFromMemory(bytes.data(), (int)bytes.size())));
    EXPECT_TRUE(bank.Load());
    bank.SetPrefix(prefix);
  }
};
} // namespace

TEST(BankDigestTest, VersionsAndLevelsAgainstTheReference)
{
  // Data order: a.txt, tex.PAA (not counted), c.bin (packed: its stored
  // bytes count), then an entry without data.
  std::string a = "alpha data", paa = "texture", c = "packed bytes\x01\x02";
  OpenBank open(BankWriter()
                  .Version()
                  .Property("prefix", "game\\data")
                  .Raw(Entry("a.txt", a))
                  .Raw(Entry("tex.PAA", paa))
                  .Raw(Entry("Sub\\C.bin", c, true))
                  .Raw(Entry("empty.txt", ""))
                  .Trailer(Trailer)
                  .Bytes());
  // Names count in lower case, sorted and joined without separators. The .PAA file is among them
  // although its data is not counted, while the entry without data is missing.
  const std::string names = ReferenceSha1(std::string("a.txt") + "sub\\c.bin" + "tex.paa");
  const std::string content = ReferenceSha1(a + c);
  const std::string prefix = "game\\data";
  // Version 1 yields the trailer at either level tried. Version 2 hashes a first digest, the names
  // digest and the prefix together: the first is the trailer at levels 0 and 1 and the content
  // digest at level 2. Other versions and levels fail.
  struct Case
  {
    int version, level;
    bool ok;
    std::string digest;
  } cases[] = {
    {1, 0, true, Trailer},
    {1, 5, true, Trailer},
    {2, 0, true, ReferenceSha1(Trailer + names + prefix)},
    {2, 1, true, ReferenceSha1(Trailer + names + prefix)},
    {2, 2, true, ReferenceSha1(content + names + prefix)},
    {2, 3, false, "unchanged"},
    {2, -1, false, "unchanged"},
    {3, 0, false, "unchanged"},
    {0, 0, false, "unchanged"},
  };
  for (const Case &tc : cases)
  {
    SCOPED_TRACE(std::to_string(tc.version) + "/" + std::to_string(tc.level));
    AutoArray<uint8_t> digest;
    // The marker byte shows both sides of the contract: success replaces what the array held,
    // failure leaves it alone.
    digest.Add('u');
    EXPECT_EQ(BankGetHash(open.bank, digest, tc.version, tc.level), tc.ok);
    if (tc.ok)
    {
      EXPECT_EQ(Str(digest), tc.digest);
    }
    else
    {
      EXPECT_EQ(Str(digest), "u");
    }
  }
  AutoArray<uint8_t> digest;
  ASSERT_TRUE(BankNamesDigest(open.bank, digest));
  EXPECT_EQ(Str(digest), names);
  ASSERT_TRUE(BankContentDigest(open.bank, digest));
  EXPECT_EQ(Str(digest), content);
}

// The two banks hold the same entries in opposite order, so their names digests must agree while
// their content digests differ.
TEST(BankDigestTest, NamesIgnoreTableOrderContentFollowsDataOrder)
{
  OpenBank first(BankWriter().Raw(Entry("x.txt", "xx")).Raw(Entry("y.txt", "yyy")).Trailer(Trailer).Bytes());
  OpenBank second(BankWriter().Raw(Entry("y.txt", "yyy")).Raw(Entry("x.txt", "xx")).Trailer(Trailer).Bytes());
  AutoArray<uint8_t> n1, n2, c1, c2;
  ASSERT_TRUE(BankNamesDigest(first.bank, n1) && BankNamesDigest(second.bank, n2));
  EXPECT_EQ(Str(n1), Str(n2));
  ASSERT_TRUE(BankContentDigest(first.bank, c1) && BankContentDigest(second.bank, c2));
  EXPECT_EQ(Str(c1), ReferenceSha1("xxyyy"));
  EXPECT_EQ(Str(c2), ReferenceSha1("yyyxx"));

  // When no entry contributes data, the content digest is that of the literal text "nothing",
  // whether the entries are excluded by type or empty.
  struct Case
  {
    const char *what;
    std::string bytes;
  } nothing[] = {
    {"only excluded", BankWriter().Raw(Entry("m.p3d", "mesh")).Raw(Entry("d\\s.ogg", "snd")).Trailer(Trailer).Bytes()},
    {"only empty", BankWriter().Raw(Entry("e.txt", "")).Trailer(Trailer).Bytes()},
  };
  for (const Case &tc : nothing)
  {
    OpenBank open(tc.bytes);
    AutoArray<uint8_t> digest;
    ASSERT_TRUE(BankContentDigest(open.bank, digest)) << tc.what;
    EXPECT_EQ(Str(digest), ReferenceSha1("nothing")) << tc.what;
  }
}

TEST(BankDigestTest, GetHashesGathersAllThreeOrReports)
{
  std::vector<std::string> reports;
  // The lambda captures nothing, so it can serve as a plain callback; the vector travels through
  // the context pointer.
  auto collect = [](const char *text, void *context) {
    static_cast<std::vector<std::string> *>(context)->push_back(text);
  };
  OpenBank open(BankWriter().Raw(Entry("a.txt", "alpha")).Trailer(Trailer).Bytes());
  AutoArray<uint8_t> stored, a, b;
  EXPECT_TRUE(BankGetHashes(open.bank, stored, a, b, collect, &reports));
  EXPECT_EQ(Str(stored), Trailer);
  EXPECT_EQ(a.Size(), 20);
  EXPECT_EQ(b.Size(), 20);
  EXPECT_TRUE(reports.empty());

  // Without a trailer there is no stored digest for level 0.
  OpenBank bare(BankWriter().Raw(Entry("a.txt", "al")).Bytes());
  EXPECT_FALSE(BankGetHashes(bare.bank, stored, a, b, collect, &reports));
  // Comparing the whole vector also proves that the failing call reports exactly once.
  EXPECT_EQ(reports, (std::vector<std::string>{"Hash of  not loaded. Error 0x20. Test FAILED!"}));
}
