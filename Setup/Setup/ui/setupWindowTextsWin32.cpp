// Texts of the setup's windows: dialog captions and control texts name
// string-table keys ("$SETUP_DIALOG_TITLE") and "%0", expanded in place.
#include "Setup/Setup/script/setupExpand.hpp"
#include "Setup/ClassLib/cWnd.hpp"
#include "Setup/Common/paths.hpp"
#include "Setup/Setup/ui/setupUiHelpers.hpp"

#include <windows.h>

namespace
{
CString WindowText(HWND window)
{
  int length = GetWindowTextLengthW(window);
  if (length <= 0) return CString();
  CString text;
  // One extra character makes room for the closing null.
  wchar_t *buffer = text.GetBuffer(length + 1);
  int got = GetWindowTextW(window, buffer, length + 1);
  // The reported length can exceed what is copied, so the string is cut to the real count, or to
  // empty on failure.
  text.ReleaseBuffer(got > 0 ? got : 0);
  return text;
}
} // namespace

void LocalizeWindowTree(HWND window)
{
  if (!window) return;
  CString text = WindowText(window);
  if (ExpandText(text, true)) SetWindowTextW(window, text);
  // Each call handles one window and its direct children; the recursion reaches the deeper levels.
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) LocalizeWindowTree(child);
}

void SetControlText(CWnd *window, const CString &text)
{
  // GetSafeHwnd can give null for a window not created yet, which SetWindowTextOf ignores.
  if (window) SetWindowTextOf(window->GetSafeHwnd(), text);
}

void SetWindowTextOf(HWND window, const CString &text)
{
  if (window) SetWindowTextW(window, text);
}

void SetStaticTextPadded(HWND window, const CStringChar *text)
{
  if (!window) return;
  // A null text leaves the single blank.
  CString padded = CString(L" ") + (text ? text : L"");
  SetWindowTextW(window, padded);
}
