// SHA-256 against the known vectors of FIPS 180-4 and its examples, fed
// whole and in pieces of every kind (natively through OpenSSL, under wine
// through the CryptoAPI).
#include "enginelib/DataSignatures/dsSha256.hpp"

#include <gtest/gtest.h>

#include <string>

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
} // namespace

TEST(DSSha256, KnownVectorsWhole)
{
  for (const Vector &v : Vectors)
    EXPECT_EQ(v.digest, DSSha256::Hex(DSSha256::Of(v.input.data(), v.input.size()))) << v.input.size() << " bytes";
}

TEST(DSSha256, KnownVectorsInPieces)
{
  for (size_t piece : {1u, 3u, 63u, 64u, 65u, 4096u})
    for (const Vector &v : Vectors)
    {
      DSSha256 hash;
      for (size_t at = 0; at < v.input.size(); at += piece)
        ASSERT_TRUE(hash.Update(v.input.data() + at, std::min(piece, v.input.size() - at)));
      uint8_t digest[DSSha256::Size];
      ASSERT_TRUE(hash.Final(digest));
      EXPECT_EQ(v.digest, DSSha256::Hex(std::string((const char *)digest, sizeof digest)))
        << v.input.size() << " bytes in pieces of " << piece;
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
