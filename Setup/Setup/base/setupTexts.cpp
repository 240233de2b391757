/*
 * Picks the setup's language, loads its string table and turns table entries into text ready to
 * show. Either loader registers the table under one name; GetSetupText then looks a key up, falls
 * back to a built-in English text where the tables lack it, and resolves escapes before decoding
 * UTF-8. The Substitute functions fill in names and arguments afterwards, all through one shared
 * scan. ChooseLanguageSuffix depends on the suffix table that is active when it is called, so it
 * has to run again after that table is switched.
 */
#include "Setup/Setup/base/setupTexts.hpp"

#include "Setup/Platform/system.hpp"
#include "enginelib/PreprocC/memPreprocessor.hpp"
#include "enginelib/QStream/qOStream.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "enginelib/Stringtable/stringtable.hpp"

#include <cstdio>
#include <cstring>

namespace
{
// The third value indexes the suffix arrays and must follow their order: German has 3, which is
// ".german" in the long array and ".lng_ge" in the short one. English must stay last, since
// LanguageOfId returns the last row for an id it does not find.
const SetupLanguage Languages[] = {
  {5, "Czech", 5},     {7, "German", 3},  {10, "Spanish", 1}, {12, "French", 0},  {14, "Hungarian", 7},
  {16, "Italian", 2},  {21, "Polish", 4}, {25, "Russian", 6}, {0, "English", -1},
};
constexpr int LanguageCount = sizeof(Languages) / sizeof(Languages[0]);

const char SetupTableName[] = "global";
const char LooseTableName[] = "setup.csv";
const char LooseTablePath[] = ".\\setup.csv";
} // namespace

const SetupLanguage *SetupLanguagesBegin() { return Languages; }
const SetupLanguage *SetupLanguagesEnd() { return Languages + LanguageCount; }

const SetupLanguage &LanguageOfId(uint16_t languageId)
{
  // Drops the sublanguage bits: 0x0C07 and 0x0407 both become 7, the German row.
  uint16_t primary = languageId & 0x3FF;
  // Stops before the last row, which is the fallback and not a match candidate.
  for (int i = 0; i < LanguageCount - 1; i++)
    if (Languages[i]._primaryId == primary) return Languages[i];
  return Languages[LanguageCount - 1];
}

const SetupLanguage &UserLanguage() { return LanguageOfId(Sys().UserDefaultLangId()); }

bool LoadSetupTableFromMemory(const void *bytes, uint32_t count)
{
  // The preprocessor takes the length as an int, so larger counts are refused before the cast.
  if (!bytes || count > (uint32_t)INT32_MAX) return false;
  MemPreprocessor preprocessor;
  preprocessor.AddFile(LooseTableName, static_cast<const char *>(bytes), (int)count);
  QOStrStream text;
  // Returns before AddTable, so text that fails to preprocess registers no table.
  if (!preprocessor.Run(text, LooseTableName)) return false;
  QIStrStream in;
  in.Init(text);
  GStringtableList.AddTable(SetupTableName, in, 0, true, StringtableCsv);
  return true;
}

void LoadLooseSetupTable()
{
  // Opened only to see whether the file exists: a missing loose table is normal and passes without
  // a log line, while one that is there but fails to load is logged.
  FILE *loose = fopen(LooseTableName, "rb");
  if (!loose) return;
  fclose(loose);
  if (!LoadStringtable(SetupTableName, LooseTablePath, 0, true, nullptr))
    LogF("Setup: the string table %s cannot be read", LooseTablePath);
}

void ChooseLanguageSuffix()
{
  int index = UserLanguage()._suffixIndex;
  // English has index -1, which must not reach the array; the suffix is then cleared so that none
  // is left from an earlier choice.
  if (index >= 0 && GLanguageSuffixes)
    GLanguageSuffix = GLanguageSuffixes[index];
  else
    GLanguageSuffix = CString();
}

