/*
 * Resolves engine paths to loaded banks and reads, sizes, dates and orders files through that
 * mapping. Loaded banks go into one global list under their prefixes; the static functions of the
 * stream class pass a path to a shared helper, which asks the list for the bank and the remaining
 * path, then use the bank's entry or fall back to the disk. Pointers keep only a path and range
 * and go through the same lookup when opened. Banks are held by reference count, so one taken off
 * the list lives on while a caller still holds it.
 */
#include "enginelib/QStream/bankList.hpp"

#include "foundation/Framework/platformFiles.hpp"
#include "foundation/Containers/sortSearch.hpp"
#include "foundation/Framework/appFrame.hpp"
#include "foundation/Profiling/perfCounters.hpp"
#include "foundation/Strings/rStringBank.hpp"

#include <cstring>

bool GUseBanks = false;

QFBankList GFileBanks;
QFBankFunctionsQFBank GFileBankFunctionsQFBank;
QFBankFunctions *GFileBankFunctions = &GFileBankFunctionsQFBank;

// --- Bank list -------------------------------------------------------------------

QFBankList::QFBankList() : _needsSorting(false)
{
  // The string pools must outlive the banks' names, so they are built first.
  GlobalRStringBank();
  GlobalRStringBankCI();
}

QFBankList::~QFBankList()
{
  Clear();
}

void QFBankList::Clear()
{
  // Observers go first and are not called for the banks released here; one that is still wanted
  // must be added again afterwards.
  _observers.Clear();
  _banks.Clear();
  _needsSorting = false;
}

// With base "ca\" and name "roads" this gives "ca\roads\", or "roads\" when the name is the
// prefix. The closing separator makes a match end at a whole folder name, so "ca\roads2\x" does
// not belong to "ca\roads\".
RString QFBankList::DefaultPrefix(const char *prefixBase, const char *bankName, bool nameIsPrefix)
{
  RString prefix = nameIsPrefix ? RString(bankName) : RString(prefixBase, bankName);
  return prefix + "\\";
}

// Adds at the end without looking for a bank of the same prefix; the flag makes the next
// FindSorted sort before it searches.
void QFBankList::Append(QFBank *bank)
{
  _banks.Add(Ref<QFBank>(bank));
  _needsSorting = true;
}

int QFBankList::IndexOf(const QFBank *bank) const
{
  for (int i = 0; i < _banks.Size(); i++)
    if (_banks[i].GetRef() == bank) return i;
  return -1;
}

// Compares case-sensitively, unlike the path lookups, and takes null as the empty prefix. With
// duplicates the first in list order is returned.
QFBank *QFBankList::FindExact(const char *prefix) const
{
  for (const Ref<QFBank> &bank : _banks)
    if (strcmp(bank->GetPrefix().Data(), prefix ? prefix : "") == 0) return bank.GetRef();
  return nullptr;
}

Ref<QFBank> QFBankList::LoadBank(const char *folder, const char *prefixBase, const char *bankName, bool nameIsPrefix,
                                 QFBank::OpenCallback openCallback, AcceptCallback acceptCallback, RefCount *context)
{
  Ref<QFBank> bank(new QFBank);
  RString path(folder, bankName);
  if (!bank->OpenBankFile(path.Data(), openCallback, context) || bank->Failed()) return Ref<QFBank>();
  // The prefix is settled before the accept callback runs, so the callback sees the final one. A
  // refused bank was never listed and goes away with the local reference.
  if (bank->GetPrefix().IsEmpty()) bank->SetPrefix(DefaultPrefix(prefixBase, bankName, nameIsPrefix).Data());
  if (acceptCallback && !acceptCallback(bank.GetRef(), context)) return Ref<QFBank>();
  Append(bank.GetRef());
  return bank;
}

RString QFBankList::LoadBankByName(const char *bankPath, const char *prefix)
{
  Ref<QFBank> bank(new QFBank);
  bank->OpenBankFile(bankPath);
  RString lower(prefix);
  if (!lower.IsEmpty())
  {
    // The text is lower-cased in place, so the string first gets its own copy; otherwise other
    // holders of the same text could change too.
    lower.MakeUnique();
    StrLower(lower.MutableData());
  }
  bank->SetPrefix(lower.Data());
  Append(bank.GetRef());
  return lower;
}

