// The one UTF-16 to UTF-8 encoder of the engine. Its rule for surrogates:
// a high surrogate followed by a low one is one character of four bytes;
// any other surrogate (lone, or a pair cut by the end) becomes U+FFFD.
#pragma once

#include "foundation/Strings/rString.hpp"

#include <cstdint>

// UTF-16 to UTF-8, carried over block boundaries: a surrogate pair or an odd
// byte split between two blocks is completed by the next block. Unpaired
// surrogates become U+FFFD.
class Utf16ToUtf8
{
public:
  explicit Utf16ToUtf8(bool bigEndian = false) : _bigEndian(bigEndian), _haveByte(false), _byte(0), _high(0) {}

  // Converts n bytes; writes at most 2 * n + 4 bytes to out and returns
  // the count.
  int Convert(const void *data, int n, char *out);
  // The end of the text: a pending high surrogate gives U+FFFD, an odd last
  // byte is dropped. Writes at most 3 bytes.
  int Finish(char *out);

  // One unit; writes at most 6 bytes (a pending high surrogate that this
  // unit does not complete gives U+FFFD first).
  int Unit(uint16_t unit, char *out);

private:
  bool _bigEndian;
  bool _haveByte;
  uint8_t _byte;
  uint16_t _high;
};

// A zero-terminated UTF-16 text as UTF-8; null is the empty text.
RString Utf16ToUtf8Text(const char16_t *text);

// One code point of UTF-8 at p (p < end). A well-formed one (shortest form,
// no surrogate, at most U+10FFFF) gives its value and its length in bytes.
// An ill-formed one gives valid = false and the length of its maximal
// ill-formed part (at least 1): the bytes that a caller which replaces bad
// bytes takes as one U+FFFD before it looks at the next byte.
struct Utf8CodePoint
{
  uint32_t value;
  int length;
  bool valid;
};
Utf8CodePoint DecodeUtf8CodePoint(const unsigned char *p, const unsigned char *end);

// True when the bytes are well-formed UTF-8 without a zero byte: no overlong
// forms, surrogates, values above U+10FFFF or cut sequences. The one check
// of the uninstaller's log lines and of the payload builder's texts.
bool IsWellFormedUtf8(const char *text, size_t length);
