// MapStringToClass: the foundation's string-keyed hash table. Items of any
// bitwise-relocatable type live in an array of AutoArray buckets and are
// found by a text key that the key traits take from the item.
//
// Traits (MapClassTraits and MapClassTraitsNoCase, or a class derived from
// one of them) supply:
//   typedef const char *KeyType;
//   static KeyType GetKey(const Type &item);        the item's key text
//   static uint32_t HashKey(KeyType key);           h = h * 33 + byte, from 0
//   static int CompareKeys(KeyType a, KeyType b);   <0, 0, >0
// A null key reads as the empty text.
//
// Growth: a table keeps at most 16 items per bucket on average. When an Add
// (or Reserve) needs room for n items and 16 * buckets < n, the bucket count
// becomes 2i - 1, where i starts at buckets + 1 and doubles while
// 32i - 16 < n: 15 buckets hold 240 items, the 241st makes 31, then 63, 127.
// A bucket grows by doubling its capacity.
//
// The table takes no lock; it belongs to one thread at a time.
#pragma once

#include "foundation/Containers/autoArray.hpp"
#include "foundation/Containers/relocatable.hpp"
#include "foundation/Framework/appFrame.hpp"
#include "foundation/Memory/memFunctions.hpp"
#include "foundation/Strings/strHelpers.hpp"

#include <cstdint>
#include <new>
#include <utility>

// Case-sensitive keys: bytes as they are, compared as by strcmp. The default
// GetKey asks the item for GetKey(); item types whose key lives elsewhere
// bring traits of their own derived from this one.
template <class Type>
struct MapClassTraits
{
  typedef const char *KeyType;

  static KeyType GetKey(const Type &item) { return item.GetKey(); }
  static uint32_t HashKey(KeyType key) { return HashString(key ? key : ""); }
  static int CompareKeys(KeyType a, KeyType b) { return StrCompare(a ? a : "", b ? b : ""); }
};

// Case-insensitive keys: A-Z folded to a-z before hashing and comparing.
template <class Type>
struct MapClassTraitsNoCase : MapClassTraits<Type>
{
  typedef const char *KeyType;

  static uint32_t HashKey(KeyType key) { return HashStringCI(key ? key : ""); }
  static int CompareKeys(KeyType a, KeyType b) { return StrCompareCI(a ? a : "", b ? b : ""); }
};

template <class Type, class Container = AutoArray<Type>, class Traits = MapClassTraits<Type>>
class MapStringToClass
{
public:
  typedef typename Traits::KeyType KeyType;
  enum { DefaultBuckets = 15 };

  MapStringToClass() : _buckets(nullptr), _bucketCount(DefaultBuckets), _itemCount(0) {}
  ~MapStringToClass() { Clear(true); }

  MapStringToClass(const MapStringToClass &) = delete;
  MapStringToClass &operator=(const MapStringToClass &) = delete;

  // The shared item that lookups of an absent key return. It is
  // value-initialised on first use, never written, and destroyed at exit.
  static const Type &Null()
  {
    static const Type nullItem = Type();
    return nullItem;
  }
  static bool IsNull(const Type &item) { return &item == &Null(); }

  int ItemCount() const { return _itemCount; }
  int BucketCount() const { return _bucketCount; }

  // Hash of the key modulo n when n > 0, else modulo the bucket count; -1
  // when that count is not positive.
  int HashIndex(KeyType key, int n = 0) const
  {
    int modulo = n > 0 ? n : _bucketCount;
    if (modulo <= 0) return -1;
    return (int)(Traits::HashKey(key) % (uint32_t)modulo);
  }

  // The stored item whose key equals the key, or Null().
  const Type &Get(KeyType key) const { return *Find(key); }

  // Address of the stored item whose key equals the key, or &Null().
  const Type *Find(KeyType key) const
  {
    if (!_buckets || _itemCount == 0) return &Null();
    const Container &bucket = _buckets[HashIndex(key)];
    for (int i = 0; i < bucket.Size(); i++)
      if (Traits::CompareKeys(Traits::GetKey(bucket[i]), key) == 0) return &bucket[i];
    return &Null();
  }

  // Stores a copy of the item; an item with an equal key is overwritten in
  // place. Returns the item's bucket index, or -1 when no table can be built
  // (bucket count 0). The item may be one taken from this table.
  int Add(const Type &item)
  {
    KeyType key = Traits::GetKey(item);
    if (_buckets)
    {
      int index = HashIndex(key);
      Container &bucket = _buckets[index];
      for (int i = 0; i < bucket.Size(); i++)
        if (Traits::CompareKeys(Traits::GetKey(bucket[i]), key) == 0)
        {
          if (&bucket[i] != &item) bucket[i] = item;
          return index;
        }
    }
    // An item stored in the table is always found above, so from here on the
    // item lies outside the table and survives a rebuild.
    Reserve(_itemCount + 1);
    if (!_buckets)
    {
      if (_bucketCount <= 0) return -1;
      _buckets = NewBuckets(_bucketCount);
    }
    int index = HashIndex(key);
    AppendToBucket(_buckets[index], item);
    _itemCount++;
    return index;
  }

