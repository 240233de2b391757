/*
 * Pure decisions for the copy loop and the finish actions, made from strings alone; what must be
 * known of the disk comes in through the caller's exists callbacks. A copy item first passes
 * through the variant choice, which may skip it or change its names, and the target that comes out
 * is then joined to its base folder. A finish line is first split into its fields, and the full
 * path built from them then has its language marker resolved. Nothing is kept between calls.
 */
#include "Setup/Setup/steps/setupStepRules.hpp"

namespace
{
CStringChar CharAt(const CString &text, int index)
{
  return index >= 0 && index < text.GetLength() ? text.GetString()[index] : CStringChar(0);
}

// Whether text continues at position with prefix, compared without case.
bool ContinuesWithNoCase(const CString &text, int position, const CString &prefix)
{
  // An empty prefix must not match, or an empty table entry would make every source with a dot
  // count as a variant.
  if (prefix.IsEmpty() || position < 0 || text.GetLength() - position < prefix.GetLength()) return false;
  return text.Mid(position, prefix.GetLength()).CompareNoCase(prefix) == 0;
}
} // namespace

LanguageVariantChoice ChooseLanguageVariant(const CString &source, const CString &target, const CString &language,
                                            const CString &languageSuffix, const CString *suffixTable,
                                            int suffixCount,
                                            const std::function<bool(const CString &)> &existsInSource)
{
  LanguageVariantChoice choice;
  choice.source = source;
  choice.target = target;

  int hash = source.Find(CStringChar('#'));
  if (hash >= 0)
  {
    if (source.Mid(hash + 1).CompareNoCase(language) != 0)
    {
      choice.copy = false;
      return choice;
    }
    int targetHash = target.Find(CStringChar('#'));
    // Only the target loses its "#" part; the source keeps its full name, by which it is looked
    // up.
    if (targetHash >= 0) choice.target = target.Left(targetHash);
    return choice;
  }

  int dot = source.Find(CStringChar('.'));
  if (dot >= 0)
    for (int i = 0; i < suffixCount; ++i)
      if (ContinuesWithNoCase(source, dot, suffixTable[i]))
      {
        choice.copy = false;
        return choice;
      }

  // A language without a suffix (English) still takes a "#<language>"
  // variant: a publisher who ships one means it to be used.
  CString variant;
  // With the suffix ".fr", "help.txt" gives "help.fr.txt" and a dotless "help" gives "help.fr".
  if (!languageSuffix.IsEmpty())
    variant = dot >= 0 ? source.Left(dot) + languageSuffix + source.Mid(dot) : source + languageSuffix;
  if (variant.IsEmpty() || !existsInSource(variant))
  {
    variant = source + CSTR("#") + language;
    if (language.IsEmpty() || !existsInSource(variant)) return choice;
  }
  choice.source = variant;
  choice.looseFile = true;
  return choice;
}

CString BuildCopyTarget(const CString &base, const CString &target)
{
  CString full = base;
  int length = full.GetLength();
  bool endsWithSeparator = length > 0 && (CharAt(full, length - 1) == '\\' || CharAt(full, length - 1) == '/');
  if (CharAt(target, 0) == '\\')
  {
    // "C:\Game\" and "\data" give "C:\Game\data".
    if (endsWithSeparator && length > 3) full = full.Left(length - 1);
  }
  else if (!endsWithSeparator)
    full += CSTR("\\");
  full += target;
  return full;
}

FinishAction ParseFinishAction(const CString &line)
{
  FinishAction action;
  if (line.GetLength() < 4) return action;
  action.usable = true;
  CStringChar letter = CharAt(line, 0);
  if (letter == 'w' || letter == 'o' || letter == 'e') letter = CStringChar(letter - 'a' + 'A');
  action.letter = letter;
  action.startsChecked = CharAt(line, 2) == '+';
  switch (CharAt(line, 4))
  {
  case 'D':
  case 'd':
    action.base = FinishBase::InstallFolder;
    break;
  case 'S':
  case 's':
    action.base = FinishBase::SourceFolder;
    break;
  case 'A':
  case 'a':
    action.base = FinishBase::Absolute;
    break;
  default:
    action.base = FinishBase::None;
    break;
  }
  if (line.GetLength() > 6)
  {
    // In "o:+:d:readme%L.txt|Show" the bar is at 18, so the path is the 12 characters from 6 and
    // the label is "Show".
    int bar = line.Find(CStringChar('|'), 6);
    if (bar < 0)
      action.path = line.Mid(6);
    else
    {
      action.path = line.Mid(6, bar - 6);
      action.label = line.Mid(bar + 1);
    }
  }
  return action;
}

CString ResolveLanguagePath(const CString &fullPath, const CString &languageSuffix,
                            const std::function<bool(const CString &)> &exists)
{
  if (fullPath.Find(CSTR("%L")) < 0) return fullPath;
  CString suffixed = fullPath;
  suffixed.Replace(CSTR("%L"), languageSuffix);
  if (exists(suffixed)) return suffixed;
  CString plain = fullPath;
  plain.Replace(CSTR("%L"), CSTR(""));
  // When neither file exists the suffixed path is returned, so a result is no proof that the file
  // is there.
  return exists(plain) ? plain : suffixed;
}
