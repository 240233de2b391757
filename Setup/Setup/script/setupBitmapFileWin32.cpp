/*
 * Loads a bitmap file at its own size, null on failure.
 */
#include "Setup/Setup/script/setupSystemQueries.hpp"

#include <windows.h>

void *SetupLoadBitmapFile(const CString &path)
{
  return LoadImageW(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
}
