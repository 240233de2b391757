// Rules of the install steps that need no system: the language variant of
// a copy source, the target path of a copy, and the fields of a finish
// action line.
#pragma once

#include "Setup/ClassLib/classLib.hpp"

#include <functional>

// What the copy does with one file item after its language is looked at.
struct LanguageVariantChoice
{
  // False: the item is skipped.
  bool copy = true;
  CString source;
  CString target;
  // The source became a loose file of the source folder (a variant that
  // the payload does not hold under that name): copied as a plain file.
  bool looseFile = false;
};

// The language variant of a source name:
// - a source with "#": the text after its first "#" names a language; the
//   item is copied (to the target cut at its first "#") only when that is
//   the current language, compared without case;
// - a source that continues at its first "." with one of the suffixes of
//   the table (any case) is a variant itself and is skipped;
// - otherwise "<name up to the first dot><suffix><rest>" (when the
//   language has a suffix) and then "<source>#<language>" (also for a
//   language without a suffix, such as English) are preferred when they
//   exist in the source folder (existsInSource).
LanguageVariantChoice ChooseLanguageVariant(const CString &source, const CString &target, const CString &language,
                                            const CString &languageSuffix, const CString *suffixTable,
                                            int suffixCount,
                                            const std::function<bool(const CString &)> &existsInSource);

// The full target of a copy: the base (the item's base folder or the
// install folder) joined with the target text. A target that begins with
// "\" takes the base without its final separator (a base of 3 characters
// or fewer, a drive root, keeps it); any other gets one separator between.
CString BuildCopyTarget(const CString &base, const CString &target);

// The base folder a finish action's path is taken from.
enum class FinishBase
{
  None,
  InstallFolder,
  SourceFolder,
  Absolute,
};

// One stored finish-action line "<letter>:<check>:<kind>:<path>[|<label>]",
// read by character position; a position past the end of the line reads as
// absent.
struct FinishAction
{
  // False for a line shorter than 4 characters: it is skipped.
  bool usable = false;
  // 'W', 'O' or 'E' in upper case; any other letter as it is; 0 when absent.
  CStringChar letter = 0;
  // The check character is "+": the result dialog's box starts checked.
  bool startsChecked = false;
  FinishBase base = FinishBase::None;
  // From position 6 to the first "|" after it; empty for a line of 6
  // characters or fewer.
  CString path;
  // The text after that "|".
  CString label;
};
FinishAction ParseFinishAction(const CString &line);

// A finish action's full path with every "%L" replaced by the language
// suffix; when that file does not exist but the path without "%L" does,
// the path without it. A path without "%L" is returned as it is.
CString ResolveLanguagePath(const CString &fullPath, const CString &languageSuffix,
                            const std::function<bool(const CString &)> &exists);
