// SHA-256 against the known vectors of FIPS 180-4 and its examples, fed
// whole and in pieces of every kind, by each engine this processor has
// (the portable code always; the SHA extensions where the processor has
// them), and the engines against each other (natively also against
// OpenSSL) on data of every length around the block's edges.
#include "enginelib/DataSignatures/dsSha256.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <openssl/sha.h>
#endif

namespace
{
struct Vector
{
  std::string input;
  const char *digest;
};

std::string Repeated(const std::string &piece, size_t times)
{
  std::string text;
  for (size_t i = 0; i < times; i++) text += piece;
  return text;
}

const Vector Vectors[] = {
  {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
  {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
   "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
   "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
  // 55, 56 and 64 bytes: the padding's edges.
  {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
  {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
  {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};
std::vector<DSSha256::Engine> Engines()
{
  std::vector<DSSha256::Engine> engines = {DSSha256::Engine::Portable};
  if (DSSha256::Supported(DSSha256::Engine::ShaExtensions)) engines.push_back(DSSha256::Engine::ShaExtensions);
  return engines;
}

std::string Digest(DSSha256::Engine engine, const std::string &data)
{
  DSSha256 hash(engine);
  uint8_t digest[DSSha256::Size];
  if (!hash.Update(data.data(), data.size()) || !hash.Final(digest)) return std::string();
  return std::string((const char *)digest, sizeof digest);
}
} // namespace

TEST(DSSha256, KnownVectorsWhole)
{
  for (const Vector &v : Vectors)
    EXPECT_EQ(v.digest, DSSha256::Hex(DSSha256::Of(v.input.data(), v.input.size()))) << v.input.size() << " bytes";
  for (DSSha256::Engine engine : Engines())
    for (const Vector &v : Vectors)
      EXPECT_EQ(v.digest, DSSha256::Hex(Digest(engine, v.input))) << v.input.size() << " bytes, engine " << (int)engine;
}

TEST(DSSha256, KnownVectorsInPieces)
{
  for (DSSha256::Engine engine : Engines())
  for (size_t piece : {1u, 3u, 63u, 64u, 65u, 4096u})
    for (const Vector &v : Vectors)
    {
      DSSha256 hash(engine);
      for (size_t at = 0; at < v.input.size(); at += piece)
        ASSERT_TRUE(hash.Update(v.input.data() + at, std::min(piece, v.input.size() - at)));
      uint8_t digest[DSSha256::Size];
      ASSERT_TRUE(hash.Final(digest));
      EXPECT_EQ(v.digest, DSSha256::Hex(std::string((const char *)digest, sizeof digest)))
        << v.input.size() << " bytes in pieces of " << piece << ", engine " << (int)engine;
    }
}

// Random data of every length up to a few blocks, and a few long runs: the
// engines agree with each other (and natively with OpenSSL).
TEST(DSSha256, TheEnginesAgreeOnEveryLength)
{
  std::mt19937 random(20261219);
  std::string data(300000, '\0');
  for (char &c : data) c = (char)random();
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 3 * 64 + 1; n++) lengths.push_back(n);
  for (size_t n : {1000u, 65536u, 65537u, 299999u}) lengths.push_back(n);
  for (size_t n : lengths)
  {
    const std::string part = data.substr(0, n);
    const std::string portable = Digest(DSSha256::Engine::Portable, part);
    for (DSSha256::Engine engine : Engines()) EXPECT_EQ(portable, Digest(engine, part)) << n << " bytes, engine " << (int)engine;
#ifndef _WIN32
    uint8_t reference[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(part.data()), part.size(), reference);
    EXPECT_EQ(std::string((const char *)reference, sizeof reference), portable) << n << " bytes";
#endif
  }
}

TEST(DSSha256, OneDigestPerHash)
{
  DSSha256 hash;
  ASSERT_TRUE(hash.Update("abc", 3));
  uint8_t digest[DSSha256::Size];
  ASSERT_TRUE(hash.Final(digest));
  EXPECT_FALSE(hash.Update("abc", 3)) << "a finished hash takes no more data";
  EXPECT_FALSE(hash.Final(digest));
  // Digests of data that differ in one bit differ.
  std::string a = Repeated("payload ", 1000), b = a;
  b[4321] ^= 1;
  EXPECT_NE(DSSha256::Of(a.data(), a.size()), DSSha256::Of(b.data(), b.size()));
}
