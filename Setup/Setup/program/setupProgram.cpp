// setup.exe: the program's one application object. The class library's
// program entry runs it; the setup's logic lives beside this folder.
#include <windows.h>

#include "Setup/ClassLib/cWinApp.hpp"

namespace
{
// First of all: no system boxes for a missing disc or a file that cannot be
// opened; the setup reports such failures itself.
struct ErrorModeAtStart
{
  ErrorModeAtStart() { ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX); }
} GErrorModeAtStart;

const UINT KErrorMode = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;

class CSetupProgramApp : public CWinApp
{
public:
  // Nothing to install yet: the program starts and ends.
  BOOL InitInstance() override { return FALSE; }
  // 0 when the program ran with its error mode.
  int ExitInstance() override { return (::GetErrorMode() & KErrorMode) == KErrorMode ? CWinApp::ExitInstance() : 1; }
};

CSetupProgramApp GApp;
} // namespace
