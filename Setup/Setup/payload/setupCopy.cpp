// The copy worker: the payload files one at a time on a worker thread (one
// thread takes the files one after another). The UI thread looks up
// everything the copy of a file needs (its source, its CRC, where its
// stored bytes lie and whether they may be used), makes its folders and
// records its lines, and hands the file on (_copyHandOver) while the
// worker copies the files handed before it; the worker takes them under
// _copyLock, copies each (setupFileCopy.hpp), reporting into the progress
// under the lock, and hands the outcomes back. The UI thread wakes once for
// many small files: when few are left of those handed, when the worker has
// ended them all, or when it stopped at one that failed. The worker reads
// nothing else of the setup object.
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/payload/setupShippedFiles.hpp"

#include "Setup/Setup/payload/setupCopy.hpp"

#include "Setup/Platform/system.hpp"
#include "Setup/Setup/payload/setupCopyNotify.hpp"
#include "Setup/Setup/payload/setupFileCopy.hpp"
#include "Setup/Setup/payload/setupPayload.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "foundation/Framework/appFrame.hpp"

#include <chrono>
#include <set>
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
// The files the worker may have waiting, and how few are left when it
// tells the UI thread to hand more.
const size_t HandOverFiles = 64;
const size_t RefillBelow = 24;

unsigned CopyWorkerThread(void *param)
{
  static_cast<CSetupObject *>(param)->CopyWorker();
  return 0;
}

// The worker's side of a file's copy: the progress and the stop flag under
// the setup object's lock.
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

private:
  CSetupObject &_setup;
};

} // namespace

CopyStageState::CopyStageState()
  : sourceProbe([](const CString &path) { return FileExistsW(path); },
                [](const CString &folder) { return Sys().IsFolder(folder); })
{
}

bool SourceFileProbe::Exists(const CString &path)
{
  int separator = -1;
  for (int i = path.GetLength() - 1; i >= 0 && separator < 0; i--)
    if (path[i] == '\\' || path[i] == '/') separator = i;
  if (separator <= 0) return _fileExists(path);
  const CString folder = path.Left(separator);
  if (!_known || folder.CompareNoCase(_folder) != 0)
  {
    _folder = folder;
    _folderThere = _folderExists(folder);
    _known = true;
  }
  return _folderThere && _fileExists(path);
}

CString CSetupObject::PayloadContainerPath() const
{
  if (!_trust.containerHeldPath.IsEmpty()) return _trust.containerHeldPath;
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
  while (_copyRunning && !_copyHandOver.refillDue)
  {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    _copyEnded.Wait(_copyLock, (uint32_t)left.count());
  }
  // From here on what the worker tells goes to the window again.
  _copyEndAwaited = false;
  return _copyRunning == 0 || _copyHandOver.refillDue;
}

bool CSetupObject::CopyHandOverHasRoom()
{
  CSingleLock lock(&_copyLock, true);
  if (_copyHandOver.waiting.size() < HandOverFiles) return true;
  _copyHandOver.refillWanted = true;
  return false;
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
  progress.source = _copyHandOver.shownSource;
  progress.target = _copyTarget;
  return progress;
}

void CSetupObject::ResetCopiedBytes()
{
  CSingleLock lock(&_copyLock, true);
  _copiedBytes = 0;
}

std::vector<CString> CSetupObject::InstalledFiles()
{
  CSingleLock lock(&_copyLock, true);
  std::vector<CString> lines;
  lines.reserve((size_t)_installedFiles.GetSize());
  for (int i = 0; i < _installedFiles.GetSize(); i++) lines.push_back(_installedFiles[i]);
  return lines;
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
// its attributes, and, the first time the run meets it, opened as the
// entry itself (FolderIdentity), which fails for a link. The attributes of
// every level are asked again for each file (a link put in a folder's
// place since shows there); the open, which under Wine asks another
// process for the volume, is not repeated for a folder that passed it.
CString LinkedFolderBelow(const CString &installDir, const CString &target, std::set<CString> &plainFolders)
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
    if (attributes == SysConst::InvalidFileAttributes) continue;
    if (attributes & SysConst::FileAttributeReparsePoint) return level;
    CString key = level, identity;
    key.MakeUpper();
    if (plainFolders.count(key)) continue;
    if (!Sys().FolderIdentity(level, identity)) return level;
    plainFolders.insert(key);
  }
  return CString();
}
} // namespace

