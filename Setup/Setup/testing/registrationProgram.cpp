// Registration and rollback on the real registry:
//   setup_registration_program <output folder>
// Puts another program's entries in place (a value in a key this product
// shares, a shared file type that this product joins at a lower version),
// then writes "before.txt", registers a sample product, writes
// "registered.txt" and "log.txt" (the uninstall log's lines), rolls back and
// writes "rolledback.txt". A dump lists HKEY_LOCAL_MACHINE\Software and
// HKEY_CURRENT_USER\Software (the file types live below both), one line per
// key and one per value, sorted, so that two dumps compare as text.
#include "Setup/Platform/system.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/steps/setupRollback.hpp"
#include "Setup/Setup/steps/setupRegistration.hpp"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// Takes one CSetupObject through WriteRegistration and Rollback on the live registry and saves a
// picture of the registry around each step. The order matters: the foreign entries must exist
// before the first dump, and the log lines are saved before the rollback runs. The program does
// not compare the dumps itself, so exit code 0 says only that the files were written; 2 means
// wrong arguments and 3 a file that could not be written.
std::string Utf8(const std::wstring &text) { return CString(reinterpret_cast<const CStringChar *>(text.c_str())).ToUtf8(); }

// Serves as sort key only, as registry names ignore case; the dump keeps the original spelling.
std::wstring Lower(std::wstring text)
{
  for (wchar_t &c : text) c = (wchar_t)towlower(c);
  return text;
}

