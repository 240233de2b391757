#include "foundation/Containers/mapStringToClass.hpp"

#include "foundation/Strings/rString.hpp"
#include "foundation/testing/captureSink.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <type_traits>

namespace
{
struct Entry
{
  char name[24];
  int value;
  const char *GetKey() const { return name; }
};

Entry MakeEntry(const char *name, int value)
{
  Entry e{};
  snprintf(e.name, sizeof e.name, "%s", name);
  e.value = value;
  return e;
}

std::string KeyName(int i)
{
  char buffer[24];
  snprintf(buffer, sizeof buffer, "key%d", i);
  return buffer;
}

// An item that holds a counted handle, so that reading a freed copy shows
// under ASan.
struct Named
{
  RString name;
  int value;
  const char *GetKey() const { return name.Data(); }
};

typedef MapStringToClass<Entry> EntryMap;
typedef MapStringToClass<Entry, AutoArray<Entry>, MapClassTraitsNoCase<Entry>> EntryMapNoCase;

// Counts the blocks and bytes that pass through MemFunctions while it is
// installed.
class CountingMem : public MemFunctions
{
public:
  CountingMem() : _previous(GMemFunctions) { GMemFunctions = this; }
  ~CountingMem() { GMemFunctions = _previous; }

  void *New(size_t size) override
  {
    void *block = _previous->New(size);
    _blocks[block] = size;
    return block;
  }
  void Delete(void *block) override
  {
    if (block) _blocks.erase(block);
    _previous->Delete(block);
  }

  size_t Blocks() const { return _blocks.size(); }
  size_t Bytes() const
  {
    size_t total = 0;
    for (const auto &b : _blocks) total += b.second;
    return total;
  }

private:
  MemFunctions *_previous;
  std::map<void *, size_t> _blocks;
};
} // namespace

DECLARE_BITWISE_RELOCATABLE(Named);

// Lookups hand out the shared null item on a miss, so they give read-only access.
static_assert(std::is_const<std::remove_reference_t<decltype(EntryMap().Get(""))>>::value, "Get is read-only");
static_assert(std::is_const<std::remove_pointer_t<decltype(EntryMap().Find(""))>>::value, "Find is read-only");

TEST(MapStringToClass, GrowsAt241stKeyAndFindsEveryKey)
{
  EntryMap map;
  EXPECT_EQ(map.BucketCount(), 15);
  for (int i = 0; i < 240; i++) map.Add(MakeEntry(KeyName(i).c_str(), i));
  EXPECT_EQ(map.BucketCount(), 15);
  EXPECT_EQ(map.ItemCount(), 240);

  map.Add(MakeEntry(KeyName(240).c_str(), 240));
  EXPECT_EQ(map.BucketCount(), 31);
  for (int i = 0; i <= 240; i++)
  {
    const Entry &e = map.Get(KeyName(i).c_str());
    ASSERT_FALSE(EntryMap::IsNull(e)) << i;
    EXPECT_EQ(e.value, i);
  }
  EXPECT_TRUE(EntryMap::IsNull(map.Get("absent")));
  EXPECT_EQ(map.Find("absent"), &EntryMap::Null());
  EXPECT_EQ(map.Find(KeyName(7).c_str())->value, 7);

  // Further steps of the growth rule.
  struct Step
  {
    int items, buckets;
  };
  const Step steps[] = {{496, 31}, {497, 63}, {1008, 63}, {1009, 127}};
  int added = 241;
  for (const Step &s : steps)
  {
    for (; added < s.items; added++) map.Add(MakeEntry(KeyName(added).c_str(), added));
    EXPECT_EQ(map.BucketCount(), s.buckets) << s.items;
  }
  for (int i = 0; i < added; i++) ASSERT_EQ(map.Get(KeyName(i).c_str()).value, i);
}

TEST(MapStringToClass, EqualKeyOverwritesInPlace)
{
  EntryMap map;
  int bucket = map.Add(MakeEntry("alpha", 1));
  EXPECT_EQ(bucket, map.HashIndex("alpha"));
  EXPECT_EQ(map.Add(MakeEntry("alpha", 2)), bucket);
  EXPECT_EQ(map.ItemCount(), 1);
  EXPECT_EQ(map.Get("alpha").value, 2);

  // Keys differ only in case: two items in a case-sensitive table.
  map.Add(MakeEntry("ALPHA", 3));
  EXPECT_EQ(map.ItemCount(), 2);
  EXPECT_EQ(map.Get("alpha").value, 2);

  // "abc" hashes to ((97 * 33 + 98) * 33 + 99) = 108966, bucket 6 of 15.
  EXPECT_EQ(map.HashIndex("abc"), 6);
  EXPECT_EQ(map.HashIndex("abc", 7), 108966 % 7);
  EXPECT_EQ(EntryMapNoCase().HashIndex("ABC"), 6);
}

