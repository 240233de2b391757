// Ordered arrays of the class library: CArray<T> and the three fixed kinds,
// CStringArray, CObArray (CObject pointers) and CPtrArray (plain pointers).
//
// The arrays own only their elements: an array of pointers never deletes what
// they point at; code that keeps owned objects in one deletes them itself
// before it removes them (RemoveAll, RemoveAt). Arrays are not copied by
// construction or assignment (a copied array of owned pointers would free
// them twice); Copy and Append copy the elements on purpose.
//
// An index outside the array is reported (as an error, with this file and
// line) and changes nothing: GetAt and the element accessors then give a
// scratch element set to its default value, RemoveAt and InsertAt do nothing.
#pragma once

#include "Setup/ClassLib/cObject.hpp"
#include "Setup/ClassLib/cString.hpp"
#include "foundation/Framework/appFrame.hpp"

#include <type_traits>
#include <vector>

template <class Type, class ArgType = const Type &>
class CArray
{
  static_assert(!std::is_same<Type, bool>::value, "an array of flags holds int, not bool");

public:
  CArray() = default;
  CArray(const CArray &) = delete;
  CArray &operator=(const CArray &) = delete;
  virtual ~CArray() = default;

  int GetSize() const { return int(_items.size()); }
  int GetCount() const { return int(_items.size()); }
  int GetUpperBound() const { return int(_items.size()) - 1; }
  bool IsEmpty() const { return _items.empty(); }

  // New elements get their default value (zero for numbers and pointers).
  // A negative size is reported and ignored.
  void SetSize(int size)
  {
    if (size < 0)
    {
      FOUNDATION_ERROR("Array size negative");
      return;
    }
    _items.resize(size_t(size));
  }
  void RemoveAll() { _items.clear(); }
  void FreeExtra() { _items.shrink_to_fit(); }

  const Type &GetAt(int index) const { return InRange(index) ? _items[size_t(index)] : Scratch(); }
  Type &ElementAt(int index) { return InRange(index) ? _items[size_t(index)] : Scratch(); }
  void SetAt(int index, ArgType value)
  {
    if (InRange(index)) _items[size_t(index)] = value;
  }
  const Type &operator[](int index) const { return GetAt(index); }
  Type &operator[](int index) { return ElementAt(index); }

  Type *GetData() { return _items.data(); }
  const Type *GetData() const { return _items.data(); }
  Type *begin() { return _items.data(); }
  Type *end() { return _items.data() + _items.size(); }
  const Type *begin() const { return _items.data(); }
  const Type *end() const { return _items.data() + _items.size(); }

  // Returns the new element's index.
  int Add(ArgType value)
  {
    _items.push_back(value);
    return int(_items.size()) - 1;
  }
  // Sets the element, growing the array as needed (negative index: reported).
  void SetAtGrow(int index, ArgType value)
  {
    if (index < 0)
    {
      FOUNDATION_ERROR("Array index out of range");
      return;
    }
    if (size_t(index) >= _items.size()) _items.resize(size_t(index) + 1);
    _items[size_t(index)] = value;
  }
  // Inserts count copies at index (0 <= index <= size).
  void InsertAt(int index, ArgType value, int count = 1)
  {
    if (index < 0 || index > GetSize() || count < 0)
    {
      FOUNDATION_ERROR("Array index out of range");
      return;
    }
    Type copy(value); // the value may be an element of this array
    _items.insert(_items.begin() + index, size_t(count), copy);
  }
  // Removes count elements from index; the whole range must be inside.
  void RemoveAt(int index, int count = 1)
  {
    if (index < 0 || count < 0 || index > GetSize() || count > GetSize() - index)
    {
      FOUNDATION_ERROR("Array index out of range");
      return;
    }
    _items.erase(_items.begin() + index, _items.begin() + index + count);
  }
  // Appends copies of another array's elements; returns the index of the
  // first appended one.
  int Append(const CArray &src)
  {
    int first = GetSize();
    if (&src == this)
    {
      std::vector<Type> copy(_items);
      _items.insert(_items.end(), copy.begin(), copy.end());
    }
    else
      _items.insert(_items.end(), src._items.begin(), src._items.end());
    return first;
  }
  void Copy(const CArray &src)
  {
    if (&src != this) _items = src._items;
  }

private:
  bool InRange(int index) const
  {
    if (index >= 0 && size_t(index) < _items.size()) return true;
    FOUNDATION_ERROR("Array index out of range");
    return false;
  }
  static Type &Scratch()
  {
    static Type scratch;
    scratch = Type();
    return scratch;
  }

  std::vector<Type> _items;
};

class CStringArray : public CArray<CString>
{
};

class CObArray : public CArray<CObject *, CObject *>
{
};

class CPtrArray : public CArray<void *, void *>
{
};
