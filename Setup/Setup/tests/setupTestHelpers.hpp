// Helpers of the setup's tests.
#pragma once

#include "Setup/ClassLib/classLib.hpp"
#include "Setup/ClassLib/testing/textHelpers.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "foundation/testing/scratchFolder.hpp"

#include <filesystem>
#include <string>

// The UTF-8 form of a text, for comparisons and messages.
inline std::string U8(const CString &text) { return text.ToUtf8(); }

// The setup's process-wide texts and switches (the application name, the
// language suffixes, the volume-label switch, the current language) as a
// run starts with them, for the scope's lifetime, and as they were after
// it: a test sets what it needs inside one and resets nothing by hand.
class SetupGlobalsScope
{
public:
  SetupGlobalsScope() : _saved(CurrentSetupGlobals()) { RestoreSetupGlobals(StartSetupGlobals()); }
  ~SetupGlobalsScope() { RestoreSetupGlobals(_saved); }
  SetupGlobalsScope(const SetupGlobalsScope &) = delete;
  SetupGlobalsScope &operator=(const SetupGlobalsScope &) = delete;

private:
  SetupGlobals _saved;
};

// Loads the CSV text as the setup table "global" (replacing what it held).
void LoadTestTable(const std::string &csv);
// Removes every string table.
void ClearTestTables();

