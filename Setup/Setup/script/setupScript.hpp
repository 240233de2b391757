// The install script setup.dat: its lines.
//
// The script is checked against its signature (base/setupSignature.hpp)
// before a single line is used. Until it is verified the script is outside
// input: every scan is bounded by the byte count (the bytes carry no
// terminator), and a line longer than ScriptMaxLineBytes fails the load
// instead of being cut.
#pragma once

#include "Setup/ClassLib/classLib.hpp"

#include <cstdint>

constexpr int ScriptMaxLineBytes = 999;

// Splits script bytes into lines: after a byte-order mark, a line ends at
// CR LF (a lone CR or LF stays in the line), is taken up to its first zero
// byte and decoded from UTF-8; empty lines are dropped. False, with lines
// holding those before it, when a line has more than ScriptMaxLineBytes
// bytes.
bool SplitScriptLines(const void *bytes, uint32_t count, CStringArray &lines);
