#include "foundation/Containers/autoArray.hpp"

#include "foundation/Strings/rString.hpp"
#include "foundation/testing/captureSink.hpp"
#include "foundation/testing/stderrSink.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
// Records which elements the array makes, copies, assigns and destroys, so
// a test can show that moves are raw and only entering and leaving elements
// run code.
struct Events
{
  int defaults = 0;
  int copies = 0;
  int assigns = 0;
  int live = 0;
  std::vector<int> destroyed;
};
Events GEvents;

struct Tracked
{
  int id;
  Tracked() : id(0)
  {
    GEvents.defaults++;
    GEvents.live++;
  }
  explicit Tracked(int i) : id(i) { GEvents.live++; }
  Tracked(const Tracked &o) : id(o.id)
  {
    GEvents.copies++;
    GEvents.live++;
  }
  Tracked &operator=(const Tracked &o)
  {
    id = o.id;
    GEvents.assigns++;
    return *this;
  }
  ~Tracked()
  {
    GEvents.destroyed.push_back(id);
    GEvents.live--;
  }
};

// A type that points into itself: moving it bytewise would leave the copy
// pointing at the old place.
struct SelfPointing
{
  int value = 0;
  int *self = &value;
  SelfPointing() = default;
  SelfPointing(const SelfPointing &o) : value(o.value) {}
};

// A tree node holds an array of its own type, declared while the node is
// still incomplete.
struct TreeNode
{
  int value = 0;
  AutoArray<TreeNode> children;
};
} // namespace

DECLARE_BITWISE_RELOCATABLE(Tracked);
DECLARE_BITWISE_RELOCATABLE(TreeNode);

// Only relocatable types may go in; an inline-buffer array holds a pointer
// into itself and must not be nested bytewise.
static_assert(!IsBitwiseRelocatable<std::string>::value, "std::string has a small buffer");
static_assert(!IsBitwiseRelocatable<SelfPointing>::value, "self-pointing type");
static_assert(IsBitwiseRelocatable<AutoArray<int>>::value, "heap-backed arrays nest");
static_assert(IsBitwiseRelocatable<AutoArray<AutoArray<RString>>>::value, "nested arrays nest");
static_assert(!IsBitwiseRelocatable<AutoArray<int, MemAllocInline<>>>::value, "inline buffer points into the array");
static_assert(sizeof(AutoArray<int>) == sizeof(void *) + 2 * sizeof(int), "the default policy takes no space");

namespace
{
class AutoArrayTracked : public ::testing::Test
{
protected:
  void SetUp() override { GEvents = Events(); }
  void TearDown() override { EXPECT_EQ(GEvents.live, 0) << "an element was leaked or destroyed twice"; }

  // An array holding ids 0..n-1, with the events of building it forgotten.
  static void Fill(AutoArray<Tracked> &a, int n)
  {
    for (int i = 0; i < n; i++) a.Add(Tracked(i));
    int live = GEvents.live;
    GEvents = Events();
    GEvents.live = live;
  }

  static std::vector<int> Ids(const AutoArray<Tracked> &a)
  {
    std::vector<int> out;
    for (const Tracked &t : a) out.push_back(t.id);
    return out;
  }
};

std::vector<int> Capacities(int adds)
{
  AutoArray<int> a;
  std::vector<int> seen;
  for (int i = 0; i < adds; i++)
  {
    a.Add(i);
    if (seen.empty() || seen.back() != a.Capacity()) seen.push_back(a.Capacity());
  }
  return seen;
}

const char *ArraySourceTag = "foundation/Containers/autoArray.hpp(";
} // namespace

