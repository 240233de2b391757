// The machine-wide uninstall entry that the setup writes for each uninstall
// log and that the uninstaller trusts: the value of this engine's own that
// names the log, written with the entry's other values and removed with
// the entry. An entry without it (another installer's) never makes a log
// trusted.
#pragma once

#include "Setup/ClassLib/cString.hpp"

// Under HKEY_LOCAL_MACHINE; the entry's subkey is the log's first line.
constexpr const CStringChar *UninstallEntryBase = CSTR("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");
// The full path of the uninstall log, in the install folder.
constexpr const CStringChar *UninstallEntryLogValue = CSTR("InstallerEngineLog");
