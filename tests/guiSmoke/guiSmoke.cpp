// Opens the dialog template, checks that it is up and shows its control,
// and closes it from a timer. Exit code 0 only when all of that happened.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cwchar>

#include "guiSmoke.h"

namespace
{
bool GInitialised = false;
bool GSawControl = false;
const UINT_PTR kTimer = 1;

INT_PTR CALLBACK SmokeProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
  switch (message)
  {
  case WM_INITDIALOG:
    GInitialised = true;
    SetTimer(dialog, kTimer, 200, nullptr);
    return TRUE;
  case WM_TIMER:
    if (wParam == kTimer)
    {
      wchar_t text[64] = {};
      GetDlgItemTextW(dialog, IDC_SMOKE_TEXT, text, 64);
      GSawControl = IsWindowVisible(dialog) && wcscmp(text, L"Closing shortly") == 0;
      KillTimer(dialog, kTimer);
      EndDialog(dialog, SMOKE_RESULT);
    }
    return TRUE;
  case WM_COMMAND:
    if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
    {
      EndDialog(dialog, LOWORD(wParam));
      return TRUE;
    }
    break;
  }
  return FALSE;
}
} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  INT_PTR result = DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_SMOKE), nullptr, SmokeProc, 0);
  bool ok = result == SMOKE_RESULT && GInitialised && GSawControl;
  fprintf(stderr, "guiSmoke: result %d, initialised %d, control %d\n", (int)result, GInitialised, GSawControl);
  return ok ? 0 : 1;
}