QFBank *QFBankList::FindBankForPath(const char *path) const
{
  // The test for an empty path comes before the one for the drive colon, so the second character
  // is read only when there is a first.
  if (!path || !path[0] || path[1] == ':') return nullptr;
  QFBank *best = nullptr;
  int bestLength = 0;
  for (const Ref<QFBank> &bank : _banks)
  {
    const RString &prefix = bank->GetPrefix();
    int length = prefix.GetLength();
    // Starting from 0, this skips empty prefixes and keeps the earlier of two equally long ones.
    // For "a\b\c.txt" with banks "a\" and "a\b\", length 2 is replaced by 4 and the second bank
    // wins.
    if (length <= bestLength) continue;
    if (PathStartsWith(path, prefix.Data()) == 0)
    {
      best = bank.GetRef();
      bestLength = length;
    }
  }
  return best;
}

QFBank *QFBankList::FindSorted(const char *path)
{
  if (!path) return nullptr;
  if (_needsSorting)
  {
    // This reorders the list itself, so positions from IndexOf and Get, and with them the order
    // CompareBankOrder gives to banks, can change with a call to FindSorted.
    QSort(_banks.Data(), _banks.Size(), [](const Ref<QFBank> *a, const Ref<QFBank> *b) {
      return StrCompareCI((*a)->GetPrefix().Data(), (*b)->GetPrefix().Data());
    });
    _needsSorting = false;
  }
  int n = _banks.Size();
  int position = BinarySearchIndex(
    _banks.Data(), n,
    [](const char *key, const Ref<QFBank> *bank) { return StrCompareCI(key, (*bank)->GetPrefix().Data()); }, path);
  // Every prefix of the path sorts at or before it, and of nested prefixes
  // the longer one sorts later: walking back, the first match is the longest.
  for (int i = position < n ? position : n - 1; i >= 0; i--)
  {
    const RString &prefix = _banks[i]->GetPrefix();
    if (!prefix.IsEmpty() && PathStartsWith(path, prefix.Data()) == 0) return _banks[i].GetRef();
  }
  return nullptr;
}

void QFBankList::MakeLockable(const char *prefix, bool value)
{
  if (QFBank *bank = FindExact(prefix))
    bank->SetLockable(value);
  else
    LogF("MakeLockable: Bank %s not found", prefix ? prefix : "");
}

void QFBankList::Lock(const char *prefix)
{
  if (QFBank *bank = FindExact(prefix))
    bank->Lock();
  else
    LogF("Lock: Bank %s not found", prefix ? prefix : "");
}

void QFBankList::Unlock(const char *prefix)
{
  if (QFBank *bank = FindExact(prefix))
    bank->Unlock();
  else
    LogF("Unlock: Bank %s not found", prefix ? prefix : "");
}

bool QFBankList::UnloadOneBank()
{
  for (const Ref<QFBank> &bank : _banks)
    if (!bank->IsLocked() && bank->CanUnload())
    {
      LogF("Unloading bank %s", bank->GetPrefix().Data());
      bank->Unload();
      return true;
    }
  // Reached only when no unlocked bank could be unloaded; a lock therefore delays unloading here
  // but does not prevent it.
  for (const Ref<QFBank> &bank : _banks)
    if (bank->CanUnload())
    {
      LogF("Unloading locked bank %s", bank->GetPrefix().Data());
      bank->Unload();
      return true;
    }
  return false;
}

void QFBankList::RemoveBank(QFBank *bank)
{
  if (IndexOf(bank) < 0) return;
  // The list may own the last reference, so this one keeps the bank alive while the observers run
  // and until it has been deleted from the list.
  Ref<QFBank> hold(bank);
  for (int i = 0; i < _observers.Size(); i++) _observers[i](bank);
  // Looked up again because an observer may have changed the list, which would make an earlier
  // index stale.
  int index = IndexOf(bank);
  if (index >= 0) _banks.Delete(index);
}

void QFBankList::RemoveByPrefix(const char *text)
{
  // Null or empty text has length 0, so the comparison below never runs and every bank matches.
  size_t length = text ? strlen(text) : 0;
  for (int i = 0; i < _banks.Size();)
  {
    Ref<QFBank> bank = _banks[i];
    const char *prefix = bank->GetPrefix().Data();
    bool match = true;
    for (size_t k = 0; k < length && match; k++)
      match = prefix[k] != 0 && ToLowerAscii(prefix[k]) == ToLowerAscii(text[k]);
    if (!match)
    {
      i++;
      continue;
    }
    for (int o = 0; o < _observers.Size(); o++) _observers[o](bank.GetRef());
    int index = IndexOf(bank.GetRef());
    if (index < 0)
    {
      i++;
      continue;
    }
    _banks.Delete(index);
    // The next bank slides into the deleted slot, so the index is not advanced. If an observer
    // removed an earlier bank, it must also move back: at i = 3 with bank 0 removed, the current
    // bank sits at 2, and after its deletion the next one to look at is also at 2.
    if (index < i) i = index;
  }
}

