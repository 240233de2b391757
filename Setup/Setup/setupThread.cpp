#include "Setup/Setup/setupThread.hpp"

#include "Setup/Platform/system.hpp"

bool SetupThread::Start(Entry entry, void *param)
{
  if (!entry || _thread.joinable()) return false;
  // Through the system, so that a test can make the start fail.
  return Sys().StartThread(_thread, [entry, param]() { entry(param); });
}

void SetupThread::Join()
{
  if (_thread.joinable()) _thread.join();
}
