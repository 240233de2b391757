/*
 * Implements an owning, zero-terminated string of 16-bit units over one pointer, whose heap block
 * holds the length and capacity just before the text. Whole-text assignment goes through Assign
 * and splicing edits such as Append, Insert and Delete through the private Replace; both get room
 * from Reserve and finish with SetLength, which writes the length and terminator together. An
 * empty string may have a null pointer or keep a block of length zero, so emptiness is judged by
 * length. Code that writes units directly must reserve first and set the length afterwards.
 */
#include "Setup/ClassLib/cString.hpp"

#include "foundation/Framework/appFrame.hpp"
#include "foundation/Memory/memFunctions.hpp"

#include <cstring>

namespace
{
// Shared text for strings without a block, so GetString can return a readable, terminated pointer
// instead of null.
const CStringChar EmptyUnits[1] = {0};

bool IsAsciiUpper(CStringChar c) { return c >= 'A' && c <= 'Z'; }
bool IsAsciiLower(CStringChar c) { return c >= 'a' && c <= 'z'; }
CStringChar FoldLower(CStringChar c) { return IsAsciiUpper(c) ? CStringChar(c + ('a' - 'A')) : c; }

// The set ends at its first zero unit, so a zero unit in the searched text never matches.
bool IsOneOf(CStringChar c, const CStringChar *units)
{
  for (; *units; ++units)
    if (*units == c) return true;
  return false;
}

const CStringChar WhiteSpace[] = {' ', '\t', '\r', '\n', '\v', '\f', 0};

// Clamps [first, first + count) to [0, length).
void Clamp(int length, int &first, int &count)
{
  // The order matters: first must lie in 0..length before length - first is used as the limit.
  // Comparing with that difference also avoids overflow in first + count. With length 5, first 3
  // and count 9, count becomes 2.
  if (first < 0) first = 0;
  if (first > length) first = length;
  if (count < 0) count = 0;
  if (count > length - first) count = length - first;
}
} // namespace

int CStringLength(const CStringChar *text)
{
  if (!text) return 0;
  // Counted in size_t so that a text too long for an int is noticed before the narrowing return.
  size_t n = 0;
  while (text[n]) ++n;
  if (n > size_t(CString::MaxLength)) OnOutOfMemory(n * sizeof(CStringChar));
  return int(n);
}

const CStringChar *CString::EmptyText() { return EmptyUnits; }

// _data must be null before Assign runs, because Assign inspects it for an existing block.
CString::CString(const CString &src) : _data(nullptr) { Assign(src._data, src.GetLength()); }

CString::CString(const CStringChar *text) : _data(nullptr) { Assign(text, CStringLength(text)); }

CString::CString(const CStringChar *text, int length) : _data(nullptr)
{
  if (!text || length < 0) length = 0;
  Assign(text, length);
}

CString::CString(CStringChar ch, int repeat) : _data(nullptr)
{
  if (repeat <= 0) return;
  Reserve(repeat);
  for (int i = 0; i < repeat; ++i) _data[i] = ch;
  SetLength(repeat);
}

CString::~CString()
{
  // The allocation starts at the header, not at the text, so the header's address is what must be
  // freed.
  if (_data) GMemFunctions->Delete(Header());
}

CString &CString::operator=(const CString &src)
{
  if (this != &src) Assign(src._data, src.GetLength());
  return *this;
}

CString &CString::operator=(CString &&src) noexcept
{
  // Without this test a self-move would free the block and then lose the pointer to it.
  if (this != &src)
  {
    if (_data) GMemFunctions->Delete(Header());
    _data = src._data;
    src._data = nullptr;
  }
  return *this;
}

CString &CString::operator=(const CStringChar *text)
{
  Assign(text, CStringLength(text));
  return *this;
}

CString &CString::operator=(CStringChar ch)
{
  Assign(&ch, 1);
  return *this;
}

void CString::Empty()
{
  if (_data) GMemFunctions->Delete(Header());
  _data = nullptr;
}

