#include "Setup/UnInstall/logLines.hpp"

bool SplitLogLine(const std::u16string &line, UninstallVariant variant, char16_t &letter, std::u16string &argument)
{
  if (line.size() < 3 || line[1] != ':') return false;
  char16_t c = line[0];
  if (c >= 'a' && c <= 'z') c = (char16_t)(c - 'a' + 'A');
  const char16_t *known = variant == UninstallVariant::Earlier ? u"CDFGKPUW" : u"ACDEFGKPUW";
  bool found = false;
  for (const char16_t *k = known; *k; ++k)
    if (*k == c) found = true;
  if (!found) return false;
  letter = c;
  argument = line.substr(2);
  return true;
}

bool SplitAtFirstColon(const std::u16string &text, std::u16string &before, std::u16string &after)
{
  size_t colon = text.find(':');
  if (colon == std::u16string::npos) return false;
  before = text.substr(0, colon);
  after = text.substr(colon + 1);
  return true;
}
