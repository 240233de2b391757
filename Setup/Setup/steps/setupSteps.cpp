// The install step machine: one state per call of ExecuteState, from the
// rights check to the end state, with the copy loop and the result.
#include "Setup/Setup/steps/setupSteps.hpp"

#include "Setup/Platform/system.hpp"
#include "Setup/Setup/payload/setupDisc.hpp"
#include "Setup/Setup/steps/setupGameExplorer.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/steps/setupRollback.hpp"
#include "Setup/Setup/steps/setupRegistration.hpp"
#include "Setup/Setup/payload/setupShippedFiles.hpp"
#include "Setup/Setup/payload/setupPayload.hpp"
#include "Setup/Setup/steps/setupShortcuts.hpp"
#include "Setup/Setup/steps/setupSideInstallers.hpp"
#include "Setup/Setup/steps/setupStepRules.hpp"
#include "Setup/Setup/base/setupSignature.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "Setup/Setup/steps/setupUpgrade.hpp"
#include "Setup/Common/paths.hpp"
#include "enginelib/Stringtable/stringtable.hpp"
#include "foundation/Framework/appFrame.hpp"

#include <functional>
#include <string>

namespace
{
SetupStepWindows GStepWindows;

CString WithSeparator(const CString &folder)
{
  CString result;
  AssignWithTrailingSlash(result, folder);
  return result;
}

CString CurrentLanguageName() { return CString::FromUtf8(GLanguage.Data()); }

// Starts a program and, with wait, waits on its process handle until it
// ends (never by reading the exit code in a loop). False when it does not
// start.
bool RunProgram(const CString &program, const CString &commandLine, const CString &folder, uint32_t flags, bool wait)
{
  ProcessStart start;
  start.application = program;
  start.commandLine = commandLine;
  start.currentFolder = folder;
  start.creationFlags = flags;
  SysHandle process = 0;
  if (!Sys().StartProcess(start, process)) return false;
  if (wait) Sys().WaitForProcess(process, SysConst::Infinite);
  Sys().CloseSysHandle(process);
  return true;
}

constexpr uint32_t KFinishProcessFlags =
  SysConst::CreateDefaultErrorMode | SysConst::CreateNoWindow | SysConst::NormalPriorityClass;

// A finish action's program or document is the person's own: while the
// setup runs elevated it is handed to the desktop shell, which starts it as
// the signed-in user without the setup's administrator rights. False when
// the setup is not elevated, the file is not there or no desktop shell
// takes it: the caller then starts it itself, as the setup runs.
bool OpenAsSignedInUser(const CString &path, const CString &parameters, const CString &folder)
{
  return Sys().IsElevated() && Sys().Exists(path) &&
         Sys().ShellOpenAsUser(path, parameters, folder, SysConst::SwShowNormal);
}
// The copy of one item, once its disc is in place.
int StartCopyItem(CSetupObject &setup, std::unique_ptr<CSetupFileItem> item);
// Deletes the files and then the folders of the script's U:F and U:S lines.
void DeleteMarkedFiles(CSetupObject &setup);
// Removes the U:F files, the empty U:S folders and the temporary payload
// folder this run made.
void CleanUpAfterRun(CSetupObject &setup);
} // namespace

SetupStepWindows SetSetupStepWindows(const SetupStepWindows &windows)
{
  SetupStepWindows previous = GStepWindows;
  GStepWindows = windows;
  return previous;
}

DiscAnswer DiscAnswerOf(intptr_t dialogResult)
{
  if (dialogResult == 1) return DiscAnswer::Found;
  if (dialogResult == 2) return DiscAnswer::GivenUp;
  return DiscAnswer::NotAsked;
}

bool AwaitStepProcess(SysHandle process)
{
  if (GStepWindows.awaitProcess) return GStepWindows.awaitProcess(process);
  return Sys().WaitForProcess(process, SysConst::Infinite) == WaitResult::Finished;
}

bool HasInstallRights()
{
  CString programFiles;
  if (!Sys().ShellFolder(SysConst::CsidlProgramFiles | SysConst::CsidlFlagCreate, programFiles)) return false;
  if (!Sys().HasFolderAccess(programFiles, SysConst::FileGenericWrite)) return false;
  return Sys().HasRegistryKeyAccess(RegRoot::LocalMachine, CSTR("SOFTWARE"), SysConst::KeyWrite);
}

bool CSetupObject::DoStep()
{
  _state = _steps.stepHook ? _steps.stepHook(*this, _state) : ExecuteState(_state);
  return _state != StateExit;
}

