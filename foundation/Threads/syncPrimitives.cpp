#include "foundation/Threads/syncPrimitives.hpp"

SyncEvent::SyncEvent(bool manualReset, bool initiallySignalled)
  : _handle(Platform::CreateSyncEvent(manualReset, initiallySignalled))
{
}

SyncEvent::~SyncEvent()
{
  Platform::CloseSyncEvent(_handle);
}

bool SyncEvent::Wait()
{
  if (!_handle) return false;
  return Platform::WaitSyncEvent(_handle, Platform::WaitInfinite);
}

void SyncEvent::Set()
{
  if (_handle) Platform::SetSyncEvent(_handle);
}

void SyncEvent::Reset()
{
  if (_handle) Platform::ResetSyncEvent(_handle);
}

// The event is manual-reset: an unlock wakes every waiter, and each of them
// takes the lock only through the compare-exchange, so one gets it and the
// others wait again.
SpinLock::SpinLock() : _event(Platform::CreateSyncEvent(true, false)), _state(1)
{
}

SpinLock::~SpinLock()
{
  Platform::CloseSyncEvent(_event);
}

// Clears the event unless the lock is free: an unlock that stored the free
// state before the check is signalled again here, one after it signals by
// itself.
void SpinLock::ResetEventKeepingUnlock()
{
  Platform::ResetSyncEvent(_event);
  if (_state.load(std::memory_order_acquire) != 0) Platform::SetSyncEvent(_event);
}

bool SpinLock::TryLock()
{
  if (_state.load(std::memory_order_relaxed) == 0) return false;
  int32_t expected = 1;
  if (!_state.compare_exchange_strong(expected, 0, std::memory_order_acquire, std::memory_order_relaxed))
    return false;
  ResetEventKeepingUnlock();
  return true;
}

bool SpinLock::Lock(bool mayWait)
{
  for (int i = 0; i < SpinCount; i++)
  {
    if (TryLock()) return true;
    Platform::PauseHint();
  }
  if (!mayWait) return false;
  for (;;)
  {
    // Without an event the wait returns at once and this becomes a spin.
    if (!Platform::WaitSyncEvent(_event, Platform::WaitInfinite)) Platform::PauseHint();
    if (TryLock()) return true;
    // Woken for an unlock that another thread won: stop the event from
    // waking this thread again until the next unlock.
    ResetEventKeepingUnlock();
  }
}

void SpinLock::Unlock()
{
  _state.store(1, std::memory_order_release);
  Platform::SetSyncEvent(_event);
}
