// Bank archives (".pbo"): a block of entry headers followed by the entries'
// data, each entry stored plainly or packed.
//
// File format (integers 32-bit unsigned little-endian, strings 8-bit and
// zero-terminated):
//   1. optional version header: an entry header with an empty name, packing
//      method 'Vers' (0x56657273), time stamp 0 and data size 0; recognised
//      only as the first header;
//   2. after a version header, properties: (name, value) pairs ended by an
//      empty name; "prefix" (any case) gives the bank's path prefix;
//   3. entry headers, ended by a header with an empty name (its five
//      integers present). With the property "encryption" the headers are
//      stored instead as a decoded size, an encoded size and that many
//      bytes, which the named decoder turns into the header list;
//   4. the entries' data, contiguous and in header order;
//   5. optional trailer: one byte, then the stored hash up to the end.
// Entry header: name, packing method, unpacked size, reserved, time stamp
// (seconds since 1970), data size. Names are lower-cased and "/" becomes "\".
// Packing methods: 0 stored, 'Cprs' (0x43707273) LZSS block with its
// checksum, 'Encr' (0x456e6372) encoded by the bank's decoder.
//
// A bank's header is outside input: sizes are bounded before anything is
// allocated, a read never reaches another entry's bytes, and entry names are
// checked with IsSafeEntryName before they are placed under a folder.
#pragma once

#include "enginelib/QStream/fileBuffer.hpp"
#include "enginelib/QStream/fileServer.hpp"
#include "foundation/Containers/autoArray.hpp"
#include "foundation/Containers/mapStringToClass.hpp"
#include "foundation/Framework/refCount.hpp"
#include "foundation/Strings/rString.hpp"
#include "foundation/Strings/rStringBank.hpp"
#include "foundation/Strings/strHelpers.hpp"

#include <cstdint>

class QIStream;
class QOStream;
class IBankLog;

// Loose files on disk replace bank entries, and the bank-aware file
// functions fall back to plain files. On at start; nothing changes it.
extern bool GUseLooseFiles;

enum QFBankPacking : uint32_t
{
  QFBankStored = 0,
  QFBankVersion = 0x56657273,    // "sreV" on disk
  QFBankCompressed = 0x43707273, // "srpC"
  QFBankEncoded = 0x456e6372,    // "rcnE"
};

// A size argument of Read at or above this means "to the end of the entry".
const uint32_t QFBankToEnd = 0xFFFFFFFE;

// One entry header as it lies in the file.
struct QFBankEntryHeader
{
  FixedString<1024> _name;
  uint32_t _packing = 0;
  uint32_t _unpackedSize = 0;
  uint32_t _reserved = 0;
  uint32_t _timeStamp = 0;
  uint32_t _dataSize = 0;
};

// Reads one header: the name up to its zero byte (at most 1023 characters
// kept, A-Z lower-cased, the rest up to the zero byte skipped), then the five
// integers (cut off by the end of data they read as 0xFF bytes). When the
// data ends before the name's zero byte the name is empty, the reserved field
// and the data size are 0, the other integers keep their values, and the
// header is an end marker. True only for a version header.
bool ReadEntryHeader(QIStream &in, QFBankEntryHeader &header);

// One entry of a bank's table.
struct QFBankFileInfo
{
  RStringBanked _name; // lower case, backslash separators
  uint32_t _packing = 0;
  uint32_t _unpackedSize = 0;
  uint32_t _dataOffset = 0; // from the start of the bank's data
  uint32_t _timeStamp = 0;
  uint32_t _dataSize = 0;   // bytes stored in the bank
  bool _loose = false;      // a loose file on disk replaces the entry

  const char *GetKey() const { return _name.Data(); }
};
DECLARE_BITWISE_RELOCATABLE(QFBankFileInfo);

struct QFBankProperty
{
  RString _name;
  RString _value;
};
DECLARE_BITWISE_RELOCATABLE(QFBankProperty);

typedef MapStringToClass<QFBankFileInfo> QFBankFileTable;