TEST(MapStringToClass, CaseInsensitiveLookup)
{
  EntryMapNoCase map;
  map.Add(MakeEntry("Data\\A.TXT", 1));
  const Entry &found = map.Get("data\\a.txt");
  ASSERT_FALSE(EntryMapNoCase::IsNull(found));
  EXPECT_EQ(found.value, 1);

  // Adding a key that differs in case replaces the item, key included.
  map.Add(MakeEntry("DATA\\a.txt", 2));
  EXPECT_EQ(map.ItemCount(), 1);
  EXPECT_STREQ(map.Get("data\\A.txt").name, "DATA\\a.txt");
  EXPECT_TRUE(map.Remove("data\\a.TXT"));

  EntryMap exact;
  exact.Add(MakeEntry("Data\\A.TXT", 1));
  EXPECT_TRUE(EntryMap::IsNull(exact.Get("data\\a.txt")));
}

TEST(MapStringToClass, RemovingTheLastItemFreesTheTable)
{
  CountingMem mem;
  {
    EntryMap map;
    EXPECT_TRUE(EntryMap::IsNull(map.Get("x")));
    EXPECT_FALSE(map.Remove("x"));
    EXPECT_EQ(mem.Blocks(), 0u) << "lookups in an empty table allocate nothing";

    for (int i = 0; i < 300; i++) map.Add(MakeEntry(KeyName(i).c_str(), i));
    EXPECT_EQ(map.BucketCount(), 31);
    EXPECT_FALSE(map.Remove("absent"));
    for (int i = 0; i < 299; i++) ASSERT_TRUE(map.Remove(KeyName(i).c_str())) << i;
    EXPECT_EQ(map.ItemCount(), 1);
    EXPECT_EQ(map.BucketCount(), 31);
    EXPECT_EQ(map.Get(KeyName(299).c_str()).value, 299);
    EXPECT_FALSE(map.Remove(KeyName(5).c_str()));

    EXPECT_TRUE(map.Remove(KeyName(299).c_str()));
    EXPECT_EQ(map.ItemCount(), 0);
    EXPECT_EQ(map.BucketCount(), 15);
    EXPECT_EQ(mem.Blocks(), 0u) << "the buckets and the table are freed";
    EXPECT_TRUE(EntryMap::IsNull(map.Get(KeyName(299).c_str())));

    map.Add(MakeEntry("again", 1));
    EXPECT_EQ(map.Get("again").value, 1);
  }
  EXPECT_EQ(mem.Blocks(), 0u);
}

TEST(MapStringToClass, CompactionCutsBucketsToTheirCounts)
{
  CountingMem mem;
  EntryMap map;
  const int n = 100;
  for (int i = 0; i < n; i++) map.Add(MakeEntry(KeyName(i).c_str(), i));
  const size_t exact = 15 * sizeof(AutoArray<Entry>) + n * sizeof(Entry);
  EXPECT_GT(mem.Bytes(), exact) << "buckets grow by doubling";
  map.Compact();
  EXPECT_EQ(mem.Bytes(), exact);
  for (int i = 0; i < n; i++) ASSERT_EQ(map.Get(KeyName(i).c_str()).value, i);

  // Adding after compaction doubles the cut capacity again.
  map.Add(MakeEntry("late", 1));
  EXPECT_EQ(map.Get("late").value, 1);

  map.Clear();
  EXPECT_EQ(mem.Blocks(), 0u);
  EXPECT_EQ(map.ItemCount(), 0);
}

TEST(MapStringToClass, ClearAndRebuild)
{
  EntryMap map;
  for (int i = 0; i < 20; i++) map.Add(MakeEntry(KeyName(i).c_str(), i));
  map.Rebuild(7);
  EXPECT_EQ(map.BucketCount(), 7);
  for (int i = 0; i < 20; i++) ASSERT_EQ(map.Get(KeyName(i).c_str()).value, i);

  {
    // A table that holds items cannot lose all its buckets.
    CaptureSink sink;
    map.Rebuild(0);
    EXPECT_TRUE(sink.Contains("Assertion failed 'n > 0'"));
    EXPECT_EQ(map.BucketCount(), 7);
    EXPECT_EQ(map.Get(KeyName(3).c_str()).value, 3);
  }

  map.Clear(false);
  EXPECT_EQ(map.BucketCount(), 7);
  EXPECT_EQ(map.ItemCount(), 0);
  map.Add(MakeEntry("a", 1));
  EXPECT_EQ(map.HashIndex("a"), (int)('a' % 7));
  map.Clear(true);
  EXPECT_EQ(map.BucketCount(), 15);

  // Reserve grows a table before it is built.
  map.Reserve(1000);
  EXPECT_EQ(map.BucketCount(), 63);
}

