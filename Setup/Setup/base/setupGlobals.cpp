// The setup's process-wide texts, built here in this order (one translation
// unit, so the order does not depend on the linker).
#include "Setup/Setup/base/setupTexts.hpp"
#include "enginelib/Stringtable/stringtable.hpp"

CString GAppName(CSTR("Application"));
CString GLanguageSuffix;
CString GLanguageSuffixesLong[LanguageSuffixCount] = {
  CSTR(".french"), CSTR(".spanish"), CSTR(".italian"), CSTR(".german"),
  CSTR(".polish"), CSTR(".czech"),   CSTR(".russian"), CSTR(".hungarian"),
};
CString GLanguageSuffixesShort[LanguageSuffixCount] = {
  CSTR(".lng_fr"), CSTR(".lng_sp"), CSTR(".lng_it"), CSTR(".lng_ge"),
  CSTR(".lng_pl"), CSTR(".lng_cz"), CSTR(".lng_ru"), CSTR(".lng_hu"),
};
// Plain data: set before any constructor runs.
CString *GLanguageSuffixes = GLanguageSuffixesLong;
bool GTestVolumeLabel = true;

SetupGlobals CurrentSetupGlobals()
{
  return SetupGlobals{GAppName, GLanguageSuffix, GLanguageSuffixes, GTestVolumeLabel, GLanguage};
}

SetupGlobals StartSetupGlobals()
{
  return SetupGlobals{CString(CSTR("Application")), CString(), GLanguageSuffixesLong, true, RString()};
}

void RestoreSetupGlobals(const SetupGlobals &globals)
{
  GAppName = globals.appName;
  GLanguageSuffix = globals.languageSuffix;
  GLanguageSuffixes = globals.languageSuffixes;
  GTestVolumeLabel = globals.testVolumeLabel;
  GLanguage = globals.language;
}
