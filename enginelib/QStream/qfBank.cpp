/*
 * Reads archive banks: a list of entry headers followed by the entries' data, taken from a file, a
 * range of a file or a memory buffer. Opening reads just the first header and the properties and
 * asks the open callback. Load then builds the file table and turns relative offsets into
 * positions in the bank's data. Read looks an entry up by name and returns a part of the shared
 * data or a freshly decoded block. The source description outlives an unload, so a bank backed by
 * a file can be loaded again later, while a failed bank stays failed until it is opened anew.
 */
#include "enginelib/QStream/qfBank.hpp"
#include "foundation/Framework/byteOrder.hpp"

#include "foundation/Framework/platformFiles.hpp"
#include "enginelib/QStream/bankLog.hpp"
#include "enginelib/QStream/lzss.hpp"
#include "enginelib/QStream/qOStream.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "foundation/Containers/sortSearch.hpp"
#include "foundation/Framework/appFrame.hpp"
#include "foundation/Strings/utf16.hpp"

#include <cstring>

// Looked at while a bank loads, so a change has no effect on banks that are already loaded.
bool GUseLooseFiles = true;

// Searched by name without regard to case. A decoder must be registered before the first Load or
// Read that needs it.
AutoArray<FilebankEncryptionEntry> GFilebankEncryptions;

namespace
{
const uint32_t MaxOffset = 0xFFFFFFFF;

// Offsets are summed in 64 bits and stored in 32. Clamping keeps an oversized sum at the top, so
// 0x100000005 becomes 0xFFFFFFFF, where plain truncation would give 5 and point into the headers.
uint32_t Saturate(uint64_t value)
{
  return value > MaxOffset ? MaxOffset : (uint32_t)value;
}

uint32_t ReadUint32(QIStream &in)
{
  uint8_t bytes[4];
  in.Read(bytes, 4);
  return GetLittleEndian32(bytes);
}

// A zero-terminated string of at most 1023 kept characters; the rest up to
// the zero byte (or the end of data) is skipped. False at the end of data.
bool ReadString(QIStream &in, FixedString<1024> &text, bool lower)
{
  char *data = text.Data();
  size_t n = 0;
  for (;;)
  {
    int c = in.GetChar();
    if (c < 0)
    {
      data[n] = 0;
      return false;
    }
    if (c == 0) break;
    // One place is kept for the final zero. Characters beyond that are still consumed, so the
    // stream stands at the next field even after an overlong name.
    if (n < text.Capacity() - 1) data[n++] = lower ? ToLowerAscii((char)c) : (char)c;
  }
  data[n] = 0;
  return true;
}

// The most bytes an LZSS block of packed bytes can produce: a full group of
// eight references (17 bytes) gives 144, and in a last group each 2-byte
// reference gives 18 and a single byte a literal; 4 bytes are the checksum.
uint64_t LzssMaxUnpacked(uint64_t packed)
{
  if (packed < 4) return 0;
  uint64_t items = packed - 4;
  uint64_t result = items / 17 * 144;
  uint64_t rest = items % 17;
  // The first byte of a group holds its flags, hence rest - 1. For 24 packed bytes, 20 remain
  // after the checksum: one full group gives 144, and the other 3 bytes are flags and one
  // reference, 18 more, so 162.
  if (rest > 0) result += (rest - 1) / 2 * 18 + (rest - 1) % 2;
  return result;
}

// GetProperty returns a reference, so its "not found" value must outlive the call.
const RString &EmptyProperty()
{
  static const RString empty;
  return empty;
}
} // namespace

