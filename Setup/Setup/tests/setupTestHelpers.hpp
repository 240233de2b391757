// Helpers of the setup's tests.
#pragma once

#include "Setup/ClassLib/classLib.hpp"

#include <string>

// The UTF-8 form of a text, for comparisons and messages; a text from UTF-8.
inline std::string U8(const CString &text) { return text.ToUtf8(); }
inline CString W(const char *utf8) { return CString::FromUtf8(utf8); }
