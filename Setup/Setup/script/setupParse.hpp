// The parse's second pass: the lines the script's reading made
// (setupScriptModel.hpp) acted on in the setup object, with the payload, the
// registry and the folders they name (CSetupObject::ParseScript runs both).
#pragma once

#include "Setup/Setup/script/setupScriptModel.hpp"

// Acts on one line; false when it makes the parse fail. Lines are resolved
// in their order: the current disc and logs are those of the lines before.
bool ResolveScriptLine(CSetupObject &setup, const ScriptLine &line);

// A Q line: its setting (below), a registry value or a program to copy and
// run after the copy.
void ResolveOption(CSetupObject &setup, const ScriptLine &line);

// What a Q line's value sets: the option's flag, text or list, or what its
// word says (DirectX mode, forceinstall, OpenAL, the process-wide switches);
// nothing for the registry values and run-after programs, which the
// resolve adds. Nothing is looked up, so the payload builder's check sets
// its own setup object so to know what the script switches on.
void ApplyOptionSetting(CSetupObject &setup, const ScriptLine &line);
