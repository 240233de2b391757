// The disc dialog's test program: asks for one disc as the copy step does,
// with the source folder the current folder, and reports where the disc
// was found.
//
//   discSession.exe LABEL MARKER
//   prints "found at once: ROOT", "found: ROOT (copy on the hard disk: FOLDER)"
//   or "not supplied"; exit code 0 when found, 2 when not supplied
#include "Setup/ClassLib/cWinApp.hpp"
#include "Setup/Platform/system.hpp"
#include "Setup/Setup/payload/setupDisc.hpp"
#include "Setup/Setup/ui/setupDiscDialog.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "Setup/Common/paths.hpp"
#include "enginelib/Stringtable/stringtable.hpp"

#include <cstdio>
#include <cstring>

namespace
{
const char *const Table = "LANGUAGE,English\r\n"
                          "SETUP_INSERT_CDROM,Please insert the %0 disc\r\n"
                          "SETUP_DIALOG_CANCEL,Cancel\r\n";

class CDiscSessionApp : public CWinApp
{
public:
  CDiscSessionApp() : CWinApp(L"Lumen Quest") {}

  BOOL InitInstance() override
  {
    WNDCLASSW dialogClass = {};
    if (::GetClassInfoW(nullptr, L"#32770", &dialogClass))
    {
      dialogClass.hInstance = AfxGetInstanceHandle();
      dialogClass.lpszClassName = L"QZS Setup";
      ::RegisterClassW(&dialogClass);
    }
    std::vector<CString> arguments = Sys().CommandLineArguments();
    if (arguments.size() != 3)
    {
      std::printf("usage: discSession.exe LABEL MARKER\n");
      m_exitCode = 3;
      return FALSE;
    }
    GAppName = CSTR("Lumen Quest");
    GLanguage = RString("English");
    LoadSetupTableFromMemory(Table, static_cast<uint32_t>(std::strlen(Table)));

    CSetupObject setup;
    AssignWithTrailingSlash(setup._sourceDir, Sys().GetCurrentFolder());
    CCdRom disc(arguments[1], arguments[2], CString());
    if (FindDisc(disc, setup._discRoot, setup._sourceDir))
      std::printf("found at once: %s\n", setup._discRoot.ToUtf8().c_str());
    else if (AskForDisc(setup, disc) == DiscAnswer::Found)
      std::printf("found: %s (copy on the hard disk: %s)\n", setup._discRoot.ToUtf8().c_str(),
                  disc._foundRoot.IsEmpty() ? "none" : disc._foundRoot.ToUtf8().c_str());
    else
    {
      std::printf("not supplied\n");
      m_exitCode = 2;
    }
    std::fflush(stdout);
    return FALSE;
  }

  int ExitInstance() override { return m_exitCode; }

  int m_exitCode = 0;
};

CDiscSessionApp GApp;
} // namespace