// Writes the key's values, then calls itself for each subkey. A key that cannot be opened adds no
// line at all, so it looks the same as a missing one.
void DumpKey(HKEY root, const std::wstring &path, const std::string &title, std::string &out)
{
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  out += "[" + title + "]\n";
  std::vector<std::pair<std::wstring, std::string>> values;
  for (DWORD index = 0;; index++)
  {
    // Holds the longest value name the registry allows, 16383 characters, and its terminator.
    wchar_t name[16384];
    DWORD nameLength = 16384, type = 0, size = 0;
    if (RegEnumValueW(key, index, name, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
    // Registry strings may be stored without a terminator; the two extra zero bytes end the text
    // in any case.
    std::vector<BYTE> data(size + 2, 0);
    // The first call, which asked only for the size, overwrote this with the name's actual length;
    // the second needs the full buffer size again.
    nameLength = 16384;
    DWORD got = size;
    if (RegEnumValueW(key, index, name, &nameLength, nullptr, &type, data.data(), &got) != ERROR_SUCCESS) break;
    std::string text = "  \"" + Utf8(name) + "\"=";
    if (type == REG_SZ || type == REG_EXPAND_SZ)
      text += (type == REG_SZ ? "sz:" : "expand:") + Utf8(reinterpret_cast<const wchar_t *>(data.data()));
    else if (type == REG_DWORD && got == 4)
    {
      DWORD number = 0;
      memcpy(&number, data.data(), 4);
      text += "dword:" + std::to_string(number);
    }
    else
    {
      // Other types show their number and raw bytes, high digit first: REG_BINARY, type 3, with
      // the bytes 1F A0 gives "type3:1fa0".
      text += "type" + std::to_string(type) + ":";
      static const char hex[] = "0123456789abcdef";
      for (DWORD i = 0; i < got; i++)
      {
        text += hex[data[i] >> 4];
        text += hex[data[i] & 15];
      }
    }
    values.push_back({Lower(name), text});
  }
  std::sort(values.begin(), values.end());
  for (const auto &value : values) out += value.second + "\n";

  std::vector<std::pair<std::wstring, std::wstring>> subKeys;
  for (DWORD index = 0;; index++)
  {
    wchar_t name[1024];
    DWORD nameLength = 1024;
    if (RegEnumKeyExW(key, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    subKeys.push_back({Lower(name), name});
  }
  // Closed before the descent, so only one key is open at a time however deep the tree goes.
  RegCloseKey(key);
  std::sort(subKeys.begin(), subKeys.end());
  for (const auto &sub : subKeys) DumpKey(root, path + L"\\" + sub.second, title + "\\" + Utf8(sub.second), out);
}

bool Dump(const CString &folder, const char *name)
{
  std::string out;
  DumpKey(HKEY_LOCAL_MACHINE, L"Software", "HKLM\\Software", out);
  DumpKey(HKEY_CURRENT_USER, L"Software", "HKCU\\Software", out);
  return Sys().WriteWholeFile(folder + CSTR("\\") + CString::FromUtf8(name), out);
}

CString T(const char *utf8) { return CString::FromUtf8(utf8); }

void Seed(RegRoot root, const char *key, const char *name, const char *text)
{
  Sys().CreateRegKey(root, T(key));
  Sys().SetRegString(root, T(key), T(name), T(text));
}

// A spec that does not parse is left out silently, and its value is then simply absent from the
// dump.
void AddValue(CSetupObject &setup, const char *spec)
{
  CRegistryItem item;
  if (item.Parse(T(spec))) setup._registryItems.Add(item);
}
} // namespace

int main()
{
  std::vector<CString> arguments = Sys().CommandLineArguments();
  // The program's own name counts as the first argument, the output folder as the second.
  if (arguments.size() != 2) return 2;
  const CString folder = arguments[1];

  const RegRoot hkcr = RegRoot::ClassesRoot, hkcu = RegRoot::CurrentUser;
  Seed(hkcu, "Software\\Velmora Shared", "Theme", "Dusk");
  Seed(hkcr, ".vxsave", "", "Other.Save");
  // Version 5 is above the 3 that ends this product's .vxsave entry below, which makes the other
  // program the newer owner.
  Sys().SetRegDword(hkcr, T(".vxsave"), T("fileVersion"), 5);
  Seed(hkcr, ".vxsave\\AppsTable\\Other Tool", "", "C:\\Other\\tool.exe");
  Sys().SetRegDword(hkcr, T(".vxsave\\AppsTable\\Other Tool"), T("fileVersion"), 5);
  Seed(hkcr, ".vxsave\\AppsTable\\Other Tool", "defaultIcon", "C:\\Other\\tool.exe,0");
  Seed(hkcr, "Other.Save\\shell\\open\\command", "", "\"C:\\Other\\tool.exe\" \"%1\"");
  Seed(hkcr, "Other.Save\\DefaultIcon", "", "C:\\Other\\tool.exe,0");
  if (!Dump(folder, "before.txt")) return 3;

  CSetupObject setup;
  setup._installDir = T("C:\\Games\\Vexa 2");
  // Filled first, because the log item below is constructed from this list.
  setup._currentLogs.Add(T("UnInstall.log"));
  setup._uninstallLogs.Add(new CSetupLogFileItem(setup._currentLogs, T("UnInstall.log"), T("UnInstall.exe"),
                                                 T("Vexa 2"), T("Vexa 2: Tidewater"), true));
  setup._integrationLogs.Add(T("UnInstall.log"));
  setup._productKeys.Add(T("Software\\Velmora Test\\Vexa 2"));
  setup._fileTypes.Add(T(".vxr:Vexa.Replay:bin\\game.exe:1"));
  setup._fileTypesEx.Add(T(".vxsave:Vexa.Save:bin\\game.exe:0:Vexa 2:3"));
  setup._fileTypesEx.Add(T(".vxmap:Vexa.Map:bin\\editor.exe:2:Vexa Editor:4"));
  AddValue(setup, "Version:string:hklm:Software\\Velmora Test\\Vexa 2:1.2");
  // Refers to the Theme value seeded above as "Dusk", in the key shared with the other program, so
  // this item depends on the seeding.
  AddValue(setup, "Language:string:hkcu:Software\\Velmora Shared:%(REG:hkcu:Software\\Velmora Shared:Theme) English");
  AddValue(setup, "SavePath:string:hkcu:Software\\Velmora Test\\Vexa 2\\Settings:%(INSTALL_PATH)\\Saves");
  AddValue(setup, "FriendlyTypeName:string:hkcr:Vexa.Replay\\Details:Vexa replay");
  WriteRegistration(setup);
  if (!Dump(folder, "registered.txt")) return 3;

  std::string lines;
  // The list hands out a base type; the cast holds because its only entry added here is the
  // CSetupLogFileItem above.
  const CSetupLogFileItem *log = static_cast<const CSetupLogFileItem *>(setup._uninstallLogs[0]);
  for (int i = 0; i < log->_lines.GetSize(); i++) lines += log->_lines[i].ToUtf8() + "\n";
  if (!Sys().WriteWholeFile(folder + CSTR("\\log.txt"), lines)) return 3;

  // Works on the same object that was registered; the dump after it is the one to hold against
  // before.txt.
  Rollback(setup);
  if (!Dump(folder, "rolledback.txt")) return 3;
  return 0;
}
