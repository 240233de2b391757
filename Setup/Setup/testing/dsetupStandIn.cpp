// Stand-in for the DirectX setup library of a payload (dsetup.dll), for the
// tests of the DirectX version query. Built twice: with the version export
// (a fixed version 4.9, revision 904), and with SETUP_DSETUP_WITHOUT_EXPORT
// as a library that lacks it.
#include <windows.h>

#ifndef SETUP_DSETUP_WITHOUT_EXPORT
extern "C" int WINAPI DirectXSetupGetVersion(DWORD *version, DWORD *revision)
{
  if (!version || !revision) return 0;
  *version = 0x00040009;
  *revision = 0x00000388;
  return 1;
}
#else
extern "C" __declspec(dllexport) int WINAPI DirectXSetupProbe() { return 1; }
#endif

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
