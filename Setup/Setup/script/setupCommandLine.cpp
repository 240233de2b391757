#include "Setup/Setup/script/setupCommandLine.hpp"

#include "Setup/Platform/system.hpp"
#include "Setup/Setup/setupObject.hpp"

namespace
{
bool Is(const CStringChar *argument, const CStringChar *option)
{
  return argument && CString(argument).CompareNoCase(option) == 0;
}
} // namespace

void ReadCommandLine(CSetupObject &setup, int argc, const CStringChar *const *argv)
{
  if (!argv || argc < 0) argc = 0;
  bool updater = false;
  bool doNotRunMain = false;
  for (int i = 0; i < argc; i++)
  {
    if (Is(argv[i], CSTR("-updater"))) updater = true;
    if (Is(argv[i], CSTR("-doNotRunM"))) doNotRunMain = true;
  }
  setup._debug = false;
  setup._modulePath = CString();
  if (argc == 2 && argv[1])
  {
    if (Is(argv[1], CSTR("-debug")))
      setup._debug = true;
    else if (!Is(argv[1], CSTR("-updater")) && !Is(argv[1], CSTR("-doNotRunM")))
    {
      // Made absolute now, against the folder the setup started in: the
      // module is loaded by its full path only, and only after the current
      // directory has moved on.
      CString full;
      setup._modulePath = Sys().FullPath(CString(argv[1]), full) ? full : CString(argv[1]);
    }
  }
  setup._updater = updater;
  setup._runMain = updater && !doNotRunMain;
}
