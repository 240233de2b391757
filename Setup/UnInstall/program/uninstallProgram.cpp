// UnInstall.exe: the program entry. The uninstaller has no application
// object and no windows of its own; its logic lives beside this folder.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
  // First of all: no system boxes for a missing disc or a file that cannot
  // be opened; the uninstaller passes over what it cannot remove.
  const UINT errorMode = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;
  ::SetErrorMode(errorMode);
  // Nothing to remove yet: the program starts and ends.
  return (::GetErrorMode() & errorMode) == errorMode ? 0 : 1;
}