  // Removes the item whose key equals the key; returns whether one was
  // found. Removing the last item frees the table and returns it to 15
  // buckets.
  bool Remove(KeyType key)
  {
    if (!_buckets || _itemCount == 0) return false;
    Container &bucket = _buckets[HashIndex(key)];
    for (int i = 0; i < bucket.Size(); i++)
      if (Traits::CompareKeys(Traits::GetKey(bucket[i]), key) == 0)
      {
        bucket.Delete(i);
        if (--_itemCount == 0) Clear(true);
        return true;
      }
    return false;
  }

  // Makes room for n items by the growth rule.
  void Reserve(int n)
  {
    if (16 * (int64_t)_bucketCount >= n) return;
    int64_t i = (int64_t)_bucketCount + 1;
    if (i < 1) i = 1;
    while (32 * i - 16 < n) i *= 2;
    int64_t buckets = 2 * i - 1;
    if (buckets > INT32_MAX) OnOutOfMemory(SIZE_MAX);
    Rebuild((int)buckets);
  }

  // Rehashes every item into a new table of n buckets. Without a table only
  // the bucket count changes. A table that holds items cannot go to 0
  // buckets (the items would be lost); such a request is refused.
  void Rebuild(int n)
  {
    if (n < 0 || (n == 0 && _buckets))
    {
      FOUNDATION_ASSERT(n > 0);
      return;
    }
    if (_buckets)
    {
      Container *buckets = NewBuckets(n);
      for (int b = 0; b < _bucketCount; b++)
      {
        const Container &old = _buckets[b];
        for (int i = 0; i < old.Size(); i++)
          AppendToBucket(buckets[HashIndex(Traits::GetKey(old[i]), n)], old[i]);
      }
      DeleteBuckets(_buckets, _bucketCount);
      _buckets = buckets;
    }
    _bucketCount = n;
  }

  // Clears every bucket and frees the table; with reset the bucket count
  // returns to 15.
  void Clear(bool reset = false)
  {
    if (_buckets) DeleteBuckets(_buckets, _bucketCount);
    _buckets = nullptr;
    _itemCount = 0;
    if (reset) _bucketCount = DefaultBuckets;
  }

  // Cuts every bucket's capacity to its item count.
  void Compact()
  {
    if (!_buckets) return;
    for (int b = 0; b < _bucketCount; b++) _buckets[b].Realloc(_buckets[b].Size());
  }

  // Calls func(item) for every item, bucket by bucket. The function may add
  // and remove items (it must not change an item's key in place): when the
  // table was rebuilt (its bucket count changed) the walk starts again from
  // the first bucket; when the current bucket's item count changed, that
  // bucket starts again from its first item.
  template <class Func>
  void ForEach(Func &&func)
  {
  restart:
    for (int b = 0; _buckets && b < _bucketCount; b++)
    {
      for (int i = 0; i < _buckets[b].Size();)
      {
        Container *table = _buckets;
        int bucketCount = _bucketCount;
        int size = _buckets[b].Size();
        func(_buckets[b][i]);
        if (!_buckets) return;
        if (_bucketCount != bucketCount || _buckets != table) goto restart;
        if (_buckets[b].Size() != size)
          i = 0;
        else
          i++;
      }
    }
  }

  // A table of n empty buckets from MemFunctions; null for n <= 0.
  static Container *NewBuckets(int n)
  {
    if (n <= 0) return nullptr;
    size_t bytes = CheckedAllocSize((size_t)n, sizeof(Container));
    void *block = GMemFunctions->New(bytes);
    if (!block) OnOutOfMemory(bytes);
    Container *buckets = static_cast<Container *>(block);
    for (int i = 0; i < n; i++) new (static_cast<void *>(buckets + i)) Container();
    return buckets;
  }

private:
  static void DeleteBuckets(Container *buckets, int n)
  {
    for (int i = 0; i < n; i++) buckets[i].~Container();
    GMemFunctions->Delete(buckets);
  }

  // Before the append, a full bucket's capacity is doubled (from 1 when 0)
  // until it holds one more item; the append itself then needs no growth.
  static void AppendToBucket(Container &bucket, const Type &item)
  {
    int need = bucket.Size() + 1;
    if (bucket.Capacity() < need)
    {
      int64_t capacity = bucket.Capacity() > 0 ? bucket.Capacity() : 1;
      while (capacity < need) capacity *= 2;
      if (capacity > INT32_MAX) OnOutOfMemory(SIZE_MAX);
      bucket.Realloc((int)capacity);
    }
    bucket.Add(item);
  }

  Container *_buckets;
  int _bucketCount;
  int _itemCount;
};

// The table owns a pointer to its bucket storage and nothing that points
// into itself.
template <class Type, class Container, class Traits>
struct IsBitwiseRelocatable<MapStringToClass<Type, Container, Traits>> : std::true_type
{
};
