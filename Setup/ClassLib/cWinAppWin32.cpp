// The application object and the program entry's work.
#include "Setup/ClassLib/cWinApp.hpp"

#include "foundation/Framework/appFrame.hpp"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int);

namespace
{
CWinApp *GApp = nullptr;

// The program entry sits in a file of its own (a program with a wWinMain of
// its own keeps that one); this reference brings it in for a program that
// uses the application object, whatever order the linker reads the
// libraries in.
__attribute__((used)) int(WINAPI *const GProgramEntry)(HINSTANCE, HINSTANCE, PWSTR, int) = &wWinMain;

// The program file's name without folder and extension.
const wchar_t *ProgramName()
{
  static wchar_t name[MAX_PATH + 1];
  wchar_t path[MAX_PATH + 1] = {};
  DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  path[length < MAX_PATH ? length : MAX_PATH] = 0;
  const wchar_t *start = path;
  for (const wchar_t *at = path; *at; ++at)
  {
    if (*at == L'\\' || *at == L'/' || *at == L':')
      start = at + 1;
  }
  size_t count = 0;
  while (start[count] && count < MAX_PATH)
  {
    name[count] = start[count];
    ++count;
  }
  name[count] = 0;
  for (size_t at = count; at > 0; --at)
  {
    if (name[at - 1] == L'.')
    {
      name[at - 1] = 0;
      break;
    }
  }
  return name;
}
} // namespace

CWinApp::CWinApp(const wchar_t *appName) : m_pszAppName(appName)
{
  if (GApp)
    FOUNDATION_ERROR("A program has one application object only");
  else
    GApp = this;
}

CWinApp::~CWinApp()
{
  if (GApp == this)
    GApp = nullptr;
}

CWinApp *AfxGetApp()
{
  return GApp;
}

HINSTANCE AfxGetInstanceHandle()
{
  return GApp && GApp->m_hInstance ? GApp->m_hInstance : ::GetModuleHandleW(nullptr);
}

HINSTANCE AfxGetResourceHandle()
{
  return AfxGetInstanceHandle();
}

CWnd *AfxGetMainWnd()
{
  return GApp ? GApp->m_pMainWnd : nullptr;
}

const wchar_t *AfxGetAppName()
{
  return GApp && GApp->m_pszAppName ? GApp->m_pszAppName : L"";
}

int AfxMessageBox(const wchar_t *text, UINT type)
{
  return ::MessageBoxW(::GetActiveWindow(), text, AfxGetAppName(), type);
}

int AfxWinMain(HINSTANCE instance)
{
  CWinApp *app = AfxGetApp();
  if (!app)
  {
    FOUNDATION_ERROR("The program has no application object");
    return 1;
  }
  app->m_hInstance = instance;
  if (!app->m_pszAppName)
    app->m_pszAppName = ProgramName();

  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);

  bool failed = false;
  try
  {
    app->InitInstance();
  }
  catch (...)
  {
    FOUNDATION_ERROR("Unhandled exception in the application's initialisation");
    failed = true;
  }
  int code = app->ExitInstance();
  return failed && code == 0 ? 1 : code;
}
