// AutoArray: the engine's growable array, parameterised by its element type
// and an allocator policy that supplies the storage.
//
// Elements are moved with a raw byte copy whenever storage is reallocated or
// a hole is opened or closed; no copy constructor, assignment or destructor
// runs for a moved element. Only bitwise-relocatable types may therefore go
// in (see relocatable.hpp); any other type is rejected at compile time.
// Copy construction runs only when a value comes in from outside (Add,
// Insert of a value, Copy), destruction only when elements leave the array
// (shrinking Resize, Delete, Clear).
//
// Element handling follows from the type: a trivially default-constructible
// type gets no initialisation when Resize makes new elements, any other type
// is value-initialised (`new (p) Type()`); a trivially destructible type is
// not destroyed, any other type runs its destructor. Append and the
// one-argument Insert always value-initialise (a plain value becomes zero).
//
// ---------------------------------------------------------------------------
// Allocator policy interface
//
// An allocator policy is a class that AutoArray holds (as a private base, so
// a stateless policy costs no space) and asks for storage. It must provide:
//
//   Policy()                        default construction: no storage handed
//                                   out. Policies need not be copyable; a
//                                   copied array builds a fresh policy.
//   int MinGrow() const             growth minimum in elements: an array that
//                                   must grow to hold `need` elements takes
//                                   need - 1 + max(capacity / 2, MinGrow()).
//                                   Must be at least 1.
//   void *Alloc(size_t &bytes)      new storage of at least `bytes` bytes
//                                   (bytes > 0), aligned for any element type
//                                   the policy is used with. The policy may
//                                   hand out more and then raises `bytes` to
//                                   the size it handed out; the array's
//                                   capacity becomes bytes / sizeof(Type).
//                                   Returns null when no storage can be had:
//                                   the array then treats it as an allocation
//                                   failure (OnOutOfMemory). The policy does
//                                   not report by itself.
//   bool ResizeInPlace(void *block, size_t bytes)
//                                   resizes a block from Alloc to `bytes`
//                                   without moving it (bytes > 0). Returns
//                                   true when done, false to decline, in which
//                                   case the array allocates, copies and frees.
//   void Free(void *block)          releases a non-null block from Alloc.
//   ~Policy()                       runs after the array has been cleared;
//                                   any check that storage was returned goes
//                                   here.
//
// The array never calls the policy with a size whose computation overflowed:
// counts times element sizes and the growth sum are checked first and an
// overflow is an allocation failure.
//
// Policies of the foundation:
//   MemAllocD                       the global MemFunctions object; growth
//                                   minimum 32.
//   MemAllocInline<Bytes, MinGrow>  a buffer of Bytes bytes inside the array
//                                   object (default 128, growth minimum 1),
//                                   used for the first allocation that fits
//                                   while it is free; beyond it MemFunctions.
//   MemAllocExternal                one caller-supplied buffer (pointer and
//                                   size in bytes, at construction or by
//                                   SetBuffer), handed out like the inline
//                                   buffer; beyond it MemFunctions; growth
//                                   minimum 32.
// ---------------------------------------------------------------------------
#pragma once

#include "foundation/Containers/relocatable.hpp"
#include "foundation/Framework/appFrame.hpp"
#include "foundation/Memory/memFunctions.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

// Storage from the global MemFunctions object.
class MemAllocD
{
public:
  MemAllocD() {}
  MemAllocD(const MemAllocD &) = delete;
  MemAllocD &operator=(const MemAllocD &) = delete;

  int MinGrow() const { return 32; }
  void *Alloc(size_t &bytes) { return GMemFunctions->New(bytes); }
  bool ResizeInPlace(void *block, size_t bytes) { return GMemFunctions->Resize(block, bytes) != nullptr; }
  void Free(void *block) { GMemFunctions->Delete(block); }
};

// A buffer of Bytes bytes inside the array object, handed out whole to the
// first allocation that fits while it is free; everything else goes to the
// global MemFunctions object. An array using this policy holds a pointer
// into itself and is therefore not relocatable.
template <int Bytes = 128, int MinGrowth = 1>
class MemAllocInline
{
  static_assert(Bytes > 0, "inline buffer must not be empty");
  static_assert(MinGrowth > 0, "growth minimum must be at least 1");

public:
  MemAllocInline() : _busy(false) {}
  MemAllocInline(const MemAllocInline &) = delete;
  MemAllocInline &operator=(const MemAllocInline &) = delete;

  int MinGrow() const { return MinGrowth; }

  void *Alloc(size_t &bytes)
  {
    if (!_busy && bytes <= (size_t)Bytes)
    {
      _busy = true;
      bytes = Bytes;
      return _buffer;
    }
    return GMemFunctions->New(bytes);
  }

