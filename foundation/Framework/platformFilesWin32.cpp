// Windows side of the file-system seam: engine paths are ANSI paths, taken
// as they are by the ANSI file functions.
#include <windows.h>

#include "foundation/Framework/platformFiles.hpp"

// cFileName holds MAX_PATH characters including the terminator, so a found name is never cut when
// copied.
static_assert(decltype(Platform::FindData::name)::Capacity() >= MAX_PATH, "found names fit");

namespace Platform
{
std::string NativePath(const char *path)
{
  return std::string(path ? path : "");
}

bool CreateFolder(const char *path)
{
  if (!path || !*path) return false;
  return CreateDirectoryA(path, nullptr) != 0;
}

class Find
{
public:
  // Owned by the listing and closed by FindClose; never INVALID_HANDLE_VALUE, because FindFirst
  // allocates a Find only after the search has opened.
  HANDLE handle;
};

static void Fill(const WIN32_FIND_DATAA &found, FindData &data)
{
  data.name.Copy(found.cFileName);
  data.directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

Find *FindFirst(const char *pattern, FindData &data)
{
  WIN32_FIND_DATAA found;
  HANDLE handle = FindFirstFileA(pattern, &found);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  Find *find = new Find;
  find->handle = handle;
  // Opening the search already yields the first name, so it must be handed out here or it would be
  // lost.
  Fill(found, data);
  return find;
}

bool FindNext(Find *find, FindData &data)
{
  if (!find) return false;
  WIN32_FIND_DATAA found;
  // The end of the listing and an error both give false and leave data unchanged. The listing
  // stays open until FindClose.
  if (!FindNextFileA(find->handle, &found)) return false;
  Fill(found, data);
  return true;
}

void FindClose(Find *find)
{
  if (!find) return;
  ::FindClose(find->handle);
  delete find;
}
} // namespace Platform
