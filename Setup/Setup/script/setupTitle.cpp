// The application's title, kept by the application object; the setup's
// boxes carry it as their caption.
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/script/setupScriptModel.hpp"
#include "Setup/Setup/base/setupTexts.hpp"

#ifdef _WIN32
#include "Setup/ClassLib/cWinApp.hpp"
#endif

CString CSetupObject::GetTitle() const
{
  if (!_appTitle) return GAppName;
  if (_appTitleNamed) return *_appTitle;
  // A box before the script's A line (a script that fails its check, the
  // rights check) shows no bare "%0"; the title itself keeps it for the name.
  CString title = *_appTitle;
  SubstituteAppName(title, GAppName);
  return title;
}

void CSetupObject::OnAppNameChanged()
{
  if (!_appTitle) return;
  SubstituteAppName(*_appTitle, GAppName);
  _appTitleNamed = true;
#ifdef _WIN32
  // The class library's application name points at the title's text, which
  // may have moved.
  if (CWinApp *app = AfxGetApp()) app->m_pszAppName = *_appTitle;
#endif
}

void CSetupObject::NameFromScript()
{
  // The A line as the parse reads it (the grammar's field count).
  if (!ScriptAppName(_scriptTokens, GAppName)) return;
  OnAppNameChanged();
}
