#include "Setup/Common/privateFolder.hpp"

const CStringChar *const PrivateFolderDescriptor = CSTR("D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");

namespace
{
// Names tried before giving up; with 64 random bits a second try only
// follows a name planted on purpose.
const int NameAttempts = 8;
} // namespace

CString RandomNameSuffix()
{
  uint8_t bytes[8];
  if (!Sys().RandomBytes(bytes, sizeof bytes)) return CString();
  static const char digits[] = "0123456789abcdef";
  CString suffix;
  for (uint8_t b : bytes)
  {
    suffix += CStringChar(digits[b >> 4]);
    suffix += CStringChar(digits[b & 15]);
  }
  return suffix;
}

CString MakePrivateFolder(const CString &prefix, const CString &ending, SysHandle &pin)
{
  pin = 0;
  for (int attempt = 0; attempt < NameAttempts; attempt++)
  {
    CString suffix = RandomNameSuffix();
    if (suffix.IsEmpty()) return CString();
    CString path = prefix + suffix + ending;
    if (Sys().CreateSecuredFolder(path, PrivateFolderDescriptor, &pin)) return path;
    // Only a name that is taken is worth another try.
    if (Sys().FileAttributes(path) == SysConst::InvalidFileAttributes) return CString();
  }
  return CString();
}
