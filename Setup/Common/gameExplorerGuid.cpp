/*
 * Converts GUIDs between their binary and text forms, and uses the parsed form to undo a Game
 * Explorer registration. The removal splits the logged argument, checks the GUID and then the
 * library's path, and only after that loads the library and calls its functions. Any failed step
 * before loading returns silently.
 */
#include "Setup/Common/gameExplorerGuid.hpp"

#include "Setup/Platform/system.hpp"
#include "Setup/Common/removalGuards.hpp"

#include <cstdio>

std::string FormatGameExplorerGuid(const GameExplorerGuid &guid)
{
  // The text takes 38 characters and its final null, 39 in all.
  char text[40];
  snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", (unsigned)guid._data1,
           (unsigned)guid._data2, (unsigned)guid._data3, (unsigned)guid._data4[0], (unsigned)guid._data4[1],
           (unsigned)guid._data4[2], (unsigned)guid._data4[3], (unsigned)guid._data4[4], (unsigned)guid._data4[5],
           (unsigned)guid._data4[6], (unsigned)guid._data4[7]);
  return text;
}

bool ParseGameExplorerGuid(const char *text, GameExplorerGuid &guid)
{
  if (!text) return false;
  unsigned d1 = 0, d2 = 0, d3 = 0, b[8] = {};
  int fields = sscanf(text, "{%8X-%4X-%4X-%2X%2X-%2X%2X%2X%2X%2X%2X}", &d1, &d2, &d3, &b[0], &b[1], &b[2], &b[3], &b[4],
                      &b[5], &b[6], &b[7]);
  // One conversion for each of the three leading fields and eight for the bytes make 11. The
  // caller's GUID is written only after this test, so a failed read leaves it as it was.
  if (fields != 11) return false;
  guid._data1 = (uint32_t)d1;
  guid._data2 = (uint16_t)d2;
  guid._data3 = (uint16_t)d3;
  for (int i = 0; i < 8; ++i)
    guid._data4[i] = (uint8_t)b[i];
  return true;
}

namespace
{
typedef long(GAME_EXPLORER_CALL *GameExplorerGuidFunction)(GameExplorerGuid *guid);
} // namespace

void RemoveGameExplorerEntry(const CString &argument, const CString &allowedFolder)
{
  // The first colon is the divider, since the GUID has none; the one after the drive letter stays
  // in the library path.
  int colon = argument.Find((CStringChar)':');
  if (colon < 0) return;
  std::string guidText = argument.Left(colon).ToUtf8();
  CString library = argument.Mid(colon + 1);
  GameExplorerGuid guid;
  if (!ParseGameExplorerGuid(guidText.c_str(), guid)) return;
  CString fullLibrary;
  // The logged path must be a full path in an allowed folder, and so must be
  // what it resolves to ("." and ".." included).
  if (!IsAllowedGameExplorerLibrary(library, allowedFolder)) return;
  if (!Sys().FullPath(library, fullLibrary) || !IsAllowedGameExplorerLibrary(fullLibrary, allowedFolder)) return;
  SysHandle handle = Sys().LoadLibraryByPath(fullLibrary);
  if (!handle) return;
  const char *names[] = {"RemoveFromGameExplorer", "RemoveTasks"};
  for (const char *name : names)
  {
    auto function = reinterpret_cast<GameExplorerGuidFunction>(Sys().ProcAddress(handle, name));
    // An export the library lacks is skipped, and the other is still tried.
    if (function) function(&guid);
  }
  Sys().UnloadLibrary(handle);
}
