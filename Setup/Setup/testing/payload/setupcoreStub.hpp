// Test-only stand-ins for the setup's texts, message boxes and folder-tree
// deletion until they are on main; deleted then.
#pragma once

#include "Setup/ClassLib/classLib.hpp"

#include <cstdint>

extern CString GAppName;
bool LoadSetupTableFromMemory(const void *bytes, uint32_t count);
