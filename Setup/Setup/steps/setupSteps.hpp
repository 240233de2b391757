// The install step machine's parts outside the setup object: the rights
// check and the windows a step shows (the wizard and the result dialog),
// which the program puts in place and tests replace.
//
// The setup object holds StepRun and RunRefusal by value, so this header includes
// nothing of the stages (the test setupcore_object_header_includes).
#pragma once

#include "Setup/Platform/system.hpp"

#include <functional>

class CSetupObject;
class CCdRom;

// The states that do more than a line of work, each returning the next
// state (CSetupObject::ExecuteState calls them).
// StateCheck: the rights, the script (Prepare) and the installed-product
// question.
int StepCheck(CSetupObject &setup);
// StateWizard: the data bank, then the wizard, modally.
int StepWizard(CSetupObject &setup);
// StateCopyFiles: one copy item per call (a disc found first, a directory
// item expanded), or the end of the last worker's file (its error box).
int StepCopyFiles(CSetupObject &setup);
// StateResult: the end box, the undo of a run without success, the finish
// actions of one with it, and the clean-up.
int StepResult(CSetupObject &setup);
// The finish actions (E, O and W lines) the result dialog leaves checked.
void RunFinishActions(CSetupObject &setup);
// The whole undo of a run that ends without success: the files marked for
// deletion, the rollback, and the earlier version's registration when it
// was removed.
void UndoRun(CSetupObject &setup, const std::function<void(int done, int total)> &progress = nullptr);
// The process's exit code for the run as it ended.
int ExitCode(const CSetupObject &setup);

// Whether the user may write to the program-files folder and to the key
// "SOFTWARE" of HKEY_LOCAL_MACHINE (an access check against the process's
// own token, through the system interface). False when any step fails.
bool HasInstallRights();

// How the steps of this run are driven. UI thread only.
struct StepRun
{
  // The steps run inside the wizard (its timer drives them).
  bool inWizard = false;
  // The progress page has undone the run while it showed it (after a Yes
  // to the cancel question): the result step does not undo it again.
  bool undoneInWizard = false;
  // When set, what DoStep does in place of ExecuteState (the state in, the
  // next one out) and StartMainProgram in place of the start: tests of the
  // application's loop put steps of their own here. The program sets
  // neither.
  std::function<int(CSetupObject &setup, int state)> stepHook;
  std::function<void(CSetupObject &setup)> mainProgramHook;
};

// A run refused before the copy: why, where the result does not tell it
// apart, and whether the person has been told. UI thread only.
struct RunRefusal
{
  // The exit code's cause of a failure that _result does not tell apart
  // (ExitSignatureRefused, ExitNoInstallRights, ExitEarlierVersionKept); 0
  // otherwise.
  int cause = 0;
  // The run was refused and its box (naming the file, or what the earlier
  // version's removal met) has been shown: the result adds no second box.
  bool shown = false;
};

// What came of asking for a disc that FindDisc did not find.
enum class DiscAnswer
{
  Found,   // it is there now (the setup's _discRoot set)
  GivenUp, // the person gave up: the player's cancel
  NotAsked // the dialog could not be shown: the disc cannot be had
};
// The answer a disc dialog's modal result gives: IDOK (1) the disc found,
// IDCANCEL (2) given up; anything else (-1 when the dialog could not be
// made) asked nothing.
DiscAnswer DiscAnswerOf(intptr_t dialogResult);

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
  // or the user gives up.
  DiscAnswer (*askForDisc)(CSetupObject &setup, CCdRom &disc) = nullptr;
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
