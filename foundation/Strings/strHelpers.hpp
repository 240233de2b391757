// Small helpers over zero-terminated 8-bit texts (ANSI code page): bounded
// copy and append, fixed-capacity buffers, path pieces, directory creation,
// wildcard matching, case folding of A-Z only, and the foundation's string hash.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// For n > 0 copies at most n - 1 characters of src (strncpy: a shorter text
// is padded with zeros) and stores 0 at dst[n - 1]; does nothing for n = 0.
void StrCopyBounded(char *dst, const char *src, size_t n);

// Appends src to the text in a buffer of n characters, keeping it terminated.
// When no terminator lies within the n characters the buffer is left unchanged.
void StrAppendBounded(char *dst, const char *src, size_t n);

// Character buffer of fixed capacity N whose last character stays 0, so its
// text is terminated even when a copy, append or print fills it.
template <size_t N>
class FixedString
{
  static_assert(N > 0, "FixedString needs room for its terminator");

public:
  FixedString()
  {
    _data[0] = 0;
    _data[N - 1] = 0;
  }
  FixedString(const char *text) : FixedString() { Copy(text); }

  char *Data() { return _data; }
  const char *Data() const { return _data; }
  operator const char *() const { return _data; }
  static constexpr size_t Capacity() { return N; }

  void Copy(const char *text) { StrCopyBounded(_data, text, N); }
  void Append(const char *text) { StrAppendBounded(_data, text, N); }
  // vsnprintf into the buffer: at most N - 1 characters; returns vsnprintf's result.
  int PrintV(const char *format, va_list args) { return vsnprintf(_data, N, format, args); }
  int Print(const char *format, ...)
#if defined(__clang__)
    __attribute__((format(printf, 2, 3)))
#elif defined(__GNUC__)
    __attribute__((format(gnu_printf, 2, 3)))
#endif
  {
    va_list args;
    va_start(args, format);
    int result = PrintV(format, args);
    va_end(args);
    return result;
  }

private:
  char _data[N];
};

// The file-name part: after the last '\'; without one, after a leading drive
// ("X:"); otherwise the whole text.
const char *GetFileName(const char *path);
char *GetFileName(char *path);
// The extension with its dot: the last '.' of the file-name part; without one,
// the terminating zero of the text.
const char *GetFileExt(const char *path);
char *GetFileExt(char *path);
// True when a ':' occurs before the first '\'.
bool HasDrive(const char *path);

// In place: A-Z lower-cased, each run of '/' and '\' made one '\', a trailing
// separator dropped. Null and empty paths are left alone.
void NormalizePath(char *path);

// Creates every directory along a path ("X:\" skipped): the part after the last
// '\' is taken as a file name and not created. The text is cut at each '\' for
// a moment and restored. Failures (an existing directory) are ignored.
void CreatePath(char *path);

// Case-insensitive (A-Z) wildcard match of a whole text: '?' matches any one
// character, '*' any run of characters. A pattern '*' that faces a '*' in the
// text is taken as that literal character.
bool MatchWildcard(const char *text, const char *pattern);

inline char ToLowerAscii(char c)
{
  return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

// With exact set, a == b; otherwise equality after folding A-Z.
bool CompareChar(char a, char b, bool exact);

// h = h * 33 + byte (unsigned, 32-bit), from h = 0; the CI form folds A-Z first.
uint32_t HashString(const char *text);
uint32_t HashStringCI(const char *text);

// Copies one zero-terminated text, terminator included, and returns the source
// position just after the terminator (the next text of a packed list).
const char *CopyPackedText(char *dst, const char *src);
const char16_t *CopyPackedText(char16_t *dst, const char16_t *src);

// Lower-cases A-Z in place; returns the text.
char *StrLower(char *text);

// Key comparisons: byte-wise as strcmp, returning -1, 0 or 1; case-insensitive
// as stricmp with only A-Z folded; and case-insensitive equality.
int StrCompare(const char *a, const char *b);
int StrCompareCI(const char *a, const char *b);
bool StrEqualCI(const char *a, const char *b);

// Length of a byte-order mark at the start of count bytes (which need not be
// zero-terminated): 3 for EF BB BF, 2 for FF FE or FE FF, otherwise 0. A text
// of at most 2 bytes before its first zero byte has none.
int GetBomLength(const void *bytes, size_t count);
