#include "Setup/UnInstall/uninstallCommandLine.hpp"

const CStringChar *const LogArgumentMarker = CSTR("#@#");
const CStringChar *const TemporaryCopySwitch = CSTR("-temporaryCopy");

namespace
{
bool IsLogArgument(const CString &argument)
{
  return argument.GetLength() > 3 && argument.Left(3) == LogArgumentMarker;
}
} // namespace

UninstallArguments ParseUninstallArguments(const std::vector<CString> &argumentsAfterProgram)
{
  UninstallArguments result;
  for (const CString &argument : argumentsAfterProgram)
  {
    if (argument.CompareNoCase(CSTR("-upgrade")) == 0)
      result._upgrade = true;
    else if (argument.CompareNoCase(TemporaryCopySwitch) == 0)
      result._temporaryCopy = true;
    else if (IsLogArgument(argument))
    {
      result._secondStage = true;
      result._logPath = argument.Mid(3);
    }
  }
  return result;
}

UninstallArguments ParseEarlierCommandTail(const CString &commandTail)
{
  UninstallArguments result;
  if (IsLogArgument(commandTail))
  {
    result._secondStage = true;
    result._logPath = commandTail.Mid(3);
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
