// The ANSI code page natively: Windows-1252, so that tests pin one result on
// every machine.
#include "Setup/ClassLib/cString.hpp"

#include "foundation/Memory/memFunctions.hpp"

namespace
{
// Bytes 0x80-0x9F; the rest of the page equals Latin-1.
const CStringChar High1252[32] = {
  0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
  0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
  0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The byte for a unit, or -1 when the page has none.
int ByteFor(CStringChar c)
{
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return int(c);
  for (int i = 0; i < 32; ++i)
    if (High1252[i] == c) return 0x80 + i;
  return -1;
}
} // namespace

CString CString::FromAnsi(const char *text) { return FromAnsi(text, text ? std::char_traits<char>::length(text) : 0); }

CString CString::FromAnsi(const char *text, size_t length)
{
  CString result;
  if (!text || length == 0) return result;
  if (length > size_t(MaxLength)) OnOutOfMemory(length);
  CStringChar *out = result.GetBufferSetLength(int(length));
  for (size_t i = 0; i < length; ++i)
  {
    unsigned char b = static_cast<unsigned char>(text[i]);
    out[i] = b >= 0x80 && b < 0xA0 ? High1252[b - 0x80] : CStringChar(b);
  }
  return result;
}

std::string CString::ToAnsi(bool *lossy) const
{
  std::string out;
  bool lost = false;
  int length = GetLength();
  const CStringChar *s = GetString();
  out.reserve(size_t(length));
  for (int i = 0; i < length; ++i)
  {
    int b = ByteFor(s[i]);
    if (b < 0)
    {
      lost = true;
      out += '?';
      // A surrogate pair is one character: one '?'.
      if (s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < length && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) ++i;
    }
    else
      out += char(b);
  }
  if (lossy) *lossy = lost;
  return out;
}
