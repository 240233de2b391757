// The copy of one payload file (see setupFileCopy.hpp).
//
// A target name only ever holds a whole file, also after a setup that was
// killed in the middle of a file:
// - a target that is not there yet is created under its own name and marked
//   to be removed when it is closed, which the system does also for a
//   process that is killed; the mark is taken back once the file is whole
//   and its CRC is right;
// - a target that is there is written under a name of its own in its
//   folder (the target's name followed by PartialSuffix) and renamed over
//   it once whole and checked; the partial file is always one made by the
//   copy, which replaces whatever lay under that name before (a killed
//   run's partial file, or a link, which is never followed).
// A failed or stopped file leaves no partial file behind. (Under Wine every
// name that is not in its folder costs a read of the whole folder: a new
// file takes one such look, where the check for a read-only target, the
// partial name and the rename take three.)
//
// A read or decoding failure is an error, never the end of a file: a file
// that could not be read fully never counts as installed. The bytes of a
// failed attempt are taken off the progress again, so it never runs past
// the whole.
#include "Setup/Setup/payload/setupFileCopy.hpp"

#include "Setup/ClassLib/cFile.hpp"
#include "Setup/Common/privateFolder.hpp"
#include "Setup/Platform/system.hpp"
#include "Setup/Setup/payload/setupCrc.hpp"
#include "Setup/Setup/payload/setupHeldFile.hpp"
#include "Setup/Setup/payload/setupPlainReader.hpp"
#include "Setup/Setup/payload/setupXzBlocks.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "enginelib/QStream/bankList.hpp"
#include "enginelib/QStream/qGzStream.hpp"
#include "enginelib/QStream/qLzmaStream.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "enginelib/QStream/qfBank.hpp"

namespace
{
const uint32_t ChunkSize = 0x40000;
const int PlainAttempts = 10;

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

// An open bank over a byte range of a held file (size 0: the whole file).
Ref<QFBank> OpenPartBank(const std::shared_ptr<CFile> &file, uint32_t start, uint32_t size)
{
  if (!file) return Ref<QFBank>();
  Ref<IFileBuffer> bytes = new HeldFileBuffer(file);
  if (bytes->IsError() || bytes->GetSize() == 0) return Ref<QFBank>();
  Ref<QFBank> bank = new QFBank;
  if (!bank->OpenFromBuffer(size == 0 ? bytes : MakeSubRange(bytes, start, size)) || !bank->Load()) return Ref<QFBank>();
  return bank;
}

// One file's copy: the plain and the stored branch over the same chunk,
// CRC, target and outcome.
class FileCopy
{
public:
  FileCopy(const FileCopyRequest &request, FileCopyCache &cache, FileCopyHost &host)
    : _request(request), _cache(cache), _host(host), _partial(request.target + PartialSuffix)
  {
    if (!_cache.chunk) _cache.chunk.reset(new char[ChunkSize]);
    _chunk = _cache.chunk.get();
  }

  FileCopyOutcome Run()
  {
    if (_request.stored.partFilesMissing)
    {
      SubstituteAppNameAndArgs(_outcome.error, GetSetupText(CSTR("SETUP_STR_BIN_FILE_NOT_FOUND")), nullptr, nullptr);
      return _outcome;
    }
    if (_request.part < 0)
      CopyPlain();
    else
      CopyStored();
    if (!_outcome.done)
    {
      // The file written went with its handle (see DiscardTarget).
      TakeBack();
    }
    return _outcome;
  }

private:
  void Fail(const CStringChar *key, const CString &path, bool allowRetry)
  {
    // "%0" and "%1" in one scan: a "%0" inside the path is data.
    SubstituteAppNameAndArgs(_outcome.error, GetSetupText(key), path, nullptr);
    _outcome.retry = allowRetry;
  }
  bool Failed() const { return !_outcome.error.IsEmpty(); }

  // Takes the bytes counted for the file so far off the progress.
  void TakeBack()
  {
    if (_outcome.bytes != 0) _host.Progress(-_outcome.bytes);
    _outcome.bytes = 0;
  }

  // One chunk of the buffer into the CRC, the target and the progress;
  // false when the copy of the file ends here (a write failure or a stop).
  bool WriteChunk(CFile &out, uint32_t n)
  {
    _crc.Update(_chunk, n);
    try
    {
      out.Write(_chunk, n);
    }
    catch (const CFileException &)
    {
      Fail(CSTR("SETUP_STR_ERR_FILE_WRITE"), _request.target, true);
      return false;
    }
    _outcome.bytes += n;
    if (_host.Progress(n)) return true;
    _outcome.stopped = true;
    return false;
  }

