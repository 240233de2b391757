/*
 * Checks a byte buffer that is the sole owner of its heap block. The tests follow that block
 * through Init() and Free(), through copies, which must get a block of their own, and through
 * moves, which must hand over the same one. An empty buffer reads as a null pointer with size 0.
 */
#include "foundation/Containers/ownedBuffer.hpp"

#include <gtest/gtest.h>

#include <utility>

static_assert(IsBitwiseRelocatable<OwnedBuffer>::value, "arrays move OwnedBuffers with a raw copy");

TEST(OwnedBufferTest, InitReplacesTheBlockAndFreeClearsIt)
{
  OwnedBuffer buffer;
  EXPECT_EQ(buffer.Data(), nullptr);
  EXPECT_EQ(buffer.Size(), 0);

  buffer.Init(16);
  ASSERT_NE(buffer.Data(), nullptr);
  EXPECT_EQ(buffer.Size(), 16);
  memset(buffer.Data(), 0xAB, 16);

  buffer.Init(3);
  ASSERT_NE(buffer.Data(), nullptr);
  EXPECT_EQ(buffer.Size(), 3);

  // Zero and negative sizes both leave the buffer empty; the first pass drops the 3-byte block,
  // the second starts from an empty buffer.
  for (int32_t n : {0, -5})
  {
    buffer.Init(n);
    EXPECT_EQ(buffer.Data(), nullptr);
    EXPECT_EQ(buffer.Size(), 0);
  }

  buffer.Init(8);
  buffer.Free();
  EXPECT_EQ(buffer.Data(), nullptr);
  EXPECT_EQ(buffer.Size(), 0);
  buffer.Free(); // freeing an empty buffer is harmless
}

TEST(OwnedBufferTest, ConstructionAndCopiesOwnTheirBytes)
{
  const char text[] = "abcdef";
  OwnedBuffer a(text, 6);
  ASSERT_EQ(a.Size(), 6);
  EXPECT_EQ(memcmp(a.Data(), text, 6), 0);
  EXPECT_NE((const void *)a.Data(), (const void *)text);

  OwnedBuffer b(a);
  // With a shared block, this write would show up in a as well.
  b.Data()[0] = 'X';
  EXPECT_EQ(a.Data()[0], 'a');

  OwnedBuffer c;
  c = a;
  OwnedBuffer &self = c;
  c = self; // self-assignment keeps the bytes
  ASSERT_EQ(c.Size(), 6);
  EXPECT_EQ(memcmp(c.Data(), text, 6), 0);
  EXPECT_NE(c.Data(), a.Data());

  // Assigning from a buffer to itself through a sub-range copy.
  c = OwnedBuffer(c.Data() + 2, 3);
  // The temporary copied "cde" from offset 2 while c still held its old block, so replacing that
  // block afterwards loses nothing.
  ASSERT_EQ(c.Size(), 3);
  EXPECT_EQ(memcmp(c.Data(), "cde", 3), 0);

  OwnedBuffer empty(nullptr, 0);
  EXPECT_EQ(empty.Data(), nullptr);
  OwnedBuffer emptyCopy(empty);
  EXPECT_EQ(emptyCopy.Size(), 0);
}

TEST(OwnedBufferTest, MoveTransfersTheBlock)
{
  OwnedBuffer a("xyz", 3);
  // Remembered before the move, because a reads as null afterwards.
  const uint8_t *block = a.Data();
  OwnedBuffer b(std::move(a));
  EXPECT_EQ(b.Data(), block);
  EXPECT_EQ(a.Data(), nullptr);
  EXPECT_EQ(a.Size(), 0);

  OwnedBuffer c("q", 1);
  c = std::move(b);
  EXPECT_EQ(c.Data(), block);
  EXPECT_EQ(c.Size(), 3);
}
