/*
 * Deletes single files and empty folders through the system interface, refusing paths that are not
 * full or that touch protected places. A caller collects the protected folders once and passes the
 * list to each folder removal, which checks the path, then the content, and only then asks the
 * system. Each refusal or failure comes back as a plain false.
 */
#include "Setup/Common/fileRemoval.hpp"

#include "Setup/Platform/system.hpp"
#include "Setup/Common/removalGuards.hpp"

namespace
{
// Shell folders not named among the system interface's constants.
const int CsidlProfile = 0x0028;
const int CsidlProgramFilesX86 = 0x002A;
} // namespace

bool DeleteFileIfExists(const CString &path)
{
  // The deletion itself tells a missing file: asking first would cost a
  // second look up of the name for every file that is there.
  return IsFullPath(path) && Sys().RemoveFile(path);
}

bool IsDirectoryEmpty(const CString &folder)
{
  if (folder.IsEmpty()) return true;
  std::vector<FolderEntry> entries;
  // A listing that fails counts as empty, which leaves the decision to the system's own refusal in
  // RemoveFolder.
  if (!Sys().FindFiles(folder + CSTR("\\*.*"), entries)) return true;
  for (const FolderEntry &entry : entries)
  {
    if (entry.name == CSTR(".") || entry.name == CSTR("..")) continue;
    return false;
  }
  return true;
}

std::vector<CString> ProtectedShellFolders()
{
  const int csidls[] = {SysConst::CsidlDesktopDirectory, SysConst::CsidlCommonDesktopDirectory,
                        SysConst::CsidlPersonal,         SysConst::CsidlCommonDocuments,
                        SysConst::CsidlPrograms,         SysConst::CsidlCommonPrograms,
                        SysConst::CsidlSendTo,           SysConst::CsidlProgramFiles,
                        CsidlProgramFilesX86,            SysConst::CsidlAppData,
                        SysConst::CsidlLocalAppData,     CsidlProfile};
  std::vector<CString> folders;
  for (int csidl : csidls)
  {
    CString path;
    if (Sys().ShellFolder(csidl, path) && !path.IsEmpty()) folders.push_back(path);
  }
  CString temp;
  if (Sys().TempFolder(temp) && !temp.IsEmpty()) folders.push_back(temp);
  return folders;
}

bool MayRemoveLoggedFolder(const CString &folder, const std::vector<CString> &protectedFolders)
{
  if (!IsFullPath(folder)) return false;
  uint32_t attributes = Sys().FileAttributes(folder);
  if (attributes == SysConst::InvalidFileAttributes) return false;
  if (attributes & SysConst::FileAttributeReparsePoint) return false;
  // "." and ".." inside the logged text are resolved before comparing.
  CString full;
  // A logged "C:\Games\Vexa\.." is thus judged as "C:\Games", the folder that would really go.
  if (!Sys().FullPath(folder, full) || full.IsEmpty()) return false;
  return !IsProtectedFolderPath(full, protectedFolders);
}

bool RemoveEmptyDirectory(const CString &folder, const std::vector<CString> &protectedFolders, bool checkEmpty)
{
  // Done before any check, so the current folder has changed even when the result is false.
  Sys().SetCurrentFolder(CSTR("C:\\"));
  if (!MayRemoveLoggedFolder(folder, protectedFolders)) return false;
  if (checkEmpty && !IsDirectoryEmpty(folder)) return false;
  return Sys().RemoveFolder(folder);
}
