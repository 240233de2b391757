// What the copy worker shows of itself to the wizard, a value the wizard
// takes without knowing the copy.
#pragma once

#include "Setup/ClassLib/cString.hpp"

#include <cstdint>

// What the progress page shows of the copy: the bytes copied so far and
// the file being copied, taken together under the copy's lock. The source
// is a file the player can find: the file itself, or the part file or the
// program that holds it.
struct CopyProgress
{
  int64_t copiedBytes = 0;
  CString source;
  CString target;
};
