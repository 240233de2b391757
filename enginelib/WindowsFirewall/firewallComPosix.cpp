// The firewall COM functions where there is no Windows Firewall: COM
// "initialises" without effect and no firewall object can be created, so
// the helper's public operations report false. Strings are plain copies.
#include "enginelib/WindowsFirewall/firewallCom.hpp"
#include "foundation/Strings/utf16.hpp"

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
  return Utf16ToUtf8Text(text);
}
} // namespace FwCom
