// The setup's UI helpers: the wait cursor, the program's strings and
// (Windows) the localization of a dialog's texts and small setters for
// control texts. The path rules and folder helpers it shares with the
// uninstaller are in Setup/Common/paths.hpp.
//
// Message boxes are members of the setup object (setupMessages.cpp).
#pragma once

#include "Setup/ClassLib/classLib.hpp"
#include "Setup/Common/paths.hpp"

#include <string>

// Shows the wait cursor while it lives (Windows; nothing elsewhere).
class SetupWaitCursor
{
public:
  SetupWaitCursor();
  ~SetupWaitCursor();
  SetupWaitCursor(const SetupWaitCursor &) = delete;
  SetupWaitCursor &operator=(const SetupWaitCursor &) = delete;

private:
  // The cursor shown before (Windows).
  void *_previous;
};

// The program's own string resource of that number; empty when missing.
CString LoadProgramString(unsigned id);

#ifdef _WIN32
#include <windows.h>

class CWnd;

// Expands the window's text (setup texts and "%0") and, recursively, the
// texts of all its child windows; a text that does not change is not set.
void LocalizeWindowTree(HWND window);
void SetControlText(CWnd *window, const CString &text);
void SetWindowTextOf(HWND window, const CString &text);
// Sets " " followed by the text.
void SetStaticTextPadded(HWND window, const CStringChar *text);
#endif