  bool ResizeInPlace(void *block, size_t bytes)
  {
    if (block == _buffer) return bytes <= (size_t)Bytes;
    return GMemFunctions->Resize(block, bytes) != nullptr;
  }

  void Free(void *block)
  {
    if (block == _buffer)
      _busy = false;
    else
      GMemFunctions->Delete(block);
  }

  bool IsBufferBusy() const { return _busy; }
  const void *Buffer() const { return _buffer; }

private:
  alignas(alignof(std::max_align_t)) unsigned char _buffer[Bytes];
  bool _busy;
};

// One caller-supplied buffer (typically on the caller's stack), handed out
// whole to the first allocation that fits while it is free; everything else
// goes to the global MemFunctions object. The buffer must outlive the array
// and be aligned for its elements.
class MemAllocExternal
{
public:
  MemAllocExternal() : _buffer(nullptr), _size(0), _busy(false) {}
  MemAllocExternal(void *buffer, int32_t size) : _buffer(nullptr), _size(0), _busy(false) { SetBuffer(buffer, size); }
  MemAllocExternal(const MemAllocExternal &) = delete;
  MemAllocExternal &operator=(const MemAllocExternal &) = delete;

  // The buffer must still be free at this point; the array has been cleared.
  ~MemAllocExternal()
  {
    FOUNDATION_ASSERT(!_busy);
    _buffer = nullptr;
    _size = 0;
    _busy = false;
  }

  // Replaces the buffer. Refused while the current buffer is handed out.
  void SetBuffer(void *buffer, int32_t size)
  {
    FOUNDATION_ASSERT(!_busy);
    if (_busy) return;
    _buffer = buffer;
    _size = buffer && size > 0 ? size : 0;
  }

  int MinGrow() const { return 32; }

  void *Alloc(size_t &bytes)
  {
    if (_buffer && !_busy && bytes <= (size_t)_size)
    {
      _busy = true;
      bytes = (size_t)_size;
      return _buffer;
    }
    return GMemFunctions->New(bytes);
  }

  bool ResizeInPlace(void *, size_t) { return false; }

  void Free(void *block)
  {
    if (block == _buffer)
      _busy = false;
    else
      GMemFunctions->Delete(block);
  }

  bool IsBufferBusy() const { return _busy; }
  const void *Buffer() const { return _buffer; }

private:
  void *_buffer;
  int32_t _size;
  bool _busy;
};

// Tag for AutoArray's constructor that passes arguments on to the policy.
struct AllocatorInitTag
{
};
constexpr AllocatorInitTag AllocatorInit{};

template <class Type, class Allocator = MemAllocD>
class AutoArray : private Allocator
{
public:
  typedef Type DataType;

  AutoArray() : _data(nullptr), _count(0), _capacity(0) {}

  // AutoArray<T, MemAllocExternal> a(AllocatorInit, buffer, sizeof buffer);
  template <class... Args>
  explicit AutoArray(AllocatorInitTag, Args &&...args)
    : Allocator(std::forward<Args>(args)...), _data(nullptr), _count(0), _capacity(0)
  {
  }

  AutoArray(const AutoArray &src) : Allocator(), _data(nullptr), _count(0), _capacity(0)
  {
    Copy(src.Data(), src.Size());
  }

  AutoArray(const Type *data, int n) : _data(nullptr), _count(0), _capacity(0) { Copy(data, n); }

  AutoArray &operator=(const AutoArray &src)
  {
    if (&src != this) Copy(src.Data(), src.Size());
    return *this;
  }

  ~AutoArray()
  {
    static_assert(IsBitwiseRelocatable<Type>::value,
                  "AutoArray moves elements with a raw byte copy; the element type must be bitwise relocatable");
    Clear();
  }

  Allocator &GetAllocator() { return *this; }
  const Allocator &GetAllocator() const { return *this; }

  int Size() const { return _count; }
  int Capacity() const { return _capacity; }
  Type *Data() { return _data; }
  const Type *Data() const { return _data; }
  // Not checked: callers keep the index within [0, Size()).
  Type &operator[](int i) { return _data[i]; }
  const Type &operator[](int i) const { return _data[i]; }
  Type *begin() { return _data; }
  Type *end() { return _data + _count; }
  const Type *begin() const { return _data; }
  const Type *end() const { return _data + _count; }

