/*
 * Wraps calls to Sys() so that a result comes back whole or not at all. The text queries fill a
 * local string and assign the caller's only on success, so a default set beforehand survives a
 * failure. The folder listing instead empties its list first and reports no failure.
 */
#include "Setup/Setup/script/setupSystemQueries.hpp"

#include "Setup/Platform/system.hpp"

namespace
{
RegRoot ToRegRoot(SetupRegistryRoot root)
{
  switch (root)
  {
  case SetupRootClassesRoot: return RegRoot::ClassesRoot;
  case SetupRootCurrentUser: return RegRoot::CurrentUser;
  default: return RegRoot::LocalMachine;
  }
}
} // namespace

bool SetupReadRegistryText(SetupRegistryRoot root, const CString &key, const CString &valueName, CString &text)
{
  // ToRegRoot would turn SetupRootNone into LocalMachine, so it has to be stopped here.
  if (root == SetupRootNone) return false;
  CString value;
  if (Sys().QueryRegString(ToRegRoot(root), key, valueName, value) != SysConst::ErrorSuccess) return false;
  if (value.GetLength() >= SetupMaxPath) return false;
  text = value;
  return true;
}

bool SetupExpandEnvironment(const CString &text, CString &expanded)
{
  CString result;
  if (!Sys().ExpandEnvironment(text, result)) return false;
  if (result.GetLength() >= SetupMaxPath) return false;
  expanded = result;
  return true;
}

bool SetupEnvironmentVariableExists(const CStringChar *name)
{
  // An unknown name stays as it was written.
  CString reference = CString(CSTR("%")) + name + CSTR("%");
  CString expanded;
  // No SetupMaxPath limit applies here, so a variable with a very long value still counts as
  // existing.
  return Sys().ExpandEnvironment(reference, expanded) && expanded != reference;
}

bool SetupGetShellFolder(int csidl, CString &folder)
{
  CString path;
  if (!Sys().ShellFolder(csidl, path) || path.IsEmpty()) return false;
  folder = path;
  return true;
}

void SetupListFolder(const CString &folder, std::vector<SetupFolderEntry> &entries)
{
  entries.clear();
  std::vector<FolderEntry> found;
  if (!Sys().FindFiles(folder + CSTR("\\*.*"), found)) return;
  for (const FolderEntry &e : found)
  {
    if (e.name == CSTR(".") || e.name == CSTR("..")) continue;
    SetupFolderEntry entry;
    entry._name = e.name;
    entry._isFolder = (e.attributes & SysConst::FileAttributeDirectory) != 0;
    // A junction has both attributes and sets both flags, so _isFolder alone does not mark a plain
    // folder.
    entry._isReparsePoint = (e.attributes & SysConst::FileAttributeReparsePoint) != 0;
    entries.push_back(entry);
  }
}
