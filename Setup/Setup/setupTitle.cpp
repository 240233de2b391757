// The application's title, kept by the application object; the setup's
// boxes carry it as their caption.
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/setupTexts.hpp"

#ifdef _WIN32
#include "Setup/ClassLib/cWinApp.hpp"
#endif

CString CSetupObject::GetTitle() const { return _appTitle ? *_appTitle : GAppName; }

void CSetupObject::OnAppNameChanged()
{
  if (!_appTitle) return;
  SubstituteAppName(*_appTitle, GAppName);
#ifdef _WIN32
  // The class library's application name points at the title's text, which
  // may have moved.
  if (CWinApp *app = AfxGetApp()) app->m_pszAppName = *_appTitle;
#endif
}
