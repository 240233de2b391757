// Enumeration of one folder for the signature files of a data file.
#pragma once

// Called for every entry of the folder whose name matches the pattern
// (MatchWildcard, any case); returning true ends the enumeration.
typedef bool (*DSFolderAction)(const char *name, void *context);

// Finds "<folder>\*" (just "*" for an empty folder: the current folder),
// skips the folders "." and "..", and passes each matching name to the
// action. True when an action returned true; false at the end of the
// entries or when the folder cannot be read. The search is closed on every
// exit.
bool DSForEachFolderEntry(const char *folder, const char *pattern, DSFolderAction action, void *context);

// The same with any callable taking the name and returning bool.
template <class Action>
bool DSForEachFolderEntry(const char *folder, const char *pattern, Action action)
{
  return DSForEachFolderEntry(
    folder, pattern, [](const char *name, void *context) { return (*static_cast<Action *>(context))(name); },
    &action);
}