// Writes at most one character for each one read, so a buffer of length characters is enough. The
// output gets no terminator; outLength is the only mark of its end.
void ResolveEscapes(const char *text, int length, char *out, int &outLength)
{
  int n = 0;
  for (int i = 0; i < length; i++)
  {
    char c = text[i];
    // A backslash in the last position has no partner and is copied as it is.
    if (c == '\\' && i + 1 < length)
    {
      // Zero stands for "not a known escape". The backslash is then copied alone and the next
      // character is read on the following turn, so "\x" comes out unchanged.
      char e = 0;
      switch (text[i + 1])
      {
      case '"': e = '"'; break;
      case '\'': e = '\''; break;
      case '\\': e = '\\'; break;
      case 'n': e = '\n'; break;
      case 'r': e = '\r'; break;
      case 't': e = '\t'; break;
      default: break;
      }
      if (e)
      {
        out[n++] = e;
        // Skips the escaped character too. In "\\n" written with two backslashes, the pair becomes
        // one backslash and the n stays a plain letter instead of making a line feed.
        i++;
        continue;
      }
    }
    out[n++] = c;
  }
  outLength = n;
}

namespace
{
// Keys added after string tables had been written, with their English
// texts for a table that lacks them.
const struct
{
  const char *key;
  const CStringChar *text;
} KeyDefaults[] = {
  {"SETUP_WIZARD_INFO_TITLE", CSTR("%0 Setup - Information")},
  {"SETUP_STR_START_IN_ITS_FOLDER", CSTR("The setup looked for its files in %1, the folder it was started from. "
                                         "Its files are in %2: start the setup from that folder.")},
  {"SETUP_STR_SIGNATURE_REFUSED",
   CSTR("%1 does not carry its publisher's signature: this setup has been changed since it was made and cannot be "
        "trusted. It stops here; nothing has been changed.")},
  {"SETUP_STR_RESULT_CANCELUSER_REMOVED",
   CSTR("The setup of %0 was cancelled. The earlier version of %0 had already been removed: %0 is no longer "
        "installed.")},
  {"SETUP_STR_RESULT_ERROR_REMOVED",
   CSTR("The setup of %0 failed. Everything it had done has been undone, but the earlier version of %0 had "
        "already been removed: %0 is no longer installed.")},
  // The progress page's line while the steps after the copy run, and while
  // a cancelled run is undone.
  {"SETUP_WIZARD_STP_STEP_DIRECTX", CSTR("Installing DirectX...")},
  {"SETUP_WIZARD_STP_STEP_OPENAL", CSTR("Installing OpenAL...")},
  {"SETUP_WIZARD_STP_STEP_FIREWALL", CSTR("Adding %0 to the firewall exceptions...")},
  {"SETUP_WIZARD_STP_STEP_SHORTCUTS", CSTR("Creating the Start menu shortcuts...")},
  {"SETUP_WIZARD_STP_STEP_REGISTER", CSTR("Registering %0 with Windows...")},
  {"SETUP_WIZARD_STP_STEP_GAMEEXPLORER", CSTR("Adding %0 to the Game Explorer...")},
  {"SETUP_WIZARD_STP_STEP_RUNAPPS", CSTR("Running the programs that come with %0...")},
  {"SETUP_WIZARD_STP_STEP_FINISH", CSTR("Writing the uninstall information...")},
  {"SETUP_WIZARD_STP_ROLLBACK", CSTR("Cancelled: undoing the changes made so far...")},
  {"SETUP_STR_UPGRADE_MISSING",
   CSTR("The earlier version of %0 cannot be removed: %1 is missing. The setup stops here; nothing has been "
        "changed.")},
  {"SETUP_STR_UPGRADE_NOT_STARTED",
   CSTR("The uninstaller of the earlier version of %0 (%1) cannot be started: %2 The setup stops here; nothing has "
        "been changed.")},
  {"SETUP_STR_UPGRADE_REFUSED",
   CSTR("The earlier version of %0 could not be removed: its uninstaller ended with the code %1. The setup stops "
        "here; nothing of this version has been installed.")},
  {"SETUP_WIZARD_STP_REMOVING", CSTR("Removing the earlier version of %0 ...")},
};
} // namespace

CString BuiltInSetupText(const CStringChar *key)
{
  // The keys of the defaults are 8-bit, so the wide key is converted before comparing; null
  // becomes an empty key, which matches no entry.
  const std::string key8 = CString(key ? key : CSTR("")).ToAnsi();
  for (const auto &entry : KeyDefaults)
    if (key8 == entry.key) return CString(entry.text);
  return CString();
}

