// One line of the uninstall log as the uninstaller carries it out.
//
// A line is "<letter>:<argument>"; the letter is compared in any letter
// case. A line shorter than 3 characters, or whose second character is not
// ':', is ignored, and so is a letter the build does not know.
//
//   A <extension key>:<application>   the application's file-type entry
//   C <key> or <key>:<value name>     registry, HKEY_CLASSES_ROOT
//   D <folder>                        the folder when it is empty
//   E <condition>:<file>              the file when the condition holds
//   F <file>                          the file
//   G <GUID>:<library>                the Game Explorer entry and its tasks
//   K <key> or <key>:<value name>     registry, HKEY_LOCAL_MACHINE
//   P <kind>:<text>                   a user-data record (stored)
//   U <key> or <key>:<value name>     registry, HKEY_CURRENT_USER
//   W <program path>                  the program's firewall exception
//
// The earlier build knows neither A nor E.
#pragma once

#include "Setup/UnInstall/uninstallVariant.hpp"

#include "Setup/ClassLib/cString.hpp"

// The upper-case letter and the argument of a line the uninstaller may carry
// out; false for a line it ignores (too short, no colon after the letter,
// a letter this build does not know).
bool SplitLogLine(const CString &line, UninstallVariant variant, CStringChar &letter, CString &argument);

// Splits at the first colon; false when there is none.
bool SplitAtFirstColon(const CString &text, CString &before, CString &after);
