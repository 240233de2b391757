// The copy worker: one payload file at a time on a worker thread (one
// thread takes the files one after another). The copy of a file itself
// (setupFileCopy.hpp) gets its inputs from the state the UI thread set and
// reports into the progress under _copyLock; the worker takes the inputs,
// examines the part index on its first run and hands the outcome back.
#include "Setup/Setup/setupObject.hpp"

#include "Setup/Platform/system.hpp"
#include "Setup/Setup/payload/setupCopyNotify.hpp"
#include "Setup/Setup/payload/setupFileCopy.hpp"
#include "Setup/Setup/payload/setupPayload.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "foundation/Framework/appFrame.hpp"

#include <chrono>
#include <cstdio>


CString WithoutExtension(const CString &path)
{
  int dot = path.ReverseFind('.');
  for (int i = path.GetLength() - 1; i > dot && dot >= 0; i--)
    if (path[i] == '\\' || path[i] == '/' || path[i] == ':') return path;
  return dot >= 0 ? path.Left(dot) : path;
}

namespace
{
CString PartFileName(const CString &base, int part)
{
  char suffix[16];
  snprintf(suffix, sizeof suffix, "%02d.bin", part);
  return base + CString::FromUtf8(suffix);
}
} // namespace

CString PartFileLeafName(const CString &container, int part)
{
  const CString base = WithoutExtension(container);
  const int backslash = base.ReverseFind('\\'), slash = base.ReverseFind('/');
  return PartFileName(base.Mid((backslash > slash ? backslash : slash) + 1), part);
}

CString PartFilePath(const CString &container, int part, const CString &discRoot)
{
  if (!discRoot.IsEmpty()) return discRoot + PartFileLeafName(container, part);
  return PartFileName(WithoutExtension(container), part);
}

namespace
{
unsigned CopyWorkerThread(void *param)
{
  static_cast<CSetupObject *>(param)->CopyWorker();
  return 0;
}

// The worker's side of a file's copy: the progress and the stop flag under
// the setup object's lock, and the payload's lookups.
class WorkerCopyHost : public FileCopyHost
{
public:
  explicit WorkerCopyHost(CSetupObject &setup) : _setup(setup) {}
  bool Progress(int64_t bytes) override
  {
    CSingleLock lock(&_setup._copyLock, true);
    _setup._copiedBytes += bytes;
    return _setup._copyStop == 0;
  }
  const void *PayloadResource(const char *name, uint32_t &size) override
  {
    return GetPayloadResource(_setup, name, size);
  }
  bool IsShippedFileTrusted(const CString &path) override { return _setup.IsShippedFileTrusted(path); }
  std::shared_ptr<CFile> HeldShippedFile(const CString &path) override { return _setup.HeldShippedFile(path); }

private:
  CSetupObject &_setup;
};

// The one place where the worker's inputs are written without _copyLock:
// the UI thread, after BeginCopyFile has seen under the lock that no worker
// runs (only the UI thread starts one). StartCopyWorker then takes the lock
// to set the running flag before it hands the file to the worker, which
// reads the inputs under the lock: the lock orders these writes before
// those reads, an order the analysis cannot see, so it does not look here.
void SetIdleWorkerInputs(CSetupObject &setup, const FileCopyRequest &inputs) NO_THREAD_SAFETY_ANALYSIS
{
  setup._copyStop = 0;
  setup._copyRunning = 0;
  setup._copyError.Empty();
  setup._copyRetryAllowed = false;
  setup._copyPart = (int8_t)inputs.part;
  setup._copyEntry = inputs.entry;
  setup._copyTarget = inputs.target;
  setup._copySource = inputs.source;
  setup._copyDiscRoot = inputs.discRoot;
  setup._copyCrc = inputs.expectedCrc;
  setup._copyHasCrc = inputs.hasCrc;
}
} // namespace

CString CSetupObject::PayloadContainerPath() const
{
  if (!_containerHeldPath.IsEmpty()) return _containerHeldPath;
  return _modulePath.IsEmpty() ? Sys().ModulePath() : _modulePath;
}

bool CSetupObject::IsCopyWorkerRunning()
{
  CSingleLock lock(&_copyLock, true);
  return _copyRunning != 0;
}

bool CSetupObject::AwaitCopyWorker(uint32_t milliseconds)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  CSingleLock lock(&_copyLock, true);
  _copyEndAwaited = true;
  while (_copyRunning)
  {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    _copyEnded.Wait(_copyLock, (uint32_t)left.count());
  }
  // From here on a worker that ends tells the window again.
  _copyEndAwaited = false;
  return _copyRunning == 0;
}

bool CSetupObject::GetCopyError(CString &error)
{
  CSingleLock lock(&_copyLock, true);
  if (_copyRunning) return false;
  error = _copyError;
  return !error.IsEmpty();
}

void CSetupObject::StopCopyWorker()
{
  AskCopyWorkerToStop();
  _copyThread.Join();
}

