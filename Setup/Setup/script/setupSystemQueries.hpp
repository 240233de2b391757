// What the setup's logic asks of the system, in the forms it needs, on top
// of the programs' system interface (Sys()).
#pragma once

#include "Setup/ClassLib/classLib.hpp"
#include "Setup/Setup/setupObject.hpp"

#include <vector>

// Texts up to this many characters fit a registry read or an expanded path.
constexpr int SetupMaxPath = 260;

// A REG_SZ or REG_EXPAND_SZ value of at most SetupMaxPath characters (its
// terminator not counted); any other type, or a longer value, counts as
// absent.
bool SetupReadRegistryText(SetupRegistryRoot root, const CString &key, const CString &valueName, CString &text);
// The text with its environment variables expanded; false when the result
// does not fit SetupMaxPath characters (never a cut path).
bool SetupExpandEnvironment(const CString &text, CString &expanded);
bool SetupEnvironmentVariableExists(const CStringChar *name);
// A shell folder by its CSIDL number; false when the system has none.
bool SetupGetShellFolder(int csidl, CString &folder);

struct SetupFolderEntry
{
  CString _name;
  bool _isFolder;
  bool _isReparsePoint;
};
// The entries of a folder other than "." and "..", in the system's order.
void SetupListFolder(const CString &folder, std::vector<SetupFolderEntry> &entries);

// A bitmap file as a bitmap handle (Windows); null when it cannot be
// loaded, and always null elsewhere.
void *SetupLoadBitmapFile(const CString &path);
