// Thin synchronisation primitives: an event wrapper, a 32-bit atomic integer
// and a lock that spins for a while before it blocks on an event.
#pragma once

#include "foundation/Framework/platformSync.hpp"

#include <atomic>
#include <cstdint>

// Owns one event handle (which may be null when creation failed).
class SyncEvent
{
public:
  explicit SyncEvent(bool manualReset = false, bool initiallySignalled = false);
  ~SyncEvent();
  SyncEvent(const SyncEvent &) = delete;
  SyncEvent &operator=(const SyncEvent &) = delete;

  // Waits without a time limit; true when the event was signalled, false
  // without a handle.
  bool Wait();
  void Set();
  void Reset();
  Platform::EventHandle GetHandle() const { return _handle; }

private:
  Platform::EventHandle _handle;
};

class AtomicInt
{
public:
  explicit AtomicInt(int32_t value = 0) : _value(value) {}

  void Set(int32_t value) { _value.store(value, std::memory_order_release); }
  int32_t Get() const { return _value.load(std::memory_order_acquire); }
  // Stores desired when the value equals expected; returns the previous value.
  int32_t CompareExchange(int32_t expected, int32_t desired)
  {
    _value.compare_exchange_strong(expected, desired, std::memory_order_acq_rel);
    return expected;
  }
  int32_t Exchange(int32_t value) { return _value.exchange(value, std::memory_order_acq_rel); }
  void WaitNonZero() const
  {
    while (_value.load(std::memory_order_acquire) == 0) Platform::PauseHint();
  }
  int32_t SetOne()
  {
    Set(1);
    return 1;
  }
  bool Test() const { return Get() != 0; }

private:
  std::atomic<int32_t> _value;
};

// For short critical sections: up to SpinCount tries before it blocks.
// Admits one holder at a time. Not recursive.
class SpinLock
{
public:
  static constexpr int SpinCount = 4999;

  SpinLock();
  ~SpinLock();
  SpinLock(const SpinLock &) = delete;
  SpinLock &operator=(const SpinLock &) = delete;

  bool TryLock();
  // Without mayWait, gives up (false) after SpinCount failed tries.
  bool Lock(bool mayWait = true);
  void Unlock();

private:
  void ResetEventKeepingUnlock();

  Platform::EventHandle _event;
  std::atomic<int32_t> _state; // 1 free, 0 held
};
