// A library planted beside a program under the name of a system library
// (built as winmm.dll): when any process loads it, it appends that
// process's program path to "<its own folder>\planted-library-loaded.txt".
// It exports the sound call the setup once imported (playing nothing), so
// that a program that takes it runs on as usual and only the record tells.
#include <windows.h>

namespace
{
void RecordLoad(HINSTANCE self)
{
  wchar_t path[MAX_PATH + 64];
  DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  while (length > 0 && path[length - 1] != L'\\') --length;
  lstrcpyW(path + length, L"planted-library-loaded.txt");
  HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  char program[MAX_PATH + 2];
  DWORD n = GetModuleFileNameA(nullptr, program, MAX_PATH);
  program[n++] = '\n';
  DWORD written = 0;
  WriteFile(file, program, n, &written, nullptr);
  CloseHandle(file);
}
} // namespace

extern "C" BOOL WINAPI PlaySoundW(LPCWSTR, HMODULE, DWORD) { return FALSE; }

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID)
{
  if (reason == DLL_PROCESS_ATTACH) RecordLoad(self);
  return TRUE;
}
