#ifdef _WIN32

#include "foundation/Memory/memAllocGlobal.hpp"

#include <gtest/gtest.h>

#include <windows.h>

TEST(MemAllocGlobalTest, ArrayStorageComesFromTheGlobalHeap)
{
  AutoArray<int, MemAllocGlobal> array;
  for (int i = 0; i < 100; i++) array.Add(i * 3);
  EXPECT_EQ(array.Capacity(), 144); // the growth rules are the array's own
  ASSERT_EQ(array.Size(), 100);
  for (int i = 0; i < 100; i++) ASSERT_EQ(array[i], i * 3);
  // A block of the global heap knows its size.
  EXPECT_GE(GlobalSize(array.Data()), 144 * sizeof(int));

  array.Realloc(50);
  ASSERT_EQ(array.Size(), 50);
  EXPECT_EQ(array.Capacity(), 50);
  for (int i = 0; i < 50; i++) ASSERT_EQ(array[i], i * 3);
  array.Clear();
  EXPECT_EQ(array.Data(), nullptr);
}

TEST(MemAllocGlobalTest, ResizeInPlaceKeepsTheBlockOrDeclines)
{
  MemAllocGlobal policy;
  size_t bytes = 4096;
  void *block = policy.Alloc(bytes);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(bytes, 4096u);
  memset(block, 0x5A, bytes);

  for (size_t size : {1024u, 3000u, 1u << 24})
  {
    SCOPED_TRACE(size);
    if (policy.ResizeInPlace(block, size))
    {
      EXPECT_GE(GlobalSize(block), size);
    }
    // Either way the block is still ours, where it was, with its bytes.
    EXPECT_EQ(static_cast<unsigned char *>(block)[0], 0x5A);
  }
  policy.Free(block);
}

#endif