// Returns true for the special nameless entry that announces properties, not as a sign of success.
// An ordinary entry and a plain end of the list both give false; callers tell them apart by the
// name.
bool ReadEntryHeader(QIStream &in, QFBankEntryHeader &header)
{
  if (!ReadString(in, header._name, true))
  {
    // A name cut off by the end of data is dropped, so that list readers see an ending entry and
    // stop. The zero data size keeps the caller's sum unchanged.
    header._name.Data()[0] = 0;
    header._reserved = 0;
    header._dataSize = 0;
    return false;
  }
  header._packing = ReadUint32(in);
  header._unpackedSize = ReadUint32(in);
  header._reserved = ReadUint32(in);
  header._timeStamp = ReadUint32(in);
  header._dataSize = ReadUint32(in);
  return header._name[0] == 0 && header._packing == QFBankVersion && header._timeStamp == 0 &&
         header._dataSize == 0;
}

// --- Decoders ----------------------------------------------------------------

bool IFilebankEncryption::EncodeMemory(QOStream &out, const void *data, int size)
{
  QIStrStream in(data, size);
  return Encode(out, in);
}

// The first registration of a name wins; a later one that differs only in case is reported and
// ignored.
void RegisterFilebankEncryption(const char *name, FilebankEncryptionFactory factory)
{
  for (const FilebankEncryptionEntry &entry : GFilebankEncryptions)
    if (StrEqualCI(entry._name.Data(), name ? name : ""))
    {
      ErrorF("Ecryption %s already registered", name);
      return;
    }
  FilebankEncryptionEntry entry;
  entry._name = RString(name);
  entry._factory = factory;
  GFilebankEncryptions.Add(entry);
}

// Gives a null reference for an unknown name, and also for an entry registered without a factory,
// so callers have to test the result.
Ref<IFilebankEncryption> CreateFilebankEncryption(const char *name, int argument)
{
  for (const FilebankEncryptionEntry &entry : GFilebankEncryptions)
    if (StrEqualCI(entry._name.Data(), name ? name : ""))
      return Ref<IFilebankEncryption>(entry._factory ? entry._factory(argument) : nullptr);
  ErrorF("Unknown encryption %s", name ? name : "");
  return Ref<IFilebankEncryption>();
}

// --- QFBank --------------------------------------------------------------------

QFBank::QFBank()
  : _openCallback(nullptr), _locked(true), _lockable(false), _looseFilesUsed(false), _loaded(false), _failed(true),
    _source(SourceNone), _rangeStart(0), _rangeSize(0)
{
}

QFBank::~QFBank()
{
  Clear();
}

// Shared end of the opens that start from a path. The source fields must be set before this call,
// because ReadHeader opens the data from them. The prefix is not cleared, so one set beforehand
// wins over the prefix property of the bank.
bool QFBank::BeginOpen(OpenCallback callback, RefCount *context)
{
  _openCallback = callback;
  _context = context;
  _files.Clear(true);
  _index.Clear();
  // A reopened bank reads its new source: what came from the old one goes.
  _properties.Clear();
  // OpenData keeps data it already has; without this release a reopened bank would go on reading
  // the old source.
  _data.Free();
  _loaded = false;
  _failed = false;
  return ReadHeader();
}

bool QFBank::OpenBankFile(const char *bankName, OpenCallback callback, RefCount *context)
{
  FixedString<1024> path(bankName ? bankName : "");
  path.Append(".pbo");
  // Checked before a member changes, so a missing file leaves the bank as it was.
  if (!QIFStream::FileExist(path))
  {
    WarningMessage("Cannot open file '%s'", path.Data());
    return false;
  }
  _fileName = RString(path);
  _widePath = RWString();
  _source = SourceFile;
  return BeginOpen(callback, context);
}

// A size of 0 means the whole file, and start is then not used.
bool QFBank::Open(const char *path, OpenCallback callback, RefCount *context, uint32_t start, uint32_t size)
{
  if (!path) path = "";
  if (!QIFStream::FileExist(path))
  {
    WarningMessage("Cannot open file '%s'", path);
    return false;
  }
  _fileName = RString(path);
  _widePath = RWString();
  _source = size != 0 ? SourceRange : SourceFile;
  _rangeStart = start;
  _rangeSize = size;
  return BeginOpen(callback, context);
}

