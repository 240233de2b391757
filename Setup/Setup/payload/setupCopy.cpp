// The copy worker: one payload file at a time on a worker thread (one
// thread takes the files one after another), taken from a payload resource,
// an entry of a bank part or a plain file (gzip and xz decoded on the way),
// written in 256 KB chunks, checked against its CRC from setup.crc and
// counted into the progress under _copyLock.
//
// A file is written under a name of its own in its target folder (the
// target's name followed by PartialSuffix) and renamed into place once it is
// whole and its CRC is right: a target name only ever holds a whole file,
// also after a setup that was killed in the middle of a file. A failed or
// stopped file leaves no partial file behind; a killed run's partial file
// is written over by the next run's copy of that file.
//
// A read or decoding failure is an error, never the end of a file: a file
// that could not be read fully never counts as installed. The bytes of a
// failed attempt are taken off the progress again, so it never runs past
// the whole.
#include "Setup/Setup/setupObject.hpp"

#include "Setup/ClassLib/cFile.hpp"
#include "Setup/Platform/system.hpp"
#include "Setup/Setup/payload/setupCopyNotify.hpp"
#include "Setup/Setup/payload/setupCrc.hpp"
#include "Setup/Setup/payload/setupPayload.hpp"
#include "Setup/Setup/script/setupTexts.hpp"
#include "Setup/Setup/payload/setupPlainReader.hpp"
#include "enginelib/QStream/bankList.hpp"
#include "enginelib/QStream/qGzStream.hpp"
#include "enginelib/QStream/qLzmaStream.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "enginelib/QStream/qfBank.hpp"
#include "foundation/Framework/appFrame.hpp"

#include <chrono>
#include <cstdio>
#include <memory>


CString WithoutExtension(const CString &path)
{
  int dot = path.ReverseFind('.');
  for (int i = path.GetLength() - 1; i > dot && dot >= 0; i--)
    if (path[i] == '\\' || path[i] == '/' || path[i] == ':') return path;
  return dot >= 0 ? path.Left(dot) : path;
}

CString PartFileName(const CString &base, int part)
{
  char suffix[16];
  snprintf(suffix, sizeof suffix, "%02d.bin", part);
  return base + CString::FromUtf8(suffix);
}

namespace
{
const uint32_t ChunkSize = 0x40000;
const int PlainAttempts = 10;

bool IsReadOnlyFile(const CString &path)
{
  uint32_t attributes = Sys().FileAttributes(path);
  return attributes != SysConst::InvalidFileAttributes && (attributes & SysConst::FileAttributeReadOnly);
}

unsigned CopyWorkerThread(void *param)
{
  static_cast<CSetupObject *>(param)->CopyWorker();
  return 0;
}

// The extension of a name ("" when none), upper case.
CString UpperExtension(const CString &name)
{
  int dot = name.ReverseFind('.');
  int separator = -1;
  for (int i = name.GetLength() - 1; i >= 0; i--)
    if (name[i] == '\\' || name[i] == '/' || name[i] == ':')
    {
      separator = i;
      break;
    }
  if (dot < 0 || dot < separator) return CString();
  CString ext = name.Mid(dot);
  ext.MakeUpper();
  return ext;
}

// The container path without its extension: the text before the last "."
// that follows the last separator or drive colon.
// The engine opens the container and the part files by their wide paths,
// so that a folder of any name works.
const char16_t *WidePath(const CString &path)
{
  static_assert(sizeof(CStringChar) == sizeof(char16_t), "CString holds UTF-16");
  return reinterpret_cast<const char16_t *>(path.GetString());
}

// An open bank of a part and the stream of one entry.
Ref<QFBank> OpenPartBank(const CString &path, uint32_t start, uint32_t size)
{
  if (size == 0)
  {
    // A part file: opened as a byte range, so that no loose files stand in
    // for its entries.
    size = QIFStream::GetFileSize(WidePath(path));
    if (size == 0) return Ref<QFBank>();
  }
  Ref<QFBank> bank = new QFBank;
  if (!bank->Open(WidePath(path), nullptr, nullptr, start, size) || !bank->Load()) return Ref<QFBank>();
  return bank;
}
} // namespace

