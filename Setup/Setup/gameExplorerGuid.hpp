// The Game Explorer instance GUID as the uninstall logs carry it:
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal digits,
// every part zero-padded to its width, so that what the setup writes the
// uninstaller and the rollback read back unchanged.
#pragma once

#include <cstdint>
#include <string>

// Laid out as the platform's GUID, which the Game Explorer library takes by
// pointer.
struct GameExplorerGuid
{
  uint32_t _data1;
  uint16_t _data2;
  uint16_t _data3;
  uint8_t _data4[8];
};
static_assert(sizeof(GameExplorerGuid) == 16, "GameExplorerGuid must match the platform GUID");

// The standard text form (38 characters).
std::string FormatGameExplorerGuid(const GameExplorerGuid &guid);
// Reads the text form with the pattern the readers have always used,
// "{%8X-%4X-%4X-%2X%2X-%2X%2X%2X%2X%2X%2X}": each field goes through an
// unsigned temporary, so a field never writes beyond its own part. False
// unless all eleven fields are read.
bool ParseGameExplorerGuid(const char *text, GameExplorerGuid &guid);