// A decoder of encoded headers and entries, created by name.
class IFilebankEncryption : public RefCount
{
public:
  // Fills size bytes of dst with decoded bytes read from the stream; false on
  // any error. A decoder must fill exactly size bytes.
  virtual bool Decode(void *dst, int size, QIStream &in) = 0;
  // Encodes the rest of the stream into the output.
  virtual bool Encode(QOStream &out, QIStream &in) = 0;
  // Encode over a block of memory.
  virtual bool EncodeMemory(QOStream &out, const void *data, int size);
};

typedef IFilebankEncryption *(*FilebankEncryptionFactory)(int argument);

struct FilebankEncryptionEntry
{
  RString _name;
  FilebankEncryptionFactory _factory = nullptr;
};
DECLARE_BITWISE_RELOCATABLE(FilebankEncryptionEntry);

// The registered decoders; empty unless a host registers one.
extern AutoArray<FilebankEncryptionEntry> GFilebankEncryptions;

// A name already registered (any case): ErrorF "Ecryption %s already
// registered" and no change.
void RegisterFilebankEncryption(const char *name, FilebankEncryptionFactory factory);
// The factory of the first name equal to it (any case) called with the
// argument; an unknown name: ErrorF "Unknown encryption %s" and null.
Ref<IFilebankEncryption> CreateFilebankEncryption(const char *name, int argument);

class QFBank : public RefCount
{
public:
  // Called when the bank is opened (and, for a bank without a version
  // header, again when it is loaded); false refuses the bank.
  typedef bool (*OpenCallback)(QFBank *bank, RefCount *context);
  typedef void (*ForEachCallback)(const QFBankFileInfo &info, const QFBankFileTable &table, void *context);

  QFBank();
  ~QFBank() override;
  QFBank(const QFBank &) = delete;
  QFBank &operator=(const QFBank &) = delete;

  // Opening. Each stores the callback and context, empties the table, the
  // index and the properties, clears failed and reads the first header and
  // the properties. A missing file: WarningMessage "Cannot open file '%s'",
  // false, and the bank is left as it was.
  //
  // The bank name with ".pbo" appended (at most 1023 characters) is the
  // file; the whole file is opened on first use.
  bool OpenBankFile(const char *bankName, OpenCallback callback = nullptr, RefCount *context = nullptr);
  // With size 0 the whole file, opened on first use; otherwise the range
  // (start, size) of the file, opened at once.
  bool Open(const char *path, OpenCallback callback, RefCount *context, uint32_t start, uint32_t size);
  // The same by a wide (UTF-16) path, which may hold any character; the
  // bank's name (GetOpenName, messages) is its UTF-8 form.
  bool Open(const char16_t *path, OpenCallback callback, RefCount *context, uint32_t start, uint32_t size);
  // The buffer is the bank's data; the file name does not change.
  bool OpenFromBuffer(const Ref<IFileBuffer> &buffer, OpenCallback callback = nullptr, RefCount *context = nullptr);

  // Builds the file table once; true when the bank is usable.
  bool Load();

  // The entry of the name (cut to 1023 characters, lower-cased, "/" not
  // converted), or the shared empty entry. Does not load.
  const QFBankFileInfo &FindFileInfo(const char *name) const;
  static bool IsNull(const QFBankFileInfo &info) { return QFBankFileTable::IsNull(info); }
  // 0 when absent. Does not load.
  uint32_t GetDataOffset(const char *name) const;
  bool FileExists(const char *name);
  // False unless the path begins with the prefix (any case); else
  // FileExists of the rest.
  bool FileExistsWithPrefix(const char *path);
  // The entry's bytes from start, at most size of them (QFBankToEnd or more:
  // to the end). Null when the bank cannot be loaded, the entry does not
  // exist or decoding fails; empty when start lies past a stored entry's end.
  Ref<IFileBuffer> Read(const char *name, uint32_t start = 0, uint32_t size = QFBankToEnd);
  // Calls the callback for every entry, bucket by bucket.
  void ForEach(ForEachCallback callback, void *context);
  // Lowest data offset and highest data end over all entries; true when the
  // highest end is above 0. Does not load.
  bool GetDataRange(uint32_t &lowest, uint32_t &highest) const;
  // For a loaded bank: the bytes after the trailer's first byte, that is
  // from the highest data end + 1 to the end of the data. True when there
  // is at least one.
  bool ReadStoredHash(AutoArray<uint8_t> &hash) const;
  // For a loaded bank: the names of the entries whose data overlaps
  // [from, to), in data order, joined by ",".
  RString NamesInRange(uint32_t from, uint32_t to) const;
  // The value of the first property with that name (any case), or a shared
  // empty string.
  const RString &GetProperty(const char *name) const;
  bool HasProperty(const char *name) const;

