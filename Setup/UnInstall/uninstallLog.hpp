// Reading the uninstall log.
//
// The log is UTF-8 text, normally without a byte-order mark, whose first line
// is the name under which the product is registered and whose other lines are
// "<letter>:<argument>". It is read as a text-mode file would be: a CR LF
// pair reads as one LF. A mark at the start (UTF-8, or the two bytes of a
// UTF-16 mark) is skipped.
//
// The first line is the application name only when the text holds a LF;
// without one the whole text is a single log line and the name stays
// unknown. Lines are held whole, whatever their length: a line is never
// cut, because a cut path names another file, folder or key; a line that
// holds a zero byte cannot be held as text and is left out.
#pragma once

#include "foundation/Containers/autoArray.hpp"
#include "foundation/Strings/rString.hpp"

#include <cstddef>
#include <string>

// The application name shown until the first line of the log has been read.
extern const char16_t *const UnknownApplicationName;

struct UninstallLogContent
{
  // The first line when the text holds a LF, in the log's UTF-8.
  bool _hasName = false;
  RString _name;
  // Every further line (every line when there is no name), the last line of
  // the file first, each in the log's UTF-8 and without its line end.
  AutoArray<RString> _lines;
};

// Splits the bytes of a whole log file.
void ParseUninstallLog(const char *bytes, size_t count, UninstallLogContent &log);

// The application name of a parsed log in UTF-16: the first line, with each
// ill-formed UTF-8 sequence shown as U+FFFD, or "Unknown Application".
std::u16string UninstallLogName(const UninstallLogContent &log);

// Strict UTF-8 to UTF-16: false for an ill-formed sequence (overlong forms,
// surrogates, values above U+10FFFF, cut sequences) or a zero byte, with the
// output then undefined. A log line that does not convert is not carried out:
// it could only name something else than what the setup recorded.
bool Utf8ToUtf16Strict(const char *text, size_t length, std::u16string &out);
// The same, with U+FFFD in place of each ill-formed sequence; for texts that
// are only shown.
std::u16string Utf8ToUtf16Lenient(const char *text, size_t length);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::u16string &text);
