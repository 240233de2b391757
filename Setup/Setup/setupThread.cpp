#include "Setup/Setup/setupThread.hpp"

#include "Setup/Platform/system.hpp"

#include <chrono>

bool SetupThread::Start(Entry entry, void *param)
{
  if (!entry || _thread.joinable()) return false;
  // Through the system, so that a test can make the start fail.
  return Sys().StartThread(_thread, [entry, param]() { entry(param); });
}

bool SetupThread::Hand(Entry entry, void *param)
{
  if (!entry) return false;
  if (_thread.joinable())
  {
    Platform::CriticalSectionLock lock(_section);
    if (!_handed) return false;
    _entry = entry;
    _param = param;
    ++_pending;
    _wake.WakeOne();
    return true;
  }
  {
    Platform::CriticalSectionLock lock(_section);
    _handed = true;
    _quit = false;
    _entry = entry;
    _param = param;
    _pending = 1;
  }
  // Through the system, so that a test can make the start fail.
  if (Sys().StartThread(_thread, [this]() { TakeJobs(); })) return true;
  Platform::CriticalSectionLock lock(_section);
  _handed = false;
  _pending = 0;
  return false;
}

void SetupThread::TakeJobs()
{
  _section.Enter();
  for (;;)
  {
    if (_pending == 0 && !_quit)
    {
      // The next job mostly comes a moment after the last one ended (the
      // owner takes the end and hands the next file on): the thread looks
      // for it a short while before it sleeps, which saves it the wake-up.
      _section.Leave();
      const auto end = std::chrono::steady_clock::now() + SpinBeforeSleep;
      while (_pending.load(std::memory_order_acquire) == 0 && !_quit.load(std::memory_order_acquire) &&
             std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
      _section.Enter();
    }
    while (_pending == 0 && !_quit) _wake.Wait(_section, Platform::WaitInfinite);
    if (_pending == 0) break;
    --_pending;
    Entry entry = _entry;
    void *param = _param;
    _section.Leave();
    entry(param);
    _section.Enter();
  }
  _section.Leave();
}

void SetupThread::Join()
{
  if (!_thread.joinable()) return;
  {
    Platform::CriticalSectionLock lock(_section);
    _quit = true;
    _wake.WakeOne();
  }
  _thread.join();
  Platform::CriticalSectionLock lock(_section);
  _handed = false;
  _quit = false;
  _pending = 0;
}
