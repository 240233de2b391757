#include "Setup/UnInstall/uninstallLog.hpp"

#include "foundation/Strings/strHelpers.hpp"
#include "foundation/Strings/utf16.hpp"

#include <cstring>

const CStringChar *const UnknownApplicationName = CSTR("Unknown Application");

namespace
{
// One line of the text-mode view of the file: a CR right before the LF that
// ends the line belongs to its CR LF pair and is not part of the line.
RString TextModeLine(const char *begin, const char *end, bool endsWithLf)
{
  if (endsWithLf && end > begin && end[-1] == '\r') --end;
  return RString(begin, (int)(end - begin));
}

} // namespace

void ParseUninstallLog(const char *bytes, size_t count, UninstallLogContent &log)
{
  log._hasName = false;
  log._name = RString();
  log._lines.Clear();
  if (!bytes) count = 0;
  const char *p = bytes + GetBomLength(bytes, count);
  const char *end = bytes + count;

  const char *firstLf = p < end ? (const char *)memchr(p, '\n', (size_t)(end - p)) : nullptr;
  if (firstLf)
  {
    log._hasName = true;
    log._name = TextModeLine(p, firstLf, true);
    p = firstLf + 1;
  }
  // Collect line starts in file order, then store them last first.
  AutoArray<RString> inOrder;
  while (p < end)
  {
    const char *lf = (const char *)memchr(p, '\n', (size_t)(end - p));
    const char *lineEnd = lf ? lf : end;
    // A zero byte would cut the line where the text is used: such a line
    // is left out.
    if (lineEnd > p && !memchr(p, 0, (size_t)(lineEnd - p)))
    {
      RString line = TextModeLine(p, lineEnd, lf != nullptr);
      if (!line.IsEmpty()) inOrder.Add(line);
    }
    p = lf ? lf + 1 : end;
  }
  for (int i = inOrder.Size() - 1; i >= 0; --i)
    log._lines.Add(inOrder[i]);
}

CString UninstallLogName(const UninstallLogContent &log)
{
  if (!log._hasName) return UnknownApplicationName;
  return CString::FromUtf8(log._name.Data(), (size_t)log._name.GetLength());
}

bool LogLineText(const RString &line, CString &text)
{
  size_t length = (size_t)line.GetLength();
  if (!IsWellFormedUtf8(line.Data(), length)) return false;
  text = CString::FromUtf8(line.Data(), length);
  return true;
}