namespace
{
// Where an item's source lies: its full path (a file this run unpacked, a
// file on the current disc, or one in the source folder) and its name
// without the disc's label.
struct CopySource
{
  CString path;
  CString name;
  // The root where the current disc was found (empty: no disc).
  CString discRoot;
  bool unpacked = false;
};

CopySource SourceOf(const CSetupObject &setup, const CString &source, const CSetupFileItem &item)
{
  CopySource found;
  found.name = source;
  if (const CCdRom *disc = setup._currentDisc)
  {
    // A multi-disc file list names the disc's files "LABEL:name".
    const CString label = disc->_label + CSTR(":");
    if (!disc->_label.IsEmpty() && found.name.Left(label.GetLength()).CompareNoCase(label) == 0)
      found.name = found.name.Mid(label.GetLength());
    found.path = setup._discRoot + disc->_folder + found.name;
    found.discRoot = setup._discRoot;
  }
  else
    found.path = setup._sourceDir + found.name;
  // Only a file this run unpacked comes from the payload folder.
  const CString unpacked = item._part < 0 ? UnpackedPayloadFile(setup, found.name) : CString();
  if (!unpacked.IsEmpty())
  {
    found.path = unpacked;
    found.unpacked = true;
  }
  return found;
}

// Whether the item may be copied from there: a plain file must be there
// and be one that the signed list names (beside the program or on the
// disc); a disc's part file that is there is checked (and then held)
// before anything comes from it. False after the box.
bool MayCopyFrom(CSetupObject &setup, const CopySource &source, int part)
{
  const CCdRom *disc = setup._currentDisc;
  if (part < 0 && !source.unpacked)
  {
    if (!setup.IsFileAvailable(source.path, true)) return false;
    if (!disc && !IsShippedFileTrusted(setup, source.path))
    {
      // A plain file beside the program that the signed list does not
      // name (or that did not match it) is never copied.
      setup.ReportDamagedPart(source.path, false);
      return false;
    }
    if (disc && !CheckDiscFile(setup, source.path, disc->_folder + source.name)) return false;
  }
  else if (disc && part > 0)
  {
    // The disc's part file, which the copy opens beside the disc's root.
    const CString partName = PartFileLeafName(setup.PayloadContainerPath(), part);
    const CString partPath = source.discRoot + partName;
    if (Sys().Exists(partPath) && !CheckDiscFile(setup, partPath, partName)) return false;
  }
  return true;
}

// What the progress page names as the file's source: a plain file itself;
// a file inside a part file beside the program (or on the disc) that part
// file, or else the program that carries the payload.
void ShowSource(CSetupObject &setup, const CopySource &source, int part)
{
  if (part < 0)
  {
    setup._copyStage.shownSource = source.path;
    return;
  }
  const CString container = setup.PayloadContainerPath();
  const CString partFile = PartFilePath(container, part, source.discRoot);
  if (partFile.CompareNoCase(setup._copyStage.shownPart) != 0)
  {
    setup._copyStage.shownPart = partFile;
    setup._copyStage.shownPartExists = Sys().Exists(partFile);
  }
  setup._copyStage.shownSource = setup._copyStage.shownPartExists ? partFile : container;
}

// The target's folders, made and recorded in each of the item's logs (in
// none for an item without logs). Nothing is made or written through a
// link below the install folder. False after the box.
bool MakeTargetFolders(CSetupObject &setup, const CString &target, const CSetupFileItem &item)
{
  const CString linked = LinkedFolderBelow(setup._installDir, target, setup._copyStage.plainFolders);
  if (!linked.IsEmpty())
  {
    LogF("The folder %s of %s is a link: not copied through", linked.ToUtf8().c_str(), target.ToUtf8().c_str());
    setup.ShowMessageArgs(GetSetupText(CSTR("SETUP_STR_UNABLE_CREATE_PATH")), linked, nullptr, SysConst::MbIconError);
    return false;
  }
  const int logs = item._logs.GetSize();
  for (int i = 0; i < (logs > 0 ? logs : 1); i++)
  {
    if (!setup.CreateTargetPath(logs > 0 ? item._logs[i].GetString() : CSTR(""), target, true))
    {
      setup.ShowMessageArgs(GetSetupText(CSTR("SETUP_STR_UNABLE_CREATE_PATH")), target, nullptr, SysConst::MbIconError);
      return false;
    }
  }
  return true;
}

// A part file of the item's part as the copy may read it: the handle under
// which it was checked, or whether it may be opened without one.
PartFileSource PartFileAt(const CSetupObject &setup, const CString &path)
{
  PartFileSource part;
  part.path = path;
  part.held = HeldShippedFile(setup, path);
  part.trusted = IsShippedFileTrusted(setup, path);
  return part;
}

// The xz entries of the part that the next items of the copy queue take
// (a few items ahead, those of the current disc), for the worker to
// decode ahead. An item that a condition or a language variant turns
// elsewhere only costs its decode.
std::vector<CString> UpcomingXzEntries(const CSetupObject &setup, int part)
{
  const int lookAhead = 16;
  std::vector<CString> entries;
  const int count = setup._copyQueue.GetSize() < lookAhead ? setup._copyQueue.GetSize() : lookAhead;
  for (int i = 0; i < count; i++)
  {
    const auto *item = static_cast<const CSetupFileItem *>(setup._copyQueue[i]);
    const CString &name = item->_source;
    const int n = name.GetLength();
    if (item->_isDirectory || item->_part != part || item->_disc != setup._currentDisc || n < 3 || name[n - 3] != '.' ||
        (name[n - 2] | 0x20) != 'x' || (name[n - 1] | 0x20) != 'z')
      continue;
    entries.push_back(name);
  }
  return entries;
}

// Where the item's stored bytes lie, looked up for the worker: the payload
// resource of a part-0 file, or the container and its part index and the
// part files of a bank part. The run's first file also looks at the part
// index (held and read at the check already; here only where no check
// ran): a file list with bank parts needs the first part file when the
// container has no parts.
StoredFileSources StoredSourcesOf(CSetupObject &setup, const FileCopyRequest &request, const CopySource &source)
{
  StoredFileSources stored;
  const CString container = setup.PayloadContainerPath();
  if (!setup._copyStage.partFilesLooked)
  {
    HoldPayloadContainer(setup);
    setup._copyStage.partFilesLooked = true;
    stored.partFilesMissing = setup._partIndex._parts.Size() == 0 && setup.HasBankParts() &&
                              !Sys().Exists(PartFilePath(container, 1));
  }
  if (request.part == 0)
  {
    CString upper = request.entry;
    upper.MakeUpper();
    stored.resource = GetPayloadResource(setup, upper.ToUtf8().c_str(), stored.resourceSize);
  }
  else if (request.part > 0)
  {
    stored.container = setup._trust.containerHeld;
    stored.index = setup._partIndex;
    if (!source.discRoot.IsEmpty())
      stored.discPartFile = PartFileAt(setup, PartFilePath(container, request.part, source.discRoot));
    stored.partFile = PartFileAt(setup, PartFilePath(container, request.part));
    stored.upcomingXz = UpcomingXzEntries(setup, request.part);
  }
  return stored;
}

// The item's F or E line in each of its logs, recorded now and kept with
// the file (a line that was there already stays another file's).
std::vector<CopyJobLine> RecordCopyTarget(CSetupObject &setup, const CString &target, const CSetupFileItem &item)
{
  std::vector<CopyJobLine> lines;
  const char letter = item._condition.IsEmpty() ? 'F' : 'E';
  const CString text = item._condition.IsEmpty() ? target : item._condition + CSTR(":") + target;
  for (int i = 0; i < item._logs.GetSize(); i++)
  {
    CopyJobLine line;
    line.log = item._logs[i];
    line.letter = letter;
    line.text = text;
    line.added = setup.AddLogEntry(line.log, letter, text);
    lines.push_back(line);
  }
  return lines;
}

// A file that lies under its target keeps its lines (one that a file of the
// same target took back meanwhile comes again); one that does not loses
// those its start added.
void KeepCopyLines(CSetupObject &setup, const CopyJob &job)
{
  for (const CopyJobLine &line : job.lines) setup.AddLogEntry(line.log, line.letter, line.text);
}
void TakeBackCopyLines(CSetupObject &setup, const CopyJob &job)
{
  for (auto line = job.lines.rbegin(); line != job.lines.rend(); ++line)
    if (line->added) setup.RemoveLogEntry(line->log, CString((CStringChar)line->letter) + CSTR(":") + line->text);
}
} // namespace

