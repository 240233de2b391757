// The bank list and bank-aware file access: a global list of loaded banks,
// each under its path prefix, so that a path whose beginning matches a
// bank's prefix is served from that bank and every other path from the disk.
//
// The list's users switch GUseBanks on; while it is off (as it starts) the
// bank-aware functions of QIFStreamB act exactly like the plain-file
// functions, whatever is listed. Bank entries are then read only through
// QIFStreamB::Open on a bank the caller opened itself.
//
// The list, the switches and the logs take no locks: one thread at a time.
#pragma once

#include "enginelib/QStream/bankLog.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "enginelib/QStream/qfBank.hpp"
#include "foundation/Containers/autoArray.hpp"
#include "foundation/Framework/platformFiles.hpp"
#include "foundation/Framework/refCount.hpp"
#include "foundation/Strings/rString.hpp"

#include <cstdint>
#include <cstdio>

// The bank-aware functions consult the list (off at start).
extern bool GUseBanks;
// --- Bank list ---------------------------------------------------------------

// Accepts or refuses the bank of a path for QIFStreamB::FileExist and
// QIFStreamB::TimeStamp.
class QFBankFilter
{
public:
  virtual ~QFBankFilter() {}
  virtual bool AcceptBank(QFBank *bank) const = 0;
};

class QFBankList
{
public:
  typedef bool (*AcceptCallback)(QFBank *bank, RefCount *context);
  // Called for a bank before RemoveBank or RemoveByPrefix takes it out.
  typedef void (*Observer)(QFBank *bank);

  QFBankList();
  ~QFBankList();
  QFBankList(const QFBankList &) = delete;
  QFBankList &operator=(const QFBankList &) = delete;

  // Opens folder + bankName (".pbo" appended) as a new bank; null when that
  // fails, the bank is failed or the accept callback refuses it. Without a
  // prefix from its properties the bank's prefix becomes bankName (nameIsPrefix)
  // or prefixBase + bankName, then "\". The bank is appended to the list.
  Ref<QFBank> LoadBank(const char *folder, const char *prefixBase, const char *bankName, bool nameIsPrefix,
                       QFBank::OpenCallback openCallback, AcceptCallback acceptCallback, RefCount *context);
  // Opens bankPath (".pbo" appended; the result is not examined), sets the
  // lower-cased prefix (also an empty one), lists the bank and returns the
  // prefix.
  RString LoadBankByName(const char *bankPath, const char *prefix);

  // The bank with the longest non-empty prefix that begins the path (A-Z
  // folded; the first of equally long ones); none for an empty or a
  // drive-qualified path.
  QFBank *FindBankForPath(const char *path) const;
  // The same over the list sorted by prefix (sorted when needed).
  QFBank *FindSorted(const char *path);

  // By exact prefix; a prefix no bank has logs "<Operation>: Bank %s not found".
  void MakeLockable(const char *prefix, bool value);
  void Lock(const char *prefix);
  void Unlock(const char *prefix);
  // Unloads the first unlocked bank that can be unloaded, else the first
  // locked one; true when a bank was unloaded.
  bool UnloadOneBank();

  void RemoveBank(QFBank *bank);
  // Every bank whose prefix begins with the text (A-Z folded).
  void RemoveByPrefix(const char *text);
  // The first bank with exactly the prefix LoadBank would give; observers
  // are not called.
  void RemoveByPath(const char *prefixBase, const char *bankName, bool nameIsPrefix);

  void AddObserver(Observer observer);
  // Drops the observers and releases every bank.
  void Clear();

  int Size() const { return _banks.Size(); }
  QFBank *Get(int i) const { return _banks[i].GetRef(); }
  // Position of the bank in the list, -1 when it is not listed.
  int IndexOf(const QFBank *bank) const;

private:
  static RString DefaultPrefix(const char *prefixBase, const char *bankName, bool nameIsPrefix);
  void Append(QFBank *bank);
  QFBank *FindExact(const char *prefix) const;

  AutoArray<Ref<QFBank>> _banks;
  bool _needsSorting;
  AutoArray<Observer> _observers;
};

// The one list of the process.
extern QFBankList GFileBanks;

// --- Bank pointers -------------------------------------------------------------

// A reference to file data, resolved on use.
class QFBankPointer : public RefCount
{
public:
  virtual Ref<IFileBuffer> Open() = 0;
  virtual RString GetName() const = 0;
  virtual Ref<QFBankPointer> GetSubPointer(uint32_t start, uint32_t size) const = 0;
};

