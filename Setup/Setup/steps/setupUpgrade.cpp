// The upgrade road: the earlier version's removal through its own
// uninstaller, and what that removal leaves behind.
#include "Setup/Setup/steps/setupUpgrade.hpp"

#include "Setup/Common/fileRemoval.hpp"
#include "Setup/Common/paths.hpp"
#include "Setup/Common/registryRemoval.hpp"
#include "Setup/Common/removalGuards.hpp"
#include "Setup/Platform/system.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "foundation/Framework/appFrame.hpp"

#include <cstring>
#include <functional>
#include <set>
#include <string>

namespace
{
CString WithSeparator(const CString &folder)
{
  CString result;
  AssignWithTrailingSlash(result, folder);
  return result;
}

// The folder the earlier version goes from: where the upgrade question
// found it.
CString EarlierVersionFolder(const CSetupObject &setup)
{
  const UpgradeRun &upgrade = setup._upgrade;
  return upgrade.earlierVersionFolder.IsEmpty() ? WithSeparator(setup._installDir) : upgrade.earlierVersionFolder;
}

// Each line of an uninstall log after its first (the product's name), with
// its letter and its text after the colon.
void ForEachLogLine(const std::string &bytes, const std::function<void(char, const CString &)> &line)
{
  size_t at = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  bool first = true;
  while (at < bytes.size())
  {
    size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    size_t length = end - at;
    if (length > 0 && bytes[end - 1] == '\r') --length;
    if (!first && length >= 3 && bytes[at + 1] == ':' && bytes[at] != 0)
      line(bytes[at], CString::FromUtf8(bytes.data() + at + 2, length - 2));
    first = false;
    at = end + 1;
  }
}
} // namespace

void ChooseUpgrade(CSetupObject &setup)
{
  UpgradeRun &upgrade = setup._upgrade;
  upgrade.chosen = true;
  upgrade.earlierVersionFolder = WithSeparator(setup._installDir);
  // The folder page counts what the removal will free on its volume.
  upgrade.earlierVersionBytes = EarlierVersionBytes(upgrade.earlierVersionFolder + CSTR("uninstall.log"));
}

int StepUpgrade(CSetupObject &setup)
{
  UpgradeRun &upgrade = setup._upgrade;
  if (!upgrade.process)
  {
    // The earlier version goes from its own folder, whatever folder the
    // folder page chose for this one.
    const CString folder = EarlierVersionFolder(setup);
    const CString program = folder + CSTR("UnInstall.exe");
    const CString log = folder + CSTR("uninstall.log");
    // Without them the earlier version cannot go: this one is not put
    // beside it, where its files would stay without an uninstall entry.
    for (const CString &needed : {program, log})
      if (!Sys().Exists(needed)) return KeepEarlierVersion(setup, CSTR("SETUP_STR_UPGRADE_MISSING"), needed);
    ReadEarlierRegistration(setup, log);
    ProcessStart start;
    start.application = program;
    start.commandLine = CSTR("\"") + program + CSTR("\" #@#uninstall.log -upgrade");
    start.currentFolder = folder;
    start.creationFlags = SysConst::CreateDefaultErrorMode | SysConst::NormalPriorityClass;
    SysHandle process = 0;
    if (!Sys().StartProcess(start, process))
    {
      const CString error = Sys().ErrorText(Sys().LastError());
      ReportF("Error: %s", error.ToUtf8().c_str());
      return KeepEarlierVersion(setup, CSTR("SETUP_STR_UPGRADE_NOT_STARTED"), program, error);
    }
    upgrade.process = process;
  }
  // Inside the wizard the page's timer comes back; without it the steps
  // come back to back and wait here a little.
  if (Sys().WaitForProcess(upgrade.process, setup._steps.inWizard ? 0 : 100) == WaitResult::TimedOut)
    return StateUpgrade;
  CString code;
  if (EndUpgradeRun(setup, &code)) return StateCopyFiles;
  return KeepEarlierVersion(setup, CSTR("SETUP_STR_UPGRADE_REFUSED"), code);
}