TEST(MapStringToClass, ReserveDoublesUntilTheRuleHolds)
{
  // i starts at buckets + 1 and doubles while 32i - 16 < n; 2i - 1 buckets.
  struct Case
  {
    int buckets, reserve, expected;
  };
  const Case cases[] = {
    {15, 240, 15},  // 16 buckets' worth already fit
    {15, 241, 31},  // one doubling
    {15, 1000, 63}, // 32 * 32 - 16 = 1008 reaches it
    {15, 2000, 127}, {15, 5000, 511}, {31, 5000, 511}, {7, 497, 63},
  };
  for (const Case &c : cases)
  {
    EntryMap map;
    map.Rebuild(c.buckets);
    map.Reserve(c.reserve);
    EXPECT_EQ(map.BucketCount(), c.expected) << c.buckets << " buckets, " << c.reserve << " reserved";
  }
}

TEST(MapStringToClass, AddOfAnItemTakenFromTheSameTable)
{
  MapStringToClass<Named> map;
  for (int i = 0; i < 240; i++) map.Add(Named{RString(KeyName(i).c_str()), i});
  map.Add(map.Get(KeyName(17).c_str()));
  EXPECT_EQ(map.ItemCount(), 240);
  EXPECT_EQ(map.Get(KeyName(17).c_str()).value, 17);

  // The shared null item is a valid, empty-keyed item to add.
  map.Add(MapStringToClass<Named>::Null());
  EXPECT_EQ(map.ItemCount(), 241);
  EXPECT_EQ(map.BucketCount(), 31);
  EXPECT_FALSE(MapStringToClass<Named>::IsNull(map.Get("")));
  EXPECT_TRUE(MapStringToClass<Named>::Null().name.IsEmpty());
  for (int i = 0; i < 240; i++) ASSERT_EQ(map.Get(KeyName(i).c_str()).value, i);
}

TEST(MapStringToClass, ForEachRestartsAfterChanges)
{
  // Removing every visited item: each bucket restarts from its (new) first
  // item, so every item is seen once and the table ends freed.
  {
    EntryMap map;
    for (int i = 0; i < 300; i++) map.Add(MakeEntry(KeyName(i).c_str(), i));
    std::multiset<int> seen;
    map.ForEach([&](Entry &e) {
      seen.insert(e.value);
      std::string key = e.name;
      map.Remove(key.c_str());
    });
    EXPECT_EQ(seen.size(), 300u);
    EXPECT_EQ(std::set<int>(seen.begin(), seen.end()).size(), 300u);
    EXPECT_EQ(map.ItemCount(), 0);
    EXPECT_EQ(map.BucketCount(), 15);
  }

  // An add that rebuilds the table restarts the walk from the first bucket,
  // so the items visited before the rebuild and the new one are all seen.
  {
    EntryMap map;
    for (int i = 0; i < 240; i++) map.Add(MakeEntry(KeyName(i).c_str(), i));
    std::set<int> seen;
    int calls = 0;
    bool added = false;
    map.ForEach([&](Entry &e) {
      calls++;
      seen.insert(e.value);
      if (!added)
      {
        added = true;
        map.Add(MakeEntry("grow", 1000));
      }
    });
    EXPECT_EQ(map.BucketCount(), 31);
    EXPECT_EQ(seen.size(), 241u);
    EXPECT_EQ(calls, 242);
  }

  // Items can be changed in place (other than their key).
  {
    EntryMap map;
    for (int i = 0; i < 50; i++) map.Add(MakeEntry(KeyName(i).c_str(), i));
    map.ForEach([](Entry &e) { e.value *= 2; });
    for (int i = 0; i < 50; i++) ASSERT_EQ(map.Get(KeyName(i).c_str()).value, 2 * i);
  }

  EntryMap empty;
  int calls = 0;
  empty.ForEach([&](Entry &) { calls++; });
  EXPECT_EQ(calls, 0);
}

TEST(MapStringToClass, NullKeysReadAsEmptyText)
{
  EntryMap map;
  map.Add(MakeEntry("", 5));
  EXPECT_EQ(map.Get(nullptr).value, 5);
  EXPECT_TRUE(map.Remove(nullptr));
  EXPECT_TRUE(EntryMap::IsNull(map.Get(nullptr)));
}
