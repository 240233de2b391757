// The install step machine's parts outside the setup object: the rights
// check and the windows a step shows (the wizard and the result dialog),
// which the program puts in place and tests replace.
#pragma once

#include "Setup/Platform/system.hpp"

class CSetupObject;
class CCdRom;

// Whether the user may write to the program-files folder and to the key
// "SOFTWARE" of HKEY_LOCAL_MACHINE (an access check against the process's
// own token, through the system interface). False when any step fails.
bool HasInstallRights();

// The bytes of the files an uninstall log names (its F lines with full
// paths, each once, those that exist): what removing that version frees.
uint64_t EarlierVersionBytes(const CString &logPath);

// The windows the steps show. Without a wizard the run counts as
// cancelled; without a result dialog the finish actions keep their checks;
// without a disc dialog a disc that is not found is not supplied.
struct SetupStepWindows
{
  // Runs the wizard modally; true when it was finished.
  bool (*runWizard)(CSetupObject &setup) = nullptr;
  // Shows the result dialog of the finish actions modally (it sets
  // _finishActionChecked).
  void (*showResultDialog)(CSetupObject &setup) = nullptr;
  // Asks for a disc that FindDisc did not find, modally, until it is found
  // (true, the setup's _discRoot set) or the user gives up (false).
  bool (*askForDisc)(CSetupObject &setup, CCdRom &disc) = nullptr;
  // Waits for a process to end while the windows of this thread keep
  // answering their messages; true when it ended.
  bool (*awaitProcess)(SysHandle process) = nullptr;
};
// Waits for a process that a step started (a side installer) to end: with
// the windows in place through their awaitProcess, so that the wizard keeps
// answering, else on the process handle alone. True when it ended.
bool AwaitStepProcess(SysHandle process);
// Puts the windows in place; returns those in use before.
SetupStepWindows SetSetupStepWindows(const SetupStepWindows &windows);

#ifdef _WIN32
// The program's wizard and result dialog, with a host over the setup
// object (setupStepWindowsWin32.cpp).
void InstallProgramStepWindows();
#endif