  // Opens the file that takes the target's bytes: a new target itself,
  // marked for removal, or else the partial name. A read-only target is
  // made writable first when makeWritable, else refused. False with the
  // error set.
  bool OpenTarget(CFile &out, bool makeWritable)
  {
    const unsigned flags = CFile::modeCreate | CFile::modeWrite | CFile::modeRename | CFile::typeBinary;
    const CString &target = _request.target;
    _newTarget = false;
    if (out.Open(target, flags | CFile::modeCreateNew))
    {
      if (out.RemoveOnClose(true))
      {
        _newTarget = true;
        return true;
      }
      // Not to be had: the file made just now goes, and the partial name
      // is taken.
      out.Abort();
      Sys().RemoveFile(target);
    }
    uint32_t attributes = Sys().FileAttributes(target);
    if (attributes != SysConst::InvalidFileAttributes && (attributes & SysConst::FileAttributeReadOnly) &&
        (!makeWritable || !Sys().ChangeFileAttributes(target, attributes & ~SysConst::FileAttributeReadOnly)))
    {
      Fail(CSTR("SETUP_STR_ERR_CREATE_FILE"), target, true);
      return false;
    }
    if (!OpenPartial(out, flags))
    {
      Fail(CSTR("SETUP_STR_ERR_CREATE_FILE"), target, true);
      return false;
    }
    return true;
  }

  // The partial file is always a file made now, never one found under its
  // name: what lies there (a killed run's partial file, or a link or a
  // folder planted in a folder the person can write) is never opened. The
  // file is then made under a random name beside it and renamed over the
  // partial name, which replaces a file or a link there without following
  // it; a folder there is refused.
  bool OpenPartial(CFile &out, unsigned flags)
  {
    if (out.Open(_partial, flags | CFile::modeCreateNew)) return true;
    CString suffix = RandomNameSuffix();
    if (suffix.IsEmpty()) return false;
    CString fresh = _partial + CSTR(".") + suffix;
    if (!out.Open(fresh, flags | CFile::modeCreateNew)) return false;
    if (out.Rename(_partial)) return true;
    // Removed through its handle, as every file that is not kept.
    out.RemoveOnClose(true);
    out.Abort();
    return false;
  }

  // Closes the target; a close that fails after a clean copy is a write error.
  void CloseTarget(CFile &out)
  {
    if (Failed())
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
      Fail(CSTR("SETUP_STR_ERR_FILE_WRITE"), _request.target, true);
    }
  }

  // Closes a file that is not kept: it goes when closed (a new target is
  // marked so from the start). Removed through its handle, never by name:
  // the name may meanwhile be another file's.
  void DiscardTarget(CFile &out)
  {
    if (!_newTarget) out.RemoveOnClose(true);
    out.Abort();
  }

  // The end of the target: a whole, checked file is kept (a new target) or
  // takes the target's name (renamed while it is still open, which spares
  // opening it again), then it is closed; anything else is discarded.
  void FinishTarget(CFile &out)
  {
    if (!Failed() && !_outcome.stopped)
    {
      if (_newTarget ? out.RemoveOnClose(false) : out.Rename(_request.target))
        _outcome.done = _outcome.placed = true;
      else
        Fail(CSTR("SETUP_STR_ERR_CREATE_FILE"), _request.target, true);
    }
    if (!_outcome.done)
    {
      DiscardTarget(out);
      return;
    }
    CloseTarget(out);
    if (Failed()) _outcome.done = false;
  }

  // A plain file: read again, up to PlainAttempts times, until its CRC is
  // right.
  void CopyPlain()
  {
    const CString &target = _request.target;
    const CString &source = _request.source;
    for (int attempt = 1; attempt <= PlainAttempts; attempt++)
    {
      _crc.Reset();
      SetupPlainReader reader;
      if (!reader.Open(source))
      {
        Fail(CSTR("SETUP_STR_ERR_FILE_READ"), source, true);
        return;
      }
      CFile out;
      if (!OpenTarget(out, true)) return;
      for (;;)
      {
        int n = reader.Read(_chunk, (int)ChunkSize);
        if (n < 0)
        {
          Fail(CSTR("SETUP_STR_ERR_FILE_READ"), source, true);
          break;
        }
        if (n == 0) break;
        if (!WriteChunk(out, (uint32_t)n)) break;
      }
      reader.Close();
      if (!Failed() && !_outcome.stopped && _request.hasCrc && _crc.Value() != _request.expectedCrc)
      {
        DiscardTarget(out);
        TakeBack();
        if (attempt == PlainAttempts) Fail(CSTR("SETUP_STR_ERR_FILE_CRC"), target, true);
        continue;
      }
      FinishTarget(out);
      return;
    }
  }

