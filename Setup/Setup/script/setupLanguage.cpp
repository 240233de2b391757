#include "Setup/Setup/script/setupLanguage.hpp"

#include "Setup/Platform/system.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "Setup/Setup/payload/setupPayload.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "enginelib/Stringtable/stringtable.hpp"

void InitLanguageAndTexts(CSetupObject &setup)
{
  GLanguage = RString(UserLanguage()._name);
  WaitCursor wait;

  uint32_t size = 0;
  const void *table = GetPayloadResource(setup, "SETUP.CSV", size);
  if (table)
  {
    // The payload's table wins: a loose table beside the program is not
    // looked at.
    if (!LoadSetupTableFromMemory(table, size)) LogF("Setup: the payload's string table cannot be read");
    return;
  }
  LoadLooseSetupTable();
}
