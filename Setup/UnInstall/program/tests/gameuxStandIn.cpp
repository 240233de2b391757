// A stand-in for the Game Explorer helper library, for the uninstaller's
// runs under wine: each removal call appends its name and the GUID it got to
// "gameux-calls.txt" beside the library, so a test can tell which library
// was loaded and with what.
#include <windows.h>

#include <cstdio>

namespace
{
HMODULE GSelf;

void Record(const char *call, const GUID *guid)
{
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(GSelf, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  char *slash = strrchr(path, '\\');
  if (!slash) return;
  strcpy(slash + 1, "gameux-calls.txt");
  FILE *file = fopen(path, "a");
  if (!file) return;
  fprintf(file, "%s {%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}\n", call, (unsigned long)guid->Data1,
          guid->Data2, guid->Data3, guid->Data4[0], guid->Data4[1], guid->Data4[2], guid->Data4[3], guid->Data4[4],
          guid->Data4[5], guid->Data4[6], guid->Data4[7]);
  fclose(file);
}
} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
  if (reason == DLL_PROCESS_ATTACH) GSelf = instance;
  return TRUE;
}

extern "C" __declspec(dllexport) HRESULT WINAPI RemoveFromGameExplorer(GUID *guid)
{
  Record("RemoveFromGameExplorer", guid);
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT WINAPI RemoveTasks(GUID *guid)
{
  Record("RemoveTasks", guid);
  return S_OK;
}
