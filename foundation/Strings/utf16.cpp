/*
 * Turns UTF-16 into UTF-8 and reads UTF-8 one code point at a time. Convert joins bytes into units
 * for Unit, which holds a high surrogate back in _high until the next unit shows whether it starts
 * a pair. Finish must follow the last input, or a held surrogate is lost.
 */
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
      // Each half gives ten bits: D83D DE00 is (0x3D << 10) + 0x200 = 0xF600, and 0x10000 more
      // makes U+1F600.
      cp = 0x10000 + (((uint32_t)_high - 0xD800) << 10) + (unit - 0xDC00);
      _high = 0;
      out[0] = (char)(0xF0 | (cp >> 18));
      out[1] = (char)(0x80 | ((cp >> 12) & 0x3F));
      out[2] = (char)(0x80 | ((cp >> 6) & 0x3F));
      out[3] = (char)(0x80 | (cp & 0x3F));
      return 4;
    }
    _high = 0;
    // With _high cleared, this call takes the three-byte branch and goes no deeper. The current
    // unit is then handled as usual and may itself be held back.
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
  // Cleared before the call, or Unit would replace the held surrogate itself and then add a second
  // U+FFFD.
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

Utf8CodePoint DecodeUtf8CodePoint(const unsigned char *p, const unsigned char *end)
{
  const unsigned char lead = *p;
  if (lead < 0x80) return {lead, 1, true};
  // The lead byte: the number of continuation bytes and its value bits.
  int extra;
  uint32_t value;
  if (lead >= 0xC2 && lead <= 0xDF)
  {
    extra = 1;
    value = lead & 0x1F;
  }
  else if (lead >= 0xE0 && lead <= 0xEF)
  {
    extra = 2;
    value = lead & 0x0F;
  }
  else if (lead >= 0xF0 && lead <= 0xF4)
  {
    extra = 3;
    value = lead & 0x07;
  }
  else
    return {0xFFFD, 1, false};
  const unsigned char *q = p + 1;
  for (int got = 0; got < extra; got++, q++)
  {
    // The length covers the lead and the continuation bytes accepted so far: E2 82 5A gives 2, so
    // the caller reads 5A afresh.
    if (q >= end || (*q & 0xC0) != 0x80) return {0xFFFD, (int)(q - p), false};
    // After the second byte, value is the code point without its lower bits, so the limits below
    // are shifted too: ED A0 gives 0x360, which is 0xD800 >> 6.
    value = (value << 6) | (*q & 0x3F);
    // Overlong, surrogate and too-large forms show in the second byte; the
    // lead byte alone is then the ill-formed part.
    if (got == 0 && ((lead == 0xE0 && value < 0x20) || (lead == 0xED && value >= 0x360) ||
                     (lead == 0xF0 && value < 0x10) || (lead == 0xF4 && value >= 0x110)))
      return {0xFFFD, 1, false};
  }
  return {value, (int)(q - p), true};
}

bool IsWellFormedUtf8(const char *text, size_t length)
{
  const unsigned char *p = (const unsigned char *)text;
  const unsigned char *end = p + length;
  while (p < end)
  {
    Utf8CodePoint point = DecodeUtf8CodePoint(p, end);
    if (!point.valid || point.value == 0) return false;
    p += point.length;
  }
  return true;
}