CString CSetupObject::PayloadContainerPath() const { return _modulePath.IsEmpty() ? Sys().ModulePath() : _modulePath; }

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
  {
    CSingleLock lock(&_copyLock, true);
    if (_copyRunning) _copyStop = 1;
  }
  _copyThread.Join();
}

bool CSetupObject::BeginCopyFile(const CString &target, const CString &source, const CSetupFileItem &item)
{
  if (IsCopyWorkerRunning()) return false;
  // No worker runs: the inputs are the UI thread's to write.
  CString name = source;
  CString sourcePath;
  _copyDiscRoot.Empty();
  if (_currentDisc)
  {
    // A multi-disc file list names the disc's files "LABEL:name".
    CString label = _currentDisc->_label + CSTR(":");
    if (!_currentDisc->_label.IsEmpty() && name.Left(label.GetLength()).CompareNoCase(label) == 0)
      name = name.Mid(label.GetLength());
    sourcePath = _discRoot + _currentDisc->_folder + name;
    _copyDiscRoot = _discRoot;
  }
  else
    sourcePath = _sourceDir + name;

  uint32_t crc = 0;
  bool hasCrc = FindCrc(name, crc);
  _copyStop = 0;
  _copyRunning = 0;
  _copyError.Empty();
  _copyRetryAllowed = false;
  _copyPart = item._part;
  _copyEntry = source;
  _copyTarget = target;
  _copyCrc = crc;
  _copyHasCrc = hasCrc;

  if (item._part < 0)
  {
    // Only a file this run unpacked comes from the payload folder.
    CString unpacked = UnpackedPayloadFile(name);
    if (!unpacked.IsEmpty())
      sourcePath = unpacked;
    else if (!IsFileAvailable(sourcePath, true))
      return false;
    else if (!_currentDisc && !IsShippedFileTrusted(sourcePath))
    {
      // A plain file beside the program that the signed list does not
      // name (or that did not match it) is never copied.
      ReportDamagedPart(sourcePath, false);
      return false;
    }
  }
  _copySource = sourcePath;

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
    if (item._condition.IsEmpty())
      AddLogEntry(item._logs[i], 'F', target);
    else
      AddLogEntry(item._logs[i], 'E', item._condition + CSTR(":") + target);
  }
  return true;
}