bool QFBank::Open(const char16_t *path, OpenCallback callback, RefCount *context, uint32_t start, uint32_t size)
{
  if (!path) path = u"";
  RString name = Utf16ToUtf8Text(path);
  if (!QIFStream::FileExist(path))
  {
    WarningMessage("Cannot open file '%s'", name.Data());
    return false;
  }
  _fileName = name;
  // A non-empty wide path makes OpenData open the file by it. The other path opens reset this
  // field for that reason, and the narrow name here serves messages.
  _widePath = RWString(path);
  _source = size != 0 ? SourceRange : SourceFile;
  _rangeStart = start;
  _rangeSize = size;
  return BeginOpen(callback, context);
}

bool QFBank::OpenFromBuffer(const Ref<IFileBuffer> &buffer, OpenCallback callback, RefCount *context)
{
  _source = SourceMemory;
  _openCallback = callback;
  _context = context;
  _files.Clear(true);
  _index.Clear();
  _properties.Clear();
  _loaded = false;
  _failed = false;
  // With the data already in place, OpenData has nothing to open, and positions count from the
  // start of this buffer.
  _data = buffer;
  return ReadHeader();
}

// Called by ReadHeader and again by Load. Data from the first call is reused, so the file is
// opened once per open or reload. A failure sets _failed, which makes later loads give up at once.
bool QFBank::OpenData()
{
  if (!_data)
  {
    switch (_source)
    {
    case SourceFile:
    case SourceRange:
    {
      LogF("Load bank %s", _fileName.Data());
      Ref<IFileBuffer> file = _widePath.GetLength() > 0 ? new FileBufferLoading(_widePath.Data())
                                                        : new FileBufferLoading(_fileName.Data());
      _data = _source == SourceRange ? Ref<IFileBuffer>(new FileBufferSub(file, _rangeStart, _rangeSize)) : file;
      break;
    }
    default:
      // Memory that was let go cannot be had again.
      break;
    }
  }
  if (!_data || _data->IsError())
  {
    WarningMessage("Error opening bank %s", _fileName.Data());
    _data.Free();
    _failed = true;
    return false;
  }
  return true;
}

// Reads name and value pairs up to an empty name, which the end of data yields too. With keep
// false it merely moves the stream past the block, as Load needs after ReadHeader has stored the
// properties.
void QFBank::ReadProperties(QIStream &in, bool keep)
{
  FixedString<1024> name, value;
  for (;;)
  {
    ReadString(in, name, false);
    if (name[0] == 0) return;
    ReadString(in, value, false);
    if (!keep) continue;
    if (StrEqualCI(name, "prefix"))
    {
      // The prefix goes into _prefix with a closing backslash and is not added to the properties,
      // so GetProperty does not find it there.
      if (_prefix.IsEmpty()) SetPrefix(RString(value.Data(), "\\").Data());
      continue;
    }
    QFBankProperty property;
    property._name = RString(name.Data());
    property._value = RString(value.Data());
    _properties.Add(property);
  }
}

bool QFBank::ReadHeader()
{
  if (!OpenData()) return false;
  QIStreamDataSource in;
  in.Attach(_data);
  QFBankEntryHeader header;
  if (ReadEntryHeader(in, header)) ReadProperties(in, true);
  // Asked after the properties are read, so the callback can judge by them. A refusal marks the
  // bank failed.
  if (_openCallback && !_openCallback(this, _context.GetRef()))
  {
    _failed = true;
    return false;
  }
  return true;
}

