// The Game Explorer GUID reader over arbitrary text: what it reads must be
// formatted and read back to the same GUID, and the guarded folder
// comparisons must not fail on any path.
#include "Setup/Common/gameExplorerGuid.hpp"
#include "Setup/Common/removalGuards.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  std::string text(reinterpret_cast<const char *>(data), size);
  GameExplorerGuid guid;
  if (ParseGameExplorerGuid(text.c_str(), guid))
  {
    std::string formatted = FormatGameExplorerGuid(guid);
    GameExplorerGuid back;
    if (formatted.size() != 38 || !ParseGameExplorerGuid(formatted.c_str(), back)) abort();
    if (memcmp(&guid, &back, sizeof guid) != 0) abort();
  }
  CString path = CString::FromUtf8(text);
  CString normalized = NormalizeFolderForCompare(path);
  if (NormalizeFolderForCompare(normalized) != normalized) abort();
  if (!IsSameOrAncestorFolder(path, path) && !normalized.IsEmpty()) abort();
  (void)IsProtectedFolderPath(path, {CString(CSTR("C:\\Users\\Mira\\Desktop"))});
  (void)IsAllowedGameExplorerLibrary(path, CString(CSTR("C:\\Games\\Vexa 2")));
  (void)IsFullPath(path);
  return 0;
}
