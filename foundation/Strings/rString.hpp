// Reference-counted, copy-on-write strings.
//
// RString is one pointer to a shared character record (RStringData). Copies
// share the record and add a reference; the last handle frees it. A null
// pointer is the empty string. RWString is the same on 16-bit (UTF-16) units.
#pragma once

#include "foundation/Containers/relocatable.hpp"
#include "foundation/Framework/appFrame.hpp"
#include "foundation/Framework/counts.hpp"
#include "foundation/Framework/platform.hpp"

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// The shared character record: a header (count, capacity) followed directly
// by the characters in the same heap block. The capacity includes the
// terminating zero and counts characters (8-bit for RString, 16-bit units
// for RWString); the length is the position of the first zero.
template <class Char>
class RStringRecord
{
public:
  // Builders: a new record with count 0, or null for an empty result.
  static RStringRecord *Create(const Char *text);
  // The first n characters (padded with zeros when the text is shorter).
  static RStringRecord *CreateN(const Char *text, int n);
  // Null arguments count as empty texts.
  static RStringRecord *CreateConcat(const Char *a, const Char *b);
  // A record of capacity n + 1 whose characters 0 and n are 0 (n >= 0).
  static RStringRecord *CreateBuffer(int n);

  int32_t AddRef() { return Counts::Increment(&_refCount); }
  // Drops one reference; frees the record when it was the last one.
  void Release();

  int32_t RefCount() const { return Counts::Load(&_refCount); }
  int32_t Capacity() const { return _capacity; }
  Char *Data() { return reinterpret_cast<Char *>(this + 1); }
  const Char *Data() const { return reinterpret_cast<const Char *>(this + 1); }

private:
  template <class Record, class C> friend struct RecordOps;
  explicit RStringRecord(int32_t capacity) : _refCount(0), _capacity(capacity) {}
  ~RStringRecord() = default;

  int32_t _refCount;
  int32_t _capacity;
};

using RStringData = RStringRecord<char>;
using RWStringData = RStringRecord<char16_t>;

class RString
{
public:
  RString() : _data(nullptr) {}
  RString(const char *text);
  // text given: its first n characters; text null and n > 0: a writable
  // buffer of n characters whose text is empty. n < 0 gives the empty string.
  RString(const char *text, int n);
  RString(const char *a, const char *b);
  RString(RStringData *record);
  RString(const RString &other);
  ~RString() { Free(); }

  RString &operator=(const RString &other);
  void SetData(RStringData *record);
  void Free();

  int GetLength() const;
  bool IsEmpty() const { return _data == nullptr || _data->Data()[0] == 0; }
  const char *Data() const { return _data ? _data->Data() : EmptyText(); }
  char operator[](int i) const { return Data()[i]; }

  bool operator==(const RString &other) const;
  bool operator!=(const RString &other) const { return !(*this == other); }

  // Index of c at or after start, or -1.
  int Find(char c, int start = 0) const;
  // count < 0 runs to the end; a negative start gives the empty string.
  RString Substring(int start, int count) const;
  bool IsLowerCase() const;

  // Replaces a shared record by a private copy.
  void MakeUnique();
  // Writable characters of a private record, or null when there is none.
  char *MutableData();
  // Installs a fresh private record for n characters (old text dropped);
  // n <= 0 makes the string empty.
  void CreateBuffer(int n);

  // The record itself (null for the empty string).
  RStringData *GetData() const { return _data; }

protected:
  static const char *EmptyText() { return ""; }

  RStringData *_data;
};

DECLARE_BITWISE_RELOCATABLE(RString);

RString operator+(const RString &a, const RString &b);
RString operator+(const RString &a, const char *b);

// printf-style formatting; results longer than 1023 characters are cut.
RString Format(const char *format, ...) APPFRAME_PRINTF(1, 2);
RString FormatV(const char *format, va_list args);
RString FormatInt(int value);

// Human-readable byte counts ("999 B", "9.5 KB", "10 KB", "1.0 MB", ...).
RString FormatSize(uint32_t bytes);
RString FormatSize64(uint64_t bytes);
RString FormatSizeSigned64(int64_t bytes);

class RWString
{
public:
  RWString() : _data(nullptr) {}
  RWString(const char16_t *text);
  // text given: its first n units; text null and n > 0: a writable buffer of
  // n units whose text is empty. n < 0 gives the empty string.
  RWString(const char16_t *text, int n);
  RWString(const char16_t *a, const char16_t *b);
  RWString(const RWString &other);
  ~RWString() { Free(); }

  RWString &operator=(const RWString &other);
  void Free();

  int GetLength() const;
  const char16_t *Data() const { return _data ? _data->Data() : EmptyText(); }
  // Writable units of a private record (a shared one is copied first), or
  // null for the empty string.
  char16_t *MutableData();

  RWStringData *GetData() const { return _data; }

private:
  static const char16_t *EmptyText() { return u""; }

  RWStringData *_data;
};

DECLARE_BITWISE_RELOCATABLE(RWString);

RWString operator+(const RWString &a, const RWString &b);
RWString operator+(const RWString &a, const char16_t *b);
