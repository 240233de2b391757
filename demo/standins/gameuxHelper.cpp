// The demo product's stand-in for the Game Explorer helper library. Windows
// has no Game Explorer under wine, so registration only hands out the GUID
// of this installation (the same one for the same install folder) and the
// removal calls do nothing. With the environment variable
// LANTERN_GAMEUX_FAIL set, the registration fails, as a helper does on a
// system whose Game Explorer refuses the game.
#include <windows.h>

#include <cstdlib>

extern "C" __declspec(dllexport) HRESULT WINAPI AddToGameExplorerA(const char *gdfPath, const char *installPath,
                                                                  int scope, GUID *instance)
{
  if (getenv("LANTERN_GAMEUX_FAIL")) return E_FAIL;
  if (!instance || !installPath) return E_INVALIDARG;
  // FNV-1a over the install path: a stable GUID per installation.
  unsigned long long hash = 1469598103934665603ull;
  for (const char *c = installPath; *c; ++c) hash = (hash ^ (unsigned char)*c) * 1099511628211ull;
  instance->Data1 = (unsigned long)(hash >> 32);
  instance->Data2 = (unsigned short)(hash >> 16);
  instance->Data3 = (unsigned short)(0x4000 | (hash & 0x0FFF));
  instance->Data4[0] = 0x8A;
  instance->Data4[1] = (unsigned char)scope;
  for (int i = 2; i < 8; ++i) instance->Data4[i] = (unsigned char)(hash >> (8 * i));
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT WINAPI CreateTaskA(int scope, GUID *instance, int supportTask, int index,
                                                           const char *name, const char *path, const char *arguments)
{
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT WINAPI RemoveFromGameExplorer(GUID *instance)
{
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT WINAPI RemoveTasks(GUID *instance)
{
  return S_OK;
}
