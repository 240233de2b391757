// Test-only stand-in for the shared folder-tree deletion until it is in the
// setup library: the same rule (a linked folder is never entered).
#include "Setup/Platform/system.hpp"

void DeleteDirectoryTreeW(const CStringChar *folder, bool removeRoot);

namespace
{
void DeleteTreeStub(const CString &folder)
{
  std::vector<FolderEntry> entries;
  if (Sys().FindFiles(folder + CSTR("\\*.*"), entries))
    for (const FolderEntry &entry : entries)
    {
      CString path = folder + CSTR("\\") + entry.name;
      if (!(entry.attributes & SysConst::FileAttributeDirectory))
        Sys().RemoveFile(path);
      else if (!(entry.attributes & SysConst::FileAttributeReparsePoint))
        DeleteTreeStub(path);
    }
  Sys().RemoveFolder(folder);
}
} // namespace

void DeleteDirectoryTreeW(const CStringChar *folder, bool removeRoot)
{
  uint32_t a = Sys().FileAttributes(CString(folder));
  if (removeRoot && a != SysConst::InvalidFileAttributes && (a & SysConst::FileAttributeDirectory) &&
      !(a & SysConst::FileAttributeReparsePoint))
    DeleteTreeStub(CString(folder));
}
