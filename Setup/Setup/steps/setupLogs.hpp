// The uninstall logs and the installed-files list (setupLogs.cpp): the
// adding of lines, the folders made for a target, the writing of the log
// files. The lines are added through the setup object's log calls
// (AddLogEntry, CreateTargetPath), which find a log by name through the
// index below.
//
// The setup object holds UninstallLogIndex by value, so this header
// includes nothing of the stages (the test setupcore_object_header_includes).
#pragma once

#include "Setup/ClassLib/classLib.hpp"

#include <string>
#include <unordered_map>
#include <unordered_set>

class CSetupObject;

// The first log of each name, by name (AddLogEntry); made again whenever
// the number of logs changed. UI thread only.
struct UninstallLogIndex
{
  std::unordered_map<std::basic_string<CStringChar>, int> first;
  // The number of logs when it was made, -1 before.
  int count = -1;
  // The folders this run made (CreateTargetPath), in upper case: a rollback
  // removes those of its D lines only, so that a folder that was there
  // before the run (an empty one the player chose) stays.
  std::unordered_set<std::basic_string<CStringChar>> madeFolders;
};

// Whether the folder (as a D line names it) is one this run made.
bool MadeByThisRun(const CSetupObject &setup, const CString &folder);

// StateFinish: the user-data records (P lines) into the integration logs.
void AddUserDataRecords(CSetupObject &setup);
