/*
 * Stamps a text with time and thread id for the debugger on Windows, nothing elsewhere.
 */
#pragma once
#ifdef _WIN32
#include <windows.h>
#include <cstdio>
inline void ProfMark(const char *s)
{
  FILETIME ft;
  GetSystemTimePreciseAsFileTime(&ft);
  unsigned long long t = ((unsigned long long)ft.dwHighDateTime << 32) | ft.dwLowDateTime;
  // FILETIME counts 100 ns ticks from 1601; subtracting moves the origin to 1970.
  double unix = (double)(t - 116444736000000000ULL) / 1e7;
  char line[200];
  snprintf(line, sizeof line, "%.4f %lu %s", unix, GetCurrentThreadId(), s);
  OutputDebugStringA(line);
}
#else
inline void ProfMark(const char *) {}
#endif
