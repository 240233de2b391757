// UTF-8 at the string's boundary, the same on every platform.
#include "Setup/ClassLib/cString.hpp"

#include "foundation/Memory/memFunctions.hpp"

namespace
{
const CStringChar Replacement = 0xFFFD;

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }
} // namespace

CString CString::FromUtf8(const char *text) { return FromUtf8(text, text ? std::char_traits<char>::length(text) : 0); }

CString CString::FromUtf8(const char *text, size_t length)
{
  CString result;
  if (!text || length == 0) return result;
  if (length > size_t(MaxLength)) OnOutOfMemory(length);
  // Never more units than bytes.
  CStringChar *out = result.GetBuffer(int(length));
  int n = 0;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  const unsigned char *end = p + length;
  while (p < end)
  {
    unsigned char b = *p;
    if (b < 0x80)
    {
      out[n++] = b;
      ++p;
      continue;
    }
    // Lead byte: number of continuation bytes and the smallest value of the
    // form (anything below it is overlong).
    int extra;
    unsigned long value, minimum;
    if (b >= 0xC2 && b <= 0xDF)
    {
      extra = 1;
      value = b & 0x1F;
      minimum = 0x80;
    }
    else if (b >= 0xE0 && b <= 0xEF)
    {
      extra = 2;
      value = b & 0x0F;
      minimum = 0x800;
    }
    else if (b >= 0xF0 && b <= 0xF4)
    {
      extra = 3;
      value = b & 0x07;
      minimum = 0x10000;
    }
    else
    {
      out[n++] = Replacement;
      ++p;
      continue;
    }
    // Take continuation bytes while the sequence can still be valid; a bad
    // one ends the malformed part and is looked at again as a new start.
    const unsigned char *q = p + 1;
    int got = 0;
    bool bad = false;
    while (got < extra)
    {
      if (q >= end || !IsContinuation(*q))
      {
        bad = true;
        break;
      }
      value = (value << 6) | (*q & 0x3F);
      ++q;
      ++got;
      // Reject overlong, surrogate and too-large forms as early as their
      // second byte shows them.
      if (got == 1)
      {
        if ((b == 0xE0 && value < 0x20) || (b == 0xED && value >= 0x360) || (b == 0xF0 && value < 0x10) ||
            (b == 0xF4 && value >= 0x110))
        {
          bad = true;
          --q;
          break;
        }
      }
    }
    if (bad || value < minimum)
    {
      out[n++] = Replacement;
      p = q > p + 1 ? q : p + 1;
      continue;
    }
    if (value >= 0x10000)
    {
      value -= 0x10000;
      out[n++] = CStringChar(0xD800 + (value >> 10));
      out[n++] = CStringChar(0xDC00 + (value & 0x3FF));
    }
    else
      out[n++] = CStringChar(value);
    p = q;
  }
  result.ReleaseBuffer(n);
  return result;
}

std::string CString::ToUtf8() const
{
  std::string out;
  int length = GetLength();
  const CStringChar *s = GetString();
  out.reserve(size_t(length) * 3);
  for (int i = 0; i < length; ++i)
  {
    unsigned long c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
    {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<unsigned long>(s[i + 1]) - 0xDC00);
      ++i;
    }
    else if (c >= 0xD800 && c <= 0xDFFF)
      c = Replacement;
    if (c < 0x80)
      out += char(c);
    else if (c < 0x800)
    {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
    else
    {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}
