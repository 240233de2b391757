#include "foundation/Containers/compactBuf.hpp"

#include "foundation/testing/captureSink.hpp"

#include <gtest/gtest.h>

namespace
{
struct Laid : CompactBufferObject
{
  int *destroyed;
  int value = 42;
  explicit Laid(int *d) : destroyed(d) {}
  ~Laid() override { ++*destroyed; }
};
} // namespace

TEST(CompactBufTest, DeleteRunsTheDestructorReportsAndFreesNothing)
{
  // The object lives in storage that must not be handed to any heap: a
  // free of it would be caught by the address sanitizer.
  alignas(Laid) unsigned char storage[2 * sizeof(Laid)];
  int destroyed = 0;
  CompactBufferObject *first = new (storage) Laid(&destroyed);
  Laid *second = new (storage + sizeof(Laid)) Laid(&destroyed);

  CaptureSink sink;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfree-nonheap-object" // no storage is freed: that is the point
#endif
  delete first;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  EXPECT_EQ(destroyed, 1);
  std::vector<std::string> errors = sink.Texts(CaptureSink::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].find("foundation/Containers/compactBuf.cpp("), 0u) << errors[0];
  EXPECT_NE(errors[0].find(") : delete: Should be never used."), std::string::npos) << errors[0];

  // Its neighbour in the buffer is untouched.
  EXPECT_EQ(second->value, 42);
  second->~Laid();
  EXPECT_EQ(destroyed, 2);
}
