// The uninstaller's command line and language.
//
// A run has two stages: stage 1 (no log argument) asks, copies the program to
// a temporary file and starts that copy with the log's path; stage 2 (the
// argument "#@#<log path>") works through the log.
#pragma once

#include "Setup/UnInstall/uninstallVariant.hpp"

#include "Setup/ClassLib/cString.hpp"
#include <vector>

struct UninstallArguments
{
  bool _upgrade = false;     // "-upgrade": the registry lines are left alone
  bool _secondStage = false; // a log argument was found
  // "-temporaryCopy": the program is the temporary copy that stage 1 made,
  // which removes itself and its string table when it ends.
  bool _temporaryCopy = false;
  CString _logPath;   // as given, not yet made absolute
};

// The marker that leads the log argument.
extern const CStringChar *const LogArgumentMarker;
// The switch with which stage 1 starts its temporary copy.
extern const CStringChar *const TemporaryCopySwitch;

// Current build: every argument after the program name, in any order:
// "-upgrade" in any letter case sets the upgrade flag, "-temporaryCopy" the
// temporary-copy flag (stage 1 passes it to its copy); an argument longer
// than 3 characters that begins with "#@#" selects stage 2 with the rest as
// the log path (the last one wins); anything else is ignored.
UninstallArguments ParseUninstallArguments(const std::vector<CString> &argumentsAfterProgram);
// Earlier build: the raw command tail; longer than 3 characters and
// beginning with "#@#", everything after the marker (blanks included) is the
// log path. There is no upgrade switch.
UninstallArguments ParseEarlierCommandTail(const CString &commandTail);

// The language name for the primary language of a Windows language id (the
// id masked with 0x3FF); the earlier build knows no Hungarian.
const char *UninstallLanguageName(unsigned languageId, UninstallVariant variant);
