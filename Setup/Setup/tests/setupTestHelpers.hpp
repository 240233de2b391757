// Helpers of the setup's tests.
#pragma once

#include "Setup/ClassLib/classLib.hpp"
#include "Setup/ClassLib/testing/textHelpers.hpp"
#include "foundation/testing/scratchFolder.hpp"

#include <filesystem>
#include <string>

// The UTF-8 form of a text, for comparisons and messages.
inline std::string U8(const CString &text) { return text.ToUtf8(); }

// Loads the CSV text as the setup table "global" (replacing what it held).
void LoadTestTable(const std::string &csv);
// Removes every string table.
void ClearTestTables();