void QFBank::AddEntry(const QFBankEntryHeader &header, uint64_t offset)
{
  QFBankFileInfo info;
  // Stored names use backslashes. The header reader has already lowered their case, which
  // FindFileInfo relies on.
  if (strchr(header._name, '/'))
  {
    FixedString<1024> name(header._name);
    for (char *p = name.Data(); *p; p++)
      if (*p == '/') *p = '\\';
    info._name = RStringBanked(name.Data());
  }
  else
    info._name = RStringBanked(header._name.Data());
  info._packing = header._packing;
  info._unpackedSize = header._unpackedSize;
  info._dataOffset = Saturate(offset);
  info._timeStamp = header._timeStamp;
  info._dataSize = header._dataSize;
  info._loose = false;
  _files.Add(info);
}

// Walks one header list to its nameless end. Load runs it twice: first with add false to count
// entries for Reserve, then with add true to store them. Offsets are relative to the first data
// byte here: sizes 10, 20 and 5 give 0, 10 and 30.
int QFBank::ReadHeaderList(QIStream &in, bool add, uint64_t &dataSum, bool &endIsVersion)
{
  int count = 0;
  uint64_t offset = 0;
  QFBankEntryHeader header;
  for (;;)
  {
    bool version = ReadEntryHeader(in, header);
    if (add) dataSum += header._dataSize;
    if (header._name[0] == 0)
    {
      endIsVersion = version;
      return count;
    }
    if (add) AddEntry(header, offset);
    offset += header._dataSize;
    count++;
  }
}

// Handles a header list stored as one encoded block behind two sizes, decoded and encoded. It is
// decoded to memory, then counted and added like a plain list. Failures return 0 and add no
// entries.
int QFBank::ReadEncodedHeaders(QIStream &in, uint64_t &dataSum, uint64_t &end)
{
  uint32_t decodedSize = ReadUint32(in);
  uint32_t encodedSize = ReadUint32(in);
  uint64_t start = in.TellG();
  // Entry data begins after the encoded block, so end is computed from the stream position in the
  // bank and not from the decoded list.
  end = start + encodedSize;
  // The decoder is found before anything is read or allocated for it.
  Ref<IFilebankEncryption> decoder = CreateFilebankEncryption(GetProperty("encryption").Data(), 0);
  if (!decoder) return 0;
  uint64_t size = (uint64_t)_data->GetSize();
  // The subtraction comes after the start check, so it cannot wrap. The decoded size must fit an
  // int because the buffer takes one.
  if (start > size || encodedSize > size - start || decodedSize > (uint32_t)INT32_MAX) return 0;
  QIStreamDataSource block;
  block.Attach(Ref<IFileBuffer>(new FileBufferSub(_data, (uint32_t)start, encodedSize)));
  Buffer<char> decoded((int)decodedSize);
  if (!decoder->Decode(decoded.Data(), decoded.Size(), block)) return 0;
  QIStrStream headers(decoded.Data(), decoded.Size());
  bool endIsVersion = false;
  uint64_t ignored = 0;
  int count = ReadHeaderList(headers, false, ignored, endIsVersion);
  _files.Reserve(count);
  headers.SeekG(0u);
  return ReadHeaderList(headers, true, dataSum, endIsVersion);
}