bool CSetupObject::BeginCopyFile(const CString &target, const CString &source, const CSetupFileItem &item)
{
  if (!IsCopyWorkerRunning())
  {
    // The worker has ended what it was handed: this file begins afresh
    // (what was not answered of the last one is forgotten, and it keeps no
    // line of a file that is not in place).
    ForgetUnplacedCopyTarget();
    CSingleLock lock(&_copyLock, true);
    _copyError.Empty();
    _copyRetryAllowed = false;
  }
  return HandCopyFile(target, source, item);
}

bool CSetupObject::HandCopyFile(const CString &target, const CString &source, const CSetupFileItem &item)
{
  const CopySource from = SourceOf(*this, source, item);
  CopyJob job;
  FileCopyRequest &request = job.request;
  request.target = target;
  request.entry = source;
  request.part = item._part;
  request.source = from.path;
  request.hasCrc = FindCrc(from.name, request.expectedCrc);

  if (!MayCopyFrom(*this, from, item._part)) return false;
  ShowSource(*this, from, item._part);
  job.shownSource = _copyStage.shownSource;
  if (!MakeTargetFolders(*this, target, item)) return false;
  request.stored = StoredSourcesOf(*this, request, from);
  job.lines = RecordCopyTarget(*this, target, item);
  bool start;
  {
    CSingleLock lock(&_copyLock, true);
    _copyHandOver.waiting.push_back(std::move(job));
    // An idle worker starts on it, a running one takes it after the files
    // handed before; one that stopped at a failed file goes on once that
    // is answered.
    start = !_copyRunning && _copyError.IsEmpty();
  }
  // A worker that does not start ends the copy (nothing was written).
  if (start && !StartCopyWorker())
  {
    ForgetUnplacedCopyTarget();
    return false;
  }
  return true;
}

