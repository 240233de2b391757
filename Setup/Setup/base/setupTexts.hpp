// The setup's language and texts.
//
// The language comes from the user's language id (through the system
// interface): it names the column of the setup string table that is loaded
// (GLanguage) and, once the script is read, the suffix of language variants
// of payload files (GLanguageSuffix).
//
// The string table: when the payload carries "SETUP.CSV", that table is
// loaded from memory and a loose setup.csv or setup.bin in the current
// folder is ignored (a file planted beside a downloaded setup must not reach
// the signed script's "$" fields); a loose .\setup.csv (or its setup.bin) is
// used only when the payload has none. InitLanguageAndTexts
// (script/setupLanguage.hpp) makes that choice at start-up.
//
// Texts from the table are UTF-8 with backslash escapes. No table text is
// ever used as a printf format: arguments go in by plain substitution.
#pragma once

#include "Setup/ClassLib/classLib.hpp"
#include "foundation/Strings/rString.hpp"

#include <cstdint>

// The value of "%0": "Application" until the script's A line sets it.
extern CString GAppName;
// Suffix of the current language for language variants of file names,
// empty for English and every language without one.
extern CString GLanguageSuffix;
constexpr int LanguageSuffixCount = 8;
// French, Spanish, Italian, German, Polish, Czech, Russian, Hungarian.
extern CString GLanguageSuffixesLong[LanguageSuffixCount];
extern CString GLanguageSuffixesShort[LanguageSuffixCount];
// The active table: the long one, or the short one after "langprefix".
extern CString *GLanguageSuffixes;
// Whether a disc is recognised by its volume label.
extern bool GTestVolumeLabel;

// The process-wide texts and switches above, with the engine's current
// language, as one value: what a run starts with, or what it has set.
struct SetupGlobals
{
  CString appName;
  CString languageSuffix;
  CString *languageSuffixes;
  bool testVolumeLabel;
  RString language;
};
// Their values now.
SetupGlobals CurrentSetupGlobals();
// Puts values back; with StartSetupGlobals(), those a run starts with.
void RestoreSetupGlobals(const SetupGlobals &globals);
SetupGlobals StartSetupGlobals();

// One row of the language table.
struct SetupLanguage
{
  // Primary language id (the low 10 bits of a language id); 0 for the row
  // that every other id falls to.
  uint16_t _primaryId;
  // Name of the string-table column.
  const char *_name;
  // Index into the suffix tables, -1 for none.
  int _suffixIndex;
};

// The language table: every language the setup chooses a column for, the
// one every other id falls to (English) last.
const SetupLanguage *SetupLanguagesBegin();
const SetupLanguage *SetupLanguagesEnd();

// The row of a language id: its primary language, or English.
const SetupLanguage &LanguageOfId(uint16_t languageId);
// The row of the user's language (the system interface).
const SetupLanguage &UserLanguage();

// Loads CSV table text held in memory (count bytes, no terminator needed)
// as the setup table "global"; false when the text cannot be preprocessed.
bool LoadSetupTableFromMemory(const void *bytes, uint32_t count);
// Loads the loose table .\setup.csv (or its setup.bin) of the current
// folder as the setup table "global" when there is a setup.csv; a table
// that cannot be read is logged.
void LoadLooseSetupTable();
// GLanguageSuffix := the active suffix table's entry for the user's
// language, or empty.
void ChooseLanguageSuffix();

// The text of the key in the current language: "!!! MISSING STRING" for a
// key no table holds, the key followed by " ... not localized!" for an
// empty text; escapes resolved and the UTF-8 decoded. The keys that tables
// written before them may lack ("SETUP_WIZARD_INFO_TITLE",
// "SETUP_STR_START_IN_ITS_FOLDER", "SETUP_STR_RESULT_CANCELUSER_REMOVED",
// "SETUP_STR_RESULT_ERROR_REMOVED", "SETUP_STR_SIGNATURE_REFUSED", the
// upgrade's "SETUP_STR_UPGRADE_MISSING", "SETUP_STR_UPGRADE_NOT_STARTED",
// "SETUP_STR_UPGRADE_REFUSED" and "SETUP_WIZARD_STP_REMOVING") have English
// defaults for that case.
CString GetSetupText(const CStringChar *key);
// The English default of one of those keys (empty for any other): for a box
// shown where the table itself is not to be trusted.
CString BuiltInSetupText(const CStringChar *key);
// Resolves the escapes \" \' \\ \n \r \t in 8-bit text; any other
// backslash, and a final one, stays.
void ResolveEscapes(const char *text, int length, char *out, int &outLength);

// The text with every control character (U+0001-U+001F, U+007F: a line
// feed that a table text carries, say) made a blank; no file or folder name
// may hold one.
CString WithoutControlCharacters(const CString &text);

// out := pattern with every "%1" replaced by a (null inserts nothing), in
// one scan: inserted text is never read again.
void SubstituteArg(CString &out, const CString &pattern, const CStringChar *a);
// The same for "%1" and "%2"; any other "%" and the character after it
// stay, and so does a final "%".
void SubstituteArgs(CString &out, const CString &pattern, const CStringChar *a, const CStringChar *b);
// Replaces every "%0" of the text by the name, in one scan.
void SubstituteAppName(CString &text, const CString &name);
// out := pattern with "%0" replaced by the application name, "%1" by a and
// "%2" by b, all in one scan (null arguments insert nothing): no inserted
// text is read again, so a path holding "%0" stays as it is.
void SubstituteAppNameAndArgs(CString &out, const CString &pattern, const CStringChar *a, const CStringChar *b);
