/*
 * Checks Ref and RefCount by counting how often OnUnused and the destructors run. The counters
 * live outside the objects, which write to them through plain pointers while dying, so each
 * counter must outlive its object. The tests cover null, copies, assignment, moves, recycling and
 * threads, then the global holder and the build's properties.
 */
#include "foundation/Framework/refCount.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
struct Counted : RefCount
{
  explicit Counted(std::atomic<int> *unused, std::atomic<int> *destroyed = nullptr)
    : _unused(unused), _destroyed(destroyed)
  {
  }
  ~Counted() override
  {
    if (_destroyed) ++*_destroyed;
  }
  void OnUnused() const override
  {
    ++*_unused;
    // The base deletes the object, so no member may be touched after this call.
    RefCount::OnUnused();
  }
  std::atomic<int> *_unused;
  std::atomic<int> *_destroyed;
};

// Goes back to its pool instead of being deleted.
struct Recycled : RefCount
{
  void OnUnused() const override { ++recycled; }
  // Mutable because OnUnused is const.
  mutable int recycled = 0;
};

struct Node : RefCount
{
  explicit Node(std::atomic<int> *destroyed) : _destroyed(destroyed) {}
  ~Node() override { ++*_destroyed; }
  Ref<Node> child;
  std::atomic<int> *_destroyed;
};
} // namespace

TEST(RefCountTest, NullRefHoldsNothing)
{
  Ref<Counted> empty(nullptr);
  EXPECT_TRUE(empty.IsNull());
  EXPECT_FALSE(empty.NotNull());
  EXPECT_FALSE(empty);
  empty.Free();
  Ref<Counted> copy(empty);
  copy = empty;
  EXPECT_EQ(copy.GetRef(), nullptr);
}

TEST(RefCountTest, TwoRefsCallOnUnusedOnceOnTheSecondFree)
{
  std::atomic<int> unused{0}, destroyed{0};
  Counted *object = new Counted(&unused, &destroyed);
  EXPECT_EQ(object->RefCounter(), 0);
  Ref<Counted> a(object);
  Ref<Counted> b = a;
  EXPECT_EQ(object->RefCounter(), 2);
  EXPECT_TRUE(a == b);
  a.Free();
  EXPECT_TRUE(a.IsNull());
  EXPECT_EQ(unused, 0);
  EXPECT_EQ(b->RefCounter(), 1);
  b.Free();
  EXPECT_EQ(unused, 1);
  EXPECT_EQ(destroyed, 1);
}

TEST(RefCountTest, AssignmentAddsBeforeItReleases)
{
  std::atomic<int> unused{0};
  Ref<Counted> a(new Counted(&unused));
  Counted *object = a.GetRef();
  a = a;
  // The count goes 1, 2, 1. Releasing first would reach 0 and delete the object being assigned.
  a = object;
  EXPECT_EQ(object->RefCounter(), 1);
  EXPECT_EQ(unused, 0);

  // The new value is owned only through the old one.
  std::atomic<int> destroyed{0};
  Ref<Node> root(new Node(&destroyed));
  root->child = new Node(&destroyed);
  Node *child = root->child.GetRef();
  // The child's count rises to 2, then the old root is destroyed and its child member gives one
  // back, leaving 1. The source Ref dies with the old root, so the assignment must not read it
  // after the release.
  root = root->child;
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(root.GetRef(), child);
  EXPECT_EQ(child->RefCounter(), 1);
  root.Free();
  EXPECT_EQ(destroyed, 2);
}

TEST(RefCountTest, MovedAndConvertedRefsKeepOneReferenceEach)
{
  std::atomic<int> unused{0};
  Ref<Counted> a(new Counted(&unused));
  Ref<Counted> moved(std::move(a));
  EXPECT_TRUE(a.IsNull());
  EXPECT_EQ(moved->RefCounter(), 1);
  Ref<RefCount> base(moved);
  EXPECT_EQ(moved->RefCounter(), 2);
  // Without the self check in the move assignment, this would null the pointer and drop the
  // reference, leaving 1.
  moved = std::move(moved);
  EXPECT_EQ(base->RefCounter(), 2);
  moved.Free();
  base.Free();
  EXPECT_EQ(unused, 1);
}

TEST(RefCountTest, OverriddenOnUnusedRecyclesTheObject)
{
  // Lives on the stack, which works only because its OnUnused does not delete.
  Recycled object;
  {
    Ref<Recycled> a(&object);
    Ref<Recycled> b(a);
  }
  EXPECT_EQ(object.recycled, 1);
  EXPECT_EQ(object.RefCounter(), 0);
  {
    Ref<Recycled> again(&object);
    EXPECT_EQ(object.RefCounter(), 1);
  }
  EXPECT_EQ(object.recycled, 2);
}

TEST(RefCountTest, RefsSharedAcrossThreadsFreeTheObjectOnce)
{
  std::atomic<int> unused{0}, destroyed{0};
  Ref<Counted> shared(new Counted(&unused, &destroyed));
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&go, mine = shared]() mutable {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < 20000; ++i)
      {
        // Every round adds two references and drops both, 160000 rounds over the eight threads.
        Ref<Counted> copy(mine);
        Ref<Counted> other;
        other = copy;
        copy.Free();
      }
      mine.Free();
    });
  // Dropped before the start signal, so the last reference is released by one of the threads.
  shared.Free();
  go = true;
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(unused, 1);
  EXPECT_EQ(destroyed, 1);
}

TEST(RefCountTest, GlobalHolderExistsWithOneReference)
{
  ASSERT_NE(GTrackLLinks, nullptr);
  EXPECT_EQ(GTrackLLinks->RefCounter(), 1);
  EXPECT_EQ(GTrackLLinks->GetMemoryUsed(), 0.0);
}

static_assert(IsBitwiseRelocatable<Ref<RefCount>>::value, "Ref must be relocatable");

// Every program but the earlier uninstaller build counts atomically.
TEST(RefCountTest, CountsAreAtomic)
{
  EXPECT_TRUE(Counts::AreAtomic());
}
