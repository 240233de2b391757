#include "Setup/Setup/setupThread.hpp"

#include "Setup/Platform/system.hpp"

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
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_handed) return false;
    _entry = entry;
    _param = param;
    ++_pending;
    _wake.notify_one();
    return true;
  }
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _handed = true;
    _quit = false;
    _entry = entry;
    _param = param;
    _pending = 1;
  }
  // Through the system, so that a test can make the start fail.
  if (Sys().StartThread(_thread, [this]() { TakeJobs(); })) return true;
  std::lock_guard<std::mutex> lock(_mutex);
  _handed = false;
  _pending = 0;
  return false;
}

void SetupThread::TakeJobs()
{
  std::unique_lock<std::mutex> lock(_mutex);
  for (;;)
  {
    _wake.wait(lock, [this] { return _pending > 0 || _quit; });
    if (_pending == 0) return;
    --_pending;
    Entry entry = _entry;
    void *param = _param;
    lock.unlock();
    entry(param);
    lock.lock();
  }
}

void SetupThread::Join()
{
  if (!_thread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _quit = true;
    _wake.notify_one();
  }
  _thread.join();
  std::lock_guard<std::mutex> lock(_mutex);
  _handed = false;
  _quit = false;
  _pending = 0;
}
