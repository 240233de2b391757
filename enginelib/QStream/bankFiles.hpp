// The few file-system calls of the bank layer that the file server does not
// offer: enumerating a folder by a wildcard pattern (loose files, bank files
// of a folder) and opening a C stream for the bank log. Engine paths use
// '\'; the POSIX side reads it as '/'. bankFilesWin32.cpp and
// bankFilesPosix.cpp are the two sides.
#pragma once

#include "foundation/Strings/strHelpers.hpp"

#include <cstdio>

namespace BankFiles
{
// One found name: the file or folder name without its path.
struct FindData
{
  FixedString<1024> name;
  bool directory = false;
};

// An open enumeration.
class Find;

// Starts enumerating a pattern: a folder path, a separator and a wildcard
// ('*', '?') for the names in that folder ("data\*.*", "*.pbo"). Returns the
// open enumeration with the first name in data, or null when nothing matches
// or the folder cannot be read. "." and ".." are among the names, as the
// Windows enumeration gives them.
Find *FindFirst(const char *pattern, FindData &data);
// The next name; false at the end.
bool FindNext(Find *find, FindData &data);
// Ends an enumeration; null is allowed.
void FindClose(Find *find);

// fopen of an engine path.
FILE *OpenFile(const char *path, const char *mode);
} // namespace BankFiles
