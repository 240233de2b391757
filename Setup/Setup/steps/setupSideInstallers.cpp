// The DirectX and OpenAL installers, the run-after programs and the start
// of a program that is not waited for.
#include "Setup/Setup/steps/setupSideInstallers.hpp"

#include "Setup/ClassLib/cFile.hpp"
#include "Setup/Platform/system.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/payload/setupShippedFiles.hpp"
#include "Setup/Setup/steps/setupSteps.hpp"
#include "Setup/Setup/payload/setupPayload.hpp"
#include "Setup/Setup/payload/setupCopyNotify.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "Setup/Common/paths.hpp"
#include "foundation/Framework/appFrame.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace
{
constexpr uint32_t KQuietProcessFlags =
  SysConst::CreateDefaultErrorMode | SysConst::CreateNoWindow | SysConst::NormalPriorityClass;
// A run-after program that is still held open is tried this often, with a
// pause between the tries.
constexpr int KDeleteTries = 10;
constexpr uint32_t KDeletePauseMs = 100;

CString WithSeparator(const CString &folder)
{
  CString result;
  AssignWithTrailingSlash(result, folder);
  return result;
}

CString Quoted(const CString &path) { return CSTR("\"") + path + CSTR("\""); }

// A file of the temporary payload folder, when this run made that folder
// (one found from before, or one that could not be used, is not trusted
// with programs); empty otherwise.
CString TempPayloadFile(const CSetupObject &setup, const CStringChar *name)
{
  return UnpackedPayloadFile(setup, name);
}

// A file of the start folder (or of a later disc, by its label) is taken
// only from a CD-ROM or a removable drive: a folder on a fixed or a network
// drive, such as the one a setup was downloaded into, is open to the user's
// own programs, and what the setup starts or loads runs with its rights.
// Any user can make such a drive too (an image of their own mounted, a
// stick), so the file must also be one that the signed digest list names
// with its digest (checked, and held from then on). Empty when it is not
// there or not taken.
CString OnDiscFile(CSetupObject &setup, const CString &folder, const CStringChar *name,
                   const CString &discLabel = CString())
{
  if (folder.IsEmpty() || !IsOnRemovableMedium(folder)) return CString();
  const CString path = WithSeparator(folder) + name;
  if (!Sys().Exists(path)) return CString();
  if (!IsDriveFileListed(setup, path, discLabel, name))
  {
    LogF("%s is not named by the signed digest list: not used", path.ToUtf8().c_str());
    return CString();
  }
  return path;
}

// A side installer's program or library as it was found (path empty: none).
// One of the temporary payload folder comes with the handle that keeps it
// as this run unpacked it until it has been started or loaded; changed: it
// is there but no longer holds what was unpacked, and is not to be used.
struct Found
{
  CString path;
  std::unique_ptr<CFile> hold;
  bool changed = false;
};

// The file of that name in the temporary payload folder, when it is there.
Found FromPayload(const CSetupObject &setup, const CStringChar *name)
{
  Found found;
  found.path = TempPayloadFile(setup, name);
  if (found.path.IsEmpty() || !FileExistsW(found.path)) return Found();
  found.hold = HoldUnpackedFile(setup, name);
  found.changed = !found.hold;
  // The path is the one the held handle was found to lead to (its final
  // path, letter case aside): it is started or loaded by it.
  return found;
}

Found FindDirectXInstaller(CSetupObject &setup)
{
  const CStringChar *const name = CSTR("DirectX\\DXSETUP.exe");
  Found found = FromPayload(setup, name);
  if (!found.path.IsEmpty()) return found;
  found.path = OnDiscFile(setup, setup._sourceDir, name);
  // A later disc's root (it ends with a backslash); its files are listed
  // under its label.
  const CString label = setup._currentDisc ? setup._currentDisc->_label : CString();
  if (found.path.IsEmpty() && !label.IsEmpty())
    found.path = OnDiscFile(setup,
                            !setup._currentDisc->_foundRoot.IsEmpty() ? setup._currentDisc->_foundRoot : setup._discRoot,
                            name, label);
  return found;
}

Found FindHeldDirectXLibrary(CSetupObject &setup)
{
  const CStringChar *const name = CSTR("DirectX\\dsetup.dll");
  setup.ExtractDirectXBank();
  Found found = FromPayload(setup, name);
  if (found.path.IsEmpty()) found.path = OnDiscFile(setup, setup._sourceDir, name);
  return found;
}

void SetDirectXFailed(CSetupObject &setup)
{
  // A run that has failed already keeps its own result: the DirectX
  // failure must not turn it into a success.
  if (setup._result == ResultOk) setup._result = ResultDirectXError;
}

struct RunOutcome
{
  bool started = false;
  // Ended and its exit code read.
  bool ended = false;
  uint32_t exitCode = 0;
  // Why it did not start.
  uint32_t error = SysConst::ErrorSuccess;
};

// Runs a program and waits on its process handle until it ends; on the
// window's thread (answering) the windows keep answering meanwhile.
RunOutcome RunAndWait(const ProcessStart &start, bool answering)
{
  RunOutcome outcome;
  SysHandle process = 0;
  if (!Sys().StartProcess(start, process))
  {
    outcome.error = Sys().LastError();
    return outcome;
  }
  outcome.started = true;
  const bool ended =
    answering ? AwaitStepProcess(process) : Sys().WaitForProcess(process, SysConst::Infinite) == WaitResult::Finished;
  outcome.ended = ended && Sys().GetExitCode(process, outcome.exitCode);
  Sys().CloseSysHandle(process);
  return outcome;
}
} // namespace