  // Capacity becomes exactly n (an inline or external buffer, when handed
  // out, makes it the whole buffer instead).
  void Realloc(int n)
  {
    static_assert(IsBitwiseRelocatable<Type>::value,
                  "AutoArray moves elements with a raw byte copy; the element type must be bitwise relocatable");
    if (n < 0)
    {
      FOUNDATION_ERROR("Array index out of range");
      return;
    }
    if (n == _capacity) return;
    if (n < _count) Resize(n);
    if (_data && n > 0)
    {
      size_t bytes = CheckedAllocSize((size_t)n, sizeof(Type));
      if (Allocator::ResizeInPlace(_data, bytes))
      {
        _capacity = n;
        return;
      }
    }
    Type *newData = nullptr;
    int newCapacity = 0;
    if (n > 0)
    {
      size_t bytes = CheckedAllocSize((size_t)n, sizeof(Type));
      void *block = Allocator::Alloc(bytes);
      if (!block) OnOutOfMemory(bytes);
      newData = static_cast<Type *>(block);
      size_t granted = bytes / sizeof(Type);
      newCapacity = granted > (size_t)INT32_MAX ? INT32_MAX : (int)granted;
    }
    if (_count > 0) memcpy(static_cast<void *>(newData), static_cast<const void *>(_data), (size_t)_count * sizeof(Type));
    if (_data) Allocator::Free(_data);
    _data = newData;
    _capacity = newCapacity;
  }

  // Reallocates to `size` when the capacity is below `min` or above `size`.
  void Reserve(int min, int size)
  {
    if (_capacity < min || _capacity > size) Realloc(size);
  }

  void Resize(int n)
  {
    if (n < 0)
    {
      FOUNDATION_ERROR("Array index out of range");
      return;
    }
    if (n > _capacity) Reserve(n, GrowTarget(n));
    if (n > _count)
    {
      if (!std::is_trivially_default_constructible<Type>::value)
        for (int i = _count; i < n; i++) new (static_cast<void *>(_data + i)) Type();
    }
    else
      DestroyRange(n, _count);
    _count = n;
  }

  // Copies the value to the end; returns its index. The value may be an
  // element of this array.
  int Add(const Type &value)
  {
    int count = _count;
    if (count < _capacity)
      new (static_cast<void *>(_data + count)) Type(value);
    else
      GrowAndConstructLast(value);
    // The count is written after the element: with an element type such as
    // int the element's write could alias the count, which would otherwise
    // have to be read back from memory for the next Add.
    _count = count + 1;
    return count;
  }

  // Makes a value-initialised element at the end; returns its index.
  int Append()
  {
    GrowForOne();
    new (static_cast<void *>(_data + _count)) Type();
    return _count++;
  }

  // Inserts a copy of the value at index (0 <= index <= Size()); returns
  // index, or -1 (reported, array unchanged) when index is out of range. The
  // value may be an element of this array.
  int Insert(int index, const Type &value)
  {
    if (index < 0 || index > _count)
    {
      FOUNDATION_ERROR("Array index out of range");
      return -1;
    }
    ptrdiff_t offset = OffsetInside(&value);
    OpenHole(index);
    if (offset >= 0)
    {
      // the value moved with the elements behind the hole
      if (offset >= (ptrdiff_t)((size_t)index * sizeof(Type))) offset += (ptrdiff_t)sizeof(Type);
      new (static_cast<void *>(_data + index)) Type(*ElementAt(offset));
    }
    else
      new (static_cast<void *>(_data + index)) Type(value);
    _count++;
    return index;
  }

  // Inserts a value-initialised element at index; as above.
  int Insert(int index)
  {
    if (index < 0 || index > _count)
    {
      FOUNDATION_ERROR("Array index out of range");
      return -1;
    }
    OpenHole(index);
    new (static_cast<void *>(_data + index)) Type();
    _count++;
    return index;
  }

  // Removes n elements from index. An out-of-range span is reported and
  // changes nothing.
  void Delete(int index, int n = 1)
  {
    if (index < 0 || n < 0 || (int64_t)index + n > _count)
    {
      FOUNDATION_ERROR("Array index out of range");
      return;
    }
    if (n == 0) return;
    DestroyRange(index, index + n);
    int rest = _count - index - n;
    if (rest > 0)
      memmove(static_cast<void *>(_data + index), static_cast<const void *>(_data + index + n), (size_t)rest * sizeof(Type));
    _count -= n;
  }

  // Replaces the contents by n elements copied from data.
  void Copy(const Type *data, int n)
  {
    if (n < 0 || (n > 0 && !data))
    {
      FOUNDATION_ERROR("Array index out of range");
      return;
    }
    if (_capacity < n) Realloc(n);
    int assigned = _count < n ? _count : n;
    for (int i = 0; i < assigned; i++)
      if (_data + i != data + i) _data[i] = data[i];
    if (_count < n)
    {
      for (int i = _count; i < n; i++) new (static_cast<void *>(_data + i)) Type(data[i]);
      _count = n;
    }
    else
      Resize(n);
  }

