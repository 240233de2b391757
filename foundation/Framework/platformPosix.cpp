// POSIX side of the platform seam (native builds and tests).
#include "foundation/Framework/platform.hpp"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace Platform
{
void DebugOutput(const char *text)
{
  if (!text) return;
  // Engine texts are 8-bit; natively they are taken as UTF-8 and written as they are.
  fputs(text, stderr);
}

uint32_t CurrentThreadId()
{
  return (uint32_t)syscall(SYS_gettid);
}

bool RestrictLibrarySearch()
{
  return false;
}

void *LoadSystemLibrary(const wchar_t *)
{
  return nullptr;
}
} // namespace Platform