void CSetupObject::AskCopyWorkerToStop()
{
  CSingleLock lock(&_copyLock, true);
  if (_copyRunning) _copyStop = 1;
}

void CSetupObject::EndCopyThread()
{
  {
    CSingleLock lock(&_copyLock, true);
    _copyStop = 1;
  }
  _copyThread.Join();
}

bool CSetupObject::IsCopyStopAsked()
{
  CSingleLock lock(&_copyLock, true);
  return _copyStop != 0;
}

CopyProgress CSetupObject::Progress()
{
  CSingleLock lock(&_copyLock, true);
  CopyProgress progress;
  progress.copiedBytes = _copiedBytes;
  progress.source = _copyShownSource;
  progress.target = _copyTarget;
  return progress;
}

void CSetupObject::ResetCopiedBytes()
{
  CSingleLock lock(&_copyLock, true);
  _copiedBytes = 0;
}

bool CSetupObject::IsCopyRetryAllowed()
{
  CSingleLock lock(&_copyLock, true);
  return _copyRetryAllowed;
}

void CSetupObject::ClearCopyError()
{
  CSingleLock lock(&_copyLock, true);
  _copyError.Empty();
}

namespace
{
bool IsPathSeparator(CStringChar c) { return c == '\\' || c == '/'; }

// The first folder of the target's path below the install folder that is a
// link (a reparse point: a junction needs no privilege in a folder the
// person can write, and would lead the copy, and later the uninstaller,
// elsewhere); empty when there is none. Each level is asked as itself: by
// its attributes, and opened as the entry itself (FolderIdentity), which
// fails for a link.
CString LinkedFolderBelow(const CString &installDir, const CString &target)
{
  CString folder, full;
  if (!Sys().FullPath(installDir, folder) || !Sys().FullPath(target, full) || folder.IsEmpty()) return CString();
  while (folder.GetLength() > 3 && IsPathSeparator(folder[folder.GetLength() - 1]))
    folder = folder.Left(folder.GetLength() - 1);
  const int start = folder.GetLength() + (IsPathSeparator(folder[folder.GetLength() - 1]) ? 0 : 1);
  if (full.GetLength() <= start || full.Left(folder.GetLength()).CompareNoCase(folder) != 0 ||
      !IsPathSeparator(full[start - 1]))
    return CString();
  for (int i = start; i < full.GetLength(); i++)
  {
    if (!IsPathSeparator(full[i])) continue;
    const CString level = full.Left(i);
    const uint32_t attributes = Sys().FileAttributes(level);
    CString identity;
    if (attributes != SysConst::InvalidFileAttributes &&
        ((attributes & SysConst::FileAttributeReparsePoint) || !Sys().FolderIdentity(level, identity)))
      return level;
  }
  return CString();
}
} // namespace

void CSetupObject::ForgetUnplacedCopyTarget()
{
  if (IsCopyWorkerRunning()) return;
  bool placed;
  {
    CSingleLock lock(&_copyLock, true);
    placed = _copyTargetPlaced;
  }
  if (!placed)
    for (const auto &line : _copyItemLines) RemoveLogEntry(line.first, line.second);
  _copyItemLines.clear();
}

