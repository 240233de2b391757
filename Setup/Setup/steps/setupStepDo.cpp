// One step of the install step machine (setupSteps.cpp), in a file of its
// own so that tests of the application's loop may put steps of their own
// in its place.
#include "Setup/Setup/setupObject.hpp"

bool CSetupObject::DoStep()
{
  _state = ExecuteState(_state);
  return _state != StateExit;
}
