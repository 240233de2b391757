// setup.exe: the program's one application object. The class library's
// program entry runs it; the setup's logic lives beside this folder.
#include <windows.h>

#include "Setup/Setup/setupApp.hpp"
#include "Setup/Setup/steps/setupSteps.hpp"

namespace
{
// First of all: no system boxes for a missing disc or a file that cannot be
// opened; the setup reports such failures itself.
struct ErrorModeAtStart
{
  ErrorModeAtStart() { ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX); }
} GErrorModeAtStart;

// The install steps show the program's wizard and result dialog (the
// library's tests put stand-ins in their place).
struct StepWindowsAtStart
{
  StepWindowsAtStart() { InstallProgramStepWindows(); }
} GStepWindowsAtStart;
} // namespace

CMarSetupApp GApp;
