// Process-wide cache of manual-reset events. Request objects take an event
// while they wait for a result and give it back when they are done, which
// saves creating and closing an event for every request. Lock-free and safe
// from any thread.
#pragma once

#include "foundation/Framework/platformSync.hpp"

#include <atomic>
#include <cstdint>

// How the pool makes, resets and closes its events; tests count them.
class EventPoolHandles
{
public:
  virtual ~EventPoolHandles() {}
  // A manual-reset event, not signalled; null on failure.
  virtual Platform::EventHandle Create();
  virtual void Reset(Platform::EventHandle event);
  virtual void Close(Platform::EventHandle event);
};

class EventPool
{
public:
  static constexpr int SlotCount = 256;

  // Without handles the system's events are used. Constant-initialised, so
  // the global pool is usable from any start-up initialiser, whatever the
  // link order.
  constexpr explicit EventPool(EventPoolHandles *handles = nullptr) : _handles(handles), _slots{}, _count(0) {}
  // Closes every cached event.
  ~EventPool();
  EventPool(const EventPool &) = delete;
  EventPool &operator=(const EventPool &) = delete;

  // A cached event, reset, or a new one when none is cached (null only when
  // no event can be created). The caller owns it until it gives it back.
  Platform::EventHandle Take();
  // Caches the event (in any state), or closes it when every slot is taken.
  // A null handle is ignored.
  void Give(Platform::EventHandle event);

  // Events held now (a snapshot; exact only while nobody takes or gives).
  int CachedCount() const;
  // One past the highest slot that may hold an event.
  int SlotLimit() const { return _count.load(std::memory_order_acquire); }

private:
  EventPoolHandles *Handles() const;

  EventPoolHandles *_handles; // null: the system's events
  std::atomic<Platform::EventHandle> _slots[SlotCount];
  std::atomic<int32_t> _count;
};

// The pool of the process, built at start-up and destroyed at exit.
extern EventPool GEventPool;