// Does nothing when already loaded, so the public readers call it freely. The lock is tested
// first: an unlocked bank is refused even if its data is still present.
bool QFBank::Load()
{
  if (!_locked)
  {
    ReportF("Cannot open bank %s that is not locked", _prefix.Data());
    return false;
  }
  if (_failed) return false;
  if (_loaded) return true;

  _files.Clear(true);
  _index.Clear();
  if (!OpenData()) return false;

  QIStreamDataSource in;
  in.Attach(_data);
  uint64_t dataSum = 0, ignored = 0;
  bool endIsVersion = false;
  int count = ReadHeaderList(in, false, ignored, endIsVersion);
  _files.Reserve(count);
  in.SeekG(0u);
  ReadHeaderList(in, true, dataSum, endIsVersion);
  uint64_t end = in.TellG();

  // An empty first list ended by the version entry means that properties follow, then the real
  // list. Any other bank has its entries in the first list, and the callback is asked once more
  // before they are accepted.
  if (_files.ItemCount() == 0 && endIsVersion)
  {
    ReadProperties(in, false);
    if (!HasProperty("encryption"))
    {
      // The second pass must return to the start of this list, not to 0, where the version entry
      // would end it at once.
      unsigned start = in.TellG();
      count = ReadHeaderList(in, false, ignored, endIsVersion);
      _files.Reserve(count);
      in.SeekG(start);
      ReadHeaderList(in, true, dataSum, endIsVersion);
      end = in.TellG();
    }
    else
      ReadEncodedHeaders(in, dataSum, end);
  }
  else if (_openCallback && !_openCallback(this, _context.GetRef()))
  {
    _files.Clear(true);
    _failed = true;
    return false;
  }

  // Makes offsets absolute. With headers ending at 100 and sizes 10 and 20, the entries land at
  // 100 and 110, and the data is expected to end at 130.
  _files.ForEach([end](QFBankFileInfo &info) { info._dataOffset = Saturate(end + info._dataOffset); });
  uint64_t expected = end + dataSum;
  uint64_t size = (uint64_t)_data->GetSize();
  // A short file is only warned about; the bank still loads.
  if (expected > size)
  {
    WarningMessage("Data file too short '%s'. Expected %d B, got %d B", _fileName.Data(),
                   (int)(expected > (uint64_t)INT32_MAX ? INT32_MAX : expected), (int)size);
  }

  // Loose files stand in only for the entries of a bank that is a whole
  // file; a range or a memory bank is exactly the bytes it was given.
  if (GUseLooseFiles && _source == SourceFile) ScanLooseFiles(_prefix.Data(), "");

  // Comes last because the index points into the table, which must not change afterwards.
  BuildIndex();
  _loaded = true;
  return true;
}

// Walks the folder tree below the prefix and marks entries that also exist as plain files. With
// folder "data\" and relative "tex\" it searches "data\tex\*.*", and a file a.txt is looked up as
// "tex\a.txt". Both parts must carry their closing backslash. Files unknown to the bank are
// ignored.
void QFBank::ScanLooseFiles(const char *folder, const char *relative)
{
  if (!folder || !*folder) return;
  FixedString<1024> pattern;
  if (pattern.Print("%s%s*.*", folder, relative) >= (int)pattern.Capacity()) return;
  Platform::FindData found;
  Platform::Find *find = Platform::FindFirst(pattern, found);
  if (!find) return;
  do
  {
    StrLower(found.name.Data());
    const char *name = found.name;
    if (found.directory)
    {
      if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
      RString sub = RString(relative, name) + "\\";
      ScanLooseFiles(folder, sub.Data());
      continue;
    }
    RString key(relative, name);
    if (key.GetLength() > 1023) continue;
    const QFBankFileInfo &info = _files.Get(key.Data());
    if (IsNull(info)) continue;
    LogF("Plain file version of %s used", key.Data());
    QFBankFileInfo loose = info;
    loose._loose = true;
    _files.Add(loose);
    _looseFilesUsed = true;
  } while (Platform::FindNext(find, found));
  Platform::FindClose(find);
}

// Builds the list by offset that NamesInRange searches. Entries without data are left out, since
// they share their offset with the next one. Of several entries at one offset the first met stays;
// the order field makes that independent of how the sort treats equals.
void QFBank::BuildIndex()
{
  struct Met
  {
    const QFBankFileInfo *info;
    int order;
  };
  AutoArray<Met> met;
  _files.ForEach([&met](QFBankFileInfo &info) {
    if (info._dataSize != 0) met.Add(Met{&info, met.Size()});
  });
  QSort(met.Data(), met.Size(), [](const Met *a, const Met *b) {
    if (a->info->_dataOffset != b->info->_dataOffset) return a->info->_dataOffset < b->info->_dataOffset ? -1 : 1;
    return a->order - b->order;
  });
  _index.Clear();
  _index.Realloc(met.Size());
  for (int i = 0; i < met.Size(); i++)
    if (i == 0 || met[i].info->_dataOffset != met[i - 1].info->_dataOffset) _index.Add(met[i].info);
}