  // Destroys every element and releases the storage.
  void Clear()
  {
    Resize(0);
    if (_data) Allocator::Free(_data);
    _data = nullptr;
    _capacity = 0;
  }

  // Binary search over an array sorted ascending by keyOf(element); keyOf
  // returns a value ordered by `<` (for arrays of item pointers it reads the
  // item's key through the pointer). Returns the index of an element with an
  // equal key (found = true), or the position where the key would go.
  template <class Key, class KeyOf>
  int FindSorted(const Key &key, bool &found, KeyOf keyOf) const
  {
    found = false;
    if (_count == 0 || keyOf(_data[_count - 1]) < key) return _count;
    if (key < keyOf(_data[0])) return 0;
    int lo = -1, hi = _count;
    while (hi - lo > 1)
    {
      int mid = lo + (hi - lo) / 2;
      if (keyOf(_data[mid]) < key)
        lo = mid;
      else
        hi = mid;
    }
    auto atHi = keyOf(_data[hi]);
    found = !(key < atHi) && !(atHi < key);
    return hi;
  }

private:
  // need - 1 + max(capacity / 2, growth minimum), without overflow.
  int GrowTarget(int64_t need) const
  {
    int step = _capacity / 2;
    int minGrow = Allocator::MinGrow();
    if (step < minGrow) step = minGrow;
    int64_t target = need - 1 + step;
    if (target > INT32_MAX) OnOutOfMemory(SIZE_MAX);
    return (int)target;
  }

  // When the array is full, a Reserve with min count + 1 and size
  // count + growth step. The size is taken first: it is an allocation
  // failure when count + 1 would not fit an int.
  void GrowForOne()
  {
    if (_count < _capacity) return;
    int size = GrowTarget((int64_t)_count + 1);
    Reserve(_count + 1, size);
  }

  // Byte offset of p inside the live elements, or -1 when it lies outside.
  ptrdiff_t OffsetInside(const void *p) const
  {
    if (!_data) return -1;
    uintptr_t begin = reinterpret_cast<uintptr_t>(_data);
    uintptr_t at = reinterpret_cast<uintptr_t>(p);
    if (at < begin || at - begin >= (uintptr_t)_count * sizeof(Type)) return -1;
    return (ptrdiff_t)(at - begin);
  }

  const Type *ElementAt(ptrdiff_t offset) const
  {
    return reinterpret_cast<const Type *>(reinterpret_cast<const unsigned char *>(_data) + offset);
  }

  // Add on a full array: grows and constructs the value at index count
  // (the count itself stays). A small plain value comes by value, which
  // keeps it safe from the reallocation; any other value is found again in
  // the new storage when it was an element of this array. The argument type
  // is worked out only where Add is used, so that an element type may hold
  // an array of itself (it is still incomplete where the array's members
  // are declared).
  template <class T>
  struct GrowingArgOf
  {
    typedef typename std::conditional<std::is_trivially_copyable<T>::value && sizeof(T) <= 2 * sizeof(void *), T,
                                      const T &>::type type;
  };

  template <class T = Type>
#if defined(__GNUC__)
  __attribute__((noinline))
#endif
  void GrowAndConstructLast(typename GrowingArgOf<T>::type value)
  {
    ptrdiff_t offset = std::is_reference<typename GrowingArgOf<T>::type>::value ? OffsetInside(&value) : -1;
    GrowForOne();
    const Type &source = offset >= 0 ? *ElementAt(offset) : value;
    new (static_cast<void *>(_data + _count)) Type(source);
  }

  // Grows as Add does and moves [index, count) up by one; the slot at index
  // is then raw storage.
  void OpenHole(int index)
  {
    GrowForOne();
    int rest = _count - index;
    // Elements behind the hole mean storage; saying so keeps the optimiser
    // from taking _data for the null of an empty array.
    if (rest > 0 && _data)
      memmove(static_cast<void *>(_data + index + 1), static_cast<const void *>(_data + index), (size_t)rest * sizeof(Type));
  }

  void DestroyRange(int from, int to)
  {
    if (!std::is_trivially_destructible<Type>::value)
      for (int i = from; i < to; i++) _data[i].~Type();
  }

  Type *_data;
  int _count;
  int _capacity;
};

// A heap-backed array holds no pointer into itself.
template <class Type>
struct IsBitwiseRelocatable<AutoArray<Type, MemAllocD>> : std::true_type
{
};
