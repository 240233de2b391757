// A program that imports the sound library, as setup.exe once did: the
// import check must name it.
#include <windows.h>
#include <mmsystem.h>

int main() { return timeGetTime() == 0 ? 1 : 0; }
