// The UI driver's test program: one dialog with a status line, a check box,
// a radio group, an edit, a read-only edit, a disabled and a hidden button,
// a button that asks through a message box and a progress bar at 40 %. A
// change of the name shows "Name changed". Its exit code tells what the
// person did: OK gives 10, plus 1 with reports on, 2 with Large chosen and 4
// when the box was answered Yes; Cancel (or closing the window) gives 3.
// With the argument "wizard" it shows a two-step wizard instead, whose Next
// waits for "I agree" and whose Cancel asks first: Finish gives 20, Cancel 21.
#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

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
    SendDlgItemMessageW(dialog, IDC_PROGRESS, PBM_SETPOS, 40, 0);
    return TRUE;
  case WM_COMMAND:
    if (LOWORD(wParam) == IDC_NAME && HIWORD(wParam) == EN_CHANGE)
    {
      SetDlgItemTextW(dialog, IDC_STATUS, L"Name changed");
      return TRUE;
    }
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

int GWizardResult = 0;

INT_PTR CALLBACK StepProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
  HWND sheet = GetParent(page);
  const bool first = GetDlgItem(page, IDC_AGREE) != nullptr;
  switch (message)
  {
  case WM_COMMAND:
    if (LOWORD(wParam) == IDC_AGREE && HIWORD(wParam) == BN_CLICKED)
      PropSheet_SetWizButtons(sheet, Checked(page, IDC_AGREE) ? PSWIZB_NEXT : 0);
    break;
  case WM_NOTIFY:
    switch (reinterpret_cast<NMHDR *>(lParam)->code)
    {
    case PSN_SETACTIVE:
      PropSheet_SetWizButtons(sheet, first ? (Checked(page, IDC_AGREE) ? PSWIZB_NEXT : 0) : PSWIZB_BACK | PSWIZB_FINISH);
      SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
      return TRUE;
    case PSN_WIZFINISH:
      GWizardResult = 20;
      SetWindowLongPtrW(page, DWLP_MSGRESULT, FALSE);
      return TRUE;
    case PSN_QUERYCANCEL:
    {
      bool stop = MessageBoxW(sheet, L"Stop the wizard?", L"Pad Wizard", MB_YESNO | MB_ICONQUESTION) == IDYES;
      if (stop)
        GWizardResult = 21;
      SetWindowLongPtrW(page, DWLP_MSGRESULT, stop ? FALSE : TRUE);
      return TRUE;
    }
    }
    break;
  }
  return FALSE;
}

int RunWizard(HINSTANCE instance)
{
  PROPSHEETPAGEW pages[2] = {};
  const int templates[2] = {IDD_STEP1, IDD_STEP2};
  for (int i = 0; i < 2; ++i)
  {
    pages[i].dwSize = sizeof pages[i];
    pages[i].hInstance = instance;
    pages[i].pszTemplate = MAKEINTRESOURCEW(templates[i]);
    pages[i].pfnDlgProc = StepProc;
  }
  PROPSHEETHEADERW header = {};
  header.dwSize = sizeof header;
  header.dwFlags = PSH_WIZARD | PSH_PROPSHEETPAGE;
  header.hInstance = instance;
  header.pszCaption = L"Pad Wizard";
  header.nPages = 2;
  header.ppsp = pages;
  PropertySheetW(&header);
  return GWizardResult;
}
} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int)
{
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  if (commandLine && wcscmp(commandLine, L"wizard") == 0)
    return RunWizard(instance);
  return static_cast<int>(DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_PAD), nullptr, PadProc, 0));
}
