#include "Setup/UnInstall/uninstallLog.hpp"

#include "foundation/Strings/strHelpers.hpp"

#include <cstring>

const char16_t *const UnknownApplicationName = u"Unknown Application";

namespace
{
// One line of the text-mode view of the file: a CR right before the LF that
// ends the line belongs to its CR LF pair and is not part of the line.
RString TextModeLine(const char *begin, const char *end, bool endsWithLf)
{
  if (endsWithLf && end > begin && end[-1] == '\r') --end;
  return RString(begin, (int)(end - begin));
}

// Decodes one code point at p (before end); returns 0 length for an
// ill-formed sequence.
size_t DecodeUtf8(const unsigned char *p, const unsigned char *end, uint32_t &cp)
{
  unsigned char c = p[0];
  size_t n;
  uint32_t min;
  if (c < 0x80)
  {
    cp = c;
    return 1;
  }
  if (c >= 0xC2 && c <= 0xDF)
  {
    n = 2;
    cp = c & 0x1F;
    min = 0x80;
  }
  else if (c >= 0xE0 && c <= 0xEF)
  {
    n = 3;
    cp = c & 0x0F;
    min = 0x800;
  }
  else if (c >= 0xF0 && c <= 0xF4)
  {
    n = 4;
    cp = c & 0x07;
    min = 0x10000;
  }
  else
    return 0;
  if ((size_t)(end - p) < n) return 0;
  for (size_t i = 1; i < n; ++i)
  {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

void AppendUtf16(std::u16string &out, uint32_t cp)
{
  if (cp < 0x10000)
    out.push_back((char16_t)cp);
  else
  {
    cp -= 0x10000;
    out.push_back((char16_t)(0xD800 + (cp >> 10)));
    out.push_back((char16_t)(0xDC00 + (cp & 0x3FF)));
  }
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

std::u16string UninstallLogName(const UninstallLogContent &log)
{
  if (!log._hasName) return UnknownApplicationName;
  return Utf8ToUtf16Lenient(log._name.Data(), (size_t)log._name.GetLength());
}

bool Utf8ToUtf16Strict(const char *text, size_t length, std::u16string &out)
{
  out.clear();
  const unsigned char *p = (const unsigned char *)text;
  const unsigned char *end = p + length;
  while (p < end)
  {
    uint32_t cp;
    size_t n = DecodeUtf8(p, end, cp);
    if (n == 0 || cp == 0) return false;
    AppendUtf16(out, cp);
    p += n;
  }
  return true;
}

std::u16string Utf8ToUtf16Lenient(const char *text, size_t length)
{
  std::u16string out;
  const unsigned char *p = (const unsigned char *)text;
  const unsigned char *end = p + length;
  while (p < end)
  {
    uint32_t cp;
    size_t n = DecodeUtf8(p, end, cp);
    if (n == 0)
    {
      out.push_back(0xFFFD);
      ++p;
      continue;
    }
    AppendUtf16(out, cp);
    p += n;
  }
  return out;
}

std::string Utf16ToUtf8(const std::u16string &text)
{
  std::string out;
  for (size_t i = 0; i < text.size(); ++i)
  {
    uint32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
    {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    else if (cp >= 0xD800 && cp <= 0xDFFF)
      cp = 0xFFFD;
    if (cp < 0x80)
      out.push_back((char)cp);
    else if (cp < 0x800)
    {
      out.push_back((char)(0xC0 | (cp >> 6)));
      out.push_back((char)(0x80 | (cp & 0x3F)));
    }
    else if (cp < 0x10000)
    {
      out.push_back((char)(0xE0 | (cp >> 12)));
      out.push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back((char)(0x80 | (cp & 0x3F)));
    }
    else
    {
      out.push_back((char)(0xF0 | (cp >> 18)));
      out.push_back((char)(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back((char)(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}