bool CSetupObject::BeginCopyFile(const CString &target, const CString &source, const CSetupFileItem &item)
{
  if (IsCopyWorkerRunning()) return false;
  _copyItemLines.clear();
  // No worker runs: the inputs are the UI thread's to write.
  FileCopyRequest inputs;
  inputs.target = target;
  inputs.entry = source;
  inputs.part = item._part;
  CString name = source;
  if (_currentDisc)
  {
    // A multi-disc file list names the disc's files "LABEL:name".
    CString label = _currentDisc->_label + CSTR(":");
    if (!_currentDisc->_label.IsEmpty() && name.Left(label.GetLength()).CompareNoCase(label) == 0)
      name = name.Mid(label.GetLength());
    inputs.source = _discRoot + _currentDisc->_folder + name;
    inputs.discRoot = _discRoot;
  }
  else
    inputs.source = _sourceDir + name;
  // Only a file this run unpacked comes from the payload folder.
  const CString unpacked = item._part < 0 ? UnpackedPayloadFile(name) : CString();
  if (!unpacked.IsEmpty()) inputs.source = unpacked;
  inputs.hasCrc = FindCrc(name, inputs.expectedCrc);
  SetIdleWorkerInputs(*this, inputs);

  const CString &sourcePath = inputs.source;
  if (item._part < 0 && unpacked.IsEmpty())
  {
    if (!IsFileAvailable(sourcePath, true)) return false;
    if (!_currentDisc && !IsShippedFileTrusted(sourcePath))
    {
      // A plain file beside the program that the signed list does not
      // name (or that did not match it) is never copied.
      ReportDamagedPart(sourcePath, false);
      return false;
    }
    if (_currentDisc && !CheckDiscFile(sourcePath, _currentDisc->_folder + name)) return false;
  }
  else if (_currentDisc && item._part > 0)
  {
    // The disc's part file, which the copy opens beside the disc's root.
    const CString partName = PartFileLeafName(PayloadContainerPath(), item._part);
    if (Sys().Exists(_discRoot + partName) && !CheckDiscFile(_discRoot + partName, partName)) return false;
  }
  if (item._part < 0)
    _copyShownSource = sourcePath;
  else
  {
    // Inside a part file beside the program (or on the disc), or else
    // inside the program that carries the payload.
    const CString container = PayloadContainerPath();
    const CString part = PartFilePath(container, item._part, inputs.discRoot);
    if (part.CompareNoCase(_copyShownPart) != 0)
    {
      _copyShownPart = part;
      _copyShownPartExists = Sys().Exists(part);
    }
    _copyShownSource = _copyShownPartExists ? part : container;
  }

  // Nothing is made or written through a link below the install folder.
  const CString linked = LinkedFolderBelow(_installDir, target);
  if (!linked.IsEmpty())
  {
    LogF("The folder %s of %s is a link: not copied through", linked.ToUtf8().c_str(), target.ToUtf8().c_str());
    ShowMessageArgs(GetSetupText(CSTR("SETUP_STR_UNABLE_CREATE_PATH")), linked, nullptr, SysConst::MbIconError);
    return false;
  }
  const int logs = item._logs.GetSize();
  for (int i = 0; i < (logs > 0 ? logs : 1); i++)
  {
    if (!CreateTargetPath(logs > 0 ? item._logs[i].GetString() : CSTR(""), target, true))
    {
      ShowMessageArgs(GetSetupText(CSTR("SETUP_STR_UNABLE_CREATE_PATH")), target, nullptr, SysConst::MbIconError);
      return false;
    }
  }
  // A worker that does not start ends the copy (nothing was written).
  if (!StartCopyWorker()) return false;
  for (int i = 0; i < logs; i++)
  {
    const char letter = item._condition.IsEmpty() ? 'F' : 'E';
    const CString text = item._condition.IsEmpty() ? target : item._condition + CSTR(":") + target;
    if (AddLogEntry(item._logs[i], letter, text))
      _copyItemLines.push_back({item._logs[i], CString((CStringChar)letter) + CSTR(":") + text});
  }
  return true;
}

bool CSetupObject::StartCopyWorker()
{
  // The previous file has ended (the running flag is clear): the worker
  // thread waits for the next one, or is started with this one.
  CString target;
  {
    CSingleLock lock(&_copyLock, true);
    target = _copyTarget;
  }
  CreateTargetPath(CSTR(""), target, true);
  {
    CSingleLock lock(&_copyLock, true);
    _copyRunning = 1;
    _copyStop = 0;
    _copyRetryAllowed = false;
    _copyTargetPlaced = false;
  }
  if (_copyThread.Hand(CopyWorkerThread, this)) return true;
  // Left set, the flag would keep the copy step waiting for ever.
  {
    CSingleLock lock(&_copyLock, true);
    _copyRunning = 0;
  }
  ShowMessageText(CSTR("Cannot create Thread."), SysConst::MbIconError);
  _result = ResultError;
  return false;
}

void CSetupObject::CopyWorker()
{
  FileCopyRequest request;
  {
    CSingleLock lock(&_copyLock, true);
    request.target = _copyTarget;
    request.source = _copySource;
    request.entry = _copyEntry;
    request.discRoot = _copyDiscRoot;
    request.expectedCrc = _copyCrc;
    request.hasCrc = _copyHasCrc;
    request.part = _copyPart;
  }
  request.container = PayloadContainerPath();

  bool skip = false;
  FileCopyOutcome outcome;
  {
    CSingleLock lock(&_copyLock, true);
    if (!_firstCopyRun)
    {
      // Held and read at the check already (here only where no check ran).
      HoldPayloadContainer();
      _firstCopyRun = true;
      if (_partIndex._parts.Size() == 0 && HasBankParts())
      {
        if (!Sys().Exists(PartFilePath(request.container, 1)))
        {
          SubstituteAppNameAndArgs(outcome.error, GetSetupText(CSTR("SETUP_STR_BIN_FILE_NOT_FOUND")), nullptr,
                                   nullptr);
          skip = true;
        }
      }
    }
    request.index = _partIndex;
    request.containerFile = _containerHeld;
  }
  if (!skip)
  {
    WorkerCopyHost host(*this);
    outcome = CopyPayloadFile(request, *_copyCache, host);
  }

  bool awaited;
  {
    CSingleLock lock(&_copyLock, true);
    if (!outcome.error.IsEmpty())
    {
      _copyError = outcome.error;
      _copyRetryAllowed = outcome.retry;
    }
    _copyTargetPlaced = outcome.placed;
    if (!_copyStop && _copyError.IsEmpty() && outcome.done) AddInstalledFile(request.target, outcome.bytes);
    _copyRunning = 0;
    awaited = _copyEndAwaited;
    if (awaited) _copyEnded.WakeAll();
  }
  // The window that shows the copy takes its next step now (at once when
  // it waits for this end already).
  if (!awaited) NotifyCopyFileEnded();
}