bool IsOnRemovableMedium(const CString &folder)
{
  // A drive letter only: a network path ("\\server\share") or any other
  // form is no disc.
  if (folder.GetLength() < 2 || folder[1] != ':') return false;
  CStringChar letter = folder[0];
  if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'))) return false;
  uint32_t type = Sys().DriveType(folder.Left(2) + CSTR("\\"));
  return type == SysConst::DriveCdRom || type == SysConst::DriveRemovable;
}

CString FindDirectXLibrary(CSetupObject &setup)
{
  Found found = FindHeldDirectXLibrary(setup);
  return found.changed ? CString() : found.path;
}

void DetectDirectX(CSetupObject &setup)
{
  setup._directXNeeded = 1;
  setup._directXVersion = 0;
  setup._directXRevision = 0;
  // The numbers feed the DirectX page only.
  if (setup._directXMode != 0) return;
  // Held, as checked, while it is loaded and asked.
  Found library = FindHeldDirectXLibrary(setup);
  if (library.changed)
    LogF("The DirectX library %s is not as it was unpacked: not loaded", library.path.ToUtf8().c_str());
  else if (!library.path.IsEmpty())
    QueryDirectXVersion(library.path, setup._directXVersion, setup._directXRevision);
}

void QueryDirectXVersion(const CString &library, uint32_t &version, uint32_t &revision)
{
  version = 0;
  revision = 0;
  // Only a library that is there is loaded, by its full path, so no other
  // folder is searched for a file of that name.
  if (!Sys().Exists(library)) return;
  SysHandle module = Sys().LoadLibraryByPath(library);
  if (!module) return;
  typedef int(SETUP_DSETUP_CALL * GetVersionFunction)(uint32_t *, uint32_t *);
  auto getVersion = reinterpret_cast<GetVersionFunction>(Sys().ProcAddress(module, "DirectXSetupGetVersion"));
  uint32_t v = 0, r = 0;
  if (getVersion && getVersion(&v, &r) != 0)
  {
    version = v;
    revision = r;
  }
  Sys().UnloadLibrary(module);
}

void RunDirectXSetup(CSetupObject &setup)
{
  setup.ExtractDirectXBank();
  // One from the payload is held, as checked, until it has run.
  Found found = FindDirectXInstaller(setup);
  const CString &installer = found.path;
  if (installer.IsEmpty())
  {
    LogF("No DirectX installer was found");
    SetDirectXFailed(setup);
    return;
  }
  if (found.changed)
  {
    LogF("The DirectX installer %s is not as it was unpacked: not started", installer.ToUtf8().c_str());
    SetDirectXFailed(setup);
    return;
  }
  ProcessStart start;
  start.application = installer;
  start.commandLine = Quoted(installer) + CSTR(" /silent");
  start.inheritHandles = true;
  RunOutcome outcome = RunAndWait(start, true);
  if (!outcome.started)
  {
    LogF("The DirectX installer %s did not start (error %u)", installer.ToUtf8().c_str(), outcome.error);
    SetDirectXFailed(setup);
  }
}

void RunOpenALSetup(CSetupObject &setup)
{
  setup.ExtractDataBank();
  // One from the payload is held, as checked, until it has run.
  Found found = FromPayload(setup, CSTR("OpenALwEAX.exe"));
  if (found.path.IsEmpty()) found.path = OnDiscFile(setup, setup._sourceDir, CSTR("OpenALwEAX.exe"));
  const CString &installer = found.path;

  // Not in the payload, and the start folder is no disc: as a missing
  // installer.
  RunOutcome outcome;
  outcome.error = SysConst::ErrorFileNotFound;
  if (found.changed)
  {
    // There, but not what this run unpacked: as an installer that does not
    // start.
    LogF("The OpenAL installer %s is not as it was unpacked: not started", installer.ToUtf8().c_str());
    outcome.error = SysConst::ErrorInvalidData;
  }
  else if (!installer.IsEmpty())
  {
    ProcessStart start;
    start.application = installer;
    start.commandLine = Quoted(installer) + CSTR(" /s /r");
    outcome = RunAndWait(start, true);
  }
  const CStringChar *key = nullptr;
  if (!outcome.started)
  {
    bool missing = outcome.error == SysConst::ErrorFileNotFound || outcome.error == SysConst::ErrorPathNotFound;
    key = missing ? CSTR("SETUP_STR_OPEN_AL_ERROR_PATH") : CSTR("SETUP_STR_OPEN_AL_ERROR");
  }
  else if (!outcome.ended)
    key = CSTR("SETUP_STR_OPEN_AL_ERROR");
  else
  {
    // The installer's exit code as the run-time's process functions give
    // it: a code with the top bit set (a crash) counts as negative.
    int32_t result = static_cast<int32_t>(outcome.exitCode);
    if (result == 0) return;
    if (result == 1)
      key = CSTR("SETUP_STR_OPEN_AL_REBOOT");
    else if (result == 2)
      key = CSTR("SETUP_STR_OPEN_AL_ACCESS_DENIED");
    else if (result < 0)
      key = CSTR("SETUP_STR_OPEN_AL_ERROR");
    else
    {
      CString text = CSTR("Unable to install OpenAL.\nReturned value was: ");
      text += CString::FromUtf8(std::to_string(result).c_str());
      setup.ShowMessageText(text, SysConst::MbIconWarning);
      return;
    }
  }
  CString text = GetSetupText(key);
  setup.ShowMessage(text, SysConst::MbIconWarning);
}