  // A part file, read through the handle under which it was checked (the
  // signed list names it); without a list, any part file there, held from
  // now on while it is read. Null when it may not be used or is not there.
  static std::shared_ptr<CFile> PartFile(const PartFileSource &source)
  {
    if (source.held || !source.trusted || source.path.IsEmpty()) return source.held;
    return HoldFileForReading(source.path);
  }

  // The bank of the request's part, opened by an earlier file of the part
  // or now; null when it cannot be opened.
  QFBank *PartBank()
  {
    const int part = _request.part;
    // The bank of the last file stays open for the next file of its part.
    if (_cache.bankPart != part || !_cache.bank)
    {
      _cache.bank = nullptr;
      _cache.bankPart = 0;
      const StoredFileSources &stored = _request.stored;
      SetupPartIndex index = stored.index;
      index.Select(part);
      Ref<QFBank> bank;
      if (index._selectedSize > 0)
        bank = OpenPartBank(stored.container, index._selectedStart, index._selectedSize);
      else
      {
        if (!stored.discPartFile.path.IsEmpty()) bank = OpenPartBank(PartFile(stored.discPartFile), 0, 0);
        if (!bank) bank = OpenPartBank(PartFile(stored.partFile), 0, 0);
      }
      if (bank)
      {
        _cache.bank = bank.GetRef();
        _cache.bankPart = part;
      }
    }
    return static_cast<QFBank *>(_cache.bank.GetRef());
  }

  // The stored bytes of a resource or bank entry; null when there are none.
  std::unique_ptr<QIStream> OpenStored()
  {
    std::unique_ptr<QIStream> stored;
    if (_request.part == 0)
    {
      if (_request.stored.resource)
        stored.reset(new QIStrStream(_request.stored.resource, (int)_request.stored.resourceSize));
      return stored;
    }
    CString upper = _request.entry;
    upper.MakeUpper();
    QFBank *bank = PartBank();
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
    return stored;
  }

  // The stored bytes of a resource or bank entry as one buffer; null when
  // there are none.
  Ref<IFileBuffer> StoredBytes()
  {
    if (_request.part == 0)
    {
      const StoredFileSources &stored = _request.stored;
      return stored.resource ? Ref<IFileBuffer>(new FileBufferFromMemory(stored.resource, (int)stored.resourceSize))
                             : Ref<IFileBuffer>();
    }
    CString upper = _request.entry;
    upper.MakeUpper();
    QFBank *bank = PartBank();
    bool lossy = false;
    std::string name = upper.ToAnsi(&lossy);
    if (!bank || lossy || QFBank::IsNull(bank->FindFileInfo(name.c_str()))) return Ref<IFileBuffer>();
    return bank->Read(name.c_str());
  }

  // The name under which a bank entry is looked up (and decoded ahead);
  // false when the name has no 8-bit form.
  static bool EntryKey(const CString &entry, std::string &key)
  {
    CString upper = entry;
    upper.MakeUpper();
    bool lossy = false;
    key = upper.ToAnsi(&lossy);
    return !lossy;
  }

