// The product's user-data folders: the game's folder under the local
// application-data folder (record A) and the folders under the documents
// folder named by entries of the game's configuration file (records E, M, P).
// At the end of an uninstall those that exist are listed and, when the user
// agrees, deleted with their whole trees.
//
// Every folder name from a record or from the configuration must be a
// relative path below its base: not empty, no drive, no leading separator,
// no "." or ".." part, and its full path strictly inside the base. Others are
// reported and never listed or deleted.
#pragma once

#include "Setup/ClassLib/cString.hpp"
#include "foundation/Containers/autoArray.hpp"
#include "foundation/Strings/rString.hpp"

// The key under HKEY_LOCAL_MACHINE whose value "MAIN" holds the product
// folder, where the configuration file is looked for when it is not in its
// own folder (a build setting).
extern const char *const UserDataProductKey;

struct UserDataRecords
{
  RString _localFolderName;
  RString _configFile;
  AutoArray<RString> _entryNames;
  RString _configFolder;
  bool _read = false;
  AutoArray<RString> _entryValues;

  // One record "<kind>:<text>" of a P line (kinds A, E, M, P).
  void AddRecord(const CString &argument);
  // The entry values from the configuration file, when it can be found and
  // loaded (in binary or text form); otherwise the earlier values stay.
  void ReadConfiguration();
};

// The product folder from the registry with a trailing backslash, or empty.
CString ReadProductFolder();
// The game's local folder (empty when unknown, unsafe or the shell folder
// is not found).
RString GetLocalAppDataFolder(const UserDataRecords &records);
// The documents folder with a trailing backslash, or empty.
RString GetMyDocumentsFolder();
// The documents folder joined with each entry value that is a safe relative
// path (the others are reported and left out).
AutoArray<RString> GetDocumentsDataFolders(const UserDataRecords &records);
// "\n<folder>" for each folder that exists, closed by "\n"; or empty.
RString ListUserDataFolders(const UserDataRecords &records);
// Deletes the trees of the folders that exist (links inside are left).
void DeleteUserDataFolders(const UserDataRecords &records);

// True when the relative name may be joined to the base: see above.
bool IsSafeUserDataName(const CString &base, const CString &name);

void AppendCharIfMissing(RString &text, char c);
void AppendCharIfMissing(CString &text, CStringChar c);
