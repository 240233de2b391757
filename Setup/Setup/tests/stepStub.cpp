// The install step and the main-program start for the tests of the
// application's loop, in place of setupStepDo.cpp and setupMainProgram.cpp
// of the library: each test sets what the steps do (StepStub).
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/tests/stepStub.hpp"

StepStub &TheStepStub()
{
  static StepStub stub;
  return stub;
}

bool CSetupObject::DoStep()
{
  StepStub &stub = TheStepStub();
  stub.steps++;
  if (stub.onStep) stub.onStep(*this, stub.steps);
  _state = stub.steps >= stub.stepsToEnd ? StateExit : StateCheck;
  return _state != StateExit;
}

void CSetupObject::StartMainProgram() { TheStepStub().mainProgramStarts++; }