// The match is case-sensitive. A bank that brought a different prefix from its own properties is
// not found by its file name here.
void QFBankList::RemoveByPath(const char *prefixBase, const char *bankName, bool nameIsPrefix)
{
  RString prefix = DefaultPrefix(prefixBase, bankName, nameIsPrefix);
  for (int i = 0; i < _banks.Size(); i++)
    if (strcmp(_banks[i]->GetPrefix().Data(), prefix.Data()) == 0)
    {
      _banks.Delete(i);
      return;
    }
}

void QFBankList::AddObserver(Observer observer)
{
  if (observer) _observers.Add(observer);
}

// --- Bank pointers -------------------------------------------------------------------

Ref<IFileBuffer> QFBankPointerToAny::Open()
{
  // The range is stored signed and cast back here, so the values given to CreatePointer arrive
  // unchanged, including the one for "to the end".
  return QIFStreamB::GetFileBuffer(_path.Data(), (uint32_t)_start, (uint32_t)_size);
}

Ref<QFBankPointer> QFBankPointerToAny::GetSubPointer(uint32_t start, uint32_t size) const
{
  uint32_t oldSize = (uint32_t)_size;
  // Comparing against what is left, rather than adding start and size, avoids overflow. In a range
  // of 100, start 30 with size 200 gives an offset of 30 and size 70; start 150 gives offset 100
  // and size 0.
  uint32_t skip = start < oldSize ? start : oldSize;
  uint32_t left = oldSize - skip;
  return Ref<QFBankPointer>(
    new QFBankPointerToAny(_path, (int32_t)((uint32_t)_start + skip), (int32_t)(size < left ? size : left)));
}

// --- Bank-aware file access ------------------------------------------------------------

namespace
{
// The bank of the path when the list is consulted, and the rest of the path.
QFBank *BankOf(const char *path, const char *&rest)
{
  // The rest points into the caller's path and is valid only as long as that is. Without a bank it
  // is the whole path.
  rest = path;
  if (!GUseBanks || !path) return nullptr;
  QFBank *bank = GFileBanks.FindBankForPath(path);
  if (bank) rest = path + bank->GetPrefix().GetLength();
  return bank;
}

bool IsPacked(const QFBankFileInfo &info)
{
  return info._packing == QFBankCompressed || info._packing == QFBankEncoded;
}
} // namespace

void QIFStreamB::AutoOpen(const char *path, uint32_t start, uint32_t size)
{
  PERF_SCOPE(qfAOp, "file");
  Attach(GetFileBuffer(path, start, size));
}

void QIFStreamB::Open(QFBank &bank, const char *name)
{
  Attach(bank.Read(name, 0, QFBankToEnd));
}

void QIFStreamB::AttachPointer(QFBankPointer *pointer)
{
  Attach(pointer ? pointer->Open() : Ref<IFileBuffer>());
}

Ref<IFileBuffer> QIFStreamB::GetFileBuffer(const char *path, uint32_t start, uint32_t size)
{
  const char *rest;
  if (QFBank *bank = BankOf(path, rest))
  {
    Ref<IFileBuffer> buffer = bank->Read(rest, start, size);
    if (buffer) return buffer;
    if (!GUseLooseFiles) return Ref<IFileBuffer>();
    LogF("File %s not in bank", path);
  }
  return CreateFileBufferLoading(path ? path : "", start, size);
}

bool QIFStreamB::FileExist(const char *path, const QFBankFilter *filter)
{
  const char *rest;
  QFBank *bank = BankOf(path, rest);
  if (!bank) return QIFStream::FileExist(path);
  // The filter is asked only when a bank claims the path; plain disk files are never refused by
  // it.
  if (filter && !filter->AcceptBank(bank))
  {
    LogF("FileExist %s: access denied", path);
    return false;
  }
  if (bank->FileExists(rest)) return true;
  return GUseLooseFiles && QIFStream::FileExist(path);
}

