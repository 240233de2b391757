// The Game Explorer instance GUID as the uninstall logs carry it:
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal digits,
// every part zero-padded to its width, so that what the setup writes the
// uninstaller and the rollback read back unchanged.
#pragma once

#include "Setup/ClassLib/cString.hpp"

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

// Removes a Game Explorer registration from the argument of a "G:" line,
// "<GUID>:<library path>": the library's RemoveFromGameExplorer and then
// RemoveTasks are called with the GUID (results ignored). The library is
// loaded by its full path only when IsAllowedGameExplorerLibrary (see
// removalGuards.hpp) accepts it for allowedFolder (the log's folder, or the
// install folder): only a library in that folder itself; an argument without a colon, a GUID that does not read,
// or a library that does not load changes nothing.
void RemoveGameExplorerEntry(const CString &argument, const CString &allowedFolder);

// The calling convention of the library's functions (the system's standard
// one on 32-bit Windows).
#if defined(_WIN32) && !defined(_WIN64)
#define GAME_EXPLORER_CALL __stdcall
#else
#define GAME_EXPLORER_CALL
#endif