int CSetupObject::ExecuteState(int state)
{
  switch (state)
  {
  case StateCheck:
    return StepCheck(*this);
  case StateUpgrade:
    return StepUpgrade(*this);
  case StateWizard:
    return StepWizard(*this);
  case StateCopyInit:
  {
    // Nothing is copied (nor the earlier version removed) before the
    // payload's parts have passed their check: the wizard's timer comes
    // back while it runs, a run without the wizard waits here.
    const int check = AwaitPayloadCheck(*this, 50);
    if (check == 0) return StateCopyInit;
    if (check < 0)
    {
      _result = ResultInternalError;
      _refusal.shown = true;
      return StateResult;
    }
  }
    ResetCopiedBytes();
    // The person has started the install: now the earlier version goes.
    return _upgrade.chosen && !_upgrade.earlierVersionRemoved ? StateUpgrade : StateCopyFiles;
  case StateCopyFiles:
    return StepCopyFiles(*this);
  case StateCopyWait:
    _copyThread.Join();
    return StateDirectX;
  case StateDirectX:
    if (_directXMode == 1 || (_directXMode == 0 && _directXNeeded)) RunDirectXSetup(*this);
    return StateOpenAL;
  case StateOpenAL:
    if (_runOpenAL) RunOpenALSetup(*this);
    return StateFirewall;
  case StateFirewall:
    AddFirewallExceptions(*this);
    return StateShortcuts;
  case StateShortcuts:
    CreateStartMenuShortcuts(*this);
    return StateRegister;
  case StateRegister:
    WriteRegistration(*this);
    return StateGameExplorer;
  case StateGameExplorer:
    RegisterGameExplorer(*this);
    return StateRunApps;
  case StateRunApps:
    return StartRunAppsStep(*this) ? StateFinish : StateRunApps;
  case StateFinish:
    AddUserDataRecords(*this);
    WriteUninstallLogs();
    WriteInstalledFilesList();
    return StateResult;
  case StateResult:
    return StepResult(*this);
  case StateExit:
    return StateExit;
  default:
    return StateResult;
  }
}

int StepCheck(CSetupObject &setup)
{
  if (!HasInstallRights())
  {
    CString text = GetSetupText(CSTR("SETUP_STR_NO_ACCESS"));
    setup.ShowMessage(text, SysConst::MbOk | SysConst::MbIconError);
    setup._result = ResultError;
    setup._refusal.cause = ExitNoInstallRights;
    return StateResult;
  }
  if (!setup.Prepare())
  {
    // Each refusal before the wizard has shown its box naming the file.
    setup._refusal.shown = setup._result == ResultInternalError;
    return StateResult;
  }

  if (setup._forceInstall != 1)
  {
    // The parse has added the default key when the script names none.
    const CString key = setup._productKeys[0];
    if (Sys().OpenRegKey(RegRoot::LocalMachine, key) == SysConst::ErrorSuccess)
    {
      if (setup._forceInstall == 2) return StateCopyInit;
      bool upgrade = !setup._upgradeMarker.IsEmpty() && !FileExistsW(WithSeparator(setup._installDir) + setup._upgradeMarker);
      CString text = GetSetupText(upgrade ? CSTR("SETUP_STR_UPGRADE") : CSTR("SETUP_STR_ALREADY_INSTALLED"));
      if (setup.ShowMessage(text, SysConst::MbYesNo | SysConst::MbIconQuestion) != SysConst::IdYes)
      {
        setup._result = ResultCancelled;
        return StateResult;
      }
      // The earlier version stays until the copy starts; the upgrade road
      // has no setup-mode box.
      if (upgrade)
      {
        ChooseUpgrade(setup);
        return StateWizard;
      }
    }
  }

  if (setup._showSetupMode)
  {
    CString text = CSTR("Setup mode: ");
    text += CSTR("\nRun custom exe after end: ");
    text += setup._runMain ? CSTR("Run after") : CSTR("Do not run after");
    setup.ShowMessage(text, SysConst::MbOk);
  }
  return StateWizard;
}

