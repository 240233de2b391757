// The uninstaller's run: start-up, the two stages and the log lines'
// handlers, all through the system interface (Sys()).
//
// Stage 1 (no log argument) finds the log beside the program (its path with
// the extension "log"), asks, copies the program and its string table into
// a private folder, writes the log's path beside them and starts that copy
// with the log's path, quoted and named as the program to start. Stage 2
// works only on a log it trusts (IsLogTrusted), through the log from its
// last line to its second, user-data records (P) first, and reports the end.
//
// With the upgrade flag (the setup's call before an upgrade) the registry
// lines C, K and U are left alone; everything else is removed as usual.
#pragma once

#include "Setup/ClassLib/cString.hpp"
#include "Setup/Platform/system.hpp"
#include "Setup/UnInstall/uninstallLog.hpp"
#include "Setup/UnInstall/uninstallVariant.hpp"
#include "Setup/UnInstall/userData.hpp"

#include <vector>

struct UninstallRun
{
  UninstallVariant _variant = BuildUninstallVariant;
  bool _upgrade = false;
  bool _secondStage = false;
  bool _temporaryCopy = false;
  // No string table holds the uninstaller's texts: the built-in English
  // ones are shown (the current build).
  bool _builtInTexts = false;
  CString _modulePath;
  CString _stringtablePath;
  // Absolute from start-up on: the handlers change the current folder.
  CString _logPath;
  // The folder that holds the log (no trailing separator): "E:" conditions
  // are resolved against it, and a "G:" library must lie in it or above it.
  CString _installFolder;
  CString _appName = UnknownApplicationName;
  // The folders a "D:" line never removes (see fileRemoval.hpp).
  std::vector<CString> _protectedFolders;
  // The user-data records of the log's P lines, in the order met.
  std::vector<CString> _userDataRecords;
  // What those records tell of the user-data folders.
  UserDataRecords _userData;
};

// The path with everything after the last '.' of its file name replaced by
// the extension (which is appended after a '.' when the name has none).
CString ReplaceExtension(const CString &path, const CStringChar *extension);
// The part of a command line after the program name and the blanks that
// follow it, as the program entry receives it.
CString CommandTail(const CString &commandLine);

// Start-up: the command line, the language, the module and string-table
// paths, the table loaded; in stage 2 the absolute log path and its folder.
void StartUninstall(UninstallRun &run);

// The exit code of UnInstall.exe: one per outcome (docs/exit-codes.md).
enum UninstallExitCode
{
  // Stage 1: the temporary copy was started; stage 2: the log was worked
  // through.
  UninstallExitDone = 0,
  // Stage 1: there is no log beside the program.
  UninstallExitLogMissing = 1,
  // Stage 1: the person said No.
  UninstallExitDeclined = 2,
  // The log is there but cannot be read.
  UninstallExitLogUnreadable = 3,
  // Stage 1: the temporary copy could not be made or started.
  UninstallExitNotStarted = 4,
  // Stage 2: the log is neither one that stage 1 handed over nor one
  // beside a registered uninstaller; nothing was removed.
  UninstallExitLogRefused = 5,
};

int RunStageOne(UninstallRun &run);
// Whether stage 2 may work on the run's log (read already, for its name):
// the log that stage 1 handed to its temporary copy (the file beside the
// copy names it, and the copy's folder is a private folder that a stage 1
// made and recorded, see privateFolder.hpp), or a log that lies in the folder
// of the uninstaller that the machine-wide uninstall entry of the log's
// name registers (the setup's upgrade call). A log argument alone is
// never enough: the elevated program would remove whatever it names.
bool IsLogTrusted(const UninstallRun &run);
int RunStageTwo(UninstallRun &run);
// The temporary copy at its end: the program file and its string table are
// deleted, or, where that cannot be done now (the running program), marked
// for deletion at the next restart, and the folder's record goes. Nothing
// for any other program, nor for a copy in a folder that no stage 1
// recorded.
void RemoveTemporaryCopy(const UninstallRun &run);
// The whole program: start-up and one stage. Returns the exit code.
int RunUninstaller(UninstallVariant variant);

// One log line (UTF-16), carried out as its letter says (see logLines.hpp).
void ExecuteLogLine(UninstallRun &run, const CString &line);
// The lines of a parsed log: the P lines, then all others, each pass from
// the last line of the file to the second.
void ExecuteLogLines(UninstallRun &run, const UninstallLogContent &log);

// C, K and U lines: "<key>:<value name>" deletes the value from the key
// under HKEY_CURRENT_USER, whatever the letter (the setup writes that form
// only for values under HKEY_CURRENT_USER); a plain key is deleted with its
// "expansions" subkeys but never with others (the earlier build: only
// without any subkey). Nothing with the upgrade flag.
void RemoveRegistryEntry(const UninstallRun &run, RegRoot root, const CString &argument);

// An empty condition holds; otherwise the folder, a backslash and the
// condition without a leading '!' names a file: the condition holds when
// that file exists, or with '!' when it does not.
bool CheckFileCondition(const CString &condition, const CString &folder);