bool EndUpgradeRun(CSetupObject &setup, CString *exitCode)
{
  UpgradeRun &upgrade = setup._upgrade;
  uint32_t code = 0;
  const bool known = Sys().GetExitCode(upgrade.process, code);
  if (exitCode) *exitCode = known ? CString::FromUnsigned(code) : Sys().ErrorText(Sys().LastError());
  if (!known) code = 1;
  Sys().CloseSysHandle(upgrade.process);
  upgrade.process = 0;
  // Its uninstaller refuses a log it cannot tie to the product, and ends
  // on one it cannot read, before it removes anything: only 0 says that
  // the earlier version went.
  upgrade.earlierVersionRemoved = code == 0;
  if (!upgrade.earlierVersionRemoved)
  {
    upgrade.earlierRegistryLines.clear();
    upgrade.chosen = false;
    return false;
  }
  RemoveWhatTheRemovalLeft(setup);
  return true;
}

int KeepEarlierVersion(CSetupObject &setup, const CStringChar *key, const CString &a, const CString &b)
{
  setup._upgrade.earlierRegistryLines.clear();
  setup._upgrade.chosen = false;
  setup.ShowMessageArgs(GetSetupText(key), a, b.IsEmpty() ? nullptr : b.GetString(),
                        SysConst::MbOk | SysConst::MbIconError);
  setup._result = ResultError;
  setup._refusal.cause = ExitEarlierVersionKept;
  // That box said what happened: the result adds none of its own.
  setup._refusal.shown = true;
  return StateResult;
}

void AwaitUpgradeRun(CSetupObject &setup)
{
  if (!setup._upgrade.process) return;
  Sys().WaitForProcess(setup._upgrade.process, SysConst::Infinite);
  EndUpgradeRun(setup);
}

void RemoveWhatTheRemovalLeft(CSetupObject &setup)
{
  std::vector<CString> &earlierFolders = setup._upgrade.earlierFolders;
  const CString folder = EarlierVersionFolder(setup);
  // Its uninstaller ran from the product folder and could not delete its
  // own file; it has ended now.
  DeleteFileIfExists(folder + CSTR("UnInstall.exe"));
  const std::vector<CString> protectedFolders = ProtectedShellFolders();
  // The product folder and those above it, innermost first (the log
  // records a path's folders from the outermost).
  CString product = folder;
  AssignWithoutTrailingSlash(product, folder);
  for (auto logged = earlierFolders.rbegin(); logged != earlierFolders.rend(); ++logged)
    if (IsSameOrAncestorFolder(*logged, product)) RemoveEmptyDirectory(*logged, protectedFolders);
  earlierFolders.clear();
}

void ReadEarlierRegistration(CSetupObject &setup, const CString &logPath)
{
  UpgradeRun &upgrade = setup._upgrade;
  upgrade.earlierRegistryLines.clear();
  upgrade.earlierFolders.clear();
  std::string bytes;
  if (!Sys().ReadWholeFile(logPath, bytes)) return;
  ForEachLogLine(bytes, [&upgrade](char letter, const CString &text) {
    if (strchr("CcKkUu", letter))
      upgrade.earlierRegistryLines.push_back(CString(CStringChar(letter)) + CSTR(":") + text);
    else if (letter == 'D' || letter == 'd')
      upgrade.earlierFolders.push_back(text);
  });
}

uint64_t EarlierVersionBytes(const CString &logPath)
{
  std::string bytes;
  if (!Sys().ReadWholeFile(logPath, bytes)) return 0;
  uint64_t total = 0;
  std::set<CString> counted;
  ForEachLogLine(bytes, [&](char letter, const CString &path) {
    std::vector<FolderEntry> found;
    // A file the log names twice is freed once.
    if ((letter == 'F' || letter == 'f') && IsFullPath(path) && counted.insert(NormalizeFolderForCompare(path)).second &&
        Sys().FindFiles(path, found) && found.size() == 1 && !(found[0].attributes & SysConst::FileAttributeDirectory))
      total += found[0].size;
  });
  return total;
}

void RemoveEarlierRegistration(CSetupObject &setup)
{
  std::vector<CString> &lines = setup._upgrade.earlierRegistryLines;
  for (auto line = lines.rbegin(); line != lines.rend(); ++line)
  {
    CStringChar letter = (*line)[0];
    RegRoot root = letter == 'C' || letter == 'c'   ? RegRoot::ClassesRoot
                   : letter == 'K' || letter == 'k' ? RegRoot::LocalMachine
                                                    : RegRoot::CurrentUser;
    RemoveLoggedRegistryEntry(root, line->Mid(2));
  }
  lines.clear();
}
