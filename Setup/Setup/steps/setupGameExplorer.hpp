// The install steps that register the game with Windows beyond the
// registry: firewall exceptions for the script's firewall programs, and the
// Game Explorer entry with its play and support tasks through the Game
// Explorer library that the payload installs into the install folder. What
// they create is recorded in the integration logs (W and G lines).
#pragma once

#include "Setup/Common/gameExplorerGuid.hpp"

#include <cstdint>

class CSetupObject;

// Each firewall item "<name>:<program>" (the program relative to the
// install folder) becomes an exception; a W line for each one added. An
// item without a colon is skipped, a failed addition records nothing.
void AddFirewallExceptions(CSetupObject &setup);

// With a Game Explorer value (the game's definition file relative to the
// install folder): loads GameuxInstallHelper.dll from the install folder,
// by its full path and from nowhere else, registers the game, adds the
// tasks and records "G:<GUID>:<library path>". A library that does not load,
// lacks AddToGameExplorerA, or fails the registration makes the result an
// error (and nothing is recorded); a library without CreateTaskA registers
// nothing and is no error. The library takes ANSI texts: a path that the
// code page cannot hold is handed over in its short (8.3) form when that
// one fits; an install folder or definition file without such a form is
// never handed over (the result is an error, as for a failed
// registration), and a task whose texts do not fit is left out.
void RegisterGameExplorer(CSetupObject &setup);

// The library's entry points (8-bit texts in the ANSI code page). Scope 2:
// the current user, 3: all users.
typedef int32_t(GAME_EXPLORER_CALL *AddToGameExplorerFunction)(const char *gdfPath, const char *installPath,
                                                               int32_t scope, GameExplorerGuid *guid);
typedef int32_t(GAME_EXPLORER_CALL *CreateTaskFunction)(int32_t scope, GameExplorerGuid *guid, int32_t supportTask,
                                                        int32_t index, const char *name, const char *launchPath,
                                                        const char *arguments);
