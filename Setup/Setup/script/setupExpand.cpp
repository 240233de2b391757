/*
 * Splits, expands and decodes script texts. ExpandText walks from marker to marker and rewrites
 * the caller's text in place, taking values from the setup string table or the application name.
 */
#include "Setup/Setup/script/setupExpand.hpp"

#include "Setup/Setup/base/setupTexts.hpp"
#include "foundation/Framework/appFrame.hpp"

#include <cstring>

bool SplitAtColon(const CString &text, CString &head, CString &tail)
{
  int colon = text.Find(':');
  if (colon < 0) return false;
  // head is written before tail is cut, so head must not be the same object as text. "a:b:c" gives
  // "a" and "b:c".
  head = text.Left(colon);
  tail = text.Mid(colon + 1);
  return true;
}

namespace
{
bool IsKeyChar(CStringChar c)
{
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

int FindMarker(const CString &text, int from)
{
  for (int i = from < 0 ? 0 : from; i < text.GetLength(); i++)
    if (text[i] == '%' || text[i] == '$') return i;
  return -1;
}

void ReportCap(const CString &key)
{
  std::string name = key.ToUtf8();
  ReportF("Setup: expansion of \"%s\" stopped: too many replacements or too long a text", name.c_str());
}
} // namespace

bool ExpandText(CString &text, bool appName)
{
  bool replaced = false;
  int replacements = 0;
  int c = FindMarker(text, 0);
  while (c >= 0 && c < text.GetLength() - 1)
  {
    CString name;
    CString value;
    int end;
    if (text[c] == '$')
    {
      end = c + 1;
      while (end < text.GetLength() && IsKeyChar(text[end])) end++;
      name = text.Mid(c, end - c);
      value = GetSetupText(CString(text.Mid(c + 1, end - c - 1)));
    }
    else if (text[c] == '%' && text[c + 1] == '0' && appName)
    {
      end = c + 2;
      name = CSTR("%0");
      value = GAppName;
    }
    else
    {
      // This marker starts no replacement, such as the "%" in "5% off"; it stays and the search
      // moves past it.
      c = FindMarker(text, c + 1);
      continue;
    }
    // The new length is worked out before the change: 10 characters with a 4 character marker and
    // a 6 character value make 12. Stopping here therefore leaves the text uncut.
    if (replacements >= ExpandMaxReplacements ||
        text.GetLength() - (end - c) + value.GetLength() > ExpandMaxLength)
    {
      ReportCap(name);
      break;
    }
    text = text.Left(c) + value + text.Mid(end);
    replacements++;
    replaced = true;
    // Starts at c, not behind the value, so markers inside the value are found.
    c = FindMarker(text, c);
  }
  return replaced;
}

CString StripCompressionSuffix(const CString &name)
{
  int dot = name.ReverseFind('.');
  if (dot < 0) return name;
  CString ending = name.Mid(dot);
  // One ending goes at most: "a.tar.gz" gives "a.tar".
  if (ending.CompareNoCase(CSTR(".gz")) == 0 || ending.CompareNoCase(CSTR(".xz")) == 0) return name.Left(dot);
  return name;
}

CString CStringFromUtf8(const char *text, int count)
{
  if (!text) return CString();
  if (count < 0) count = (int)strlen(text);
  return CString::FromUtf8(text, (size_t)count);
}