bool CSetupObject::StartCopyWorker()
{
  // The previous file has ended (the running flag is clear): the worker
  // thread waits for the next one, or is started with this one.
  CreateTargetPath(CSTR(""), _copyTarget, true);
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

void CSetupObject::CopyWorker()
{
  CString target, source, entry, discRoot;
  uint32_t expectedCrc;
  bool hasCrc;
  int part;
  {
    CSingleLock lock(&_copyLock, true);
    target = _copyTarget;
    source = _copySource;
    entry = _copyEntry;
    discRoot = _copyDiscRoot;
    expectedCrc = _copyCrc;
    hasCrc = _copyHasCrc;
    part = _copyPart;
  }
  const CString partial = target + PartialSuffix;
  const CString container = PayloadContainerPath();
  const CString base = WithoutExtension(container);

  // Everything the worker reports, written under the lock at the end.
  CString error;
  bool retry = false;
  int64_t fileBytes = 0;
  bool stopped = false;
  auto fail = [&](const CStringChar *key, const CString &path, bool allowRetry) {
    SubstituteArg(error, GetSetupText(key), path);
    retry = allowRetry;
  };
  // Adds a chunk to the progress; false once the stop flag is set.
  auto progress = [&](int64_t bytes) {
    CSingleLock lock(&_copyLock, true);
    _copiedBytes += bytes;
    fileBytes += bytes;
    return _copyStop == 0;
  };
  auto takeBack = [&]() {
    CSingleLock lock(&_copyLock, true);
    _copiedBytes -= fileBytes;
    fileBytes = 0;
  };

  bool skip = false;
  SetupPartIndex index;
  {
    CSingleLock lock(&_copyLock, true);
    if (!_partIndex._examined)
    {
      _partIndex.Read(WidePath(container));
      if (_partIndex._parts.Size() == 0 && HasBankParts())
      {
        if (!QIFStream::FileExist(WidePath(PartFileName(base, 1))))
        {
          error = GetSetupText(CSTR("SETUP_STR_BIN_FILE_NOT_FOUND"));
          skip = true;
        }
      }
    }
    index = _partIndex;
  }

  // One chunk buffer for all files, on the heap.
  if (!skip && !_copyChunk) _copyChunk.reset(new char[ChunkSize]);
  char *const chunk = _copyChunk.get();
  CCrc32 crc;
  // One chunk of the buffer into the CRC, the target and the progress;
  // false when the copy of the file ends here (a write failure or a stop).
  auto writeChunk = [&](CFile &out, uint32_t n) {
    crc.Update(chunk, n);
    try
    {
      out.Write(chunk, n);
    }
    catch (const CFileException &)
    {
      fail(CSTR("SETUP_STR_ERR_FILE_WRITE"), target, true);
      return false;
    }
    if (progress(n)) return true;
    stopped = true;
    return false;
  };
  // Closes the target; a close that fails after a clean copy is a write error.
  auto closeTarget = [&](CFile &out) {
    if (!error.IsEmpty())
    {
      out.Abort();
      return;
    }
    try
    {
      out.Close();
    }
    catch (const CFileException &)
    {
      fail(CSTR("SETUP_STR_ERR_FILE_WRITE"), target, true);
    }
  };
  // The whole, checked file takes the target's name.
  auto putInPlace = [&]() {
    if (Sys().MoveFileOver(partial, target)) return true;
    fail(CSTR("SETUP_STR_ERR_CREATE_FILE"), target, true);
    return false;
  };
  bool done = skip;
  if (!skip && part < 0)
  {
    for (int attempt = 1; attempt <= PlainAttempts && !done; attempt++)
    {
      crc.Reset();
      SetupPlainReader reader;
      if (!reader.Open(source))
      {
        fail(CSTR("SETUP_STR_ERR_FILE_READ"), source, true);
        break;
      }
      uint32_t attributes = Sys().FileAttributes(target);
      if (attributes != SysConst::InvalidFileAttributes && (attributes & SysConst::FileAttributeReadOnly) &&
          !Sys().ChangeFileAttributes(target, attributes & ~SysConst::FileAttributeReadOnly))
      {
        fail(CSTR("SETUP_STR_ERR_CREATE_FILE"), target, true);
        break;
      }
      CFile out;
      if (!out.Open(partial, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary))
      {
        fail(CSTR("SETUP_STR_ERR_CREATE_FILE"), target, true);
        break;
      }
      for (;;)
      {
        int n = reader.Read(chunk, (int)ChunkSize);
        if (n < 0)
        {
          fail(CSTR("SETUP_STR_ERR_FILE_READ"), source, true);
          break;
        }
        if (n == 0) break;
        if (!writeChunk(out, (uint32_t)n)) break;
      }
      reader.Close();
      closeTarget(out);
      if (!error.IsEmpty() || stopped) break;
      if (hasCrc && crc.Value() != expectedCrc)
      {
        takeBack();
        if (attempt == PlainAttempts) fail(CSTR("SETUP_STR_ERR_FILE_CRC"), target, true);
        continue;
      }
      done = putInPlace();
      break;
    }
  }
  else if (!skip)
  {
    CString upper = entry;
    upper.MakeUpper();
    std::unique_ptr<QIStream> stored;
    if (part == 0)
    {
      uint32_t size = 0;
      const void *data = GetPayloadResource(*this, upper.ToUtf8().c_str(), size);
      if (data) stored.reset(new QIStrStream(data, (int)size));
    }
    else
    {
      // The bank of the last file stays open for the next file of its part.
      if (_openPartNumber != part || !_openPartBank)
      {
        _openPartBank = nullptr;
        _openPartNumber = 0;
        index.Select(part);
        Ref<QFBank> bank;
        if (index._selectedSize > 0)
          bank = OpenPartBank(container, index._selectedStart, index._selectedSize);
        else
        {
          if (!discRoot.IsEmpty())
          {
            int slash = base.ReverseFind('\\');
            bank = OpenPartBank(PartFileName(discRoot + base.Mid(slash + 1), part), 0, 0);
          }
          // A part file beside the program only as the signed list has it.
          if (!bank && IsShippedFileTrusted(PartFileName(base, part))) bank = OpenPartBank(PartFileName(base, part), 0, 0);
        }
        if (bank)
        {
          _openPartBank = bank.GetRef();
          _openPartNumber = part;
        }
      }
      QFBank *bank = static_cast<QFBank *>(_openPartBank.GetRef());
      // Entry names in a bank are 8-bit texts.
      bool lossy = false;
      std::string name = upper.ToAnsi(&lossy);
      if (bank && !lossy && !QFBank::IsNull(bank->FindFileInfo(name.c_str())))
      {
        QIFStreamB *in = new QIFStreamB;
        in->Open(*bank, name.c_str());
        stored.reset(in);
        if (in->Fail()) stored.reset();
      }
    }
    if (!stored)
      fail(CSTR("SETUP_STR_ERR_FILE_READ"), source, false);
    else
    {
      CFile out;
      // A read-only target is not written over here.
      if (IsReadOnlyFile(target) || !out.Open(partial, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary))
        fail(CSTR("SETUP_STR_ERR_CREATE_FILE"), target, true);
      else
      {
        CString ext = UpperExtension(entry);
        QIStream *raw = stored.release();
        std::unique_ptr<QIStream> in(ext == CSTR(".GZ")   ? new QIGzStream(raw)
                                     : ext == CSTR(".XZ") ? (QIStream *)new QILzmaStream(raw)
                                                          : raw);
        // A stored stream (a resource, a bank entry) knows its size: it is
        // asked for no more than its rest, as a read past the end fills the
        // rest of the chunk (most of 256 KB for a small file). A decoder
        // learns its end only there.
        const bool sized = in.get() == raw;
        const unsigned total = sized && raw->GetDataSize() > 0 ? (unsigned)raw->GetDataSize() : 0;
        crc.Reset();
        for (;;)
        {
          unsigned want = ChunkSize;
          if (sized)
          {
            const unsigned at = in->TellG();
            const unsigned rest = at < total ? total - at : 0;
            if (rest < want) want = rest;
          }
          unsigned n = want > 0 ? in->Read(chunk, want) : 0;
          if (n > 0)
          {
            if (!writeChunk(out, n)) break;
          }
          if (n < want || want < ChunkSize)
          {
            // The end of the data: it must be a clean one.
            if (in->GetError() != LSNoError) fail(CSTR("SETUP_STR_ERR_FILE_READ"), source, true);
            break;
          }
        }
        closeTarget(out);
        done = error.IsEmpty() && !stopped;
        if (done && hasCrc && crc.Value() != expectedCrc)
        {
          fail(CSTR("SETUP_STR_ERR_FILE_CRC"), target, true);
          done = false;
        }
        if (done) done = putInPlace();
      }
    }
  }
  if (!done && !skip)
  {
    takeBack();
    Sys().RemoveFile(partial);
  }

  bool awaited;
  {
    CSingleLock lock(&_copyLock, true);
    if (!error.IsEmpty())
    {
      _copyError = error;
      _copyRetryAllowed = retry;
    }
    if (!_copyStop && _copyError.IsEmpty() && done) AddInstalledFile(target, fileBytes);
    _copyRunning = 0;
    awaited = _copyEndAwaited;
    if (awaited) _copyEnded.WakeAll();
  }
  // The window that shows the copy takes its next step now (at once when
  // it waits for this end already).
  if (!awaited) NotifyCopyFileEnded();
}
