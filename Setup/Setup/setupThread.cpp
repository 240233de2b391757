#include "Setup/Setup/setupThread.hpp"

#include <system_error>

bool SetupThread::Start(Entry entry, void *param)
{
  if (!entry || _thread.joinable()) return false;
  try
  {
    _thread = std::thread([entry, param]() { entry(param); });
  }
  catch (const std::system_error &)
  {
    return false;
  }
  return true;
}

void SetupThread::Join()
{
  if (_thread.joinable()) _thread.join();
}