// Lowers the case of the name but leaves its slashes alone, so names should be given with
// backslashes, relative to the prefix.
const QFBankFileInfo &QFBank::FindFileInfo(const char *name) const
{
  FixedString<1024> key(name ? name : "");
  StrLower(key.Data());
  return _files.Get(key);
}

uint32_t QFBank::GetDataOffset(const char *name) const
{
  const QFBankFileInfo &info = FindFileInfo(name);
  return IsNull(info) ? 0 : info._dataOffset;
}

bool QFBank::FileExists(const char *name)
{
  return Load() && !IsNull(FindFileInfo(name));
}

bool QFBank::FileExistsWithPrefix(const char *path)
{
  // A result of 0 from PathStartsWith counts as a match; what follows the prefix is the entry
  // name.
  if (!path || PathStartsWith(path, _prefix.Data()) != 0) return false;
  return FileExists(path + _prefix.GetLength());
}

Ref<IFileBuffer> QFBank::Read(const char *name, uint32_t start, uint32_t size)
{
  if (!Load()) return Ref<IFileBuffer>();
  if (_bankLog) _bankLog->LogFile(name);
  const QFBankFileInfo &info = FindFileInfo(name);
  if (IsNull(info)) return Ref<IFileBuffer>();

  if (info._loose)
  {
    FixedString<1024> path(_prefix.Data());
    path.Append(info._name.Data());
    Ref<IFileBuffer> file(new FileBufferLoading(path));
    // If the plain file can no longer be opened, control falls through to the copy in the bank.
    if (!file->IsError()) return MakeSubRange(file, start, size);
  }
  if (!_data) return Ref<IFileBuffer>();

  switch (info._packing)
  {
  case QFBankStored:
  {
    // A start past the entry's end gives nothing: the bytes after it belong
    // to the following entries.
    if (start > info._dataSize) start = info._dataSize;
    // For an entry of 100 bytes, start 30 and size 500 give 70 bytes, and start 150 is cut to 100
    // and gives none.
    uint32_t length = info._dataSize - start;
    if (size < length) length = size;
    return Ref<IFileBuffer>(new FileBufferSub(_data, Saturate((uint64_t)info._dataOffset + start), length));
  }
  case QFBankCompressed:
  case QFBankEncoded:
    return ReadPacked(info, start, size);
  default:
    FOUNDATION_ERROR("Unknown compression manager");
    return Ref<IFileBuffer>();
  }
}

