// Texts between the tests' UTF-8 literals and CString.
#pragma once

#include "Setup/ClassLib/cString.hpp"

#include <string>

inline CString W(const std::string &utf8) { return CString::FromUtf8(utf8); }
// The UTF-8 form of a text, for comparisons and messages.
inline std::string Narrow(const CString &text) { return text.ToUtf8(); }
