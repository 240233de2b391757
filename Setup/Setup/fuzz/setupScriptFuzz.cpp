// Script loading and parsing over arbitrary bytes, natively through the fake
// system. The input is a string table and a script, split at the first
// "\n==\n" (without it, the whole input is the script and a small table with
// keys that name themselves is used). The signature check is made to pass,
// so that every script reaches the line splitter, the tokenizer, the
// expansion and every command; a script that parses is registered and
// rolled back. The script's bytes are also the CRC list.
#include "Setup/Platform/testing/fakeSystem.hpp"
#include "Setup/Setup/fuzz/acceptedSignature.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "Setup/Setup/steps/setupRegistration.hpp"
#include "Setup/Setup/steps/setupRollback.hpp"
#include "enginelib/Stringtable/stringtable.hpp"
#include "foundation/testing/silentSink.hpp"

#include <cstdint>
#include <string>

namespace
{
const char DefaultTable[] = "LANGUAGE,English\nSELF,$SELF\nA,$B\nB,$A\nNAME,Frostvale\nAPP,%0 %0\n";
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static SilentSink sink;
  static AcceptingCrypto crypto;
  static const std::string record = AcceptedSignatureRecord();
  std::string input(reinterpret_cast<const char *>(data), size);
  std::string table = DefaultTable;
  std::string script = input;
  size_t split = input.find("\n==\n");
  if (split != std::string::npos)
  {
    table = input.substr(0, split);
    script = input.substr(split + 4);
  }

  ScopedReplacement<DSCryptoFunctions> cryptoInPlace(GDSCryptoFunctions, &crypto);
  FakeSystemScope scope;
  FakeSystem &fake = scope.fake;
  fake.SetEnvironment(CString(CSTR("temp")), CString(CSTR("C:\\Temp")));
  fake.AddFile(CString(CSTR("C:\\Src\\setup.dat")), script);
  fake.AddFile(CString(CSTR("C:\\Src\\setup.dat.qzsign")), record);
  // The same bytes as the CRC list beside the setup.
  fake.AddFile(CString(CSTR("C:\\Src\\setup.crc")), script);
  fake.AddFile(CString(CSTR("C:\\Src\\data\\a.txt")), "a");
  fake.AddFile(CString(CSTR("C:\\Src\\data\\sub\\b.gz")), "b");
  fake.AddFolderLink(CString(CSTR("C:\\Src\\data\\loop")), CString(CSTR("C:\\Src")));

  GLanguage = RString("English");
  ClearStringtables();
  LoadSetupTableFromMemory(table.data(), (uint32_t)table.size());
  {
    CSetupObject setup;
    setup._sourceDir = CString(CSTR("C:\\Src\\"));
    setup._scriptPath = CString(CSTR("C:\\Src\\setup.dat"));
    setup._debug = size > 0 && (data[0] & 1);
    // A script that parses goes on to the registration and its rollback.
    if (setup.LoadScript() && setup.ParseScript())
    {
      WriteRegistration(setup);
      Rollback(setup);
    }
  }
  ClearStringtables();
  GAppName = CString(CSTR("Application"));
  GLanguageSuffixes = GLanguageSuffixesLong;
  GTestVolumeLabel = true;
  return 0;
}
