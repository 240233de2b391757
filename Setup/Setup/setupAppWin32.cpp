#include "Setup/Platform/system.hpp"
#include "Setup/Setup/setupApp.hpp"

#include <windows.h>

namespace
{
// Every dialog template of the setup names this class, so the setup's
// dialogs carry a class of the program's own.
void RegisterSetupDialogClass(HINSTANCE instance)
{
  // The standard dialog class (atom 32770) is a system class: it is looked
  // up without an instance.
  WNDCLASSW dialogClass = {};
  if (!GetClassInfoW(nullptr, MAKEINTRESOURCEW(0x8002), &dialogClass)) return;
  dialogClass.hInstance = instance;
  dialogClass.lpszClassName = L"QZS Setup";
  RegisterClassW(&dialogClass);
}
} // namespace

BOOL CMarSetupApp::InitInstance()
{
  RegisterSetupDialogClass(m_hInstance ? m_hInstance : GetModuleHandleW(nullptr));
  _savedAppName = m_pszAppName;
  Run(Sys().CommandLineArguments());
  return FALSE;
}

int CMarSetupApp::ExitInstance()
{
  _setup.JoinWorkers();
  if (_savedAppName) m_pszAppName = _savedAppName;
  CWinApp::ExitInstance();
  // The run's outcome, so that a script or a launcher can tell it.
  return ExitCode(_setup);
}
