/*
 * Turns a key into the text of a box, from the string table or from built-in English, with the
 * application name and argument filled in. LoadUninstallText substitutes by itself;
 * BuiltInUninstallText returns the text with its marks, so its caller must pass it through
 * SubstituteUninstallText.
 */
#include "Setup/UnInstall/uninstallTexts.hpp"

#include "enginelib/Stringtable/stringtable.hpp"

#include <cstring>

const char *const UninstallAppNameKey = "UNINSTALL_APP_NAME";
const char *const UninstallFailNotFoundKey = "UNINSTALL_FAIL_NOTFOUND";
const char *const UninstallQuestionKey = "UNINSTALL_QUESTION";
const char *const UninstallEndKey = "UNINSTALL_END";
const char *const UninstallEndOkKey = "UNINSTALL_END_OK";
const char *const MissingStringText = "!!! MISSING STRING";

namespace
{
const struct
{
  const char *const *key;
  const CStringChar *text;
} BuiltInTexts[] = {
  {&UninstallAppNameKey, CSTR("%0 Uninstall")},
  {&UninstallFailNotFoundKey, CSTR("The uninstall log %s of %0 was not found.")},
  {&UninstallQuestionKey, CSTR("Remove %0 and all of its parts?")},
  {&UninstallEndKey, CSTR("%0 has been removed. Your profile and saved games are still there:%sDelete them too?")},
  {&UninstallEndOkKey, CSTR("%0 has been removed.")},
};
} // namespace

bool UninstallTableMissing()
{
  // One text found is enough for false, so a partly filled table still shows the missing-key text
  // for its gaps.
  for (const auto &entry : BuiltInTexts)
    if (!FindLocalizedString(*entry.key).IsEmpty()) return false;
  return true;
}

CString BuiltInUninstallText(const char *key)
{
  for (const auto &entry : BuiltInTexts)
    if (strcmp(*entry.key, key) == 0) return CString(entry.text);
  return CString();
}

CString SubstituteUninstallText(const CString &text, const CString &appName, const CString *argument)
{
  CString out;
  // Without an argument "%s" counts as used: it stays in the text and the null pointer is never
  // followed.
  bool argumentUsed = argument == nullptr;
  const CStringChar *p = text.GetString();
  int length = text.GetLength();
  int copied = 0; // units of text before i not yet in out
  for (int i = 0; i + 1 < length; ++i)
  {
    if (p[i] != '%') continue;
    const CString *put = nullptr;
    if (p[i + 1] == '0')
      put = &appName;
    else if (p[i + 1] == 's' && !argumentUsed)
    {
      put = argument;
      argumentUsed = true;
    }
    if (!put) continue;
    // For "%0 Uninstall" and the name "Game", nothing precedes the mark, "Game" goes in, copied
    // becomes 2 and the final append adds " Uninstall".
    out.Append(p + copied, i - copied);
    out += *put;
    ++i;
    copied = i + 1;
  }
  out.Append(p + copied, length - copied);
  return out;
}

CString LoadUninstallText(const char *key, const CString &appName, const CString *argument, UninstallVariant variant)
{
  RString text = LocalizeString(key);
  CString result =
    SubstituteUninstallText(CString::FromUtf8(text.Data(), (size_t)text.GetLength()), appName, argument);
  if (variant == UninstallVariant::Earlier)
  {
    // The cut comes after substitution, so a long name or path uses up the room; one unit is left
    // for the terminator.
    bool shortBuffer = strcmp(key, UninstallEndKey) != 0 && strcmp(key, UninstallEndOkKey) != 0;
    int capacity = shortBuffer ? 99 : 255;
    if (result.GetLength() > capacity) result = result.Left(capacity);
  }
  return result;
}