void CString::Reserve(int capacity)
{
  if (capacity < 0 || capacity > MaxLength) OnOutOfMemory(size_t(capacity < 0 ? 0 : capacity) * sizeof(CStringChar));
  // A null string goes on to allocate even for capacity 0, which is how GetBuffer obtains a
  // writable pointer for an empty string.
  if (_data && capacity <= Header()->capacity) return;
  int old = Capacity();
  // Grow by half again so that appending one unit at a time stays linear.
  int target = capacity;
  // A full block of 100 units asked for 101 grows to 150. A first allocation has no old capacity
  // and gets exactly what was asked.
  if (old > 0 && target < old + old / 2) target = old + old / 2 > MaxLength ? MaxLength : old + old / 2;
  // The extra unit is for the terminator, which capacity does not count.
  size_t bytes = CheckedAllocSize(size_t(target) + 1, sizeof(CStringChar), sizeof(BlockHeader));
  BlockHeader *block = static_cast<BlockHeader *>(GMemFunctions->New(bytes));
  if (!block) OnOutOfMemory(bytes);
  CStringChar *data = reinterpret_cast<CStringChar *>(block + 1);
  // Read from the old block while _data still points to it; the new header is filled from this
  // value.
  int length = GetLength();
  if (_data)
  {
    std::memcpy(data, _data, size_t(length) * sizeof(CStringChar));
    GMemFunctions->Delete(Header());
  }
  block->length = length;
  block->capacity = target;
  data[length] = 0;
  _data = data;
}

void CString::SetLength(int length)
{
  // Without a block there is nowhere to store a length, so callers wanting a nonzero one must
  // reserve first. The length is not checked against the capacity here.
  if (!_data) return;
  Header()->length = length;
  _data[length] = 0;
}

void CString::Assign(const CStringChar *text, int length)
{
  // Keeps the block for reuse, unlike Empty, which frees it. A null text with length 0 also ends
  // here.
  if (length <= 0)
  {
    if (_data) SetLength(0);
    return;
  }
  // Freeing or overwriting the block while text points into it would destroy the source.
  if (_data && text >= _data && text <= _data + Header()->length)
  {
    // A part of this very string: copy it out first.
    CString copy(text, length);
    *this = static_cast<CString &&>(copy);
    return;
  }
  if (Capacity() < length)
  {
    // Dropping the old block first spares Reserve from copying text about to be overwritten, and
    // makes the new capacity exactly length.
    Empty();
    Reserve(length);
  }
  std::memcpy(_data, text, size_t(length) * sizeof(CStringChar));
  SetLength(length);
}

void CString::Replace(int first, int count, const CStringChar *text, int length)
{
  // Replaces units [first, first + count) by the given text (already clamped).
  int oldLength = GetLength();
  // Subtracting from the limit, rather than adding the lengths, keeps the test itself from
  // overflowing.
  if (length > MaxLength - (oldLength - count)) OnOutOfMemory(size_t(MaxLength) * sizeof(CStringChar));
  int newLength = oldLength - count + length;
  if (_data && text >= _data && text <= _data + oldLength)
  {
    // Covers a string appended to itself: Reserve could free the source, and memmove could shift
    // it. The copy has its own block, so the nested call does not come back here.
    CString copy(text, length);
    Replace(first, count, copy._data, length);
    return;
  }
  // Returning early avoids allocating a block for a null string that stays empty.
  if (newLength == 0)
  {
    SetLength(0);
    return;
  }
  Reserve(newLength);
  // Moves the tail to its final place before the gap is filled; the ranges may overlap, hence
  // memmove. Replacing 2 units at 1 in "abcdef" by 3 moves "def" from index 3 to 4, and the length
  // becomes 7.
  std::memmove(_data + first + length, _data + first + count, size_t(oldLength - first - count) * sizeof(CStringChar));
  if (length) std::memcpy(_data + first, text, size_t(length) * sizeof(CStringChar));
  SetLength(newLength);
}

CStringChar CString::GetAt(int index) const
{
  // The terminator's index is out of range too, and a null string rejects every index, so _data is
  // not dereferenced when null.
  if (index < 0 || index >= GetLength())
  {
    FOUNDATION_ERROR("CString index out of range");
    return 0;
  }
  return _data[index];
}

void CString::SetAt(int index, CStringChar ch)
{
  if (index < 0 || index >= GetLength())
  {
    FOUNDATION_ERROR("CString index out of range");
    return;
  }
  _data[index] = ch;
}

void CString::Append(const CStringChar *text, int length)
{
  if (!text || length <= 0) return;
  // An append is a replacement of zero units at the end, so growth and self-overlap are handled
  // there.
  Replace(GetLength(), 0, text, length);
}

CString &CString::operator+=(const CString &text)
{
  Append(text._data, text.GetLength());
  return *this;
}

CString &CString::operator+=(const CStringChar *text)
{
  Append(text, CStringLength(text));
  return *this;
}

CString &CString::operator+=(CStringChar ch)
{
  Append(&ch, 1);
  return *this;
}

// Units compare as unsigned numbers up to the first difference or a shared zero; a null text
// counts as empty. A shorter text sorts before a longer one it begins, since its terminator is the
// smaller unit.
int CString::Compare(const CStringChar *text) const
{
  const CStringChar *a = GetString();
  const CStringChar *b = text ? text : EmptyUnits;
  for (;; ++a, ++b)
  {
    if (*a != *b) return *a < *b ? -1 : 1;
    if (!*a) return 0;
  }
}

