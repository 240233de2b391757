/*
 * Loads no bitmap: whatever path is given, the result is null.
 */
#include "Setup/Setup/setupSystem.hpp"

void *SetupLoadBitmapFile(const CString &) { return nullptr; }
