// The uninstaller's texts: string-table keys of the table "global", looked up
// when they are about to be shown.
//
// No text from the table or the log is a format: "%0" (every occurrence)
// becomes the application name and the first "%s" the one argument, by plain
// substitution in a single scan, so a name such as "100% Pure" or a "%n" in
// a translation shows as it is.
#pragma once

#include "Setup/UnInstall/uninstallVariant.hpp"

#include "Setup/ClassLib/cString.hpp"

extern const char *const UninstallAppNameKey;      // caption of every box
extern const char *const UninstallFailNotFoundKey; // stage 1, log missing; %s: the log path
extern const char *const UninstallQuestionKey;     // stage 1 confirmation
extern const char *const UninstallEndKey;          // stage 2 end with user-data folders; %s: the list
extern const char *const UninstallEndOkKey;        // stage 2 end otherwise
// What the string tables give for a key they lack.
extern const char *const MissingStringText;

// Whether no string table holds any of the keys above (the uninstaller's
// table is missing or unusable): the current build then shows its built-in
// English texts (BuiltInUninstallText) rather than the missing-key text.
bool UninstallTableMissing();
// The English text of one of the keys above, as the product's own table
// would give it; empty for any other key.
CString BuiltInUninstallText(const char *key);

// Replaces every "%0" by the application name and, when an argument is
// given, the first "%s" by it; nothing else of the text is touched, and
// nothing that was put in is scanned again.
CString SubstituteUninstallText(const CString &text, const CString &appName,
                                       const CString *argument);

// The key's text (LocalizeString: "!!! MISSING STRING" for a missing key) in
// UTF-16 with the substitutions above. The earlier build held the caption,
// the not-found and the question texts in 100 units and the end texts in
// 256, so its texts are cut there; the current build keeps them whole.
CString LoadUninstallText(const char *key, const CString &appName, const CString *argument,
                                 UninstallVariant variant);
