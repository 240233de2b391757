// Folders and file names that the elevated programs make in places a normal
// user can write (the user's temporary folder, the setup's start folder):
// named so that no other process can foresee the name, made fresh (a name
// that exists is never reused), and, for folders, readable and writable only
// by the system and the administrators.
#pragma once

#include "Setup/ClassLib/cString.hpp"
#include "Setup/Platform/system.hpp"

// The security descriptor of a private folder: full access for SYSTEM and
// the Administrators group, inherited by everything made in it, and no
// access inherited from the folder above (a protected DACL).
extern const CStringChar *const PrivateFolderDescriptor;

// 16 hexadecimal digits from the system's cryptographic random number
// generator; empty when it gives none.
CString RandomNameSuffix();

// Makes a new private folder named prefix followed by a random suffix (and
// then the ending), held by the pin until it is closed with
// CloseSysHandle. A name that exists already is never used: another
// suffix is tried, a few times. Empty when no folder could be made.
CString MakePrivateFolder(const CString &prefix, const CString &ending, SysHandle &pin);
