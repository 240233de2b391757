// Where the programs look for libraries (Windows, run under wine): after the
// restriction a library beside the program is no longer found by its name,
// and a system library comes from the system folder by its full path.
#ifdef _WIN32

#include "foundation/Framework/platform.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <cwchar>
#include <string>

TEST(LibrarySearch, ALibraryBesideTheProgramIsNotFoundOnceRestricted)
{
  // probeLibrary.dll is built beside this program: the usual search finds it
  // there, by its name.
  HMODULE beside = LoadLibraryW(L"probeLibrary.dll");
  ASSERT_NE(nullptr, beside);
  FreeLibrary(beside);

  EXPECT_TRUE(Platform::RestrictLibrarySearch());
  SetLastError(0);
  EXPECT_EQ(nullptr, LoadLibraryW(L"probeLibrary.dll"));
  EXPECT_EQ(DWORD(ERROR_MOD_NOT_FOUND), GetLastError());
  // The system's own libraries are still found by name.
  EXPECT_NE(nullptr, LoadLibraryW(L"version.dll"));
}

TEST(LibrarySearch, SystemLibrariesByTheirFullPathInTheSystemFolder)
{
  wchar_t system[MAX_PATH];
  UINT length = GetSystemDirectoryW(system, MAX_PATH);
  ASSERT_GT(length, 0u);
  HMODULE sound = static_cast<HMODULE>(Platform::LoadSystemLibrary(L"winmm.dll"));
  ASSERT_NE(nullptr, sound);
  EXPECT_NE(nullptr, GetProcAddress(sound, "PlaySoundW"));
  wchar_t path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(sound, path, MAX_PATH), 0u);
  EXPECT_EQ(0, _wcsnicmp(path, system, length)) << "loaded from elsewhere";

  // A name only: nothing with a folder, nothing empty, and nothing that is
  // not in the system folder.
  for (const wchar_t *name : {L"..\\probeLibrary.dll", L"sub/winmm.dll", L"", L"probeLibrary.dll"})
    EXPECT_EQ(nullptr, Platform::LoadSystemLibrary(name));
  EXPECT_EQ(nullptr, Platform::LoadSystemLibrary(nullptr));
}

#endif
