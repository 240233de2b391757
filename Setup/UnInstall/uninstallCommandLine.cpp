#include "Setup/UnInstall/uninstallCommandLine.hpp"

const char16_t *const LogArgumentMarker = u"#@#";

namespace
{
bool EqualsNoCaseAscii(const std::u16string &a, const char16_t *b)
{
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
  {
    char16_t x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = (char16_t)(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = (char16_t)(y - 'A' + 'a');
    if (x != y) return false;
  }
  return i == a.size() && b[i] == 0;
}

bool IsLogArgument(const std::u16string &argument)
{
  return argument.size() > 3 && argument.compare(0, 3, LogArgumentMarker) == 0;
}
} // namespace

UninstallArguments ParseUninstallArguments(const std::vector<std::u16string> &argumentsAfterProgram)
{
  UninstallArguments result;
  for (const std::u16string &argument : argumentsAfterProgram)
  {
    if (EqualsNoCaseAscii(argument, u"-upgrade"))
      result._upgrade = true;
    else if (IsLogArgument(argument))
    {
      result._secondStage = true;
      result._logPath = argument.substr(3);
    }
  }
  return result;
}

UninstallArguments ParseEarlierCommandTail(const std::u16string &commandTail)
{
  UninstallArguments result;
  if (IsLogArgument(commandTail))
  {
    result._secondStage = true;
    result._logPath = commandTail.substr(3);
  }
  return result;
}

const char *UninstallLanguageName(unsigned languageId, UninstallVariant variant)
{
  switch (languageId & 0x3FF)
  {
  case 5: return "Czech";
  case 7: return "German";
  case 10: return "Spanish";
  case 12: return "French";
  case 14: return variant == UninstallVariant::Earlier ? "English" : "Hungarian";
  case 16: return "Italian";
  case 21: return "Polish";
  case 25: return "Russian";
  default: return "English";
  }
}
