// The builder's check against the setup's own parse: whatever script and
// table the check accepts must load and parse in the setup. The input is a
// string table and a script, split at the first "\n==\n" (without it the
// whole input is the script, with a small table). The product is a few
// files; the setup runs on the fake system of the player's machine with the
// longest usual folder names (LongestPlayerFolders), the files plain
// beside it, the signature check made to pass.
#include "Setup/Platform/testing/fakeSystem.hpp"
#include "Setup/Setup/fuzz/acceptedSignature.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "enginelib/Stringtable/stringtable.hpp"
#include "foundation/testing/silentSink.hpp"
#include "tools/payloadBuilder/scriptCheck.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
const char DefaultTable[] = "LANGUAGE,English,German\nNAME,Frostvale,Frostvale\nDIR,Velmora\\\\Frostvale,Velmora\n";

const ScriptCheckFile Product[] = {
  {"game.exe", "", 1, 10},         {"UnInstall.exe", "", 1, 3}, {"UnInstall.csv", "", 1, 4},
  {"data\\a.txt", "", 1, 5},       {"data\\sub\\b.txt", "", -1, 7}, {"readme.txt", "", -1, 6},
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size > 16384) return 0;
  InstallSilentSink();
  static AcceptingCrypto crypto;
  static const std::string record = AcceptedSignatureRecord();
  std::string text(reinterpret_cast<const char *>(data), size);
  ScriptCheckInput input;
  input.scriptPath = "setup.dat";
  input.stringsPath = "SETUP.CSV";
  input.strings = DefaultTable;
  input.script = text;
  size_t split = text.find("\n==\n");
  if (split != std::string::npos)
  {
    input.strings = text.substr(0, split);
    input.script = text.substr(split + 4);
  }
  input.product.assign(std::begin(Product), std::end(Product));
  // A test product: the rules a shipped product adds are warnings, so that
  // more scripts reach the setup.
  input.testProduct = true;
  ScriptCheckResult result;
  if (!CheckScript(input, result)) return 0;

  ScopedReplacement<DSCryptoFunctions> cryptoInPlace(GDSCryptoFunctions, &crypto);
  FakeSystemScope scope;
  FakeSystem &fake = scope.fake;
  const PlayerFolders &player = LongestPlayerFolders();
  for (const auto &v : player.environment) fake.SetEnvironment(CString::FromUtf8(v.first), CString::FromUtf8(v.second));
  const CString shellFolders(CSTR("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"));
  fake.SeedString(RegRoot::CurrentUser, shellFolders, CSTR("Personal"), CString::FromUtf8(player.documents));
  fake.SeedString(RegRoot::CurrentUser, shellFolders, CSTR("Desktop"), CString::FromUtf8(player.desktop));
  fake.SetShellFolder(SysConst::CsidlCommonDocuments, CString::FromUtf8(player.commonDocuments));
  fake.AddFile(CString(CSTR("C:\\Src\\setup.dat")), result.script);
  fake.AddFile(CString(CSTR("C:\\Src\\setup.dat.qzsign")), record);
  fake.AddFile(CString(CSTR("C:\\Src\\setup.crc")), "");
  for (const ScriptCheckFile &f : input.product)
    fake.AddFile(CString(CSTR("C:\\Src\\")) + CString::FromUtf8(f.name), std::string(f.installed, 'x'));

  GLanguage = RString("English");
  ClearStringtables();
  LoadSetupTableFromMemory(result.strings.data(), (uint32_t)result.strings.size());
  bool parsed = false;
  {
    CSetupObject setup;
    setup._sourceDir = CString(CSTR("C:\\Src\\"));
    setup._scriptPath = CString(CSTR("C:\\Src\\setup.dat"));
    parsed = setup.LoadScript() && setup.ParseScript();
  }
  ClearStringtables();
  if (!parsed)
  {
    fprintf(stderr, "the check accepted a script that the setup refuses:\n%s\n", result.script.c_str());
    abort();
  }
  return 0;
}
