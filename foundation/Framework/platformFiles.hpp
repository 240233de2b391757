// The file-system part of the platform seam: the native form of an engine
// path, creating a folder, listing a folder and opening a file for the C
// library and for zlib. Engine paths use '\'; the POSIX side reads it as '/'.
// platformFilesWin32.cpp and platformFilesPosix.cpp are the two sides;
// platformFiles.cpp holds what both share.
#pragma once

#include "foundation/Strings/strHelpers.hpp"

#include <cstdio>
#include <string>

// zlib's file type, without zlib's header.
struct gzFile_s;

namespace Platform
{
// The path as the operating system takes it: unchanged on Windows, every
// '\' made '/' elsewhere. A null path is the empty text.
std::string NativePath(const char *path);

// Creates one folder; false when it could not be created (it may exist).
bool CreateFolder(const char *path);

// fopen of an engine path.
FILE *OpenFile(const char *path, const char *mode);
// zlib's gzopen of an engine path.
gzFile_s *OpenGzFile(const char *path, const char *mode);

// One found name: the file or folder name without its path.
struct FindData
{
  FixedString<1024> name;
  bool directory = false;
};

// An open folder listing.
class Find;

// Starts listing a pattern: a folder path, a separator and a wildcard ('*',
// '?') for the names in that folder ("data\*.*", "*.pbo"). Returns the open
// listing with the first name in data, or null when nothing matches or the
// folder cannot be read. "." and ".." are among the names, as the Windows
// listing gives them.
Find *FindFirst(const char *pattern, FindData &data);
// The next name; false at the end.
bool FindNext(Find *find, FindData &data);
// Ends a listing; null is allowed.
void FindClose(Find *find);
} // namespace Platform
