// File and folder removal that the uninstaller and the rollback share.
// Removal is best-effort and silent: what is missing, in use, not empty or
// not deletable stays, and nothing is reported.
#pragma once

#include "Setup/ClassLib/cString.hpp"

#include <vector>

// Deletes the file when it exists and its path is a full one (see
// IsFullPath); true when it was deleted.
bool DeleteFileIfExists(const CString &path);

// True for an empty path, and for a folder whose listing ("<folder>\*.*")
// finds nothing but "." and "..".
bool IsDirectoryEmpty(const CString &folder);

// The shell folders that a logged folder must never be, nor an ancestor of:
// the Desktop and Documents of the user and of all users, both Start Menu
// Programs folders, SendTo, Program Files and Program Files (x86), AppData,
// Local AppData, the user profile and Temp. Folders the system does not know
// are left out.
std::vector<CString> ProtectedShellFolders();

// Whether a logged folder may be removed at all: its path is a full one, it
// exists, it is not a reparse point, and its full path is neither a drive root nor the same as
// or an ancestor of a protected folder.
bool MayRemoveLoggedFolder(const CString &folder, const std::vector<CString> &protectedFolders);

// Sets the current folder to "C:\" (so that the folder is not held), then
// removes the folder when MayRemoveLoggedFolder allows it and, when
// checkEmpty is set, IsDirectoryEmpty holds (without the check the system's
// own refusal of a folder that is not empty is relied upon). True when the
// folder was removed.
bool RemoveEmptyDirectory(const CString &folder, const std::vector<CString> &protectedFolders,
                          bool checkEmpty = true);
