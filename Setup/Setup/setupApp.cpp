/*
 * Runs the setup from the command line to the end state: reads the arguments, loads language and
 * texts so that the title can be looked up, then calls DoStep until it returns false. The workers
 * are joined before Run returns and again on destruction.
 */
#include "Setup/Setup/steps/setupSideInstallers.hpp"
#include "Setup/Setup/setupApp.hpp"

#include "Setup/Setup/script/setupCommandLine.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "Setup/Setup/script/setupLanguage.hpp"

#include <vector>

CMarSetupApp::CMarSetupApp() : _savedAppName(nullptr), _title(), _setup(this) { _setup._appTitle = &_title; }

CMarSetupApp::~CMarSetupApp() { _setup.JoinWorkers(); }

void CMarSetupApp::SetTitle(const CString &title)
{
  _title = title;
#ifdef _WIN32
  // Pointed at the text again after each assignment, which may have moved its buffer.
  m_pszAppName = _title;
#endif
}

void CMarSetupApp::Run(const std::vector<CString> &arguments)
{
  std::vector<const CStringChar *> argv;
  for (const CString &a : arguments) argv.push_back(a);
  ReadCommandLine(_setup, (int)argv.size(), argv.data());
  InitLanguageAndTexts(_setup);
  SetTitle(GetSetupText(CSTR("SETUP_STR_APP_NAME")));
  while (_setup.DoStep())
  {
  }
  if (_setup._updater && _setup._runMain && _setup._result == ResultOk && !_setup._mainProgram.IsEmpty())
    StartMainProgram(_setup);
  // Both workers end before the application object goes away.
  _setup.JoinWorkers();
}
