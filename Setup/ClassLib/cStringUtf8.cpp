// UTF-8 at the string's boundary, the same on every platform.
#include "Setup/ClassLib/cString.hpp"

#include "foundation/Memory/memFunctions.hpp"
#include "foundation/Strings/utf16.hpp"

namespace
{
// Stands in for malformed input bytes when decoding and for unpaired surrogates when encoding.
const CStringChar Replacement = 0xFFFD;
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
    // A bad byte run becomes one U+FFFD; the byte after it starts anew.
    Utf8CodePoint point = DecodeUtf8CodePoint(p, end);
    // The decoder reports how many bytes it consumed, for malformed input too, and this is what
    // moves the loop forward.
    p += point.length;
    unsigned long value = point.valid ? point.value : Replacement;
    if (value >= 0x10000)
    {
      // Splits the value into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits give
      // 0xD83D and lower ten bits 0xDE00.
      value -= 0x10000;
      out[n++] = CStringChar(0xD800 + (value >> 10));
      out[n++] = CStringChar(0xDC00 + (value & 0x3FF));
    }
    else
      out[n++] = CStringChar(value);
  }
  // Passing the count keeps zero units that came from the input; a scan would stop at the first.
  result.ReleaseBuffer(n);
  return result;
}

std::string CString::ToUtf8() const
{
  std::string out;
  int length = GetLength();
  const CStringChar *s = GetString();
  // Three bytes per unit is the upper bound, since a surrogate pair takes four bytes for two
  // units.
  out.reserve(size_t(length) * 3);
  for (int i = 0; i < length; ++i)
  {
    unsigned long c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
    {
      // Rejoins the pair: 0xD83D and 0xDE00 give 0x1F600 again.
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
      // Splits the value into 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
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
