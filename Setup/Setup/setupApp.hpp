// The setup's application object: the program's one instance, holding the
// setup object. Its initialisation reads the command line, chooses the
// language, loads the texts, sets the title and runs the install steps; it
// always reports failure to the class library, so the program ends when
// the steps end.
//
// Natively (tests) the class has no class-library base; the run itself
// (Run) is the same code.
#pragma once

#include "Setup/ClassLib/classLib.hpp"
#include "Setup/Setup/setupObject.hpp"

#ifdef _WIN32
#include "Setup/ClassLib/cWinApp.hpp"
#define SETUP_APP_BASE : public CWinApp
#else
#define SETUP_APP_BASE
#endif

class CMarSetupApp SETUP_APP_BASE
{
public:
  CMarSetupApp();
  virtual ~CMarSetupApp();
  CMarSetupApp(const CMarSetupApp &) = delete;
  CMarSetupApp &operator=(const CMarSetupApp &) = delete;

#ifdef _WIN32
  // Registers the setup's dialog class, then Run; FALSE.
  BOOL InitInstance() override;
  // Joins the workers and puts the saved application name back.
  int ExitInstance() override;
#endif

  // The whole run: the command line (arguments, argument 0 the program),
  // the language and texts, the title, the install steps until the end
  // state, and in updater mode after success the main program.
  void Run(const std::vector<CString> &arguments);

  // The title: the text of "SETUP_STR_APP_NAME", with "%0" replaced by the
  // application name once the script has named it. While the program runs
  // the class library's application name (the caption of its boxes) points
  // at it.
  void SetTitle(const CString &title);
  const CString &GetTitle() const { return _title; }

  // The class library's application name before the program replaced it.
  const CStringChar *_savedAppName;
  CString _title;
  CSetupObject _setup;
};
