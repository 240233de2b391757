// The setup's UI helpers (Windows): the localization of a dialog's texts
// and small setters for control texts. The wait cursor is the platform
// layer's (WaitCursor, Setup/Platform/system.hpp); the path rules and folder
// helpers are in Setup/Common/paths.hpp, which the files that use them
// include themselves.
//
// Message boxes are members of the setup object (setupMessages.cpp).
#pragma once

#include "Setup/ClassLib/classLib.hpp"
#include "Setup/Platform/system.hpp"

#include <string>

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