bool CSetupObject::Prepare()
{
  WaitCursor waitCursor;
  AssignWithTrailingSlash(_sourceDir, Sys().GetCurrentFolder());
  _scriptPath = _sourceDir + CSTR("setup.dat");
  {
    // The script's signature and the digest list's are checked with the
    // provider loaded once.
    HeldVerifyContext provider;
    if (!LoadScript()) return false;
    // The script has passed its check: the boxes from here on (a damaged
    // or missing file beside the setup) and the end box name the product.
    NameFromScript();
    if (!CheckShippedFiles(*this))
    {
      _result = ResultInternalError;
      return false;
    }
  }
  const bool parsed = ParseScript();
  // The DirectX page's version, which may unpack the DirectX bank.
  if (parsed) DetectDirectX(*this);
  // A payload folder that could not be made ends the run here (its box has
  // been shown): nothing of the payload can be trusted to be there.
  if (_payloadFolder.state < 0)
  {
    _result = ResultInternalError;
    return false;
  }
  if (!parsed)
  {
    // A damaged or missing setup.crc has had its box naming the file: the
    // refusal of a damaged setup, as before the parse.
    _result = _refusal.shown ? ResultInternalError : ResultError;
    return false;
  }
  ChooseLanguageSuffix();
  return true;
}

int StepWizard(CSetupObject &setup)
{
  setup.ExtractDataBank();
  setup._steps.inWizard = true;
  bool finished = GStepWindows.runWizard && GStepWindows.runWizard(setup);
  setup._steps.inWizard = false;
  if (!finished) setup._result = ResultCancelled;
  return StateResult;
}

int StepCopyFiles(CSetupObject &setup)
{
  // The worker copies the files handed to it while this turn hands more.
  // Once it has ended (not running now), all it ended is taken here.
  const bool running = setup.IsCopyWorkerRunning();
  setup.TakeEndedCopies();

  CString error;
  if (!running && setup.GetCopyError(error))
  {
    const bool retryAllowed = setup.IsCopyRetryAllowed();
    // The worker filled in the table text's "%0" with the path: the text is
    // shown as it stands, so that a "%0" in a path stays as it is.
    const CStringChar *finished = CSTR("%1");
    if (!retryAllowed)
    {
      setup.ShowMessageArgs(finished, error, nullptr, SysConst::MbOk | SysConst::MbIconError);
      setup.ForgetUnplacedCopyTarget();
      setup._result = ResultError;
      return StateResult;
    }
    int answer = setup.ShowMessageArgs(finished, error, nullptr, SysConst::MbAbortRetryIgnore | SysConst::MbIconError);
    setup.ClearCopyError();
    // The same file again, with the worker's inputs as they were, then the
    // files that wait.
    if (answer == SysConst::IdRetry) return setup.RetryFailedCopy() ? StateCopyFiles : StateResult;
    // A file that was not put in place is not this run's to remove.
    if (answer == SysConst::IdIgnore)
    {
      setup._result = ResultErrorNoRollback;
      return setup.IgnoreFailedCopy() ? StateCopyFiles : StateResult;
    }
    setup.ForgetUnplacedCopyTarget();
    setup._result = ResultError;
    return StateResult;
  }

  bool handed = false;
  for (;;)
  {
    if (setup._copyQueue.GetSize() == 0)
    {
      if (!running && !handed) return StateCopyWait;
      break;
    }
    // A worker that stopped at a failed file during this turn: the next
    // turn answers it before anything else is handed.
    if ((running || handed) && setup.GetCopyError(error)) break;
    if (!setup.CopyHandOverHasRoom()) break;
    const CSetupFileItem *next = static_cast<const CSetupFileItem *>(setup._copyQueue[0]);
    // Another disc is asked for, and a condition looks at the install
    // folder, only once the files handed before have ended.
    if ((running || handed) && (next->_disc != setup._currentDisc || !next->_condition.IsEmpty())) break;
    std::unique_ptr<CSetupFileItem> item(static_cast<CSetupFileItem *>(setup._copyQueue[0]));
    setup._copyQueue.RemoveAt(0);

    // Another disc: found at once, or asked for until it is there. The
    // items of one disc in a row search for it once.
    // Cancel in the disc dialog is the player's cancel; a run without the
    // dialog, or whose dialog could not be shown, cannot get the disc, which
    // fails the install.
    if (item->_disc && item->_disc != setup._currentDisc && !FindDisc(*item->_disc, setup._discRoot, setup._sourceDir))
    {
      const DiscAnswer answer =
        GStepWindows.askForDisc ? GStepWindows.askForDisc(setup, *item->_disc) : DiscAnswer::NotAsked;
      if (answer != DiscAnswer::Found)
      {
        setup._result = answer == DiscAnswer::GivenUp ? ResultCancelled : ResultError;
        return StateResult;
      }
    }
    if (item->_disc != setup._currentDisc) setup._copyStage.sourceProbe.Forget();
    setup._currentDisc = item->_disc;

    if (!item->_isDirectory)
    {
      handed = true;
      if (StartCopyItem(setup, std::move(item)) != StateCopyFiles) return StateResult;
      continue;
    }
    // A directory copy on a disc takes what the disc's folder holds; one of
    // the payload is looked up again. A line that takes no file is a file
    // the install lacks.
    CCdRom *disc = item->_disc;
    const CString root = disc ? setup._discRoot + disc->_folder : setup._sourceDir;
    int position = 0;
    if (disc)
    {
      // "music\" names the folder as "music" does; the names on the disc
      // then have one separator, as the signed list has them.
      CString source = item->_source, target = item->_target;
      source.TrimRight(CSTR("\\/"));
      target.TrimRight(CSTR("\\/"));
      setup.WalkDirectory(&item->_logs, root, source, target, disc, position, item->_condition, item->_baseFolder, 0);
    }
    else
      setup.AddDirectoryItems(&item->_logs, root, item->_source, item->_target, disc, position, item->_condition,
                        item->_baseFolder);
    if (position == 0)
    {
      setup.ReportFileNotFound(root + item->_source, false);
      setup._result = ResultError;
      return StateResult;
    }
  }
  // Without the wizard's timer the steps come back to back: wait for the
  // worker a little (until it wants more files) instead of turning at full
  // speed.
  if (!setup._steps.inWizard) setup.AwaitCopyWorker(100);
  return StateCopyFiles;
}