  // The xz entries that come next (the request's upcomingXz) queued to be
  // decoded ahead behind this file, and those no longer expected dropped.
  // Only stored entries of this file's bank, which are read as views of
  // the bank's bytes.
  void PlanDecodeAhead()
  {
    const std::vector<CString> &upcoming = _request.stored.upcomingXz;
    if (_request.part <= 0 || (upcoming.empty() && !_cache.xzAhead)) return;
    std::vector<std::string> keys;
    if (UpperExtension(_request.entry) == CSTR(".XZ"))
    {
      keys.emplace_back();
      if (!EntryKey(_request.entry, keys.back())) keys.pop_back();
    }
    QFBank *bank = upcoming.empty() ? nullptr : PartBank();
    std::vector<std::pair<std::string, Ref<IFileBuffer>>> queue;
    for (const CString &entry : upcoming)
    {
      std::string key;
      if (!bank || !EntryKey(entry, key)) continue;
      const QFBankFileInfo &info = bank->FindFileInfo(key.c_str());
      if (QFBank::IsNull(info) || info._packing != QFBankStored) continue;
      keys.push_back(key);
      queue.emplace_back(key, Ref<IFileBuffer>());
    }
    if (!_cache.xzAhead)
    {
      if (queue.empty()) return;
      _cache.xzAhead.reset(new XzDecodeAhead);
    }
    _cache.xzAhead->Keep(keys);
    for (auto &entry : queue)
      if (!_cache.xzAhead->IsQueued(entry.first)) _cache.xzAhead->Queue(entry.first, bank->Read(entry.first.c_str()));
  }

  // An xz file of several blocks: decoded on several threads (ahead of its
  // turn, when an earlier file queued it) while the chunks are written in
  // their order. False when the file is not of that form (nothing has been
  // written then).
  bool CopyXzBlocks(CFile &out)
  {
    std::string key;
    if (!EntryKey(_request.entry, key)) return false;
    if (!_cache.xzAhead) _cache.xzAhead.reset(new XzDecodeAhead);
    XzDecodeAhead &blocks = *_cache.xzAhead;
    if (!blocks.Take(key))
    {
      // Not expected: queued now, and taken before whatever was queued
      // (which goes).
      Ref<IFileBuffer> bytes = StoredBytes();
      if (!bytes || !blocks.Queue(key, bytes) || !blocks.Take(key)) return false;
    }
    PlanDecodeAhead();
    _crc.Reset();
    for (;;)
    {
      const int n = blocks.Read(_chunk, ChunkSize);
      if (n < 0) Fail(CSTR("SETUP_STR_ERR_FILE_READ"), _request.source, true);
      if (n <= 0 || !WriteChunk(out, (uint32_t)n)) break;
    }
    return true;
  }

  // A resource or bank entry: one attempt.
  void CopyStored()
  {
    std::unique_ptr<QIStream> stored = OpenStored();
    if (!stored)
    {
      Fail(CSTR("SETUP_STR_ERR_FILE_READ"), _request.source, false);
      return;
    }
    CFile out;
    // A read-only target is not written over here.
    if (!OpenTarget(out, false)) return;
    CString ext = UpperExtension(_request.entry);
    if (ext == CSTR(".XZ") && CopyXzBlocks(out))
    {
      FinishStored(out);
      return;
    }
    // The files after this one are decoded while it is copied.
    PlanDecodeAhead();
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
    _crc.Reset();
    for (;;)
    {
      unsigned want = ChunkSize;
      if (sized)
      {
        const unsigned at = in->TellG();
        const unsigned rest = at < total ? total - at : 0;
        if (rest < want) want = rest;
      }
      unsigned n = want > 0 ? in->Read(_chunk, want) : 0;
      if (n > 0)
      {
        if (!WriteChunk(out, n)) break;
      }
      if (n < want || want < ChunkSize)
      {
        // The end of the data: it must be a clean one.
        if (in->GetError() != LSNoError) Fail(CSTR("SETUP_STR_ERR_FILE_READ"), _request.source, true);
        break;
      }
    }
    FinishStored(out);
  }

  // The CRC check of a resource or bank entry, and the end of its target.
  void FinishStored(CFile &out)
  {
    if (!Failed() && !_outcome.stopped && _request.hasCrc && _crc.Value() != _request.expectedCrc)
      Fail(CSTR("SETUP_STR_ERR_FILE_CRC"), _request.target, true);
    FinishTarget(out);
  }

  const FileCopyRequest &_request;
  FileCopyCache &_cache;
  FileCopyHost &_host;
  const CString _partial;
  // The file open for the target is the new target itself.
  bool _newTarget = false;
  char *_chunk = nullptr;
  CCrc32 _crc;
  FileCopyOutcome _outcome;
};
} // namespace

FileCopyCache::FileCopyCache() = default;
FileCopyCache::~FileCopyCache() = default;

FileCopyOutcome CopyPayloadFile(const FileCopyRequest &request, FileCopyCache &cache, FileCopyHost &host)
{
  return FileCopy(request, cache, host).Run();
}
