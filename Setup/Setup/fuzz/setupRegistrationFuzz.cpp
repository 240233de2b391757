// Registration and rollback over arbitrary script entries, on the fake
// system: each input line is a plain file type ("f..."), a shared file type
// ("x..."), a registry value specification ("r...") or a text to expand
// ("e..."). Nothing may crash or hang. A line is at most as long as a
// script line may be: the registration's cost grows with the square of a
// key's depth, which that length bounds.
#include "Setup/Platform/testing/fakeSystem.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/steps/setupRollback.hpp"
#include "Setup/Setup/steps/setupRegistration.hpp"
#include "Setup/Setup/script/setupScript.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size > 4096) return 0;
  FakeSystemScope scope;
  scope.fake.SeedString(RegRoot::CurrentUser, CSTR("Software\\Velmora"), CSTR("Lang"), CSTR("Deutsch"));
  CSetupObject setup;
  setup._installDir = CSTR("C:\\Games\\Vexa 2\\");
  setup._currentLogs.Add(CSTR("UnInstall.log"));
  setup._uninstallLogs.Add(new CSetupLogFileItem(setup._currentLogs, CSTR("UnInstall.log"), CSTR("UnInstall.exe"),
                                                 CSTR("Vexa 2"), CSTR("Vexa 2"), true));
  setup._integrationLogs.Add(CSTR("UnInstall.log"));
  std::string text(reinterpret_cast<const char *>(data), size);
  size_t start = 0;
  while (start < text.size())
  {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line.size() > (size_t)ScriptMaxLineBytes) continue;
    CString rest = CString::FromUtf8(line.substr(1));
    switch (line[0])
    {
    case 'f': setup._fileTypes.Add(rest); break;
    case 'x': setup._fileTypesEx.Add(rest); break;
    case 'r':
    {
      CRegistryItem item;
      if (item.Parse(rest)) setup._registryItems.Add(item);
      break;
    }
    case 'e': (void)ExpandRegistryText(rest, setup._installDir); break;
    default: break;
    }
  }
  WriteRegistration(setup);
  Rollback(setup);
  return 0;
}