namespace
{
int StartCopyItem(CSetupObject &setup, std::unique_ptr<CSetupFileItem> item)
{
  CString language = CurrentLanguageName();
  LanguageVariantChoice variant =
    ChooseLanguageVariant(item->_source, item->_target, language, GLanguageSuffix, GLanguageSuffixes,
                          LanguageSuffixCount,
                          [&setup](const CString &name) { return setup._copyStage.sourceProbe.Exists(setup._sourceDir + name); });
  if (!variant.copy) return StateCopyFiles;
  item->_source = variant.source;
  item->_target = variant.target;
  if (variant.looseFile) item->_part = -1;

  CString target =
    BuildCopyTarget(item->_baseFolder.IsEmpty() ? setup._installDir : item->_baseFolder, item->_target);
  if (!setup.CheckCondition(item->_condition, item->_baseFolder)) return StateCopyFiles;

  // The file handed carries all that Retry needs: the item goes now.
  if (!setup.HandCopyFile(target, item->_source, *item))
  {
    setup._result = ResultError;
    return StateResult;
  }
  return StateCopyFiles;
}
} // namespace

int StepResult(CSetupObject &setup)
{
  // A cancel while the earlier version's uninstaller runs: it ends first.
  AwaitUpgradeRun(setup);
  const CStringChar *key = nullptr;
  bool rollback = false;
  switch (setup._result)
  {
  case ResultInternalError:
    if (!setup._refusal.shown) key = CSTR("SETUP_STR_RESULT_INTERERR");
    rollback = true;
    break;
  case ResultCancelled:
    key = setup._upgrade.earlierVersionRemoved ? CSTR("SETUP_STR_RESULT_CANCELUSER_REMOVED") : CSTR("SETUP_STR_RESULT_CANCELUSER");
    rollback = true;
    break;
  case ResultError:
    if (!setup._refusal.shown)
      key = setup._upgrade.earlierVersionRemoved ? CSTR("SETUP_STR_RESULT_ERROR_REMOVED") : CSTR("SETUP_STR_RESULT_ERROR");
    rollback = true;
    break;
  case ResultErrorNoRollback:
    key = CSTR("SETUP_STR_RESULT_ERROR");
    break;
  case ResultDirectXError:
    key = CSTR("SETUP_STR_RESULT_DIRECTX_ERROR");
    break;
  default:
    break;
  }
  if (key)
  {
    CString text = GetSetupText(key);
    setup.ShowMessage(text, SysConst::MbOk | SysConst::MbIconWarning);
  }
  if (rollback && !setup._steps.undoneInWizard) UndoRun(setup);
  if (setup._result == ResultDirectXError) setup._result = ResultOk;

  bool success = setup._result != ResultInternalError && setup._result != ResultCancelled && setup._result != ResultError &&
                 setup._result != ResultErrorNoRollback;
  if (success) RunFinishActions(setup);

  CleanUpAfterRun(setup);
  return StateExit;
}