// A byte range of a bank-aware path.
class QFBankPointerToAny : public QFBankPointer
{
public:
  QFBankPointerToAny(const RString &path, int32_t start, int32_t size) : _path(path), _start(start), _size(size) {}

  // QIFStreamB::GetFileBuffer of the path and range.
  Ref<IFileBuffer> Open() override;
  RString GetName() const override { return _path; }
  // Start and size relative to this range, clamped to it: a start beyond
  // its size gives a pointer at its end with size 0.
  Ref<QFBankPointer> GetSubPointer(uint32_t start, uint32_t size) const override;

  int32_t GetStart() const { return _start; }
  int32_t GetSize() const { return _size; }

private:
  RString _path;
  int32_t _start;
  int32_t _size;
};

// --- Bank-aware file access ------------------------------------------------------

// An input stream over a plain file or a bank entry. The bank of a path is
// FindBankForPath's, consulted only when GUseBanks is on; the rest is the
// path after that bank's prefix.
class QIFStreamB : public QIFStream
{
public:
  using QIFStream::Open;

  // Attaches to GetFileBuffer (path, start, size), inside the profiling
  // scope "qfAOp" of category "file".
  void AutoOpen(const char *path, uint32_t start = 0, uint32_t size = QFBankToEnd);
  // Attaches to the whole entry of the bank; a missing entry leaves the
  // stream failed.
  void Open(QFBank &bank, const char *name);
  // Attaches to the pointer's buffer (a null pointer: a failed stream).
  void AttachPointer(QFBankPointer *pointer);

  // The bank's entry; when it has none: null with GUseLooseFiles off, else
  // LogF "File %s not in bank" and the plain file. Without a bank the plain
  // file.
  static Ref<IFileBuffer> GetFileBuffer(const char *path, uint32_t start = 0, uint32_t size = QFBankToEnd);
  // A refusing filter gives false after LogF "FileExist %s: access denied".
  static bool FileExist(const char *path, const QFBankFilter *filter = nullptr);
  // Seconds since 1970-01-01 UTC, 0 when there is none; a refusing filter
  // gives 0.
  static uint32_t TimeStamp(const char *path, const QFBankFilter *filter = nullptr);
  // A packed entry's unpacked size, a stored one's data size.
  static uint32_t GetFileSize(const char *path);
  static bool IsInBank(const char *path);
  // Paths without a bank first, banks in list order, entries of one bank by
  // data offset; 0 for two paths without a bank.
  static int CompareBankOrder(const char *a, const char *b);
  static Ref<QFBankPointer> CreatePointer(const char *path, uint32_t start, uint32_t size);
  // NamesInRange of the first listed bank whose data reports the handle.
  static RString BankNamesAt(QFileHandle handle, uint32_t from, uint32_t to);
};

// --- Letting go of bank files --------------------------------------------------------

class QFBankFunctions
{
public:
  virtual ~QFBankFunctions() {}
  // Asks the bank layer to let go of a bank file; true when nothing holds it.
  virtual bool FlushBankHandle(const char *fileName) { return true; }
  virtual bool CanFlush(intptr_t value, IFileBuffer *buffer) { return false; }
};

// Over the global list: the first bank of that file name (any case) is
// unloaded and true when it can be, false when it cannot; true when no
// bank has that name.
class QFBankFunctionsQFBank : public QFBankFunctions
{
public:
  bool FlushBankHandle(const char *fileName) override;
};

extern QFBankFunctionsQFBank GFileBankFunctionsQFBank;
extern QFBankFunctions *GFileBankFunctions;

// --- Bank files of a folder --------------------------------------------------------

class QFBankDirIterator
{
public:
  QFBankDirIterator();
  ~QFBankDirIterator() { Close(); }
  QFBankDirIterator(const QFBankDirIterator &) = delete;
  QFBankDirIterator &operator=(const QFBankDirIterator &) = delete;

  // Searches folder (cut to 1023 characters) + "\*.pbo"; true when
  // something was found.
  bool Start(const char *folder);
  bool Next();
  // The found file name; empty without one.
  const char *GetName() const;
  void Close();

private:
  FixedString<1024> _pattern;
  Platform::FindData *_data;
  Platform::Find *_find;
};
