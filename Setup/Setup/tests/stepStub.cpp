// Test stand-in for the install steps until the step machine is in the
// library: each test sets what the steps do.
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