  // Sets locked and loads.
  void Lock();
  // Clears locked; a loaded bank whose data only it holds is unloaded.
  void Unlock();
  // Releases the data unless another holder (an open entry, a stream) still
  // references it; the next Load opens it again (whole file or the same range).
  void Unload();
  void UnloadIfLoaded();
  // Empties the table and the index and releases the data; loaded and failed
  // keep their values.
  void Clear();
  bool CanUnload() const;
  bool IsBuffer(QFileHandle handle) const;
  // The bank file's last-write time; 0 without a data buffer or file handle.
  uint32_t GetTimeStamp() const;
  bool Failed() const { return _failed && !_loaded; }
  void SetPermanent();
  // Stores the prefix; with the bank log switch on also gives the bank a new
  // log opened with the prefix.
  void SetPrefix(const char *prefix);

  // Whether an entry name may be placed under a folder: not empty, no ".."
  // component (nor one of dots and blanks that Windows reads as one), no
  // colon, no leading separator.
  static bool IsSafeEntryName(const char *name);

  const RString &GetPrefix() const { return _prefix; }
  const RString &GetOpenName() const { return _fileName; }
  bool IsLoaded() const { return _loaded; }
  bool IsLocked() const { return _locked; }
  bool IsLockable() const { return _lockable; }
  void SetLockable(bool lockable) { _lockable = lockable; }
  bool LooseFilesUsed() const { return _looseFilesUsed; }
  const AutoArray<QFBankProperty> &GetProperties() const { return _properties; }
  const QFBankFileTable &GetFileTable() const { return _files; }
  // Entries with data, in data order.
  int IndexSize() const { return _index.Size(); }
  const QFBankFileInfo &IndexEntry(int i) const { return *_index[i]; }
  const Ref<IFileBuffer> &GetData() const { return _data; }
  IBankLog *GetBankLog() const { return _bankLog.GetRef(); }

private:
  // Where the data comes from, so that Load after Unload reopens the same.
  enum Source { SourceNone, SourceFile, SourceRange, SourceMemory };

  bool BeginOpen(OpenCallback callback, RefCount *context);
  bool ReadHeader();
  bool OpenData();
  void ReadProperties(QIStream &in, bool keep);
  // Reads headers up to the first with an empty name; with add set stores
  // them with offsets from 0. dataSum grows by every data size read.
  int ReadHeaderList(QIStream &in, bool add, uint64_t &dataSum, bool &endIsVersion);
  void AddEntry(const QFBankEntryHeader &header, uint64_t offset);
  int ReadEncodedHeaders(QIStream &in, uint64_t &dataSum, uint64_t &end);
  void ScanLooseFiles(const char *folder, const char *relative);
  void BuildIndex();
  Ref<IFileBuffer> ReadPacked(const QFBankFileInfo &info, uint32_t start, uint32_t size);

  Ref<IBankLog> _bankLog;
  RString _fileName;
  // The wide path of a bank opened by one (empty otherwise).
  RWString _widePath;
  OpenCallback _openCallback;
  Ref<RefCount> _context;
  bool _locked;
  bool _lockable;
  bool _looseFilesUsed;
  RString _prefix;
  QFBankFileTable _files;
  AutoArray<const QFBankFileInfo *> _index;
  AutoArray<QFBankProperty> _properties;
  Ref<IFileBuffer> _data;
  bool _loaded;
  bool _failed;
  Source _source;
  uint32_t _rangeStart;
  uint32_t _rangeSize;
};
