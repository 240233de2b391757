// Lantern Hollow: the demo product's game. It opens one window that shows a
// lantern in a hollow and a line of text, and on its first start makes the
// user data a game keeps: a profile in the user's local application-data
// folder ("Lantern Hollow") and a saved game in the documents folder that
// its configuration names (lantern.cfg beside the program: saveFolder="...").
//
//   LanternHollow.exe [-windowed]
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <string>

namespace
{
const wchar_t *const Title = L"Lantern Hollow";

std::wstring ProgramFolder()
{
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::wstring();
  std::wstring folder(path, n);
  size_t slash = folder.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
}

// The text of saveFolder="..." in the configuration, or empty.
std::wstring SaveFolderName()
{
  FILE *file = _wfopen((ProgramFolder() + L"lantern.cfg").c_str(), L"rb");
  if (!file) return std::wstring();
  char buffer[4096];
  size_t n = fread(buffer, 1, sizeof(buffer) - 1, file);
  fclose(file);
  buffer[n] = 0;
  std::string text(buffer);
  size_t key = text.find("saveFolder=\"");
  if (key == std::string::npos) return std::wstring();
  size_t start = key + 12, end = text.find('"', start);
  if (end == std::string::npos) return std::wstring();
  std::string name = text.substr(start, end - start);
  // A plain folder name only: never a path that leaves the documents folder.
  if (name.empty() || name.find_first_of("\\/:") != std::string::npos || name == "." || name == "..")
    return std::wstring();
  return std::wstring(name.begin(), name.end());
}

void WriteFileOnce(const std::wstring &path, const char *text)
{
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return;
  FILE *file = _wfopen(path.c_str(), L"wb");
  if (!file) return;
  fputs(text, file);
  fclose(file);
}

// The user data of a first start: the profile and one saved game.
void MakeUserData()
{
  wchar_t folder[MAX_PATH];
  if (SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, folder) == S_OK)
  {
    std::wstring local = std::wstring(folder) + L"\\Lantern Hollow";
    CreateDirectoryW(local.c_str(), nullptr);
    WriteFileOnce(local + L"\\profile.cfg", "player=\"Wren\";\r\nvolume=80;\r\n");
  }
  std::wstring saves = SaveFolderName();
  if (!saves.empty() && SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, 0, folder) == S_OK)
  {
    std::wstring path = std::wstring(folder) + L"\\" + saves;
    CreateDirectoryW(path.c_str(), nullptr);
    WriteFileOnce(path + L"\\slot1.sav", "chapter=1;\r\nlanterns=3;\r\n");
  }
}

void Paint(HWND window)
{
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  RECT client;
  GetClientRect(window, &client);
  // Night sky above, the hollow below.
  for (int y = 0; y < client.bottom; y += 4)
  {
    int shade = 20 + 60 * y / (client.bottom ? client.bottom : 1);
    HBRUSH band = CreateSolidBrush(RGB(shade / 2, shade / 2, shade + 30));
    RECT r = {0, y, client.right, y + 4};
    FillRect(dc, &r, band);
    DeleteObject(band);
  }
  HBRUSH ground = CreateSolidBrush(RGB(30, 60, 30));
  HGDIOBJ old = SelectObject(dc, ground);
  Ellipse(dc, -client.right / 2, client.bottom * 2 / 3, client.right * 3 / 2, client.bottom * 2);
  SelectObject(dc, old);
  DeleteObject(ground);
  // The lantern.
  int cx = client.right / 2, cy = client.bottom / 2;
  HBRUSH glow = CreateSolidBrush(RGB(255, 200, 80));
  old = SelectObject(dc, glow);
  Ellipse(dc, cx - 24, cy - 30, cx + 24, cy + 30);
  SelectObject(dc, old);
  DeleteObject(glow);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 230, 160));
  RECT text = {0, client.bottom - 60, client.right, client.bottom - 20};
  DrawTextW(dc, L"Lantern Hollow - press Esc to leave the hollow", -1, &text, DT_CENTER | DT_SINGLELINE);
  EndPaint(window, &paint);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  switch (message)
  {
  case WM_PAINT:
    Paint(window);
    return 0;
  case WM_KEYDOWN:
    if (wParam == VK_ESCAPE) DestroyWindow(window);
    return 0;
  case WM_DESTROY:
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}
} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int show)
{
  MakeUserData();
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  windowClass.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
  windowClass.lpszClassName = L"LanternHollowWindow";
  if (!RegisterClassW(&windowClass)) return 1;
  HWND window = CreateWindowW(windowClass.lpszClassName, Title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                              640, 480, nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  ShowWindow(window, show);
  UpdateWindow(window);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0)
  {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