TEST(AutoArrayGrowth, CapacitySequences)
{
  EXPECT_EQ(Capacities(216), (std::vector<int>{32, 64, 96, 144, 216}));

  AutoArray<int> full;
  full.Realloc(100);
  for (int i = 0; i < 100; i++) full.Add(i);
  EXPECT_EQ(full.Capacity(), 100);
  full.Add(100);
  EXPECT_EQ(full.Capacity(), 150);
  for (int i = 0; i <= 100; i++) ASSERT_EQ(full[i], i);

  AutoArray<int> resized;
  resized.Resize(10);
  EXPECT_EQ(resized.Size(), 10);
  EXPECT_EQ(resized.Capacity(), 41);
  resized.Resize(0);
  EXPECT_EQ(resized.Capacity(), 41);
  resized.Clear();
  EXPECT_EQ(resized.Capacity(), 0);
  EXPECT_EQ(resized.Data(), nullptr);

  // Reserve leaves a fitting capacity alone and cuts one above its size.
  AutoArray<int> reserved;
  reserved.Reserve(5, 10);
  EXPECT_EQ(reserved.Capacity(), 10);
  reserved.Reserve(8, 20);
  EXPECT_EQ(reserved.Capacity(), 10);
  reserved.Reserve(1, 4);
  EXPECT_EQ(reserved.Capacity(), 4);
}

TEST(AutoArrayGrowth, InlineBufferFirstThenHeap)
{
  AutoArray<int32_t, MemAllocInline<>> a;
  const void *buffer = a.GetAllocator().Buffer();
  a.Add(0);
  EXPECT_EQ(a.Capacity(), 32);
  EXPECT_EQ(static_cast<const void *>(a.Data()), buffer);
  for (int i = 1; i < 32; i++) a.Add(i);
  EXPECT_EQ(static_cast<const void *>(a.Data()), buffer);

  a.Add(32); // the 33rd element moves to the heap, growing by half
  EXPECT_NE(static_cast<const void *>(a.Data()), buffer);
  EXPECT_EQ(a.Capacity(), 48);
  EXPECT_FALSE(a.GetAllocator().IsBufferBusy());
  for (int i = 0; i <= 32; i++) ASSERT_EQ(a[i], i);

  // The freed buffer serves the next allocation that fits, whole.
  a.Realloc(20);
  EXPECT_EQ(static_cast<const void *>(a.Data()), buffer);
  EXPECT_EQ(a.Capacity(), 32);
  EXPECT_EQ(a.Size(), 20);
  for (int i = 0; i < 20; i++) ASSERT_EQ(a[i], i);

  // Inside the buffer a smaller capacity is an in-place resize, and growth
  // by at least one element stays there while it fits.
  a.Realloc(21);
  EXPECT_EQ(a.Capacity(), 21);
  a.Resize(21);
  a.Add(21);
  EXPECT_EQ(a.Capacity(), 31);
  EXPECT_EQ(static_cast<const void *>(a.Data()), buffer);

  a.Clear();
  EXPECT_FALSE(a.GetAllocator().IsBufferBusy());
  a.Add(1);
  EXPECT_EQ(static_cast<const void *>(a.Data()), buffer);
}

TEST(AutoArrayGrowth, SizedInlineAndExternalBuffers)
{
  AutoArray<char, MemAllocInline<4096, 1>> chars;
  chars.Add('x');
  EXPECT_EQ(chars.Capacity(), 4096);
  chars.Resize(4096);
  chars.Add('y');
  EXPECT_EQ(chars.Capacity(), 4096 + 2048);
  EXPECT_EQ(chars[0], 'x');
  EXPECT_EQ(chars[4096], 'y');

  alignas(8) char stack[1024];
  AutoArray<int32_t, MemAllocExternal> ints(AllocatorInit, stack, (int32_t)sizeof stack);
  ints.Add(7);
  EXPECT_EQ(static_cast<void *>(ints.Data()), static_cast<void *>(stack));
  EXPECT_EQ(ints.Capacity(), 256);
  ints.Resize(256);
  ints.Add(8);
  EXPECT_NE(static_cast<void *>(ints.Data()), static_cast<void *>(stack));
  EXPECT_EQ(ints.Capacity(), 256 + 128);
  EXPECT_FALSE(ints.GetAllocator().IsBufferBusy());
  EXPECT_EQ(ints[0], 7);
  EXPECT_EQ(ints[256], 8);

  // A buffer set after construction; a request larger than it goes to the heap.
  alignas(8) char small[256];
  AutoArray<int32_t, MemAllocExternal> late;
  late.GetAllocator().SetBuffer(small, (int32_t)sizeof small);
  late.Resize(100);
  EXPECT_NE(static_cast<void *>(late.Data()), static_cast<void *>(small));
  late.Clear();
  late.Add(1);
  EXPECT_EQ(static_cast<void *>(late.Data()), static_cast<void *>(small));
  EXPECT_EQ(late.Capacity(), 64);
}

