// The demo product's stand-in for the side installers that a real product
// ships (the DirectX and OpenAL redistributables) and for its first-run
// program: it does nothing and ends with exit code 0, so that a session
// shows how the setup finds, starts and waits for them. It writes nothing,
// so an install followed by an uninstall leaves no trace of it.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
  return 0;
}
