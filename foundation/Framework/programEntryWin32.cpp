// The first code of every program of the project (windows_gui_program names
// it as the entry point): the library search is restricted to the system
// folder before the run time starts, so that no static initialiser, and
// nothing later, can load a library planted beside the program, in the
// current folder or along the PATH. The libraries in the import table are
// loaded by the system before this runs; they are the system's own (the
// build's import check keeps them so). Then the run time's usual start.
#include <windows.h>

#include "foundation/Framework/platform.hpp"

extern "C" int WinMainCRTStartup(void);

extern "C" __attribute__((force_align_arg_pointer)) int ProgramEntry(void)
{
  Platform::RestrictLibrarySearch();
  return WinMainCRTStartup();
}
