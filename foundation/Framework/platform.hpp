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
