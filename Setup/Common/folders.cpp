// Files and folders, shared by the setup and the uninstaller: nothing here
// needs more than the system interface.
#include "Setup/Platform/system.hpp"
#include "Setup/Common/paths.hpp"

namespace
{
// Folder trees deeper than this are left in place below that depth.
constexpr int MaxTreeDepth = 256;

bool IsFolderAttributes(uint32_t a)
{
  return a != SysConst::InvalidFileAttributes && (a & SysConst::FileAttributeDirectory) != 0;
}

bool IsReparse(uint32_t a) { return a != SysConst::InvalidFileAttributes && (a & SysConst::FileAttributeReparsePoint); }

void MakeWritable(const CString &path, uint32_t attributes)
{
  if (attributes == SysConst::InvalidFileAttributes || !(attributes & SysConst::FileAttributeReadOnly)) return;
  uint32_t writable = attributes & ~SysConst::FileAttributeReadOnly & ~SysConst::FileAttributeDirectory;
  Sys().ChangeFileAttributes(path, writable ? writable : SysConst::FileAttributeNormal);
}

// With keepLinkedFiles, a file that is a reparse point (a symbolic link to
// a file) stays as well: some systems delete a link's target where the
// link was asked for.
void DeleteTree(const CString &folder, bool removeRoot, int depth, bool keepLinkedFiles = false)
{
  std::vector<FolderEntry> entries;
  if (depth < MaxTreeDepth && Sys().FindFiles(folder + CSTR("\\*.*"), entries))
  {
    for (const FolderEntry &entry : entries)
    {
      if (entry.name.IsEmpty() || entry.name == CSTR(".") || entry.name == CSTR("..")) continue;
      CString path = folder + CSTR("\\") + entry.name;
      if (entry.attributes & SysConst::FileAttributeDirectory)
      {
        // A junction or a linked folder stays, and so does its target.
        if (!(entry.attributes & SysConst::FileAttributeReparsePoint))
          DeleteTree(path, true, depth + 1, keepLinkedFiles);
        continue;
      }
      if (keepLinkedFiles && (entry.attributes & SysConst::FileAttributeReparsePoint)) continue;
      MakeWritable(path, entry.attributes);
      Sys().RemoveFile(path);
    }
  }
  if (!removeRoot) return;
  MakeWritable(folder, Sys().FileAttributes(folder));
  Sys().RemoveFolder(folder);
}
} // namespace

bool FileExistsW(const CStringChar *path)
{
  return path && *path && Sys().OpensForReading(CString(path));
}

bool FileExists(const char *path) { return path && FileExistsW(CString::FromAnsi(path)); }

bool AnsiPathOf(const CString &path, std::string &ansi)
{
  bool lossy = false;
  ansi = path.ToAnsi(&lossy);
  if (!lossy) return true;
  ansi.clear();
  // Only the shortest leading part that holds every character the code
  // page lacks goes by its short form; the names after it stay as they are.
  const int length = path.GetLength();
  for (int split = 1; split <= length; split++)
  {
    if (split < length && path[split] != '\\' && path[split] != '/') continue;
    std::string tail = path.Mid(split).ToAnsi(&lossy);
    if (lossy) continue;
    CString shortForm;
    if (!Sys().ShortPath(path.Left(split), shortForm) || shortForm.IsEmpty()) return false;
    std::string head = shortForm.ToAnsi(&lossy);
    if (lossy) return false;
    ansi = head + tail;
    return true;
  }
  return false;
}

void CreateFolderPathW(const CStringChar *path)
{
  if (!path) return;
  CString text(path);
  for (int i = text.Find('\\'); i >= 0; i = text.Find('\\', i + 1))
    if (i > 0) Sys().CreateFolder(text.Left(i));
}

void CreateFolderPath(const char *path)
{
  if (path) CreateFolderPathW(CString::FromAnsi(path));
}

void DeleteDirectoryTreeW(const CStringChar *folder, bool removeRoot)
{
  if (!folder || !*folder) return;
  CString root(folder);
  // Without a final separator, so that the entries' paths are built right;
  // a drive root keeps its own.
  while (root.GetLength() > 3 && (root[root.GetLength() - 1] == '\\' || root[root.GetLength() - 1] == '/'))
    root = root.Left(root.GetLength() - 1);
  uint32_t attributes = Sys().FileAttributes(root);
  // Missing, a file, or itself a link: nothing is touched.
  if (!IsFolderAttributes(attributes) || IsReparse(attributes)) return;
  DeleteTree(root, removeRoot, 0);
}

void DeleteDirectoryTree(const char *folder, bool removeRoot)
{
  if (folder) DeleteDirectoryTreeW(CString::FromAnsi(folder), removeRoot);
}

void DeleteFolderContentKeepingLinks(const CString &folder)
{
  uint32_t attributes = Sys().FileAttributes(folder);
  if (!IsFolderAttributes(attributes) || IsReparse(attributes)) return;
  DeleteTree(folder, false, 0, true);
}