// Decodes the whole entry on each call, whatever part is asked for; nothing is cached. Encoded
// entries use the decoder named by the bank's property, compressed ones LZSS.
Ref<IFileBuffer> QFBank::ReadPacked(const QFBankFileInfo &info, uint32_t start, uint32_t size)
{
  const char *name = info._name.Data();
  Ref<IFilebankEncryption> decoder;
  if (info._packing == QFBankEncoded)
  {
    decoder = CreateFilebankEncryption(GetProperty("encryption").Data(), 0);
    if (!decoder)
    {
      ReportF("Error decoding %s from %s", name, _prefix.Data());
      return Ref<IFileBuffer>();
    }
  }

  // The packed bytes come from the bank's own data, which is right for a
  // whole file, a range and memory alike.
  Ref<IFileBuffer> packed(new FileBufferSub(_data, info._dataOffset, info._dataSize));
  uint32_t available = (uint32_t)packed->GetSize();
  if (available < info._dataSize) WarningMessage("Data file read error (%s, %s).", name, _fileName.Data());

  // Sizes from the header are bounded before anything is allocated.
  bool bounded = info._unpackedSize <= (uint32_t)INT32_MAX;
  // The limit uses the bytes really present, so a cut file lowers it too. It holds for LZSS alone;
  // how far another decoder expands its input is not known here.
  if (!decoder && info._unpackedSize > LzssMaxUnpacked(available)) bounded = false;
  if (!bounded)
  {
    ReportF("Error decoding %s from %s", name, _prefix.Data());
    return Ref<IFileBuffer>();
  }

  QIStreamDataSource in;
  in.Attach(packed);
  Ref<FileBufferMemory> decoded(new FileBufferMemory((int)info._unpackedSize));
  bool ok;
  if (decoder)
    ok = decoder->Decode(decoded->GetWritableData(), decoded->GetSize(), in);
  else
  {
    uint8_t window[LzssCodec::WindowSize];
    ok = LzssCodec::DecodeStream(window, decoded->GetWritableData(), decoded->GetSize(), in);
  }
  if (!ok)
  {
    ReportF("Error decoding %s from %s", name, _prefix.Data());
    return Ref<IFileBuffer>();
  }
  Ref<IFileBuffer> result(decoded.GetRef());
  if (start == 0 && size >= info._dataSize) return result;
  return Ref<IFileBuffer>(new FileBufferSub(result, start, size));
}

void QFBank::ForEach(ForEachCallback callback, void *context)
{
  if (!callback || !Load()) return;
  _files.ForEach([&](QFBankFileInfo &info) { callback(info, _files, context); });
}

// The highest value is the position just past the last data byte. Without entries the result is
// false and the outputs describe no range.
bool QFBank::GetDataRange(uint32_t &lowest, uint32_t &highest) const
{
  uint64_t low = 0x7FFFFFFF, high = 0;
  const_cast<QFBankFileTable &>(_files).ForEach([&](const QFBankFileInfo &info) {
    if (info._dataOffset < low) low = info._dataOffset;
    uint64_t end = (uint64_t)info._dataOffset + info._dataSize;
    if (end > high) high = end;
  });
  lowest = (uint32_t)low;
  highest = Saturate(high);
  return high > 0;
}

bool QFBank::ReadStoredHash(AutoArray<uint8_t> &hash) const
{
  uint32_t lowest, highest;
  if (!_loaded || !_data || !GetDataRange(lowest, highest)) return false;
  // One byte after the data is skipped. If the data ends at 130 in a bank of 151 bytes, the result
  // is the 20 bytes from 131 on. The sum is done in 64 bits because highest may be 0xFFFFFFFF.
  uint64_t from = (uint64_t)highest + 1;
  uint64_t size = (uint64_t)_data->GetSize();
  if (from >= size) return false;
  hash.Resize((int)(size - from));
  uint32_t copied = _data->ReadData(hash.Data(), (uint32_t)from, (uint32_t)(size - from));
  hash.Resize((int)copied);
  return copied > 0;
}

// Joins with commas the names of indexed entries that overlap the bytes from "from" up to, but not
// including, "to".
RString QFBank::NamesInRange(uint32_t from, uint32_t to) const
{
  int n = _index.Size();
  if (!_loaded || n == 0) return RString();
  auto byOffset = [](uint32_t key, const QFBankFileInfo *const *entry) {
    uint32_t offset = (*entry)->_dataOffset;
    return key < offset ? -1 : key > offset ? 1 : 0;
  };
  // Steps back one entry, because an entry that begins before the range may reach into it. The
  // overlap test in the loop drops the ones that do not.
  int first = BinarySearchIndex(_index.Data(), n, byOffset, from) - 1;
  if (first < 0) first = 0;
  int last = BinarySearchIndex(_index.Data(), n, byOffset, to);
  if (last > n - 1) last = n - 1;
  // The names are gathered into one buffer and copied into the result once.
  AutoArray<char> joined;
  for (int i = first; i <= last; i++)
  {
    const QFBankFileInfo &info = *_index[i];
    uint64_t begin = info._dataOffset, end = begin + info._dataSize;
    if (begin >= to || end <= from) continue;
    if (joined.Size() > 0) joined.Add(',');
    const char *name = info._name.Data();
    int length = info._name.GetLength();
    int at = joined.Size();
    joined.Resize(at + length);
    memcpy(joined.Data() + at, name, length);
  }
  return joined.Size() > 0 ? RString(joined.Data(), joined.Size()) : RString();
}

