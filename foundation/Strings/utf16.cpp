#include "foundation/Strings/utf16.hpp"

#include "foundation/Memory/memFunctions.hpp"

int Utf16ToUtf8::Unit(uint16_t unit, char *out)
{
  int o = 0;
  uint32_t cp;
  if (_high)
  {
    if (unit >= 0xDC00 && unit <= 0xDFFF)
    {
      cp = 0x10000 + (((uint32_t)_high - 0xD800) << 10) + (unit - 0xDC00);
      _high = 0;
      out[0] = (char)(0xF0 | (cp >> 18));
      out[1] = (char)(0x80 | ((cp >> 12) & 0x3F));
      out[2] = (char)(0x80 | ((cp >> 6) & 0x3F));
      out[3] = (char)(0x80 | (cp & 0x3F));
      return 4;
    }
    _high = 0;
    o += Unit(0xFFFD, out);
  }
  if (unit >= 0xD800 && unit <= 0xDBFF)
  {
    _high = unit;
    return o;
  }
  cp = unit >= 0xDC00 && unit <= 0xDFFF ? 0xFFFD : unit;
  if (cp < 0x80)
  {
    out[o++] = (char)cp;
  }
  else if (cp < 0x800)
  {
    out[o++] = (char)(0xC0 | (cp >> 6));
    out[o++] = (char)(0x80 | (cp & 0x3F));
  }
  else
  {
    out[o++] = (char)(0xE0 | (cp >> 12));
    out[o++] = (char)(0x80 | ((cp >> 6) & 0x3F));
    out[o++] = (char)(0x80 | (cp & 0x3F));
  }
  return o;
}

int Utf16ToUtf8::Convert(const void *data, int n, char *out)
{
  const uint8_t *in = static_cast<const uint8_t *>(data);
  int o = 0;
  for (int i = 0; i < n; i++)
  {
    if (!_haveByte)
    {
      _byte = in[i];
      _haveByte = true;
      continue;
    }
    _haveByte = false;
    uint16_t unit = _bigEndian ? (uint16_t)((_byte << 8) | in[i]) : (uint16_t)((in[i] << 8) | _byte);
    o += Unit(unit, out + o);
  }
  return o;
}

int Utf16ToUtf8::Finish(char *out)
{
  _haveByte = false;
  if (!_high) return 0;
  _high = 0;
  return Unit(0xFFFD, out);
}

RString Utf16ToUtf8Text(const char16_t *text)
{
  if (!text) return RString();
  size_t units = 0;
  while (text[units]) units++;
  // At most 3 bytes per unit (a pair of 2 units takes 4), and the U+FFFD of
  // a pending high surrogate at the end.
  if (units > 0x1000000) OnOutOfMemory(units * 3);
  RString result(nullptr, (int)(units * 3 + 3));
  char *out = result.MutableData();
  if (!out) return RString();
  Utf16ToUtf8 encoder;
  int n = 0;
  for (size_t i = 0; i < units; i++) n += encoder.Unit((uint16_t)text[i], out + n);
  n += encoder.Finish(out + n);
  out[n] = 0;
  return result;
}
