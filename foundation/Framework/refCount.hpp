// Intrusive reference counting: RefCount is the base of every shared object,
// Ref<T> the owning pointer that holds one reference while non-null.
#pragma once

#include "foundation/Containers/relocatable.hpp"
#include "foundation/Framework/counts.hpp"
#include "foundation/Framework/platform.hpp"

#include <cstdint>

class RefCount
{
public:
  RefCount() : _count(0) {}
  // A copy is a new object: it starts without references.
  RefCount(const RefCount &) : _count(0) {}
  RefCount &operator=(const RefCount &) { return *this; }
  virtual ~RefCount() {}

  // Called by the thread whose Release brought the count to 0, after the
  // decrement and with no lock held. The default deletes the object; a class
  // may recycle itself instead (it may then be referenced again).
  virtual void OnUnused() const { delete this; }
  // Bytes the object occupies.
  virtual double GetMemoryUsed() const { return 0; }

  // Both return the new count (atomic counts, except in a program that
  // links the plain ones: see counts.hpp).
  int32_t AddRef() const { return Counts::Increment(&_count); }
  int32_t Release() const
  {
    int32_t count = Counts::Decrement(&_count);
    if (count == 0) OnUnused();
    return count;
  }
  int32_t RefCounter() const { return Counts::Load(&_count); }

private:
  mutable int32_t _count;
};

template <class Type>
class Ref
{
public:
  Ref() : _ref(nullptr) {}
  Ref(Type *object) : _ref(object)
  {
    if (_ref) _ref->AddRef();
  }
  Ref(const Ref &other) : _ref(other._ref)
  {
    if (_ref) _ref->AddRef();
  }
  template <class Other>
  Ref(const Ref<Other> &other) : _ref(other.GetRef())
  {
    if (_ref) _ref->AddRef();
  }
  Ref(Ref &&other) noexcept : _ref(other._ref) { other._ref = nullptr; }
  ~Ref() { Free(); }

  // The new object gains its reference before the old one loses its own, so
  // assigning an object to itself (or to the holder of its last other
  // reference) never frees it on the way.
  Ref &operator=(Type *object)
  {
    if (object) object->AddRef();
    Type *old = _ref;
    _ref = object;
    if (old) old->Release();
    return *this;
  }
  Ref &operator=(const Ref &other) { return operator=(other._ref); }
  Ref &operator=(Ref &&other) noexcept
  {
    if (this != &other)
    {
      Type *old = _ref;
      _ref = other._ref;
      other._ref = nullptr;
      if (old) old->Release();
    }
    return *this;
  }

  void Free()
  {
    Type *old = _ref;
    _ref = nullptr;
    if (old) old->Release();
  }

  Type *GetRef() const { return _ref; }
  Type *operator->() const { return _ref; }
  Type &operator*() const { return *_ref; }
  bool NotNull() const { return _ref != nullptr; }
  bool IsNull() const { return _ref == nullptr; }
  explicit operator bool() const { return _ref != nullptr; }

  bool operator==(const Ref &other) const { return _ref == other._ref; }
  bool operator!=(const Ref &other) const { return _ref != other._ref; }
  bool operator==(const Type *object) const { return _ref == object; }
  bool operator!=(const Type *object) const { return _ref != object; }

private:
  Type *_ref;
};

DECLARE_BITWISE_RELOCATABLE_TEMPLATE(class Type, Ref<Type>);

// Base of classes that must not be copied.
class NoCopy
{
protected:
  NoCopy() = default;
  ~NoCopy() = default;

public:
  NoCopy(const NoCopy &) = delete;
  NoCopy &operator=(const NoCopy &) = delete;
};

// Marker bases some engine classes carry; they add nothing.
template <class Type>
class CountInstances
{
};
template <class Type>
class CountInstancesEx
{
};

// The foundation's one global counted holder: created at start-up, released
// at exit. Nothing reads it.
class TrackLLinks : public RefCount
{
};

extern TrackLLinks *GTrackLLinks;
