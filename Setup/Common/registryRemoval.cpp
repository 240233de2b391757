#include "Setup/Common/registryRemoval.hpp"

#include <initializer_list>
#include <string>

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
const CStringChar *const FileVersion = CSTR("fileVersion");

// The open command of a file type: the program in double quotes, a blank and
// the document in double quotes.
CString Quoted(const CString &program)
{
  return CSTR("\"") + program + CSTR("\" \"%1\"");
}

// Whether the key holds no subkeys and no values but those named (a key that
// cannot be read holds something).
bool HoldsOnly(RegRoot root, const CString &key, std::initializer_list<const CStringChar *> names)
{
  RegKeyInfo info;
  if (Sys().QueryRegKeyInfo(root, key, info) != SysConst::ErrorSuccess) return false;
  if (info.subKeys != 0) return false;
  uint32_t named = 0;
  for (const CStringChar *name : names)
  {
    uint32_t type = 0;
    std::string data;
    if (Sys().QueryRegValue(root, key, name, type, data) == SysConst::ErrorSuccess) ++named;
  }
  return info.values <= named;
}

// The file type's keys are deleted only while they hold nothing but what the
// registration writes to them, so that no value or key of another program
// goes with them.
void DeleteKeyHolding(RegRoot root, const CString &key, std::initializer_list<const CStringChar *> names)
{
  if (HoldsOnly(root, key, names)) Sys().DeleteRegKey(root, key);
}

// A key whose default value is the text this application's registration
// wrote there (another program may have written its own since).
void DeleteKeyWithDefault(RegRoot root, const CString &key, const CString &text)
{
  if (text.IsEmpty()) return;
  CString stored;
  if (Sys().QueryRegString(root, key, CString(), stored) != SysConst::ErrorSuccess) return;
  if (stored.CompareNoCase(text) != 0) return;
  DeleteKeyHolding(root, key, {CSTR("")});
}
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

void RemoveLoggedRegistryEntry(RegRoot root, const CString &argument)
{
  const int colon = argument.Find((CStringChar)':');
  if (colon < 0)
  {
    DeleteRegistryKey(root, argument, false);
    return;
  }
  if (colon > 0) Sys().DeleteRegValue(RegRoot::CurrentUser, argument.Left(colon), argument.Mid(colon + 1));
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
  // What this application's entry opened the type with, as its registration
  // wrote it into the ProgID's keys.
  CString ownEntry = table + CSTR("\\") + application;
  CString ownProgram, ownIcon;
  Sys().QueryRegString(hkcr, ownEntry, CString(), ownProgram, nullptr, RegistryTextMaxBytes);
  Sys().QueryRegString(hkcr, ownEntry, CSTR("defaultIcon"), ownIcon, nullptr, RegistryTextMaxBytes);
  Sys().DeleteRegKey(hkcr, ownEntry);

  if (Sys().OpenRegKey(hkcr, extension, SysConst::KeyRead) != SysConst::ErrorSuccess) return;
  CString progId;
  if (Sys().QueryRegString(hkcr, extension, CString(), progId, nullptr, RegistryTextMaxBytes) != SysConst::ErrorSuccess)
  {
    // The table this entry leaves empty goes first, so that no empty key
    // holds the extension.
    DeleteKeyHolding(hkcr, table, {});
    DeleteKeyHolding(hkcr, extension, {CSTR(""), FileVersion});
    return;
  }
  // The registration writes the extension's default value only together
  // with its fileVersion: a default value without one was there before any
  // application of the table came, and names another program's type.
  uint32_t extensionVersion = 0;
  bool ownType = Sys().QueryRegDword(hkcr, extension, FileVersion, extensionVersion) == SysConst::ErrorSuccess;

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
      if (Sys().QueryRegDword(hkcr, table + CSTR("\\") + name, FileVersion, version) != SysConst::ErrorSuccess)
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
    DeleteKeyHolding(hkcr, table, {});
    if (!ownType) return;
    DeleteKeyHolding(hkcr, extension, {CSTR(""), FileVersion});
    if (progId.IsEmpty()) return;
    if (!ownProgram.IsEmpty()) DeleteKeyWithDefault(hkcr, open + CSTR("\\command"), Quoted(ownProgram));
    DeleteKeyHolding(hkcr, open, {});
    DeleteKeyHolding(hkcr, progId + CSTR("\\shell"), {});
    DeleteKeyWithDefault(hkcr, progId + CSTR("\\DefaultIcon"), ownIcon);
    DeleteKeyHolding(hkcr, progId, {});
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
    Sys().SetRegDword(hkcr, extension, FileVersion, (uint32_t)bestVersion);
  if (progId.IsEmpty()) return;
  CString command = open + CSTR("\\command");
  if (Sys().CreateRegKey(hkcr, command) == SysConst::ErrorSuccess)
    Sys().SetRegString(hkcr, command, CString(), Quoted(program));
  CString defaultIcon = progId + CSTR("\\DefaultIcon");
  if (Sys().CreateRegKey(hkcr, defaultIcon) == SysConst::ErrorSuccess)
    Sys().SetRegString(hkcr, defaultIcon, CString(), icon);
}
