// Rollback: after an internal error, an error or a cancel, the setup undoes
// what this run's uninstall logs recorded so far (the lines held in memory)
// and deletes the run-after programs it extracted (CSetupObject::Rollback).
//
// It removes what the uninstaller would, with the same shared helpers and
// guards: files of F and E lines, empty folders of D lines (never a drive
// root, a link, or a shell folder the setup writes into or an ancestor of
// one), keys of K, C and U lines only when they have no subkeys, HKCU
// values of U lines, file-type entries of A lines, Game Explorer entries of
// G lines and firewall exceptions of W lines. P lines are left alone. All
// of it is best-effort and silent.
#pragma once

#include "Setup/ClassLib/cString.hpp"

#include <functional>
#include <vector>

class CSetupObject;

// Undoes what the logs recorded so far, last line first, and deletes the
// run-after programs extracted into the install folder. The progress, when
// given, hears after each program and line (and between the tries of a
// held program) how many of them are done.
void Rollback(CSetupObject &setup, const std::function<void(int done, int total)> &progress = nullptr);

// Undoes one log line "<letter>:<argument>" (the letter in either case);
// a line shorter than 3 characters or without ":" as its second character
// does nothing. The install folder is where the Game Explorer library of a
// G line must lie; protectedFolders are the folders a D line never removes
// (ProtectedShellFolders).
void UndoLogLine(const CString &line, const CString &installDir, const std::vector<CString> &protectedFolders);

// How often, and how far apart, the deletion of a run-after program is
// tried before it is left.
constexpr int RollbackDeleteTries = 10;
constexpr int RollbackDeletePauseMs = 100;
