#include "Setup/Setup/registryRemoval.hpp"

namespace
{
// DELETE | KEY_ENUMERATE_SUB_KEYS
const uint32_t KeyDeleteAndEnumerate = 0x10008;
// Deeper than the registry nests keys: a guard against a system that keeps
// answering with the same subkey.
const int MaxKeyDepth = 512;

uint32_t DeleteRegistryKeyAt(RegRoot root, const CString &key, bool all, int depth)
{
  if (key.IsEmpty()) return ErrorBadKey;
  if (depth > MaxKeyDepth) return SysConst::ErrorDirNotEmpty;
  uint32_t result = Sys().OpenRegKey(root, key, KeyDeleteAndEnumerate);
  if (result != SysConst::ErrorSuccess) return result;
  CString previous;
  for (;;)
  {
    CString name;
    result = Sys().EnumRegSubKey(root, key, 0, name);
    if (result == SysConst::ErrorNoMoreItems) return Sys().DeleteRegKey(root, key);
    if (result != SysConst::ErrorSuccess) return result;
    // A subkey that is still first after it was deleted was not deleted.
    if (!previous.IsEmpty() && name == previous) return SysConst::ErrorAccessDenied;
    if (name.IsEmpty()) return ErrorBadKey;
    if (name.CompareNoCase(CSTR("expansions")) != 0 && !all) return SysConst::ErrorDirNotEmpty;
    result = DeleteRegistryKeyAt(root, key + CSTR("\\") + name, true, depth + 1);
    if (result != SysConst::ErrorSuccess) return result;
    previous = name;
  }
}

const CStringChar *const AppsTable = CSTR("\\AppsTable");
} // namespace

uint32_t DeleteRegistryKey(RegRoot root, const CString &key, bool all)
{
  return DeleteRegistryKeyAt(root, key, all, 0);
}

uint32_t DeleteEmptyRegistryKey(RegRoot root, const CString &key)
{
  if (key.IsEmpty()) return ErrorBadKey;
  RegKeyInfo info;
  uint32_t result = Sys().QueryRegKeyInfo(root, key, info);
  if (result != SysConst::ErrorSuccess) return result;
  if (info.subKeys != 0) return SysConst::ErrorDirNotEmpty;
  return Sys().DeleteRegKey(root, key);
}

void RemoveFileTypeApp(const CString &text)
{
  int colon = text.Find((CStringChar)':');
  if (colon < 0) return;
  CString extension = text.Left(colon);
  CString application = text.Mid(colon + 1);
  // An empty part would name the table or the extension itself, or a key
  // directly under the root.
  if (extension.IsEmpty() || application.IsEmpty()) return;
  const RegRoot hkcr = RegRoot::ClassesRoot;
  CString table = extension + AppsTable;
  Sys().DeleteRegKey(hkcr, table + CSTR("\\") + application);

  if (Sys().OpenRegKey(hkcr, extension, SysConst::KeyRead) != SysConst::ErrorSuccess) return;
  CString progId;
  if (Sys().QueryRegString(hkcr, extension, CString(), progId, nullptr, RegistryTextMaxBytes) != SysConst::ErrorSuccess)
  {
    // The table this entry leaves empty goes first, so that no empty key
    // holds the extension.
    Sys().DeleteRegKey(hkcr, table);
    Sys().DeleteRegKey(hkcr, extension);
    return;
  }

  // The application that now owns the extension.
  bool chosen = false;
  CString bestName;
  long long bestVersion = -1;
  uint64_t bestTime = 0;
  if (Sys().OpenRegKey(hkcr, table, SysConst::KeyRead) == SysConst::ErrorSuccess)
  {
    for (uint32_t index = 0;; ++index)
    {
      CString name;
      uint64_t written = 0;
      if (Sys().EnumRegSubKey(hkcr, table, index, name, &written) != SysConst::ErrorSuccess) break;
      uint32_t version = 0;
      if (Sys().QueryRegDword(hkcr, table + CSTR("\\") + name, CSTR("fileVersion"), version) != SysConst::ErrorSuccess)
        continue;
      // Versions compare as the signed numbers the setup writes.
      long long signedVersion = (int32_t)version;
      if (signedVersion > bestVersion || (signedVersion == bestVersion && written >= bestTime))
      {
        chosen = true;
        bestName = name;
        bestVersion = signedVersion;
        bestTime = written;
      }
    }
  }

  // ProgID keys hang directly under the root: an empty ProgID names none.
  CString open = progId + CSTR("\\shell\\open");
  if (!chosen)
  {
    Sys().DeleteRegKey(hkcr, table);
    Sys().DeleteRegKey(hkcr, extension);
    if (progId.IsEmpty()) return;
    Sys().DeleteRegKey(hkcr, open + CSTR("\\command"));
    Sys().DeleteRegKey(hkcr, open);
    Sys().DeleteRegKey(hkcr, progId + CSTR("\\shell"));
    Sys().DeleteRegKey(hkcr, progId + CSTR("\\DefaultIcon"));
    Sys().DeleteRegKey(hkcr, progId);
    return;
  }

  CString entry = table + CSTR("\\") + bestName;
  CString program, icon;
  if (Sys().QueryRegString(hkcr, entry, CString(), program, nullptr, RegistryTextMaxBytes) != SysConst::ErrorSuccess)
    return;
  if (Sys().QueryRegString(hkcr, entry, CSTR("defaultIcon"), icon, nullptr, RegistryTextMaxBytes) !=
      SysConst::ErrorSuccess)
    return;
  if (Sys().CreateRegKey(hkcr, extension) == SysConst::ErrorSuccess)
    Sys().SetRegDword(hkcr, extension, CSTR("fileVersion"), (uint32_t)bestVersion);
  if (progId.IsEmpty()) return;
  CString command = open + CSTR("\\command");
  if (Sys().CreateRegKey(hkcr, command) == SysConst::ErrorSuccess)
    Sys().SetRegString(hkcr, command, CString(), CSTR("\"") + program + CSTR("\" \"%1\""));
  CString defaultIcon = progId + CSTR("\\DefaultIcon");
  if (Sys().CreateRegKey(hkcr, defaultIcon) == SysConst::ErrorSuccess)
    Sys().SetRegString(hkcr, defaultIcon, CString(), icon);
}
