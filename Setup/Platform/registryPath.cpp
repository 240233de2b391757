/*
 * Lengthens the path one part at a time and has each prefix created by itself, so that every level
 * reports whether it was new.
 */
#include "Setup/Platform/registryPath.hpp"

uint32_t CreateRegKeyPath(RegRoot root, const CString &path, std::vector<CString> &createdKeys)
{
  createdKeys.clear();
  if (path.IsEmpty()) return SysConst::ErrorBadPathName;
  ISystem &sys = Sys();
  int start = 0;
  for (;;)
  {
    int slash = path.Find('\\', start);
    int end = slash < 0 ? path.GetLength() : slash;
    // Catches a leading, doubled or trailing '\'; the keys above it are already made by then.
    if (end == start) return SysConst::ErrorBadPathName;
    CString key = path.Left(end);
    bool createdNew = false;
    uint32_t error = sys.CreateRegKey(root, key, &createdNew);
    if (error != SysConst::ErrorSuccess) return error;
    if (createdNew) createdKeys.push_back(key);
    if (slash < 0) return SysConst::ErrorSuccess;
    start = slash + 1;
  }
}