const RString &QFBank::GetProperty(const char *name) const
{
  for (const QFBankProperty &property : _properties)
    if (StrEqualCI(property._name.Data(), name ? name : "")) return property._value;
  return EmptyProperty();
}

bool QFBank::HasProperty(const char *name) const
{
  for (const QFBankProperty &property : _properties)
    if (StrEqualCI(property._name.Data(), name ? name : "")) return true;
  return false;
}

// The flag has to be set first, since Load refuses an unlocked bank.
void QFBank::Lock()
{
  _locked = true;
  Load();
}

void QFBank::Unlock()
{
  _locked = false;
  if (CanUnload()) Unload();
}

void QFBank::Unload()
{
  if (_failed || !_loaded) return;
  if (_data)
  {
    // One reference is the bank's own; others mean that the data is still in use elsewhere, and
    // the bank then stays loaded.
    int holders = _data->RefCounter() - 1;
    if (holders > 0)
    {
      LogF("Cannot unload bank %s, %d files are still open", _fileName.Data(), holders);
      return;
    }
  }
  LogF("Unload bank %s", _fileName.Data());
  _data.Free();
  _loaded = false;
  Clear();
}

void QFBank::UnloadIfLoaded()
{
  if (_loaded) Unload();
}

void QFBank::Clear()
{
  // The index goes before the table whose entries it points to.
  _index.Clear();
  _files.Clear(true);
  _data.Free();
}

bool QFBank::CanUnload() const
{
  return _loaded && _data && _data->RefCounter() == 1;
}

bool QFBank::IsBuffer(QFileHandle handle) const
{
  return _data && _data->GetFileHandle() == handle;
}

uint32_t QFBank::GetTimeStamp() const
{
  if (!_data) return 0;
  QFileHandle handle = _data->GetFileHandle();
  if (handle == 0 || handle == QInvalidFileHandle) return 0;
  return GFileServerFunctions->GetTimeStamp(handle);
}

void QFBank::SetPermanent()
{
  if (!_data)
  {
    LogF("Permanent ignored for %s, not loaded", _fileName.Data());
    return;
  }
  GFileServerFunctions->MakeReadHandlePermanent(_data->GetFileHandle());
}

// The prefix should end with a backslash, since loose file paths are formed by plain joining. The
// log is opened only if logging is on at this moment.
void QFBank::SetPrefix(const char *prefix)
{
  _prefix = RString(prefix);
  if (GLogBankUse)
  {
    _bankLog = new QFBankLog;
    _bankLog->Open(_prefix.Data());
  }
}

// Accepts relative names without a colon or a climbing component. "a\..\b" and ". ." are refused,
// while "a..b" passes because it holds other characters.
bool QFBank::IsSafeEntryName(const char *name)
{
  if (!name || !*name || *name == '\\' || *name == '/') return false;
  const char *component = name;
  for (const char *p = name;; p++)
  {
    if (*p == ':') return false;
    if (*p != 0 && *p != '\\' && *p != '/') continue;
    // Windows drops trailing dots and blanks from a component, so one made
    // of dots and blanks with two dots or more is refused like "..".
    int dots = 0;
    bool onlyDots = true;
    for (const char *c = component; c < p; c++)
    {
      if (*c == '.')
        dots++;
      else if (*c != ' ')
        onlyDots = false;
    }
    if (onlyDots && dots >= 2) return false;
    if (*p == 0) return true;
    component = p + 1;
  }
}