CString GetSetupText(const CStringChar *key)
{
  CString keyText(key ? key : CSTR(""));
  std::string key8 = keyText.ToAnsi();
  for (const auto &entry : KeyDefaults)
  {
    RString tableName;
    // The default applies only when the lookup yields neither a text nor a table name. The
    // comparison comes first, so the extra lookup is made only for keys that have a default.
    if (key8 == entry.key && FindLocalizedStringInTable(key8.c_str(), tableName).IsEmpty() && tableName.IsEmpty())
      return CString(entry.text);
  }
  RString text = LocalizeString(key8.c_str());
  if (text.IsEmpty()) return keyText + CSTR(" ... not localized!");
  int length = text.GetLength();
  AutoArray<char> resolved;
  resolved.Resize(length + 1);
  int resolvedLength = 0;
  ResolveEscapes(text.Data(), length, resolved.Data(), resolvedLength);
  // The length is passed along because the resolved bytes carry no terminator. Decoding comes
  // after the escapes, which are all ASCII and so cannot split a multi-byte sequence.
  return CString::FromUtf8(resolved.Data(), (size_t)resolvedLength);
}

CString WithoutControlCharacters(const CString &text)
{
  CString result = text;
  // Each character is replaced by one blank, so the length stays the same: a line feed between two
  // words leaves them separated.
  for (int i = 0; i < result.GetLength(); i++)
    if (result[i] < 0x20 || result[i] == 0x7F) result.SetAt(i, ' ');
  return result;
}

namespace
{
// One scan over the pattern: "%" followed by a digit that has an argument
// inserts it (a null argument inserts nothing); inserted text is never read
// again, and a final "%" stays. With keepPairs, any other "%" sequence is
// kept as a pair, so its second character never starts a sequence.
void Substitute(CString &out, const CString &pattern, const CStringChar *const *args, int argCount, int firstDigit,
                bool keepPairs)
{
  // Built apart from out and assigned at the end, so the pattern and arguments stay readable
  // throughout the scan.
  CString result;
  int length = pattern.GetLength();
  // Start of the pattern text not yet copied. For "%2-%1" with x and y, the first hit inserts y
  // and moves this to 2; the second copies "-" and inserts x, giving "y-x".
  int copyFrom = 0;
  for (int i = 0; i + 1 < length; i++)
  {
    if (pattern[i] != '%') continue;
    int digit = (int)pattern[i + 1] - '0';
    if (digit >= firstDigit && digit < firstDigit + argCount)
    {
      result += pattern.Mid(copyFrom, i - copyFrom);
      const CStringChar *a = args[digit - firstDigit];
      if (a) result += a;
      copyFrom = i + 2;
      i++;
    }
    else if (keepPairs)
      i++;
  }
  result += pattern.Mid(copyFrom);
  out = result;
}
} // namespace

void SubstituteArg(CString &out, const CString &pattern, const CStringChar *a)
{
  const CStringChar *args[] = {a};
  Substitute(out, pattern, args, 1, 1, false);
}

void SubstituteArgs(CString &out, const CString &pattern, const CStringChar *a, const CStringChar *b)
{
  const CStringChar *args[] = {a, b};
  // Keeping pairs matters for "%%1": the first two characters are passed over together and the
  // text stays "%%1", where SubstituteArg would find "%1" and give "%" followed by a.
  Substitute(out, pattern, args, 2, 1, true);
}

void SubstituteAppName(CString &text, const CString &name)
{
  // One argument counted from digit 0 means only "%0" matches; "%1" and "%2" remain for a later
  // substitution.
  const CStringChar *args[] = {name};
  Substitute(text, CString(text), args, 1, 0, false);
}

void SubstituteAppNameAndArgs(CString &out, const CString &pattern, const CStringChar *a, const CStringChar *b)
{
  // Counting starts at 0, so each digit is the index into this array and the order here must not
  // change.
  const CStringChar *args[] = {GAppName, a, b};
  Substitute(out, pattern, args, 3, 0, false);
}
