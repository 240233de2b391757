/*
 * Builds, copies and frees the heap records behind the 8-bit and 16-bit string handles, and
 * formats numbers and byte counts into new strings. The builders return a record with count 0, or
 * null where the text is empty; a handle takes its reference through Take and gives it back
 * through Release, which frees the record at count zero. Code that writes characters first makes
 * sure that the record is not shared. Formatting goes through a stack buffer and ends in the
 * ordinary text constructor.
 */
#include "foundation/Strings/rString.hpp"

#include "foundation/Memory/memFunctions.hpp"

#include <cstdio>
#include <cstring>
#include <new>

// Record handling shared by the 8-bit and the 16-bit strings. A record is one
// block from the general heap, obtained and returned as a matching pair
// (::operator new / ::operator delete).
template <class Record, class Char>
struct RecordOps
{
  static size_t Length(const Char *text)
  {
    size_t n = 0;
    if (text)
      while (text[n]) ++n;
    return n;
  }

  // A record of capacity length + 1, count 0, characters 0 and length zeroed.
  static Record *Allocate(size_t length)
  {
    // The extra part holds the header and the terminating zero: for "abc" in 8-bit characters that
    // is 3 + 8 + 1 = 12 bytes.
    size_t bytes = CheckedAllocSize(length, sizeof(Char), sizeof(Record) + sizeof(Char));
    void *block = ::operator new(bytes, std::nothrow);
    // The lines below use the block without another test, so they rely on OnOutOfMemory not
    // returning.
    if (!block) OnOutOfMemory(bytes);
    Record *record = new (block) Record(static_cast<int32_t>(length + 1));
    // The characters between these two zeros stay uninitialised, so a builder must fill them
    // before anything reads that far. At length 0 both writes hit the same character.
    record->Data()[0] = 0;
    record->Data()[length] = 0;
    return record;
  }

  static void Free(Record *record)
  {
    record->~Record();
    ::operator delete(static_cast<void *>(record));
  }

  static Record *Create(const Char *text)
  {
    // Empty text gets no record, which lets a null pointer stand for the empty string.
    if (!text || !text[0]) return nullptr;
    size_t length = Length(text);
    Record *record = Allocate(length);
    // The terminator is not copied because Allocate has already written it at this length.
    memcpy(record->Data(), text, length * sizeof(Char));
    return record;
  }

  // strncpy-like: copies up to the first zero, pads the rest with zeros.
  static Record *CreateN(const Char *text, int n)
  {
    if (!text || n <= 0 || !text[0]) return nullptr;
    Record *record = Allocate(static_cast<size_t>(n));
    Char *out = record->Data();
    int i = 0;
    // Reading stops at the source's first zero, so a short text is not read past its end. "ab"
    // with n = 5 gives a, b and three padding zeros in a record of capacity 6.
    for (; i < n && text[i]; ++i) out[i] = text[i];
    for (; i < n; ++i) out[i] = 0;
    return record;
  }

  static Record *CreateConcat(const Char *a, const Char *b)
  {
    size_t lenA = Length(a), lenB = Length(b);
    if (lenA == 0 && lenB == 0) return nullptr;
    // Bounding each length keeps the sum in the next line from wrapping round to a small
    // allocation.
    if (lenA > SIZE_MAX / 4 || lenB > SIZE_MAX / 4) OnOutOfMemory(SIZE_MAX);
    Record *record = Allocate(lenA + lenB);
    if (lenA) memcpy(record->Data(), a, lenA * sizeof(Char));
    if (lenB) memcpy(record->Data() + lenA, b, lenB * sizeof(Char));
    return record;
  }

  static Record *CreateBuffer(int n)
  {
    // Zero is accepted here and yields a record of capacity 1, unlike the text builders, which
    // return null for empty input.
    if (n < 0) return nullptr;
    return Allocate(static_cast<size_t>(n));
  }

  // A private record with the same capacity and characters.
  static Record *Duplicate(const Record *source)
  {
    int32_t capacity = source->Capacity();
    // Capacity already counts the terminator and Allocate adds one again, hence the minus 1. The
    // copy spans the whole capacity, so characters written beyond an earlier zero are kept too.
    Record *record = Allocate(static_cast<size_t>(capacity) - 1);
    memcpy(record->Data(), source->Data(), static_cast<size_t>(capacity) * sizeof(Char));
    return record;
  }

  static void Release(Record *record)
  {
    // The count must be at least 1 on entry. A record fresh from a builder has count 0, so
    // releasing it without a prior AddRef would step past zero and leak it.
    if (Counts::Decrement(&record->_refCount) == 0) Free(record);
  }
};

using Ops8 = RecordOps<RStringData, char>;
using Ops16 = RecordOps<RWStringData, char16_t>;

