/*
 * Declares the step counters and callback shared through one StepStub.
 */
#pragma once

#include <functional>

class CSetupObject;

struct StepStub
{
  int stepsToEnd = 1;
  int steps = 0;
  int mainProgramStarts = 0;
  std::function<void(CSetupObject &, int)> onStep;
};
StepStub &TheStepStub();