int ExitCode(const CSetupObject &setup)
{
  switch (setup._result)
  {
  case ResultOk:
  case ResultDirectXError: return ExitInstalled;
  case ResultInternalError: return setup._refusal.cause == ExitSignatureRefused ? ExitSignatureRefused : ExitInternalError;
  case ResultCancelled: return ExitCancelled;
  case ResultError:
    return setup._refusal.cause == ExitNoInstallRights || setup._refusal.cause == ExitEarlierVersionKept ? setup._refusal.cause : ExitFailed;
  case ResultErrorNoRollback: return ExitFailedNotRolledBack;
  default: return ExitInstalled; // treated as a success by the result step
  }
}

void RunFinishActions(CSetupObject &setup)
{
  int count = setup._finishActions.GetSize();
  if (count > setup.MaxFinishActions) count = setup.MaxFinishActions;
  if (setup._showResultOk)
  {
    if (count > 0 && GStepWindows.showResultDialog) GStepWindows.showResultDialog(setup);
  }
  else
    for (int i = 0; i < count; ++i) setup._finishActionChecked[i] = 1;

  bool waited = false;
  for (int i = 0; i < count; ++i)
  {
    if (!setup._finishActionChecked[i]) continue;
    const CString *line = static_cast<const CString *>(setup._finishActions[i]);
    if (!line) continue;
    FinishAction action = ParseFinishAction(*line);
    if (!action.usable) continue;
    CString base;
    if (action.base == FinishBase::InstallFolder)
      base = WithSeparator(setup._installDir);
    else if (action.base == FinishBase::SourceFolder)
      base = WithSeparator(setup._sourceDir);

    if (action.letter == 'E')
    {
      if (action.base == FinishBase::Absolute)
      {
        // The desktop and send-to shortcuts; the logs are written again
        // after either, so that they end with the links' lines.
        if (action.path.CompareNoCase(CSTR("createdesktop")) == 0)
        {
          CreateDesktopShortcuts(setup);
          setup.WriteUninstallLogs();
        }
        else if (action.path.CompareNoCase(CSTR("createsendto")) == 0)
        {
          CreateSendToShortcuts(setup);
          setup.WriteUninstallLogs();
        }
        continue;
      }
      Sys().SetCurrentFolder(base);
      int blank = action.path.Find(CStringChar(' '));
      CString program = blank >= 0 ? action.path.Left(blank) : action.path;
      CString arguments = blank >= 0 ? action.path.Mid(blank + 1) : CString();
      if (OpenAsSignedInUser(base + program, arguments, base)) continue;
      CString commandLine;
      if (blank >= 0) commandLine = CSTR("\"") + base + program + CSTR("\" ") + arguments;
      RunProgram(base + program, commandLine, base, KFinishProcessFlags, false);
      continue;
    }

    CString full = base + action.path;
    if (action.base != FinishBase::Absolute)
      full = ResolveLanguagePath(full, GLanguageSuffix, [](const CString &path) { return FileExistsW(path); });
    if (action.letter == 'W')
    {
      if (RunProgram(full, CString(), CString(), KFinishProcessFlags, true)) waited = true;
    }
    else if (action.letter == 'O' && !OpenAsSignedInUser(full, CString(), base))
      Sys().ShellOpen(full, CString(), base, SysConst::SwShowNormal);
  }

  if (waited && setup._showResultOk)
  {
    CString text = GetSetupText(CSTR("SETUP_STR_RESULT_OK"));
    setup.ShowMessage(text, SysConst::MbOk);
  }
}

void UndoRun(CSetupObject &setup, const std::function<void(int done, int total)> &progress)
{
  // The files the script marks for deletion lie in logged folders but in
  // no log: they go first, so that the rollback finds those folders empty.
  DeleteMarkedFiles(setup);
  Rollback(setup, progress);
  if (setup._upgrade.earlierVersionRemoved) RemoveEarlierRegistration(setup);
}

namespace
{
void DeleteMarkedFiles(CSetupObject &setup)
{
  CString folder = WithSeparator(setup._installDir);
  for (int i = 0; i < setup._deleteFiles.GetSize(); ++i) Sys().RemoveFile(folder + setup._deleteFiles[i]);
  for (int i = 0; i < setup._deleteFolders.GetSize(); ++i) Sys().RemoveFolder(folder + setup._deleteFolders[i]);
}

void CleanUpAfterRun(CSetupObject &setup)
{
  DeleteMarkedFiles(setup);
  // Only the folder this run made.
  RemovePayloadFolder(setup);
}
} // namespace
