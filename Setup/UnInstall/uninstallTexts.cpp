#include "Setup/UnInstall/uninstallTexts.hpp"

#include "Setup/UnInstall/uninstallLog.hpp"
#include "enginelib/Stringtable/stringtable.hpp"

#include <cstring>

const char *const UninstallAppNameKey = "UNINSTALL_APP_NAME";
const char *const UninstallFailNotFoundKey = "UNINSTALL_FAIL_NOTFOUND";
const char *const UninstallQuestionKey = "UNINSTALL_QUESTION";
const char *const UninstallEndKey = "UNINSTALL_END";
const char *const UninstallEndOkKey = "UNINSTALL_END_OK";
const char *const MissingStringText = "!!! MISSING STRING";

std::u16string SubstituteUninstallText(const std::u16string &text, const std::u16string &appName,
                                       const std::u16string *argument)
{
  std::u16string out;
  out.reserve(text.size());
  bool argumentUsed = argument == nullptr;
  for (size_t i = 0; i < text.size(); ++i)
  {
    if (text[i] == '%' && i + 1 < text.size())
    {
      if (text[i + 1] == '0')
      {
        out += appName;
        ++i;
        continue;
      }
      if (text[i + 1] == 's' && !argumentUsed)
      {
        out += *argument;
        argumentUsed = true;
        ++i;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::u16string LoadUninstallText(const char *key, const std::u16string &appName, const std::u16string *argument,
                                 UninstallVariant variant)
{
  RString text = LocalizeString(key);
  std::u16string wide = Utf8ToUtf16Lenient(text.Data(), (size_t)text.GetLength());
  std::u16string result = SubstituteUninstallText(wide, appName, argument);
  if (variant == UninstallVariant::Earlier)
  {
    bool shortBuffer = strcmp(key, UninstallEndKey) != 0 && strcmp(key, UninstallEndOkKey) != 0;
    size_t capacity = shortBuffer ? 99 : 255;
    if (result.size() > capacity) result.resize(capacity);
  }
  return result;
}
