// A library that does nothing, built beside the foundation's tests
// (probeLibrary.dll): the library-search tests load it by its bare name.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
