// Win32 side of the platform seam.
#include <windows.h>

#include "foundation/Framework/platform.hpp"

#include <cstring>

static_assert(sizeof(DWORD) == sizeof(uint32_t), "thread ids are 32-bit");

namespace Platform
{
void DebugOutput(const char *text)
{
  if (!text) return;
  // At most 511 narrow characters are converted, so the wide text always fits
  // the 512 units with its terminator.
  enum { WideUnits = 512 };
  wchar_t wide[WideUnits];
  int length = (int)strnlen(text, WideUnits - 1);
  int converted = length > 0 ? MultiByteToWideChar(CP_ACP, 0, text, length, wide, WideUnits - 1) : 0;
  if (converted < 0 || converted >= WideUnits) converted = 0;
  wide[converted] = 0;
  OutputDebugStringW(wide);
}

uint32_t CurrentThreadId()
{
  return (uint32_t)GetCurrentThreadId();
}
} // namespace Platform
