#include "Setup/Setup/ui/setupSound.hpp"

#include "foundation/Framework/platform.hpp"

#include <windows.h>
#include <mmsystem.h>

namespace
{
typedef BOOL(WINAPI *PlaySoundFunction)(LPCWSTR, HMODULE, DWORD);

// The wizard plays and stops its sound on the UI thread only. The library
// stays loaded for the process's life (an asynchronous sound plays on after
// the call).
bool GLoadTried = false;
PlaySoundFunction GPlaySound = nullptr;

PlaySoundFunction PlaySoundEntry()
{
  if (!GLoadTried)
  {
    GLoadTried = true;
    HMODULE library = static_cast<HMODULE>(Platform::LoadSystemLibrary(L"winmm.dll"));
    FARPROC proc = library ? ::GetProcAddress(library, "PlaySoundW") : nullptr;
    GPlaySound = reinterpret_cast<PlaySoundFunction>(reinterpret_cast<void *>(proc));
  }
  return GPlaySound;
}
} // namespace

bool PlayWaveFile(const CString &path)
{
  PlaySoundFunction play = PlaySoundEntry();
  return play && play(path, nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT);
}

void StopWaveSound()
{
  // Nothing plays before the library was loaded.
  if (GPlaySound) GPlaySound(nullptr, nullptr, 0);
}