template <class Char>
RStringRecord<Char> *RStringRecord<Char>::Create(const Char *text)
{
  return RecordOps<RStringRecord, Char>::Create(text);
}

template <class Char>
RStringRecord<Char> *RStringRecord<Char>::CreateN(const Char *text, int n)
{
  return RecordOps<RStringRecord, Char>::CreateN(text, n);
}

template <class Char>
RStringRecord<Char> *RStringRecord<Char>::CreateConcat(const Char *a, const Char *b)
{
  return RecordOps<RStringRecord, Char>::CreateConcat(a, b);
}

template <class Char>
RStringRecord<Char> *RStringRecord<Char>::CreateBuffer(int n)
{
  return RecordOps<RStringRecord, Char>::CreateBuffer(n);
}

template <class Char>
void RStringRecord<Char>::Release()
{
  RecordOps<RStringRecord, Char>::Release(this);
}

// The member templates are defined in this source file, so these instantiations supply the code
// that other files link to.
template class RStringRecord<char>;
template class RStringRecord<char16_t>;

// --- RStringData ---


// --- RString ---

static RStringData *Take(RStringData *record)
{
  // Gives a fresh record its first reference, or a shared one another, and passes null through so
  // empty strings need no special case.
  if (record) record->AddRef();
  return record;
}

RString::RString(const char *text) : _data(Take(RStringData::Create(text))) {}

RString::RString(const char *text, int n) : _data(nullptr)
{
  if (n <= 0) return;
  _data = Take(text ? RStringData::CreateN(text, n) : RStringData::CreateBuffer(n));
}

RString::RString(const char *a, const char *b) : _data(Take(RStringData::CreateConcat(a, b))) {}
RString::RString(RStringData *record) : _data(Take(record)) {}
RString::RString(const RString &other) : _data(Take(other._data)) {}

RString &RString::operator=(const RString &other)
{
  SetData(other._data);
  return *this;
}

void RString::SetData(RStringData *record)
{
  // The new record gains its reference first: assigning a string to itself
  // (or to a string that holds the only other reference) never frees it.
  Take(record);
  RStringData *old = _data;
  _data = record;
  if (old) old->Release();
}

void RString::Free()
{
  if (_data)
  {
    // The handle is cleared before the release, so a second Free, such as the one in the
    // destructor, finds null and does nothing.
    RStringData *old = _data;
    _data = nullptr;
    old->Release();
  }
}

// The length is found by scanning on each call, since a writer may have moved the first zero;
// Capacity can be larger.
int RString::GetLength() const { return _data ? static_cast<int>(strlen(_data->Data())) : 0; }

bool RString::operator==(const RString &other) const { return strcmp(Data(), other.Data()) == 0; }

int RString::Find(char c, int start) const
{
  if (IsEmpty() || start < 0) return -1;
  const char *text = _data->Data();
  int length = GetLength();
  // A start at or past the end skips the loop and gives -1, and searching for the zero character
  // also fails because the terminator is outside the range.
  for (int i = start; i < length; ++i)
    if (text[i] == c) return i;
  return -1;
}

RString RString::Substring(int start, int count) const
{
  if (IsEmpty() || start < 0) return RString();
  int length = GetLength();
  if (start > length) return RString();
  int part = length - start;
  // The sum is taken in 64 bits so a huge count cannot overflow. In "abcdef" with start 2, count 3
  // gives "cde", while count 10 exceeds the length and keeps the remaining 4, "cdef".
  if (count >= 0 && static_cast<int64_t>(start) + count <= length) part = count;
  if (part == 0) return RString();
  return RString(RStringData::CreateN(_data->Data() + start, part));
}

bool RString::IsLowerCase() const
{
  for (const char *p = Data(); *p; ++p)
    if (*p >= 'A' && *p <= 'Z') return false;
  return true;
}

void RString::MakeUnique()
{
  // SetData gives the duplicate its first reference and drops this handle's reference to the
  // shared record; the other holders keep the old text.
  if (_data && _data->RefCount() > 1) SetData(Ops8::Duplicate(_data));
}

char *RString::MutableData()
{
  if (!_data) return nullptr;
  MakeUnique();
  // The pointer stays private only until this string is copied again, as a copy shares the record;
  // ask for it anew before writing after that.
  return _data->Data();
}

void RString::CreateBuffer(int n)
{
  Free();
  if (n > 0) _data = Take(RStringData::CreateBuffer(n));
}

RString operator+(const RString &a, const RString &b) { return RString(a.Data(), b.Data()); }
RString operator+(const RString &a, const char *b) { return RString(a.Data(), b); }

// --- Formatting ---

