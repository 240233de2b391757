// The upgrade road: an earlier version found at the install folder goes
// through its own uninstaller (in upgrade mode) when the copy starts, and
// what its removal could not take goes after it. The state of that run is
// the setup object's _upgrade; the functions work on the setup object.
//
// The setup object holds UpgradeRun by value, so this header includes
// nothing of the stages (the test setupcore_object_header_includes).
#pragma once

#include "Setup/ClassLib/classLib.hpp"
#include "Setup/Platform/system.hpp"

#include <cstdint>
#include <vector>

class CSetupObject;

// One run's upgrade: chosen by the upgrade question, started by the copy's
// first state, ended when its uninstaller has. UI thread only.
struct UpgradeRun
{
  // Yes to the upgrade question: the earlier version is removed when the
  // copy starts (StateCopyInit leads to StateUpgrade), so that a cancel in
  // the wizard leaves it as it was.
  bool chosen = false;
  // The earlier version's uninstaller while it runs, 0 otherwise.
  SysHandle process = 0;
  // Its uninstaller ended with 0: the earlier version is gone.
  bool earlierVersionRemoved = false;
  // The earlier version's folder with a separator: the folder its
  // registration names, where the upgrade question found it (the folder
  // page may choose another one for this version).
  CString earlierVersionFolder;
  // The bytes of its files (its log's F lines, those that exist): what its
  // removal frees on that folder's volume.
  uint64_t earlierVersionBytes = 0;
  // The folders of the earlier version's log (its D lines), in the log's
  // order.
  std::vector<CString> earlierFolders;
  // The registry lines of the earlier version's log ("C:", "K:", "U:"), in
  // the log's order.
  std::vector<CString> earlierRegistryLines;
};

// Yes to the upgrade question: the earlier version at the install folder
// is to go when the copy starts, and the folder page counts what that
// frees.
void ChooseUpgrade(CSetupObject &setup);
// StateUpgrade: the earlier version's uninstaller started on the first
// call, then polled (in the wizard without waiting) until it has ended.
int StepUpgrade(CSetupObject &setup);
// Waits for an earlier version's uninstaller that still runs.
void AwaitUpgradeRun(CSetupObject &setup);
// The earlier version's uninstaller has ended: its exit code tells whether
// the earlier version went (only 0 counts); when it went, what the removal
// could not take while it ran goes too. True when removed; exitCode (when
// given) gets the code, or the error that hid it.
bool EndUpgradeRun(CSetupObject &setup, CString *exitCode = nullptr);
// Ends the run before the copy with the box of the key (%1 and %2 its
// arguments): the earlier version stays as it was.
int KeepEarlierVersion(CSetupObject &setup, const CStringChar *key, const CString &a, const CString &b = CString());
// After the earlier version's removal: its uninstaller, which could not
// delete its own running file, and the folders of its log that are then
// empty (its product folder and those above it).
void RemoveWhatTheRemovalLeft(CSetupObject &setup);
// Keeps the registry lines of the earlier version's uninstall log, which
// its upgrade run leaves in place.
void ReadEarlierRegistration(CSetupObject &setup, const CString &logPath);
// Removes them as the uninstaller would: a run that removed the earlier
// version and then ends without this one leaves no registration behind.
void RemoveEarlierRegistration(CSetupObject &setup);

// The bytes of the files an uninstall log names (its F lines with full
// paths, each once, those that exist): what removing that version frees.
uint64_t EarlierVersionBytes(const CString &logPath);
