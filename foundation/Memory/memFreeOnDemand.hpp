// Memory release on demand: objects that hold memory they can give back
// (configuration files whose classes can be unloaded) register in one
// global list, sorted by release priority. A request for a number of bytes
// is shared among them by what each holds and by its priority, and they
// release one item at a time until enough is free.
//
// No locks: registration, requests and destruction happen on one thread.
#pragma once

#include "foundation/Containers/listBidir.hpp"
#include "foundation/Strings/rString.hpp"

#include <cstddef>
#include <cstdint>

// The list tag of releasable objects (a class may also sit in lists of its
// own through tag 0).
enum { MemoryFreeOnDemandTag = 7 };

class IMemoryFreeOnDemand : public TLinkBidir<MemoryFreeOnDemandTag>
{
public:
  IMemoryFreeOnDemand() {}
  IMemoryFreeOnDemand(const IMemoryFreeOnDemand &) = delete;
  IMemoryFreeOnDemand &operator=(const IMemoryFreeOnDemand &) = delete;

  virtual size_t ReleaseAtLeast(size_t bytes) = 0;
  virtual size_t ReleaseAll() = 0;
  // Higher means the object keeps more of what it holds.
  virtual float GetReleasePriority() const = 0;
  virtual RString GetDebugName() const = 0;
  // Bytes that could be released now.
  virtual size_t GetHeldSize() const = 0;
  virtual bool Reserved1() const { return true; }
  virtual int Reserved2() const { return 0; }
  virtual void OnFrame() {}
  // Leaves the list when registered.
  virtual ~IMemoryFreeOnDemand();

  bool IsRegistered() const { return _registry != nullptr; }

private:
  friend class MemoryFreeOnDemandList;
  class MemoryFreeOnDemandList *_registry = nullptr;
};

// Releases through one operation that frees a single item.
class MemoryFreeOnDemandHelper : public IMemoryFreeOnDemand
{
public:
  // Bytes released by releasing one item; 0 when nothing is left.
  virtual size_t ReleaseOne() = 0;
  // ReleaseOne until it gives 0 or the sum reaches bytes.
  size_t ReleaseAtLeast(size_t bytes) override;
  size_t ReleaseAll() override { return ReleaseAtLeast(SIZE_MAX); }
};

// One object of a request.
struct MemoryFreeOnDemandItem
{
  IMemoryFreeOnDemand *_object;
  uint32_t _held;
  bool _active;
  // Its releases count in the caller's released total.
  bool _counted;
};

// The objects that compete for memory with the items, as one list of
// pointers (may be null).
struct MemoryFreeOnDemandOthers
{
  IMemoryFreeOnDemand *const *_objects;
  int _count;
};

// The balancing rule: releases from the item most over its fair share of
// the bytes to keep, one item at a time, until the total held is at most
// the total less the request. Returns the bytes released; released, when
// given, gets the part released by counted items.
int64_t BalanceFreeOnDemand(int64_t request, MemoryFreeOnDemandItem *items, int count,
                            const MemoryFreeOnDemandOthers *others = nullptr, int64_t *released = nullptr);

class MemoryFreeOnDemandList
{
public:
  // Room for this many objects of a request before the heap is used.
  enum { LocalItems = 128 };

  MemoryFreeOnDemandList() {}
  ~MemoryFreeOnDemandList();
  MemoryFreeOnDemandList(const MemoryFreeOnDemandList &) = delete;
  MemoryFreeOnDemandList &operator=(const MemoryFreeOnDemandList &) = delete;

  // Before the first object of a higher priority; equal priorities keep
  // their order of registration. An object already in a list stays there.
  void Register(IMemoryFreeOnDemand *object);
  void Unregister(IMemoryFreeOnDemand *object);
  // Balances a request over every registered object.
  size_t Release(size_t bytes);
  size_t ReleaseAll();
  void Frame();

  int Size() const { return _list.Size(); }
  IMemoryFreeOnDemand *First() const { return _list.First(); }
  IMemoryFreeOnDemand *Next(IMemoryFreeOnDemand *object) const { return _list.Next(object); }
  int64_t FrameCount() const { return _frames; }

private:
  TListBidir<IMemoryFreeOnDemand, MemoryFreeOnDemandTag, true> _list;
  int64_t _frames = 0;
};

// The global registry, built on first use and emptied at exit.
MemoryFreeOnDemandList &GMemoryFreeOnDemandList();
// A request to the global registry; the low 32 bits of what was released.
uint32_t MemoryFreeOnDemand(size_t bytes);
