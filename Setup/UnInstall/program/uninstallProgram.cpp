// UnInstall.exe: the program entry. The uninstaller has no application
// object and no windows of its own: it talks to the user through message
// boxes only. Its logic lives beside this folder (uninstallcore); this file
// is built twice, once with UNINSTALL_EARLIER_BUILD for the earlier build.
#include <windows.h>

#include "Setup/UnInstall/uninstallRun.hpp"
#include "foundation/Framework/counts.hpp"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
  // First of all: no system boxes for a missing disc or a file that cannot
  // be opened; the uninstaller passes over what it cannot remove.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
#ifdef UNINSTALL_EARLIER_BUILD
  // The earlier build counts references plainly: naming the plain build's
  // mark makes it fail to link without that build.
  static_cast<void>(*static_cast<const volatile int *>(&FoundationPlainCounts));
#endif
  return RunUninstaller(BuildUninstallVariant);
}
