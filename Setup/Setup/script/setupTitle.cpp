// The application's title, kept by the application object; the setup's
// boxes carry it as their caption.
#include "Setup/Setup/setupObject.hpp"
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
  for (int i = 0; i < _scriptTokens.Size(); i++)
  {
    const TokenLine &t = _scriptTokens[i];
    const CString first = t.Field(0);
    if (t.Size() < 2 || first.IsEmpty() || (first[0] != 'A' && first[0] != 'a')) continue;
    GAppName = t.JoinFrom(1);
    OnAppNameChanged();
    return;
  }
}