bool CSetupObject::StartCopyWorker()
{
  // The worker is idle: the thread waits for its next run, or is started
  // now, on the files handed. The first one's folders are made again (a
  // Retry comes after a box, while which they may have gone).
  CString target;
  {
    CSingleLock lock(&_copyLock, true);
    if (!_copyHandOver.waiting.empty()) target = _copyHandOver.waiting.front().request.target;
  }
  if (!target.IsEmpty()) CreateTargetPath(CSTR(""), target, true);
  {
    CSingleLock lock(&_copyLock, true);
    _copyRunning = 1;
    _copyStop = 0;
    _copyRetryAllowed = false;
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

void CSetupObject::TakeEndedCopies()
{
  std::deque<CopyJob> ended;
  {
    CSingleLock lock(&_copyLock, true);
    ended.swap(_copyHandOver.ended);
    _copyHandOver.refillDue = false;
  }
  for (CopyJob &job : ended)
  {
    // The worker stopped at it: it waits for its error's answer.
    if (!job.outcome.error.IsEmpty())
      _copyStage.failed.reset(new CopyJob(std::move(job)));
    else if (job.outcome.placed)
      KeepCopyLines(*this, job);
    else
      TakeBackCopyLines(*this, job);
  }
}

bool CSetupObject::RetryFailedCopy()
{
  if (_copyStage.failed)
  {
    CopyJob job = std::move(*_copyStage.failed);
    _copyStage.failed.reset();
    job.outcome = FileCopyOutcome();
    CSingleLock lock(&_copyLock, true);
    _copyHandOver.waiting.push_front(std::move(job));
  }
  return StartCopyWorker();
}

bool CSetupObject::IgnoreFailedCopy()
{
  if (_copyStage.failed)
  {
    // A file that was put in place is the run's whatever failed after.
    if (_copyStage.failed->outcome.placed)
      KeepCopyLines(*this, *_copyStage.failed);
    else
      TakeBackCopyLines(*this, *_copyStage.failed);
    _copyStage.failed.reset();
  }
  bool waiting;
  {
    CSingleLock lock(&_copyLock, true);
    waiting = !_copyHandOver.waiting.empty();
  }
  return !waiting || StartCopyWorker();
}

void CSetupObject::ForgetUnplacedCopyTarget()
{
  if (IsCopyWorkerRunning()) return;
  TakeEndedCopies();
  if (_copyStage.failed && !_copyStage.failed->outcome.placed) TakeBackCopyLines(*this, *_copyStage.failed);
  _copyStage.failed.reset();
  std::deque<CopyJob> waiting;
  {
    CSingleLock lock(&_copyLock, true);
    waiting.swap(_copyHandOver.waiting);
  }
  for (auto job = waiting.rbegin(); job != waiting.rend(); ++job) TakeBackCopyLines(*this, *job);
}

void CSetupObject::CopyWorker()
{
  WorkerCopyHost host(*this);
  bool awaited = false;
  for (;;)
  {
    CopyJob job;
    bool tell = false;
    {
      CSingleLock lock(&_copyLock, true);
      // The end (nothing handed, or a stop) is seen and told under the
      // same lock as the UI thread hands a file: a file handed after it
      // finds the worker idle and starts it again.
      if (_copyStop || _copyHandOver.waiting.empty())
      {
        _copyRunning = 0;
        awaited = _copyEndAwaited;
        if (awaited) _copyEnded.WakeAll();
        break;
      }
      job = std::move(_copyHandOver.waiting.front());
      _copyHandOver.waiting.pop_front();
      // The file in hand, as the progress page and the tests see it.
      _copyTarget = job.request.target;
      _copySource = job.request.source;
      _copyEntry = job.request.entry;
      _copyCrc = job.request.expectedCrc;
      _copyHasCrc = job.request.hasCrc;
      _copyPart = (int8_t)job.request.part;
      _copyHandOver.shownSource = job.shownSource;
      if (_copyHandOver.refillWanted && _copyHandOver.waiting.size() <= RefillBelow)
      {
        _copyHandOver.refillWanted = false;
        _copyHandOver.refillDue = true;
        tell = !_copyEndAwaited;
        if (_copyEndAwaited) _copyEnded.WakeAll();
      }
    }
    // The window hands more now.
    if (tell) NotifyCopyFileEnded();
    job.outcome = CopyPayloadFile(job.request, _copyStage.worker, host);

    CSingleLock lock(&_copyLock, true);
    const FileCopyOutcome &outcome = job.outcome;
    const bool failed = !outcome.error.IsEmpty();
    if (failed)
    {
      _copyError = outcome.error;
      _copyRetryAllowed = outcome.retry;
    }
    if (!_copyStop && !failed && outcome.done) AddInstalledFile(job.request.target, outcome.bytes);
    _copyHandOver.ended.push_back(std::move(job));
    // A failed file is answered before the next is copied.
    if (failed)
    {
      _copyRunning = 0;
      awaited = _copyEndAwaited;
      if (awaited) _copyEnded.WakeAll();
      break;
    }
  }
  // The window that shows the copy takes its next step now (at once when
  // it waits for this end already).
  if (!awaited) NotifyCopyFileEnded();
}
