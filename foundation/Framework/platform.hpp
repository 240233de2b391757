// Thin seam between the portable libraries and the operating system.
// Everything the foundation and the engine need from the OS goes through
// here; platformWin32.cpp and platformPosix.cpp are the two sides.
#pragma once

#include <cstdint>

namespace Platform
{
// Writes one message (already terminated by the caller's newline, if any)
// to the debugger output: OutputDebugStringW after the ANSI conversion on
// Windows, UTF-8 to stderr elsewhere.
void DebugOutput(const char *text);

// Id of the calling thread (GetCurrentThreadId on Windows); never 0.
uint32_t CurrentThreadId();

// Where the process looks for libraries: the system folder only, never the
// program's own folder, the current folder or the PATH
// (SetDefaultDllDirectories with LOAD_LIBRARY_SEARCH_SYSTEM32, where the
// system has it, and SetDllDirectoryW(L"")). The programs call it before any
// other code of theirs runs; it asks nothing but kernel32, which is loaded.
// True when the search is restricted so; false on a system without
// SetDefaultDllDirectories (there the current folder still leaves the
// search) and natively, where there is nothing to restrict.
bool RestrictLibrarySearch();

// Loads a library of the system folder by its full path (the name is a bare
// file name such as L"winmm.dll"; its own imports come from the system
// folder too). The handle (an HMODULE) is never freed by the callers that
// keep it for the process's life. Null when it does not load, and always
// natively.
void *LoadSystemLibrary(const wchar_t *name);

// Atomic reference-count primitives; they return the new value.
inline int32_t AtomicIncrement(int32_t *value)
{
  return __atomic_add_fetch(value, 1, __ATOMIC_ACQ_REL);
}
inline int32_t AtomicDecrement(int32_t *value)
{
  return __atomic_sub_fetch(value, 1, __ATOMIC_ACQ_REL);
}
inline int32_t AtomicLoad(const int32_t *value)
{
  return __atomic_load_n(value, __ATOMIC_ACQUIRE);
}
} // namespace Platform
