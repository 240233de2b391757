// Creating a registry key path level by level, telling which keys were made
// by this call, so that what is recorded for removal is only what did not
// exist before.
#pragma once

#include "Setup/Platform/system.hpp"

#include <vector>

// Creates every missing key of the path (separated by '\'; empty parts are
// a bad path) under the root, from the top down, through Sys(). createdKeys
// receives the full paths of the keys this call made, top first. Returns
// the first error; the keys made before it stay and are listed.
uint32_t CreateRegKeyPath(RegRoot root, const CString &path, std::vector<CString> &createdKeys);
