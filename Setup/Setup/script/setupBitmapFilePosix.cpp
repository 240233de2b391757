/*
 * Bitmap files are not loaded here: the result is null.
 */
#include "Setup/Setup/script/setupSystemQueries.hpp"

void *SetupLoadBitmapFile(const CString &) { return nullptr; }
