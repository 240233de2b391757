// Stand-in for a program the setup starts (the old uninstaller, a finish
// action, a side installer, a run-after program): appends its working
// folder and its argument vector to "<its own path>.record", one "cwd="
// line and one "arg=" line each, in UTF-8, then a line "end", and ends with
// the exit code that the environment variable SETUP_RECORDING_EXIT_CODE
// gives (a decimal number), else 0.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

namespace
{
std::string Utf8(const wchar_t *text)
{
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, nullptr, nullptr);
  return out;
}
} // namespace

int main()
{
  wchar_t self[MAX_PATH * 4];
  DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  if (length == 0 || length >= MAX_PATH * 4) return 1;
  wchar_t folder[MAX_PATH * 4];
  if (!GetCurrentDirectoryW(MAX_PATH * 4, folder)) return 1;

  std::string record = "cwd=" + Utf8(folder) + "\n";
  int count = 0;
  wchar_t **arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  // An empty command line gives the program's own path as argument 0.
  for (int i = 0; arguments && i < count; ++i) record += "arg=" + Utf8(arguments[i]) + "\n";
  if (arguments) LocalFree(arguments);
  record += "end\n";

  std::wstring path = std::wstring(self) + L".record";
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(file, record.data(), (DWORD)record.size(), &written, nullptr);
  CloseHandle(file);

  wchar_t code[32];
  DWORD codeLength = GetEnvironmentVariableW(L"SETUP_RECORDING_EXIT_CODE", code, 32);
  if (codeLength == 0 || codeLength >= 32) return 0;
  return (int)wcstoul(code, nullptr, 10);
}
