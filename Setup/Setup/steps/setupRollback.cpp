// Rollback of a failed or cancelled run (see setupRollback.hpp).
#include "Setup/Setup/steps/setupRollback.hpp"

#include "Setup/Platform/system.hpp"
#include "Setup/Common/fileRemoval.hpp"
#include "Setup/Common/gameExplorerGuid.hpp"
#include "Setup/Common/registryRemoval.hpp"
#include "Setup/Common/removalGuards.hpp"
#include "Setup/Setup/script/setupExpand.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Common/paths.hpp"
#include "enginelib/WindowsFirewall/windowsFirewall.hpp"


namespace
{
const char16_t *FirewallText(const CString &text)
{
  static_assert(sizeof(CStringChar) == sizeof(char16_t), "UTF-16 units");
  return reinterpret_cast<const char16_t *>(text.GetString());
}
} // namespace

void UndoLogLine(const CString &line, const CString &installDir, const std::vector<CString> &protectedFolders)
{
  if (line.GetLength() < 3 || line[1] != ':') return;
  CStringChar letter = line[0];
  if (letter >= 'a' && letter <= 'z') letter = (CStringChar)(letter - 'a' + 'A');
  const CString argument = line.Mid(2);
  switch (letter)
  {
  case 'A': RemoveFileTypeApp(argument); break;
  case 'C': DeleteEmptyRegistryKey(RegRoot::ClassesRoot, argument); break;
  case 'K': DeleteEmptyRegistryKey(RegRoot::LocalMachine, argument); break;
  case 'U':
  {
    // "<key>:<value name>" is a value of the current user's; a key alone
    // is one this run created.
    CString key, valueName;
    if (SplitAtColon(argument, key, valueName))
    {
      if (!key.IsEmpty()) Sys().DeleteRegValue(RegRoot::CurrentUser, key, valueName);
    }
    else
      DeleteEmptyRegistryKey(RegRoot::CurrentUser, argument);
    break;
  }
  case 'D': RemoveEmptyDirectory(argument, protectedFolders); break;
  case 'F': DeleteFileIfExists(argument); break;
  case 'E':
  {
    // The file was copied because its condition held: this run wrote it.
    CString condition, file;
    if (SplitAtColon(argument, condition, file)) DeleteFileIfExists(file);
    break;
  }
  case 'G': RemoveGameExplorerEntry(argument, installDir); break;
  case 'W': RemoveApplicationFromFirewall(FirewallText(argument)); break;
  default: break;
  }
}

void Rollback(CSetupObject &setup, const std::function<void(int done, int total)> &progress)
{
  // A copy that is still running holds its target open: it stops first,
  // and a file it did not put in place is left as it was.
  setup.StopCopyWorker();
  setup.ForgetUnplacedCopyTarget();
  int total = setup._runApps.GetSize(), done = 0;
  for (int i = 0; i < setup._uninstallLogs.GetSize(); i++)
    if (const CSetupLogFileItem *log = static_cast<const CSetupLogFileItem *>(setup._uninstallLogs[i]))
      total += log->_lines.GetSize();
  auto report = [&] {
    if (progress) progress(done, total);
  };
  // The run-after programs first: they lie in the logged folders but in no
  // log, so those folders are empty once the logged lines are undone.
  CString folder;
  AssignWithTrailingSlash(folder, setup._installDir);
  for (int i = 0; i < setup._runApps.GetSize(); i++, done++, report())
  {
    const CSetupFileItem *app = static_cast<const CSetupFileItem *>(setup._runApps[i]);
    if (!app || app->_target.IsEmpty()) continue;
    CString path = folder + app->_target;
    if (!IsFullPath(path) || !FileExistsW(path)) continue;
    // A program that has only just ended may still be held for a moment.
    for (int attempt = 0; attempt < RollbackDeleteTries; attempt++)
    {
      if (Sys().RemoveFile(path)) break;
      Sys().Pause(RollbackDeletePauseMs);
      report();
    }
  }

  const std::vector<CString> protectedFolders = ProtectedShellFolders();
  for (int i = 0; i < setup._uninstallLogs.GetSize(); i++)
  {
    const CSetupLogFileItem *log = static_cast<const CSetupLogFileItem *>(setup._uninstallLogs[i]);
    if (!log) continue;
    for (int j = log->_lines.GetSize() - 1; j >= 0; j--, done++, report())
    {
      // A folder goes only when this run made it: the D lines name every
      // folder of a target's path, those that were there before too.
      const CString &line = log->_lines[j];
      if (line.GetLength() > 2 && (line[0] == 'D' || line[0] == 'd') && line[1] == ':' &&
          !MadeByThisRun(setup, line.Mid(2)))
        continue;
      UndoLogLine(line, setup._installDir, protectedFolders);
    }
  }
}
