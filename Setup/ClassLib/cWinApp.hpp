// The application object (Windows only). A program has exactly one global
// object of a class derived from CWinApp; the library's program entry
// (wWinMain) sets its instance handle and application name, calls its
// InitInstance, then its ExitInstance, whose result is the process's exit
// code. There is no message loop of the application: the programs do their
// work, modal windows included, inside InitInstance.
#pragma once

#include <windows.h>

#include "Setup/ClassLib/cWnd.hpp"

class CWinApp : public CCmdTarget
{
public:
  // appName null: the library names the application after the program
  // file (without its folder and extension) before InitInstance.
  explicit CWinApp(const wchar_t *appName = nullptr);
  ~CWinApp() override;

  virtual BOOL InitInstance() { return TRUE; }
  virtual int ExitInstance() { return 0; }

  // The application's name: the caption of the library's message boxes.
  // The program may point it at a text of its own while it runs.
  const wchar_t *m_pszAppName;
  HINSTANCE m_hInstance = nullptr;
  // The main window, if the program has one (the programs here have none).
  CWnd *m_pMainWnd = nullptr;
};

// The one application object (null before it is constructed).
CWinApp *AfxGetApp();
HINSTANCE AfxGetInstanceHandle();
// Where dialog templates are loaded from: the program file.
HINSTANCE AfxGetResourceHandle();
CWnd *AfxGetMainWnd();
// The application's name, or an empty text without an application object.
const wchar_t *AfxGetAppName();
// A message box owned by the active window, captioned with the
// application's name; returns the pressed button's id.
int AfxMessageBox(const wchar_t *text, UINT type = MB_OK);

// The program entry's work; wWinMain calls it.
int AfxWinMain(HINSTANCE instance);
