// CString: the programs' text type, a string of 16-bit units (UTF-16; wchar_t
// on Windows, char16_t elsewhere), always zero-terminated.
//
// The object is one pointer: null for the empty string, otherwise the start
// of a heap block's character area, with the length and capacity in a small
// header just before it. Every string owns its block (no sharing), so copies
// may be used from different threads like any value. No pointer points into
// the object itself, so arrays may move it with a raw byte copy.
//
// Positions and counts are in units. Left, Mid and Right clamp their
// arguments to the string as the classic class library does; GetAt/SetAt
// with an index outside the string report an error and change nothing.
// Case folding (MakeLower, MakeUpper, CompareNoCase) touches only the ASCII
// letters A-Z and a-z.
//
// Conversions happen only at the boundary: FromUtf8/ToUtf8 for UTF-8, and
// FromAnsi/ToAnsi for the system's ANSI code page (natively Windows-1252, so
// that results are the same on every machine). ToAnsi reports whether any
// character had no exact form in the code page; such characters become '?'
// and are never replaced by a look-alike.
#pragma once

#include "foundation/Containers/relocatable.hpp"

#include <cstddef>
#include <string>

#if defined(_WIN32)
typedef wchar_t CStringChar;
#define CSTR(text) L##text
#else
typedef char16_t CStringChar;
#define CSTR(text) u##text
#endif

class CString
{
public:
  CString() : _data(nullptr) {}
  CString(const CString &src);
  CString(CString &&src) noexcept : _data(src._data) { src._data = nullptr; }
  CString(const CStringChar *text);
  CString(const CStringChar *text, int length);
  explicit CString(CStringChar ch, int repeat = 1);
  ~CString();

  CString &operator=(const CString &src);
  CString &operator=(CString &&src) noexcept;
  CString &operator=(const CStringChar *text);
  CString &operator=(CStringChar ch);

  int GetLength() const { return _data ? Header()->length : 0; }
  bool IsEmpty() const { return GetLength() == 0; }
  // Makes the string empty and releases its storage.
  void Empty();

  const CStringChar *GetString() const { return _data ? _data : EmptyText(); }
  operator const CStringChar *() const { return GetString(); }

  // Out of range: reported, returns 0.
  CStringChar GetAt(int index) const;
  // Out of range: reported, string unchanged.
  void SetAt(int index, CStringChar ch);
  CStringChar operator[](int index) const { return GetAt(index); }

  CString &operator+=(const CString &text);
  CString &operator+=(const CStringChar *text);
  CString &operator+=(CStringChar ch);
  void Append(const CStringChar *text, int length);

  // Ordinal comparison of the units: <0, 0 or >0.
  int Compare(const CStringChar *text) const;
  // As Compare, with ASCII letters folded to lower case.
  int CompareNoCase(const CStringChar *text) const;

  CString Left(int count) const;
  CString Mid(int first) const;
  CString Mid(int first, int count) const;
  CString Right(int count) const;

  // Index of the first match at or after start, or -1. An empty needle is
  // found at start (when start is inside the string or at its end).
  int Find(CStringChar ch, int start = 0) const;
  int Find(const CStringChar *text, int start = 0) const;
  // Index of the last occurrence, or -1.
  int ReverseFind(CStringChar ch) const;
  // Index of the first unit that is one of the given ones, or -1.
  int FindOneOf(const CStringChar *units) const;

  CString &MakeLower();
  CString &MakeUpper();
  CString &MakeReverse();

  // Replacements return how many were made. An empty old text replaces
  // nothing.
  int Replace(CStringChar oldChar, CStringChar newChar);
  int Replace(const CStringChar *oldText, const CStringChar *newText);
  // Removes every occurrence of the unit; returns how many were removed.
  int Remove(CStringChar ch);
  // Inserts at index (clamped to 0..length); returns the new length.
  int Insert(int index, CStringChar ch);
  int Insert(int index, const CStringChar *text);
  // Deletes count units from index (clamped); returns the new length.
  int Delete(int index, int count = 1);

