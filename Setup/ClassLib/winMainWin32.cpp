// The library's program entry, alone in its file: a program that brings a
// wWinMain of its own does not pull this one in.
#include <windows.h>

#include "Setup/ClassLib/cWinApp.hpp"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
  return AfxWinMain(instance);
}
