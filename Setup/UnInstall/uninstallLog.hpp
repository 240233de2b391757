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

#include "Setup/ClassLib/cString.hpp"
#include "foundation/Containers/autoArray.hpp"
#include "foundation/Strings/rString.hpp"

#include <cstddef>

// The application name shown until the first line of the log has been read.
extern const CStringChar *const UnknownApplicationName;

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

// The application name of a parsed log: the first line (an ill-formed UTF-8
// sequence shows as U+FFFD), or "Unknown Application".
CString UninstallLogName(const UninstallLogContent &log);

// One log line as text; false for a line that is not well-formed UTF-8,
// which is then not carried out: it could only name something else than
// what the setup recorded.
bool LogLineText(const RString &line, CString &text);
