// The setup's command line (argument 0 is the program itself):
// - exactly one argument "-debug" (any case): debug mode, the payload is the
//   program's own resources;
// - exactly one other argument: the path of the module whose resources hold
//   the payload, except a lone "-updater" or "-doNotRunM", which only sets
//   its flag; a relative path is made absolute against the current
//   directory (the folder the setup started in) as it is read;
// - no argument, or two or more: no module path and no debug mode;
// - "-updater" anywhere (any case, argument 0 included): updater mode;
// - "-doNotRunM" anywhere (any case): the main program is not started after
//   an updater run; without it that follows updater mode.
#pragma once

#include "Setup/ClassLib/classLib.hpp"

class CSetupObject;

void ReadCommandLine(CSetupObject &setup, int argc, const CStringChar *const *argv);
