// The script's text conventions: fields split at colons, "$KEY" replaced by
// a text of the setup string table and "%0" by the application name, and
// the name rule for compressed payload files.
#pragma once

#include "Setup/ClassLib/classLib.hpp"

// At most this many replacements per ExpandText call, and the result grows
// to at most ExpandMaxLength characters. Past either cap the rest of the
// text stays as written and one report line names the key. So a table text
// that names its own key, or an application name holding "%0", ends.
constexpr int ExpandMaxReplacements = 64;
constexpr int ExpandMaxLength = 32768;

// False (head and tail unchanged) when the text is empty or has no ":";
// otherwise head := the text before the first ":", tail := the text after
// it.
bool SplitAtColon(const CString &text, CString &head, CString &tail);

// Replaces "$" followed by a key (the longest run of A-Z, a-z, 0-9 and "_",
// possibly empty) by GetSetupText of the key, and, with appName set, "%0"
// by GAppName. The search goes on at the start of the inserted text, so
// inserted text is expanded in turn (within the caps above). A "$" or "%"
// that is the last character stays. True when something was replaced.
bool ExpandText(CString &text, bool appName);

// A name whose text from its last "." on is ".gz" or ".xz" (any case) loses
// that ending; any other name is returned unchanged.
CString StripCompressionSuffix(const CString &name);

// The text decoded from UTF-8 (count bytes, or up to the first zero byte
// when count is negative).
CString CStringFromUtf8(const char *text, int count = -1);