TEST(AutoArrayExternal, BusyBufferAtDestructionIsReported)
{
  alignas(8) char stack[64];
  CaptureSink sink;
  {
    AutoArray<int32_t, MemAllocExternal> a(AllocatorInit, stack, (int32_t)sizeof stack);
    a.Add(1);
  }
  EXPECT_TRUE(sink.Texts().empty()) << "a cleared array returns its buffer";

  {
    MemAllocExternal policy(stack, (int32_t)sizeof stack);
    size_t bytes = 8;
    EXPECT_EQ(policy.Alloc(bytes), static_cast<void *>(stack));
    EXPECT_EQ(bytes, sizeof stack);
    EXPECT_TRUE(policy.IsBufferBusy());
    // a second request while the buffer is out goes to the heap
    size_t more = 8;
    void *heap = policy.Alloc(more);
    EXPECT_NE(heap, static_cast<void *>(stack));
    policy.Free(heap);
  }
  std::vector<std::string> errors = sink.Texts(CaptureSink::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(ArraySourceTag), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find(") : Assertion failed '!_busy'"), std::string::npos) << errors[0];
}

TEST_F(AutoArrayTracked, ResizeMakesAndDestroysOnlyTheChangedElements)
{
  AutoArray<Tracked> a;
  a.Resize(3);
  EXPECT_EQ(GEvents.defaults, 3);
  EXPECT_EQ(Ids(a), (std::vector<int>{0, 0, 0}));
  a[1].id = 1;
  a[2].id = 2;
  a.Resize(1);
  EXPECT_EQ(GEvents.destroyed, (std::vector<int>{1, 2}));
  EXPECT_EQ(a.Size(), 1);

  // Relocation on growth runs no element code.
  GEvents = Events{0, 0, 0, GEvents.live, {}};
  a.Resize(40);
  EXPECT_EQ(GEvents.defaults, 39);
  EXPECT_EQ(GEvents.copies, 0);
  EXPECT_TRUE(GEvents.destroyed.empty());
  a.Clear();
  EXPECT_EQ(GEvents.destroyed.size(), 40u);
}

TEST_F(AutoArrayTracked, DeleteAndInsertMoveRaw)
{
  AutoArray<Tracked> a;
  Fill(a, 5);
  a.Delete(1, 2);
  EXPECT_EQ(GEvents.destroyed, (std::vector<int>{1, 2}));
  EXPECT_EQ(GEvents.copies + GEvents.assigns + GEvents.defaults, 0);
  EXPECT_EQ(Ids(a), (std::vector<int>{0, 3, 4}));

  GEvents.destroyed.clear();
  Tracked v(9);
  a.Insert(0, v);
  EXPECT_EQ(GEvents.copies, 1);
  EXPECT_TRUE(GEvents.destroyed.empty());
  EXPECT_EQ(Ids(a), (std::vector<int>{9, 0, 3, 4}));
  EXPECT_EQ(a.Insert(4, v), 4); // at the end
  EXPECT_EQ(a.Insert(2), 2);    // an empty element
  EXPECT_EQ(Ids(a), (std::vector<int>{9, 0, 0, 3, 4, 9}));

  a.Delete(0, 6);
  EXPECT_EQ(a.Size(), 0);
}

