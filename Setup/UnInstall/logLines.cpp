/*
 * Cuts a log line into its letter and argument, and an argument at its first colon; both functions
 * write their outputs only when they return true.
 */
#include "Setup/UnInstall/logLines.hpp"

bool SplitLogLine(const CString &line, UninstallVariant variant, CStringChar &letter, CString &argument)
{
  // "F:" has no argument and is refused, while "F::" passes with ":".
  if (line.GetLength() < 3 || line[1] != ':') return false;
  CStringChar c = line[0];
  if (c >= 'a' && c <= 'z') c = (CStringChar)(c - 'a' + 'A');
  const char *known = variant == UninstallVariant::Earlier ? "CDFGKPUW" : "ACDEFGKPUW";
  bool found = false;
  for (const char *k = known; *k; ++k)
    if ((CStringChar)*k == c) found = true;
  if (!found) return false;
  letter = c;
  argument = line.Mid(2);
  return true;
}

bool SplitAtFirstColon(const CString &text, CString &before, CString &after)
{
  int colon = text.Find((CStringChar)':');
  if (colon < 0) return false;
  before = text.Left(colon);
  after = text.Mid(colon + 1);
  return true;
}
