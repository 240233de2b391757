// The UI driver's test program: one dialog with a status line, a check box,
// a radio group, an edit, a read-only edit, a disabled and a hidden button
// and a button that asks through a message box. Its exit code tells what the
// person did: OK gives 10, plus 1 with reports on, 2 with Large chosen and 4
// when the box was answered Yes; Cancel (or closing the window) gives 3.
#include <windows.h>

#include <string>

#include "uiTarget.h"

namespace
{
bool GKept = false;

bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

INT_PTR CALLBACK PadProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
  switch (message)
  {
  case WM_INITDIALOG:
    CheckRadioButton(dialog, IDC_SMALL, IDC_LARGE, IDC_SMALL);
    SetDlgItemTextW(dialog, IDC_FIXED, L"fixed text");
    return TRUE;
  case WM_COMMAND:
    if (HIWORD(wParam) != BN_CLICKED)
      break;
    switch (LOWORD(wParam))
    {
    case IDC_APPLY:
    {
      wchar_t name[128] = {};
      GetDlgItemTextW(dialog, IDC_NAME, name, 128);
      std::wstring status = std::wstring(L"Applied: ") + name + L", reports " +
                            (Checked(dialog, IDC_REPORTS) ? L"on" : L"off") + L", " +
                            (Checked(dialog, IDC_LARGE) ? L"large" : L"small");
      SetDlgItemTextW(dialog, IDC_STATUS, status.c_str());
      return TRUE;
    }
    case IDC_LOCKED:
    case IDC_SECRET:
      // Reached only if something pressed a button a person cannot press.
      EndDialog(dialog, 99);
      return TRUE;
    case IDC_ASK:
      GKept = MessageBoxW(dialog, L"Keep the changes?\nThey stay until the pad closes.", L"Driver Test Pad",
                          MB_YESNO | MB_ICONQUESTION) == IDYES;
      SetDlgItemTextW(dialog, IDC_STATUS, GKept ? L"Kept" : L"Dropped");
      return TRUE;
    case IDOK:
      EndDialog(dialog, 10 + (Checked(dialog, IDC_REPORTS) ? 1 : 0) + (Checked(dialog, IDC_LARGE) ? 2 : 0) +
                            (GKept ? 4 : 0));
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, 3);
      return TRUE;
    }
    break;
  }
  return FALSE;
}
} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
  return static_cast<int>(DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_PAD), nullptr, PadProc, 0));
}
