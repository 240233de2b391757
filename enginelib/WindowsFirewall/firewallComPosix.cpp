// The firewall COM functions where there is no Windows Firewall: COM
// "initialises" without effect and no firewall object can be created, so
// the helper's public operations report false. Strings are plain copies.
#include "enginelib/WindowsFirewall/firewallCom.hpp"

#include "foundation/Memory/memFunctions.hpp"

#include <cstring>

FwCom::HResult FirewallComFunctions::CoInitializeEx(void *, uint32_t)
{
  return FwCom::ResultOk;
}

void FirewallComFunctions::CoUninitialize()
{
}

FwCom::HResult FirewallComFunctions::CoCreateInstance(const FwCom::Guid &, void *, uint32_t, const FwCom::Guid &,
                                                      void **object)
{
  if (object) *object = nullptr;
  return FwCom::ResultClassNotRegistered;
}

FwCom::Bstr FirewallComFunctions::SysAllocString(const char16_t *text)
{
  if (!text) return nullptr;
  size_t length = 0;
  while (text[length]) length++;
  size_t bytes = (length + 1) * sizeof(char16_t);
  char16_t *copy = static_cast<char16_t *>(GMemFunctions->New(bytes));
  if (!copy) return nullptr;
  memcpy(copy, text, bytes);
  return copy;
}

void FirewallComFunctions::SysFreeString(FwCom::Bstr text)
{
  if (text) GMemFunctions->Delete(text);
}

namespace FwCom
{
RString NarrowForLog(const char16_t *text)
{
  if (!text) return RString();
  size_t units = 0;
  while (text[units]) units++;
  if (units > 0x1000000) return RString("?");
  // At most 3 bytes per unit: a surrogate pair (2 units) takes 4.
  RString result(nullptr, (int)(units * 3 + 1));
  char *out = result.MutableData();
  if (!out) return RString();
  size_t n = 0;
  for (size_t i = 0; i < units; i++)
  {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
    {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      i++;
    }
    else if (c >= 0xD800 && c <= 0xDFFF)
    {
      c = '?';
    }
    if (c < 0x80)
    {
      out[n++] = (char)c;
    }
    else if (c < 0x800)
    {
      out[n++] = (char)(0xC0 | (c >> 6));
      out[n++] = (char)(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
      out[n++] = (char)(0xE0 | (c >> 12));
      out[n++] = (char)(0x80 | ((c >> 6) & 0x3F));
      out[n++] = (char)(0x80 | (c & 0x3F));
    }
    else
    {
      out[n++] = (char)(0xF0 | (c >> 18));
      out[n++] = (char)(0x80 | ((c >> 12) & 0x3F));
      out[n++] = (char)(0x80 | ((c >> 6) & 0x3F));
      out[n++] = (char)(0x80 | (c & 0x3F));
    }
  }
  out[n] = 0;
  return result;
}
} // namespace FwCom
