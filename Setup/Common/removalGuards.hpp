// Guards of the removal that the uninstaller and the rollback share.
//
// A logged folder ("D:" line) is removed only when it is empty, and never
// when it is a drive root, a reparse point (a junction or a symbolic link:
// removing an empty one can remove what it points to), or one of the shell
// folders the programs write into, or an ancestor of one (the Desktop and
// Documents of the user and of all users, both Start Menu Programs folders,
// SendTo, Program Files and Program Files (x86), AppData, Local AppData, the
// user profile and Temp), even when it is empty. Under wine the user's
// Desktop and Documents are links to the home folder.
//
// The Game Explorer library of a "G:" line is loaded only when it is named
// GameuxInstallHelper.dll and lies in the log's own folder, where the setup
// installed it (never in a folder above it, which the product does not own).
//
// The comparisons here work on full paths in any letter case, with '/' or
// '\' as separators; they do not ask the system anything.
#pragma once

#include "Setup/ClassLib/cString.hpp"
#include <vector>

// The comparison form: '/' made '\', runs of separators made one (a leading
// "\\" of a network path stays), a "\\?\" prefix dropped, a trailing
// separator dropped unless it ends a drive root ("C:\"), A-Z lower-cased.
CString NormalizeFolderForCompare(const CString &path);

// True for a full path: a drive letter, a colon and a separator, or a
// network path ("\\server\share..."). A logged path that is not full would
// be taken from whatever the current folder is, so it is not removed.
bool IsFullPath(const CString &path);

// True for "C:", "C:\", "\", "\\server\share" and an empty path: nothing
// the removal may touch.
bool IsDriveRootPath(const CString &path);

// True when folder is the other folder or one of its ancestors.
bool IsSameOrAncestorFolder(const CString &folder, const CString &other);

// True when a logged folder must stay whatever it holds: a drive root, or
// the same as or an ancestor of one of the protected folders. The folder is
// a full path (the caller resolves "." and ".." first).
bool IsProtectedFolderPath(const CString &fullFolder, const std::vector<CString> &protectedFolders);

// The only file name a "G:" line may load.
extern const CStringChar *const GameExplorerLibraryName;

// True when the full library path names GameuxInstallHelper.dll (any letter
// case) in the log's folder itself.
bool IsAllowedGameExplorerLibrary(const CString &fullLibraryPath, const CString &logFolder);
