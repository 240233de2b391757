#include "foundation/Threads/eventPool.hpp"

Platform::EventHandle EventPoolHandles::Create()
{
  return Platform::CreateSyncEvent(true, false);
}

void EventPoolHandles::Reset(Platform::EventHandle event)
{
  Platform::ResetSyncEvent(event);
}

void EventPoolHandles::Close(Platform::EventHandle event)
{
  Platform::CloseSyncEvent(event);
}

namespace
{
EventPoolHandles GSystemEventHandles;
}

// The slots live inside the pool, so the global pool allocates nothing and
// cannot fail.
EventPoolHandles *EventPool::Handles() const
{
  return _handles ? _handles : &GSystemEventHandles;
}

EventPool::~EventPool()
{
  // Every slot, not only those below the count: a give racing with a take
  // of the highest slot can leave an event just above it.
  for (auto &slot : _slots)
  {
    Platform::EventHandle event = slot.exchange(nullptr, std::memory_order_acq_rel);
    if (event) Handles()->Close(event);
  }
  _count.store(0, std::memory_order_release);
}

Platform::EventHandle EventPool::Take()
{
  int count = _count.load(std::memory_order_acquire);
  for (int i = 0; i < count && i < SlotCount; i++)
  {
    if (!_slots[i].load(std::memory_order_relaxed)) continue;
    Platform::EventHandle event = _slots[i].exchange(nullptr, std::memory_order_acq_rel);
    // Another taker may have emptied the slot in between.
    if (!event) continue;
    int expected = i + 1;
    _count.compare_exchange_strong(expected, i, std::memory_order_acq_rel);
    Handles()->Reset(event);
    return event;
  }
  return Handles()->Create();
}

void EventPool::Give(Platform::EventHandle event)
{
  if (!event) return;
  for (int i = 0; i < SlotCount; i++)
  {
    Platform::EventHandle expected = nullptr;
    if (!_slots[i].compare_exchange_strong(expected, event, std::memory_order_acq_rel)) continue;
    int count = _count.load(std::memory_order_acquire);
    while (count < i + 1 && !_count.compare_exchange_weak(count, i + 1, std::memory_order_acq_rel))
    {
    }
    return;
  }
  Handles()->Close(event);
}

int EventPool::CachedCount() const
{
  int cached = 0;
  for (const auto &slot : _slots)
    if (slot.load(std::memory_order_acquire)) cached++;
  return cached;
}

EventPool GEventPool;