RString FormatV(const char *format, va_list args)
{
  char buffer[1024];
  buffer[0] = 0;
  // A negative result means the conversion failed, and the text becomes empty. Output that is
  // merely too long returns a positive length and keeps its first 1023 characters.
  if (vsnprintf(buffer, sizeof buffer, format, args) < 0) buffer[0] = 0;
  buffer[sizeof buffer - 1] = 0;
  return RString(buffer);
}

RString Format(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  RString result = FormatV(format, args);
  va_end(args);
  return result;
}

RString FormatInt(int value)
{
  char buffer[256];
  snprintf(buffer, sizeof buffer, "%d", value);
  buffer[sizeof buffer - 1] = 0;
  return RString(buffer);
}

// The row is chosen by the magnitude; the printed number keeps its sign. The
// byte row prints the low 32 bits. Rows switch at 9.5 and 999.5 units so that
// one decimal shows only below 9.5 and nothing prints as 1000 KB or 1000 MB.
static RString FormatSizeRow(uint64_t magnitude, double value, int32_t low32)
{
  // Below 1000 the low 32 bits hold the whole number, sign included. At the next limits, 9727
  // prints as "9.5 KB", 9728 as "10 KB", 1023487 as "999 KB" and 1023488 as "1.0 MB".
  if (magnitude < 1000) return Format("%d B", low32);
  if (magnitude < 9728) return Format("%.1f KB", value / 1024.0);
  if (magnitude < 1023488) return Format("%.0f KB", value / 1024.0);
  if (magnitude < 9961472) return Format("%.1f MB", value / 1048576.0);
  if (magnitude < 1048051712) return Format("%.0f MB", value / 1048576.0);
  if (magnitude < UINT64_C(10200547328)) return Format("%.1f GB", value / 1073741824.0);
  return Format("%.0f GB", value / 1073741824.0);
}

RString FormatSize(uint32_t bytes) { return FormatSizeRow(bytes, static_cast<double>(bytes), static_cast<int32_t>(bytes)); }

RString FormatSize64(uint64_t bytes)
{
  return FormatSizeRow(bytes, static_cast<double>(bytes), static_cast<int32_t>(static_cast<uint32_t>(bytes)));
}

RString FormatSizeSigned64(int64_t bytes)
{
  uint64_t bits = static_cast<uint64_t>(bytes);
  // Negating in unsigned arithmetic also works for the smallest int64_t, whose magnitude has no
  // signed form. For -2048 the magnitude 2048 picks the KB row and the signed value prints "-2.0
  // KB".
  uint64_t magnitude = bytes < 0 ? UINT64_C(0) - bits : bits;
  return FormatSizeRow(magnitude, static_cast<double>(bytes), static_cast<int32_t>(static_cast<uint32_t>(bits)));
}

// --- RWStringData / RWString ---


static RWStringData *Take(RWStringData *record)
{
  if (record) record->AddRef();
  return record;
}

RWString::RWString(const char16_t *text) : _data(Take(RWStringData::Create(text))) {}

RWString::RWString(const char16_t *text, int n) : _data(nullptr)
{
  if (n <= 0) return;
  _data = Take(text ? RWStringData::CreateN(text, n) : RWStringData::CreateBuffer(n));
}

RWString::RWString(const char16_t *a, const char16_t *b) : _data(Take(RWStringData::CreateConcat(a, b))) {}
RWString::RWString(const RWString &other) : _data(Take(other._data)) {}

RWString &RWString::operator=(const RWString &other)
{
  // The reference is taken before the old record is released, so self-assignment cannot free the
  // record being assigned.
  RWStringData *record = Take(other._data);
  RWStringData *old = _data;
  _data = record;
  if (old) old->Release();
  return *this;
}

void RWString::Free()
{
  if (_data)
  {
    RWStringData *old = _data;
    _data = nullptr;
    old->Release();
  }
}

// Counts 16-bit units, so a character stored as a surrogate pair counts as two.
int RWString::GetLength() const { return _data ? static_cast<int>(Ops16::Length(_data->Data())) : 0; }

char16_t *RWString::MutableData()
{
  if (!_data) return nullptr;
  if (_data->RefCount() > 1)
  {
    // The copy is made while this handle still holds its reference to the source, and only then is
    // that reference dropped. With a count of 3, the old record ends at 2 and the copy at 1.
    RWStringData *copy = Take(Ops16::Duplicate(_data));
    _data->Release();
    _data = copy;
  }
  return _data->Data();
}

// Data() yields an empty text for a null record, so joining two empty strings allocates nothing.
RWString operator+(const RWString &a, const RWString &b) { return RWString(a.Data(), b.Data()); }
RWString operator+(const RWString &a, const char16_t *b) { return RWString(a.Data(), b); }
