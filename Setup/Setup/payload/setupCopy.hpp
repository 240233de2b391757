// The copy stage's own state in the setup object: what the copy keeps from
// one file to the next. The copy calls themselves are the setup object's
// (its copy worker's section, payload/setupCopy.cpp); the copy of one file
// is setupFileCopy.hpp's.
//
// The setup object holds this by value, so this header includes nothing of
// the stages but the copy of one file (setupcore_object_header_includes).
#pragma once

#include "Setup/ClassLib/classLib.hpp"
#include "Setup/Setup/payload/setupFileCopy.hpp"

#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

// Whether files are in the source folder, as the language variants of the
// copied files ask it: a folder that is not there holds none of them, so it
// is asked for once rather than through each of its files (under Wine a
// name that is not in its folder costs a read of the whole folder). The
// last folder asked for is kept until Forget (another disc in the drive
// may hold a folder of that path).
class SourceFileProbe
{
public:
  SourceFileProbe(std::function<bool(const CString &)> fileExists, std::function<bool(const CString &)> folderExists)
    : _fileExists(std::move(fileExists)), _folderExists(std::move(folderExists))
  {
  }
  bool Exists(const CString &path);
  void Forget() { _known = false; }

private:
  std::function<bool(const CString &)> _fileExists;
  std::function<bool(const CString &)> _folderExists;
  CString _folder;
  bool _known = false;
  bool _folderThere = false;
};

// An F or E line of a copied file in one of its item's logs, and whether
// the file's start added it (it was not there yet).
struct CopyJobLine
{
  CString log;
  char letter = 'F';
  CString text;
  bool added = false;
};

// One file of the copy as the UI thread hands it to the copy worker: what
// the worker copies, what the progress page names as its source, and the
// file's F or E lines, which its start recorded in the item's logs and
// which stay there only once the file lies under its target. The worker
// fills in the outcome.
struct CopyJob
{
  FileCopyRequest request;
  CString shownSource;
  std::vector<CopyJobLine> lines;
  FileCopyOutcome outcome;
};

// What the UI thread and the copy worker hand each other (the setup
// object's _copyHandOver, under _copyLock). The UI thread prepares the
// files ahead and appends them to waiting; the worker takes them one after
// another without waking the UI thread, and appends each file it has ended
// to ended. It stops taking files at a file that failed (which the UI
// thread then answers: the files after it wait) and at a stop. It tells
// the UI thread when it has nothing left, when it stopped, and, while the
// UI thread has more files to hand (refillWanted), when few are left
// (refillDue): the UI thread wakes once for many small files.
struct CopyHandOver
{
  std::deque<CopyJob> waiting;
  std::deque<CopyJob> ended;
  // The source of the file in hand, as the progress page names it.
  CString shownSource;
  bool refillWanted = false;
  bool refillDue = false;
};

// The copy stage's own state: what the copy keeps from one file to the
// next, and what it shows of the file in hand.
struct CopyStageState
{
  // The source probe asks the system.
  CopyStageState();

  // The copy worker's alone (one worker at a time; the UI thread looks at
  // it only while none runs): its chunk buffer and the open part bank.
  FileCopyCache worker;
  // The rest is the UI thread's.
  // The language variants' look into the source folder (forgets its
  // folder when another disc becomes current).
  SourceFileProbe sourceProbe;
  // The source as the progress page names it, of the file started last:
  // the file itself, or for a file inside a part file or the program the
  // file that holds it.
  CString shownSource;
  // The part file last looked for, and whether it was there.
  CString shownPart;
  bool shownPartExists = false;
  // The folders below the install folder that were opened as themselves
  // and were no link (upper case), as the copy's link check met them.
  std::set<CString> plainFolders;
  // The file that the worker stopped at with an error, until the error is
  // answered (Retry hands it again).
  std::unique_ptr<CopyJob> failed;
  // The run's first file has looked for the part files.
  bool partFilesLooked = false;
};