  // Without an argument: space, tab, CR, LF, VT and FF.
  CString &Trim();
  CString &Trim(CStringChar ch);
  CString &Trim(const CStringChar *units);
  CString &TrimLeft();
  CString &TrimLeft(CStringChar ch);
  CString &TrimLeft(const CStringChar *units);
  CString &TrimRight();
  CString &TrimRight(CStringChar ch);
  CString &TrimRight(const CStringChar *units);

  // Direct access for system calls: GetBuffer gives room for at least
  // minLength units plus the terminator, holding the current text;
  // ReleaseBuffer sets the length (-1: up to the first zero unit within the
  // buffer) and ends the access. A negative minLength counts as 0.
  CStringChar *GetBuffer(int minLength = 0);
  CStringChar *GetBufferSetLength(int length);
  void ReleaseBuffer(int newLength = -1);

  // Decimal text of a number ("%d" / "%u"); hex digits in upper case, at
  // least minDigits of them ("%0*X").
  static CString FromInt(long long value);
  static CString FromUnsigned(unsigned long long value);
  static CString FromHex(unsigned long long value, int minDigits = 0);

  // UTF-8 in: each malformed sequence (bad lead or continuation byte,
  // overlong form, surrogate code point, value above U+10FFFF, cut end)
  // becomes U+FFFD. UTF-8 out: an unpaired surrogate becomes U+FFFD.
  static CString FromUtf8(const char *text);
  static CString FromUtf8(const char *text, size_t length);
  static CString FromUtf8(const std::string &text) { return FromUtf8(text.data(), text.size()); }
  std::string ToUtf8() const;

  // The ANSI code page (bytes the system maps as it does: natively the five
  // bytes that Windows-1252 leaves undefined stand for U+0081, U+008D,
  // U+008F, U+0090 and U+009D, both ways). lossy (when given) is set to
  // whether any character of the string had no exact form and became '?'.
  static CString FromAnsi(const char *text);
  static CString FromAnsi(const char *text, size_t length);
  static CString FromAnsi(const std::string &text) { return FromAnsi(text.data(), text.size()); }
  std::string ToAnsi(bool *lossy = nullptr) const;

  // The longest string: longer ones are an allocation failure.
  static constexpr int MaxLength = 0x3FFFFFF0;

private:
  struct BlockHeader
  {
    int length;
    int capacity;
  };
  BlockHeader *Header() const { return reinterpret_cast<BlockHeader *>(_data) - 1; }
  static const CStringChar *EmptyText();
  int Capacity() const { return _data ? Header()->capacity : 0; }
  // Room for at least `capacity` units, the text kept.
  void Reserve(int capacity);
  void SetLength(int length);
  void Assign(const CStringChar *text, int length);
  void Replace(int first, int count, const CStringChar *text, int length);

  CStringChar *_data;
};

DECLARE_BITWISE_RELOCATABLE(CString);
static_assert(sizeof(CString) == sizeof(void *), "a CString is one pointer");
static_assert(sizeof(CStringChar) == 2, "CString units are 16 bits");

// Length of a zero-terminated text of units.
int CStringLength(const CStringChar *text);

CString operator+(const CString &a, const CString &b);
CString operator+(const CString &a, const CStringChar *b);
CString operator+(const CStringChar *a, const CString &b);
CString operator+(const CString &a, CStringChar b);
CString operator+(CStringChar a, const CString &b);

inline bool operator==(const CString &a, const CString &b) { return a.Compare(b) == 0; }
inline bool operator==(const CString &a, const CStringChar *b) { return a.Compare(b) == 0; }
inline bool operator==(const CStringChar *a, const CString &b) { return b.Compare(a) == 0; }
inline bool operator!=(const CString &a, const CString &b) { return a.Compare(b) != 0; }
inline bool operator!=(const CString &a, const CStringChar *b) { return a.Compare(b) != 0; }
inline bool operator!=(const CStringChar *a, const CString &b) { return b.Compare(a) != 0; }
inline bool operator<(const CString &a, const CString &b) { return a.Compare(b) < 0; }
inline bool operator<=(const CString &a, const CString &b) { return a.Compare(b) <= 0; }
inline bool operator>(const CString &a, const CString &b) { return a.Compare(b) > 0; }
inline bool operator>=(const CString &a, const CString &b) { return a.Compare(b) >= 0; }
