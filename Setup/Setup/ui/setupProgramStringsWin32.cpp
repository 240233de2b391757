/*
 * Reads a string resource of the running program, empty when there is none.
 */
#include "Setup/Setup/ui/setupUiHelpers.hpp"

#include <windows.h>

CString LoadProgramString(unsigned id)
{
  const wchar_t *text = nullptr;
  // Size 0 makes LoadStringW hand out a pointer to the resource itself, which need not end in a
  // null, so length must bound the copy.
  int length = LoadStringW(GetModuleHandleW(nullptr), id, reinterpret_cast<wchar_t *>(&text), 0);
  if (length <= 0 || !text) return CString();
  return CString(text, length);
}
