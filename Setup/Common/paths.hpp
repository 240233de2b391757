// Path rules, existence tests, folder creation and the deletion of a folder
// tree, shared by the setup and the uninstaller: nothing here needs more than
// the system interface.
#pragma once

#include "Setup/ClassLib/cString.hpp"

#include <string>

// destination := source, with a backslash appended when it is not empty
// and does not end with a backslash or a slash. Returns destination.
CString &AssignWithTrailingSlash(CString &destination, const CStringChar *source);
// destination := source without a final backslash or slash when it is at
// least 4 characters long (a drive root such as C:\ keeps it).
CString &AssignWithoutTrailingSlash(CString &destination, const CStringChar *source);

// A file named for a folder (given with its trailing separator): a name
// that is a full path (IsFullPath: a drive letter, a colon and a
// separator, or a network path) is the file's path itself; any other name
// lies below the folder.
CString PathInFolder(const CString &folder, const CString &name);

// Index of the first character at or after start that is one of chars; -1
// when there is none or start is negative or not below the length.
int FindOneOf(const CString &text, const CStringChar *chars, int start);

// Whether the file opens for reading (a folder, or a file locked against
// reading, does not count). The 8-bit path is in the ANSI code page.
bool FileExists(const char *path);
bool FileExistsW(const CStringChar *path);

// The path in the ANSI code page, for a caller that only takes 8-bit paths:
// the path itself when the code page holds it, else with its shortest
// leading part that holds every character the code page lacks in the short
// (8.3) form, when that one is held (that part must exist). False when
// neither is.
bool AnsiPathOf(const CString &path, std::string &ansi);

// Creates every folder that ends before a backslash of the path, outermost
// first; failures (among them "exists") are passed over. The last
// component is not created.
void CreateFolderPath(const char *path);
void CreateFolderPathW(const CStringChar *path);

// Deletes the content of a folder, read-only files included, and the folder
// itself when removeRoot is set. Never descends into a reparse point (a
// junction or a symbolic link), the given folder included: such an entry is
// left in place with its target untouched, and the folder that holds it
// then stays. Every failure is passed over. The 8-bit path is in the ANSI
// code page; the work is done on wide paths.
void DeleteDirectoryTree(const char *folder, bool removeRoot);
void DeleteDirectoryTreeW(const CStringChar *folder, bool removeRoot);
// The content of a folder (no final separator) as DeleteDirectoryTreeW
// deletes it, the folder itself staying, except that no reparse point is
// touched at all: a link to a file stays too, with every folder above it.
void DeleteFolderContentKeepingLinks(const CString &folder);