TEST_F(AutoArrayTracked, OutOfRangeSpansReportAndChangeNothing)
{
  struct Case
  {
    const char *what;
    void (*run)(AutoArray<Tracked> &);
  };
  const Case cases[] = {
    {"Delete(2, 1)", [](AutoArray<Tracked> &a) { a.Delete(2, 1); }},
    {"Delete(1, 2)", [](AutoArray<Tracked> &a) { a.Delete(1, 2); }},
    {"Delete(-1, 1)", [](AutoArray<Tracked> &a) { a.Delete(-1, 1); }},
    {"Delete(0, -1)", [](AutoArray<Tracked> &a) { a.Delete(0, -1); }},
    {"Delete(1, INT32_MAX)", [](AutoArray<Tracked> &a) { a.Delete(1, INT32_MAX); }},
    {"Insert(3, v)", [](AutoArray<Tracked> &a) { EXPECT_EQ(a.Insert(3, Tracked(7)), -1); }},
    {"Insert(-1, v)", [](AutoArray<Tracked> &a) { EXPECT_EQ(a.Insert(-1, Tracked(7)), -1); }},
    {"Insert(3)", [](AutoArray<Tracked> &a) { EXPECT_EQ(a.Insert(3), -1); }},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    AutoArray<Tracked> a;
    Fill(a, 2);
    const Tracked *data = a.Data();
    int capacity = a.Capacity();
    CaptureSink sink;
    c.run(a);
    std::vector<std::string> errors = sink.Texts(CaptureSink::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind(ArraySourceTag, 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find(") : Array index out of range"), std::string::npos) << errors[0];
    EXPECT_EQ(Ids(a), (std::vector<int>{0, 1}));
    EXPECT_EQ(a.Data(), data);
    EXPECT_EQ(a.Capacity(), capacity);
    EXPECT_EQ(GEvents.copies + GEvents.assigns + GEvents.defaults, 0);
    GEvents.destroyed.clear(); // the case's own temporary
  }

  AutoArray<Tracked> a;
  Fill(a, 2);
  CaptureSink sink;
  a.Delete(0, 2);
  a.Delete(0, 0);
  EXPECT_TRUE(sink.Texts().empty());
  EXPECT_EQ(a.Size(), 0);
}

TEST_F(AutoArrayTracked, CopyAssignsThenConstructsOrDestroys)
{
  AutoArray<Tracked> source;
  Fill(source, 10);

  AutoArray<Tracked> shrinking;
  Fill(shrinking, 10);
  for (Tracked &t : shrinking) t.id += 100;
  shrinking.Copy(source.Data(), 5);
  EXPECT_EQ(GEvents.assigns, 5);
  EXPECT_EQ(GEvents.copies, 0);
  EXPECT_EQ(GEvents.destroyed, (std::vector<int>{105, 106, 107, 108, 109}));
  EXPECT_EQ(Ids(shrinking), (std::vector<int>{0, 1, 2, 3, 4}));

  GEvents = Events{0, 0, 0, GEvents.live, {}};
  AutoArray<Tracked> growing;
  Fill(growing, 2);
  growing.Copy(source.Data(), 5);
  EXPECT_EQ(GEvents.assigns, 2);
  EXPECT_EQ(GEvents.copies, 3);
  EXPECT_TRUE(GEvents.destroyed.empty());
  EXPECT_GE(growing.Capacity(), 5);
  EXPECT_EQ(Ids(growing), (std::vector<int>{0, 1, 2, 3, 4}));

  AutoArray<Tracked> constructed(source);
  EXPECT_EQ(Ids(constructed), Ids(source));
  EXPECT_EQ(constructed.Capacity(), 10);

  const AutoArray<Tracked> &self = constructed;
  constructed = self; // self-assignment keeps the contents
  EXPECT_EQ(Ids(constructed), Ids(source));

  constructed.Copy(nullptr, 0);
  EXPECT_EQ(constructed.Size(), 0);
}

TEST_F(AutoArrayTracked, CopyDestroysTheSurplusInIndexOrder)
{
  AutoArray<Tracked> source;
  Fill(source, 2);
  AutoArray<Tracked> target;
  Fill(target, 6);
  for (Tracked &t : target) t.id += 10;
  GEvents.destroyed.clear();
  target.Copy(source.Data(), 2);
  EXPECT_EQ(GEvents.destroyed, (std::vector<int>{12, 13, 14, 15}));
  EXPECT_EQ(Ids(target), (std::vector<int>{0, 1}));
}

TEST(AutoArrayElements, HandlesAndZeroedAppend)
{
  AutoArray<RString> handles;
  handles.Resize(3);
  for (const RString &s : handles) EXPECT_EQ(s.GetData(), nullptr);
  handles[0] = RString("a");
  handles[1] = RString("b");
  handles[2] = RString("c");
  handles.Resize(1);
  EXPECT_STREQ(handles[0].Data(), "a");

  AutoArray<int> ints;
  ints.Add(7);
  ints.Resize(0);
  EXPECT_EQ(ints.Append(), 0);
  EXPECT_EQ(ints[0], 0);
  ints[0] = 5;
  ints.Insert(0);
  EXPECT_EQ(ints[0], 0);
  EXPECT_EQ(ints[1], 5);

  AutoArray<AutoArray<int>> nested;
  nested.Resize(2);
  nested[1].Add(4);
  nested.Insert(0, nested[1]);
  ASSERT_EQ(nested.Size(), 3);
  EXPECT_EQ(nested[0].Size(), 1);
  EXPECT_EQ(nested[0][0], 4);
  EXPECT_EQ(nested[1].Size(), 0);
  EXPECT_EQ(nested[2][0], 4);
}

// The value may be an element of the same array; growing must not free it
// before it is copied (ASan reports the read otherwise).
TEST(AutoArrayAliasing, AddAndInsertOfOwnElement)
{
  AutoArray<RString> a;
  for (int i = 0; i < 32; i++) a.Add(FormatInt(i));
  ASSERT_EQ(a.Size(), a.Capacity());
  a.Add(a[5]);
  EXPECT_STREQ(a[32].Data(), "5");

  a.Resize(64);
  ASSERT_EQ(a.Size(), a.Capacity());
  a.Insert(0, a[32]); // a[32] is "5"; the array is full
  EXPECT_STREQ(a[0].Data(), "5");
  EXPECT_STREQ(a[1].Data(), "0");

  // Not growing: the source moves up with the hole.
  AutoArray<RString> b;
  b.Add(RString("x"));
  b.Add(RString("y"));
  b.Add(RString("z"));
  b.Insert(1, b[2]);
  EXPECT_STREQ(b[1].Data(), "z");
  EXPECT_STREQ(b[3].Data(), "z");
  b.Insert(2, b[0]);
  EXPECT_STREQ(b[2].Data(), "x");
  std::string all;
  for (const RString &s : b) all += s.Data();
  EXPECT_EQ(all, "xzxyz");

  AutoArray<AutoArray<int>> nested;
  nested.Resize(32);
  nested[3].Add(3);
  nested.Resize(nested.Capacity());
  nested.Add(nested[3]);
  EXPECT_EQ(nested[nested.Size() - 1].Size(), 1);
  EXPECT_EQ(nested[nested.Size() - 1][0], 3);
}

// A plain value is copied before the growth: its own element stays valid.
TEST(AutoArrayAliasing, AddOfOwnPlainElement)
{
  AutoArray<int> a;
  for (int i = 0; i < 32; i++) a.Add(i * 10);
  ASSERT_EQ(a.Size(), a.Capacity());
  EXPECT_EQ(a.Add(a[5]), 32);
  EXPECT_EQ(a[32], 50);
  EXPECT_EQ(a.Capacity(), 64);

  // Too large to come by value: found again in the new storage.
  struct Wide
  {
    int v[8];
  };
  AutoArray<Wide> wide;
  for (int i = 0; i < 32; i++) wide.Add(Wide{{i, i, i, i, i, i, i, i}});
  ASSERT_EQ(wide.Size(), wide.Capacity());
  EXPECT_EQ(wide.Add(wide[7]), 32);
  EXPECT_EQ(wide[32].v[0], 7);
  EXPECT_EQ(wide[32].v[7], 7);
}

// An element type holding an array of itself; a full array of them takes a
// copy of one of its own elements.
TEST(AutoArrayAliasing, NodesHoldingArraysOfThemselves)
{
  TreeNode root;
  for (int i = 0; i < 32; i++)
  {
    TreeNode child;
    child.value = i;
    child.children.Add(TreeNode());
    child.children[0].value = 100 + i;
    root.children.Add(child);
  }
  ASSERT_EQ(root.children.Size(), root.children.Capacity());
  root.children.Add(root.children[4]);
  ASSERT_EQ(root.children.Size(), 33);
  EXPECT_EQ(root.children[32].value, 4);
  ASSERT_EQ(root.children[32].children.Size(), 1);
  EXPECT_EQ(root.children[32].children[0].value, 104);
  EXPECT_EQ(root.children[4].children[0].value, 104);
}

TEST(AutoArrayFindSorted, KeyTable)
{
  struct Item
  {
    unsigned key;
  };
  Item items[] = {{2}, {4}, {4}, {9}};
  AutoArray<const Item *> sorted;
  for (const Item &i : items) sorted.Add(&i);
  auto keyOf = [](const Item *item) { return item->key; };

  struct Case
  {
    unsigned key;
    int index;
    bool found;
  };
  const Case cases[] = {{4, 1, true}, {5, 3, false}, {1, 0, false}, {10, 4, false},
                        {2, 0, true}, {9, 3, true},  {3, 1, false}};
  for (const Case &c : cases)
  {
    bool found = true;
    EXPECT_EQ(sorted.FindSorted(c.key, found, keyOf), c.index) << c.key;
    EXPECT_EQ(found, c.found) << c.key;
  }

  // Small arrays against lower_bound: n = 0, 1, 2, 4.
  const unsigned keys[] = {3, 7, 7, 11};
  for (int n : {0, 1, 2, 4})
  {
    AutoArray<const Item *> small;
    std::vector<Item> store;
    store.reserve(4);
    for (int i = 0; i < n; i++) store.push_back(Item{keys[i]});
    for (const Item &i : store) small.Add(&i);
    for (unsigned key = 0; key <= 12; key++)
    {
      int expected = 0;
      while (expected < n && keys[expected] < key) expected++;
      bool found = false;
      EXPECT_EQ(small.FindSorted(key, found, keyOf), expected) << "n=" << n << " key=" << key;
      EXPECT_EQ(found, expected < n && keys[expected] == key) << "n=" << n << " key=" << key;
    }
  }
}

TEST(AutoArrayDeathTest, SizeOverflowAndHeapFailureAreAllocationFailures)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  StderrSink errors;
  // The growth sum would pass INT32_MAX: caught before any allocation.
  EXPECT_DEATH(
    {
      AutoArray<char> a;
      a.Resize(INT32_MAX - 5);
    },
    "Out of memory");
  // Count times element size passes the limit.
  EXPECT_DEATH(
    {
      AutoArray<int64_t> a;
      a.Realloc(INT32_MAX / 4);
    },
    "Out of memory");
  EXPECT_DEATH(
    {
      AutoArray<int64_t> a;
      a.Resize(300000000);
    },
    "Out of memory");
  // A full array of INT32_MAX elements has no count for one more. The heap
  // hands out a dummy block here; nothing is written to it.
  EXPECT_DEATH(
    {
      struct DummyBlocks : MemFunctions
      {
        void *New(size_t) override
        {
          static char block[1];
          return block;
        }
      } dummy;
      GMemFunctions = &dummy;
      AutoArray<char> a;
      a.Realloc(INT32_MAX);
      a.Resize(INT32_MAX);
      a.Add('x');
    },
    "Out of memory");
  // The heap declines.
  EXPECT_DEATH(
    {
      struct NoMemory : MemFunctions
      {
        void *New(size_t) override { return nullptr; }
      } none;
      GMemFunctions = &none;
      AutoArray<int> a;
      a.Add(1);
    },
    "Out of memory");
}