int CString::CompareNoCase(const CStringChar *text) const
{
  const CStringChar *a = GetString();
  const CStringChar *b = text ? text : EmptyUnits;
  for (;; ++a, ++b)
  {
    CStringChar x = FoldLower(*a), y = FoldLower(*b);
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
}

CString CString::Left(int count) const { return Mid(0, count); }

// Passes the whole length as count and leaves it to Clamp to cut it to what remains after first.
CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const
{
  Clamp(GetLength(), first, count);
  return CString(GetString() + first, count);
}

CString CString::Right(int count) const
{
  int length = GetLength();
  if (count < 0) count = 0;
  if (count > length) count = length;
  return CString(GetString() + length - count, count);
}

int CString::Find(CStringChar ch, int start) const
{
  int length = GetLength();
  if (start < 0) start = 0;
  for (int i = start; i < length; ++i)
    if (_data[i] == ch) return i;
  return -1;
}

int CString::Find(const CStringChar *text, int start) const
{
  int length = GetLength();
  int n = CStringLength(text);
  if (start < 0) start = 0;
  // Rejects a needle longer than the remaining text, and keeps i + n in the loop within the
  // string's length.
  if (start > length || n > length - start) return -1;
  for (int i = start; i + n <= length; ++i)
    if (std::memcmp(GetString() + i, text, size_t(n) * sizeof(CStringChar)) == 0) return i;
  return -1;
}

int CString::ReverseFind(CStringChar ch) const
{
  for (int i = GetLength() - 1; i >= 0; --i)
    if (_data[i] == ch) return i;
  return -1;
}

int CString::FindOneOf(const CStringChar *units) const
{
  if (!units) return -1;
  int length = GetLength();
  for (int i = 0; i < length; ++i)
    if (IsOneOf(_data[i], units)) return i;
  return -1;
}

CString &CString::MakeLower()
{
  for (int i = 0, n = GetLength(); i < n; ++i)
    _data[i] = FoldLower(_data[i]);
  return *this;
}

CString &CString::MakeUpper()
{
  for (int i = 0, n = GetLength(); i < n; ++i)
    if (IsAsciiLower(_data[i])) _data[i] = CStringChar(_data[i] - ('a' - 'A'));
  return *this;
}

CString &CString::MakeReverse()
{
  for (int i = 0, j = GetLength() - 1; i < j; ++i, --j)
  {
    CStringChar c = _data[i];
    _data[i] = _data[j];
    _data[j] = c;
  }
  return *this;
}

int CString::Replace(CStringChar oldChar, CStringChar newChar)
{
  int count = 0;
  for (int i = 0, n = GetLength(); i < n; ++i)
    if (_data[i] == oldChar)
    {
      _data[i] = newChar;
      ++count;
    }
  return count;
}

// Builds the result in a separate string, so this one stays intact while it is searched. Replacing
// "aa" by "b" in "aaa" matches at 0, resumes at 2, and gives "ba" with a count of 1.
int CString::Replace(const CStringChar *oldText, const CStringChar *newText)
{
  int oldLength = CStringLength(oldText);
  if (oldLength == 0) return 0;
  CString oldCopy(oldText, oldLength), newCopy(newText);
  int newLength = newCopy.GetLength();
  int count = 0;
  CString result;
  int from = 0;
  for (int at = Find(oldCopy, 0); at >= 0; at = Find(oldCopy, from))
  {
    result.Append(GetString() + from, at - from);
    result.Append(newCopy.GetString(), newLength);
    // Resuming behind the match in the original text means inserted text is never searched, so
    // replacing "a" by "aa" ends.
    from = at + oldLength;
    ++count;
  }
  if (count == 0) return 0;
  result.Append(GetString() + from, GetLength() - from);
  *this = static_cast<CString &&>(result);
  return count;
}

// Compacts in place: out never passes i, so no unit is overwritten before it has been read.
int CString::Remove(CStringChar ch)
{
  int n = GetLength(), out = 0;
  for (int i = 0; i < n; ++i)
    if (_data[i] != ch) _data[out++] = _data[i];
  SetLength(out);
  return n - out;
}

int CString::Insert(int index, CStringChar ch) { return Insert(index, CString(ch).GetString()); }

int CString::Insert(int index, const CStringChar *text)
{
  int length = GetLength();
  if (index < 0) index = 0;
  if (index > length) index = length;
  Replace(index, 0, text ? text : EmptyUnits, CStringLength(text));
  return GetLength();
}

int CString::Delete(int index, int count)
{
  Clamp(GetLength(), index, count);
  if (count > 0) Replace(index, count, EmptyUnits, 0);
  return GetLength();
}

// The right end goes first because that only shortens the length, leaving fewer units for the left
// trim to move.
CString &CString::Trim() { return TrimRight(WhiteSpace).TrimLeft(WhiteSpace); }
CString &CString::Trim(CStringChar ch) { return TrimRight(ch).TrimLeft(ch); }
CString &CString::Trim(const CStringChar *units) { return TrimRight(units).TrimLeft(units); }
CString &CString::TrimLeft() { return TrimLeft(WhiteSpace); }
CString &CString::TrimRight() { return TrimRight(WhiteSpace); }

CString &CString::TrimLeft(CStringChar ch)
{
  // Turns the unit into a one-element set; a zero unit would make the set empty, so the string is
  // returned unchanged.
  const CStringChar units[2] = {ch, 0};
  return ch ? TrimLeft(units) : *this;
}

CString &CString::TrimRight(CStringChar ch)
{
  const CStringChar units[2] = {ch, 0};
  return ch ? TrimRight(units) : *this;
}

CString &CString::TrimLeft(const CStringChar *units)
{
  if (!units) return *this;
  int n = GetLength(), i = 0;
  while (i < n && IsOneOf(_data[i], units)) ++i;
  // One deletion for the whole run moves the remaining text only once.
  if (i) Delete(0, i);
  return *this;
}

CString &CString::TrimRight(const CStringChar *units)
{
  if (!units) return *this;
  int n = GetLength();
  while (n > 0 && IsOneOf(_data[n - 1], units)) --n;
  if (n != GetLength()) SetLength(n);
  return *this;
}

CStringChar *CString::GetBuffer(int minLength)
{
  if (minLength < 0) minLength = 0;
  Reserve(minLength > GetLength() ? minLength : GetLength());
  return _data;
}

CStringChar *CString::GetBufferSetLength(int length)
{
  if (length < 0) length = 0;
  // Room must exist before SetLength, which writes the terminator at the new end. Units beyond the
  // old text are not initialized; the caller fills them.
  GetBuffer(length);
  SetLength(length);
  return _data;
}

void CString::ReleaseBuffer(int newLength)
{
  if (!_data) return;
  int capacity = Header()->capacity;
  // A length beyond the capacity is treated like -1, and the scan stops at the capacity even when
  // no zero unit is found.
  if (newLength < 0 || newLength > capacity)
  {
    newLength = 0;
    while (newLength < capacity && _data[newLength]) ++newLength;
  }
  SetLength(newLength);
}

CString CString::FromUnsigned(unsigned long long value)
{
  CStringChar digits[24];
  int n = 0;
  // Digits come out lowest first and are appended in reverse: 120 is stored as 0, 2, 1. Testing
  // after the first pass gives "0" for zero.
  do
  {
    digits[n++] = CStringChar('0' + value % 10);
    value /= 10;
  } while (value);
  CString result;
  result.Reserve(n);
  while (n) result += digits[--n];
  return result;
}

CString CString::FromInt(long long value)
{
  if (value >= 0) return FromUnsigned((unsigned long long)value);
  // Negate in unsigned arithmetic so that the smallest value works too.
  return CString(CStringChar('-')) + FromUnsigned(0ull - (unsigned long long)value);
}

CString CString::FromHex(unsigned long long value, int minDigits)
{
  // The cap matches the digit buffer, which the padding loop below would otherwise overrun. Value
  // 0x1A with minDigits 4 stores A, 1, 0, 0 and reads "001A".
  if (minDigits > 64) minDigits = 64;
  CStringChar digits[64];
  int n = 0;
  do
  {
    digits[n++] = CStringChar("0123456789ABCDEF"[value % 16]);
    value /= 16;
  } while (value);
  while (n < minDigits) digits[n++] = '0';
  CString result;
  result.Reserve(n);
  while (n) result += digits[--n];
  return result;
}

CString operator+(const CString &a, const CString &b)
{
  CString r(a);
  r += b;
  return r;
}

CString operator+(const CString &a, const CStringChar *b)
{
  CString r(a);
  r += b;
  return r;
}

CString operator+(const CStringChar *a, const CString &b)
{
  CString r(a);
  r += b;
  return r;
}

CString operator+(const CString &a, CStringChar b)
{
  CString r(a);
  r += b;
  return r;
}

CString operator+(CStringChar a, const CString &b)
{
  // Selects the constructor taking a unit and a repeat count, here 1.
  CString r(a);
  r += b;
  return r;
}
