// Natively there is no real system: until a test puts its own in place, the
// programs see a system whose every call fails.
#include "Setup/Platform/system.hpp"

ISystem *DefaultSystem()
{
  static FailingSystem none;
  return &none;
}