uint32_t QIFStreamB::TimeStamp(const char *path, const QFBankFilter *filter)
{
  const char *rest;
  QFBank *bank = BankOf(path, rest);
  if (!bank) return QIFStream::TimeStamp(path);
  if (filter && !filter->AcceptBank(bank)) return 0;
  if (bank->FileExists(rest))
  {
    const QFBankFileInfo &info = bank->FindFileInfo(rest);
    return info._loose ? QIFStream::TimeStamp(path) : info._timeStamp;
  }
  return GUseLooseFiles ? QIFStream::TimeStamp(path) : 0;
}

uint32_t QIFStreamB::GetFileSize(const char *path)
{
  const char *rest;
  QFBank *bank = BankOf(path, rest);
  if (bank)
  {
    if (bank->FileExists(rest))
    {
      const QFBankFileInfo &info = bank->FindFileInfo(rest);
      // A loose entry falls through to the disk size below, as does a missing one while loose
      // files are allowed.
      if (!info._loose) return IsPacked(info) ? info._unpackedSize : info._dataSize;
    }
    else if (!GUseLooseFiles)
      return 0;
  }
  return QIFStream::GetFileSize(path);
}

bool QIFStreamB::IsInBank(const char *path)
{
  const char *rest;
  QFBank *bank = BankOf(path, rest);
  if (!bank || !bank->FileExists(rest)) return false;
  // With loose files off, any entry the bank knows counts as being in it; with them on, an entry
  // marked loose does not.
  return !GUseLooseFiles || !bank->FindFileInfo(rest)._loose;
}

int QIFStreamB::CompareBankOrder(const char *a, const char *b)
{
  const char *restA, *restB;
  QFBank *bankA = BankOf(a, restA);
  QFBank *bankB = BankOf(b, restB);
  if (bankA != bankB)
  {
    if (!bankA) return -1;
    if (!bankB) return 1;
    return GFileBanks.IndexOf(bankA) < GFileBanks.IndexOf(bankB) ? -1 : 1;
  }
  if (!bankA) return 0;
  // Both paths share one bank here, so their offsets are comparable.
  uint32_t offsetA = bankA->GetDataOffset(restA), offsetB = bankA->GetDataOffset(restB);
  return offsetA < offsetB ? -1 : offsetA > offsetB ? 1 : 0;
}

Ref<QFBankPointer> QIFStreamB::CreatePointer(const char *path, uint32_t start, uint32_t size)
{
  return Ref<QFBankPointer>(new QFBankPointerToAny(RString(path), (int32_t)start, (int32_t)size));
}

RString QIFStreamB::BankNamesAt(QFileHandle handle, uint32_t from, uint32_t to)
{
  for (int i = 0; i < GFileBanks.Size(); i++)
    if (GFileBanks.Get(i)->IsBuffer(handle)) return GFileBanks.Get(i)->NamesInRange(from, to);
  return RString();
}

// --- Letting go of bank files --------------------------------------------------------------

bool QFBankFunctionsQFBank::FlushBankHandle(const char *fileName)
{
  for (int i = 0; i < GFileBanks.Size(); i++)
  {
    QFBank *bank = GFileBanks.Get(i);
    // Only the first bank with this file name decides the result; the ones after it are not looked
    // at.
    if (!StrEqualCI(bank->GetOpenName().Data(), fileName ? fileName : "")) continue;
    if (!bank->CanUnload()) return false;
    bank->Unload();
    return true;
  }
  return true;
}

// --- Bank files of a folder ----------------------------------------------------------------

QFBankDirIterator::QFBankDirIterator() : _data(nullptr), _find(nullptr) {}

bool QFBankDirIterator::Start(const char *folder)
{
  // Ends any earlier search first, so one iterator can be started repeatedly without losing its
  // handle or data.
  Close();
  _pattern.Copy(folder ? folder : "");
  _pattern.Append("\\*.pbo");
  _data = new Platform::FindData;
  _find = Platform::FindFirst(_pattern, *_data);
  return _find != nullptr;
}

bool QFBankDirIterator::Next()
{
  return _find && Platform::FindNext(_find, *_data);
}

const char *QFBankDirIterator::GetName() const
{
  // After a failed Start the data block still exists, so the search handle is tested as well.
  return _find && _data ? _data->name.Data() : "";
}

void QFBankDirIterator::Close()
{
  Platform::FindClose(_find);
  // Both pointers are cleared so that a further Close, from Start or the destructor, does not
  // release them twice.
  _find = nullptr;
  delete _data;
  _data = nullptr;
}
