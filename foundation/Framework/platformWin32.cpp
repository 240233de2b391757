// Win32 side of the platform seam.
#include <windows.h>

#include "foundation/Framework/platform.hpp"

#include <cstring>
#include <cwchar>

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

static_assert(sizeof(DWORD) == sizeof(uint32_t), "thread ids are 32-bit");

namespace Platform
{
void DebugOutput(const char *text)
{
  if (!text) return;
  // At most 511 narrow characters are converted, so the wide text always fits
  // the 512 units with its terminator.
  enum { WideUnits = 512 };
  wchar_t wide[WideUnits];
  int length = (int)strnlen(text, WideUnits - 1);
  int converted = length > 0 ? MultiByteToWideChar(CP_ACP, 0, text, length, wide, WideUnits - 1) : 0;
  if (converted < 0 || converted >= WideUnits) converted = 0;
  wide[converted] = 0;
  OutputDebugStringW(wide);
}

uint32_t CurrentThreadId()
{
  return (uint32_t)GetCurrentThreadId();
}

namespace
{
// The entry point of kernel32 of that name, or null where the system lacks it.
void *KernelEntry(const char *name)
{
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  FARPROC entry = kernel ? GetProcAddress(kernel, name) : nullptr;
  return reinterpret_cast<void *>(entry);
}
} // namespace

bool RestrictLibrarySearch()
{
  // Windows 7 has the call only with its library-search update, Vista and
  // earlier not at all: it is looked up, not imported.
  typedef BOOL(WINAPI * SetDefaultDllDirectoriesFunction)(DWORD);
  auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFunction>(KernelEntry("SetDefaultDllDirectories"));
  bool restricted = setDefault && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
  SetDllDirectoryW(L"");
  return restricted;
}

void *LoadSystemLibrary(const wchar_t *name)
{
  enum { MaxName = 64 };
  wchar_t path[MAX_PATH + MaxName + 2];
  if (!name || !*name || wcslen(name) > MaxName || wcschr(name, L'\\') || wcschr(name, L'/')) return nullptr;
  UINT length = GetSystemDirectoryW(path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  path[length] = L'\\';
  wcscpy(path + length + 1, name);
  // The system-folder search flag is understood only where kernel32 has
  // AddDllDirectory; elsewhere the full path with the library's own folder
  // (the system folder) first for what it imports.
  DWORD flags = KernelEntry("AddDllDirectory") ? LOAD_LIBRARY_SEARCH_SYSTEM32 : LOAD_WITH_ALTERED_SEARCH_PATH;
  return LoadLibraryExW(path, nullptr, flags);
}
} // namespace Platform
