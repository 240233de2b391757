/*
 * Joins and trims paths and searches text by character, working on the text alone without asking
 * the system whether anything exists.
 */
#include "Setup/Common/paths.hpp"

#include "Setup/Common/removalGuards.hpp"

namespace
{
bool IsSeparator(CStringChar c) { return c == '\\' || c == '/'; }
} // namespace

CString &AssignWithTrailingSlash(CString &destination, const CStringChar *source)
{
  destination = CString(source ? source : CSTR(""));
  int length = destination.GetLength();
  if (length > 0 && !IsSeparator(destination[length - 1])) destination += CSTR("\\");
  return destination;
}

CString &AssignWithoutTrailingSlash(CString &destination, const CStringChar *source)
{
  destination = CString(source ? source : CSTR(""));
  int length = destination.GetLength();
  // "C:\" has 3 characters and stays, while "C:\A\" with 5 becomes "C:\A". One separator is
  // removed at most, so "C:\A\\" keeps one.
  if (length >= 4 && IsSeparator(destination[length - 1])) destination = destination.Left(length - 1);
  return destination;
}

CString PathInFolder(const CString &folder, const CString &name)
{
  return IsFullPath(name) ? name : folder + name;
}

int FindOneOf(const CString &text, const CStringChar *chars, int start)
{
  if (!chars || start < 0 || start >= text.GetLength()) return -1;
  for (int i = start; i < text.GetLength(); i++)
    for (const CStringChar *c = chars; *c; c++)
      if (text[i] == *c) return i;
  return -1;
}