bool StartRunAppsStep(CSetupObject &setup)
{
  {
    CSingleLock lock(&setup._runAppLock, true);
    if (setup._runAppBusy)
    {
      lock.Unlock();
      // Without the wizard's timer the steps come back to back: wait on the
      // worker a little instead of turning at full speed.
      for (int i = 0; i < 10 && !setup._steps.inWizard; ++i)
      {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        CSingleLock again(&setup._runAppLock, true);
        if (!setup._runAppBusy) break;
      }
      return false;
    }
    if (!setup._runAppThread.IsStarted()) setup._runAppBusy = true;
  }
  if (setup._runAppThread.IsStarted())
  {
    // The worker has cleared its flag and is ending.
    setup._runAppThread.Join();
    return true;
  }
  if (setup._runAppThread.Start(RunAppsThreadProc, &setup)) return false;
  {
    CSingleLock lock(&setup._runAppLock, true);
    setup._runAppBusy = false;
  }
  // No worker: the run-after programs are left as they are and the install
  // goes on.
  setup.ShowMessageText(CSTR("Cannot create Thread."), SysConst::MbIconError);
  return true;
}

unsigned RunAppsWorker(CSetupObject &setup)
{
  const CString folder = WithSeparator(setup._installDir);
  for (int i = 0; i < setup._runApps.GetSize(); ++i)
  {
    const CSetupFileItem *item = static_cast<const CSetupFileItem *>(setup._runApps[i]);
    if (!item) continue;
    const CString program = folder + item->_target;
    if (setup.CheckCondition(item->_condition, CString()))
    {
      ProcessStart start;
      start.application = program;
      start.commandLine = Quoted(program) + CSTR(" ") + item->_arguments;
      start.currentFolder = folder;
      start.creationFlags = KQuietProcessFlags;
      // On the run-after worker: no window to answer for.
      if (RunAndWait(start, false).started)
      {
        // It ran: a read-only program becomes deletable.
        uint32_t attributes = Sys().FileAttributes(program);
        if (attributes != SysConst::InvalidFileAttributes && (attributes & SysConst::FileAttributeReadOnly))
        {
          attributes &= ~SysConst::FileAttributeReadOnly;
          Sys().ChangeFileAttributes(program, attributes ? attributes : SysConst::FileAttributeNormal);
        }
      }
    }
    // Deleted whether or not it ran; a program still held open gets a few
    // more tries.
    for (int attempt = 1; !Sys().RemoveFile(program) && attempt < KDeleteTries; ++attempt)
      Sys().Pause(KDeletePauseMs);
  }
  {
    CSingleLock lock(&setup._runAppLock, true);
    setup._runAppBusy = false;
  }
  // The window that waits for the programs takes its next step now, not at
  // its timer's next tick.
  NotifyCopyFileEnded();
  return 0;
}

unsigned RunAppsThreadProc(void *setup) { return RunAppsWorker(*static_cast<CSetupObject *>(setup)); }

void StartMainProgram(CSetupObject &setup)
{
  if (setup._steps.mainProgramHook)
    setup._steps.mainProgramHook(setup);
  else
    StartProcess(setup._installDir, setup._mainProgram);
}

bool StartProcess(const CString &folder, const CString &program)
{
  const CString workingFolder = WithSeparator(folder);
  CString path = workingFolder + program;
  CString full;
  if (!Sys().FullPath(path, full) || full.IsEmpty())
  {
    ReportF("Unable to start process: %s", path.ToUtf8().c_str());
    return false;
  }
  ReportF("Starting process: %s", full.ToUtf8().c_str());
  ProcessStart start;
  start.application = full;
  start.commandLine = Quoted(full);
  start.currentFolder = workingFolder;
  start.creationFlags = KQuietProcessFlags;
  SysHandle process = 0;
  if (!Sys().StartProcess(start, process))
  {
    ReportF("Unable to start process: %s", full.ToUtf8().c_str());
    return false;
  }
  ReportF("Process started: %s", full.ToUtf8().c_str());
  Sys().CloseSysHandle(process);
  return true;
}
