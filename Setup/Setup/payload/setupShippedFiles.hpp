// The payload's trust: which files beside the program (part files, plain
// files, setup.crc), which files of a later disc, which of the payload's
// resources and which files unpacked into the payload folder this run may
// take, each checked against a signed digest (setupShippedFiles.cpp). The
// state is the setup object's _trust; the functions work on the setup
// object.
//
// The setup object holds PayloadTrust by value, so this header includes
// nothing of the stages (the test setupcore_object_header_includes).
#pragma once

#include "Setup/ClassLib/classLib.hpp"
#include "Setup/Setup/setupThread.hpp"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CFile;
class CSetupObject;

// What this run has checked and holds. The UI thread's, save the deferred
// digests while the check thread compares them (below).
struct PayloadTrust
{
  PayloadTrust() = default;
  // Lets go of the check's event (the thread has been joined by then).
  ~PayloadTrust();
  PayloadTrust(const PayloadTrust &) = delete;
  PayloadTrust &operator=(const PayloadTrust &) = delete;

  // The files beside the program: whether they must be listed, those found
  // listed and whole (lower-case full paths), and their open handles.
  bool shippedDigestsRequired = false;
  std::set<CString> shippedTrusted;
  std::map<CString, std::shared_ptr<CFile>> shippedHeld;
  // The payload container, held from its check (or the first copy) to the
  // end, and the path it was opened by; its part index (_partIndex) is read
  // through this handle, and so are the parts appended to it.
  std::shared_ptr<CFile> containerHeld;
  CString containerHeldPath;
  // The payload's resources: whether only those the digest list names may
  // be used (a payload module always; the program's own payload when its
  // list names them), and the data of those found whole.
  bool resourceDigestsRequired = false;
  std::set<const void *> trustedResources;
  // The later discs' files: whether they must be listed, and their digests
  // by "<label>:<name on the disc>" (lower case).
  bool discDigestsRequired = false;
  std::map<CString, std::string> discDigests;
  // The files unpacked whole into the payload folder (relative names in
  // lower case), each with the SHA-256 of the bytes written (empty: the
  // file is read as data but never started).
  std::map<CString, std::string> unpackedFiles;

  // The large parts whose digests the check thread compares: each held
  // file from the offset to its end against its digest. The UI thread
  // writes them before the thread starts; only the thread reads them until
  // it has answered; the answer (0 running, 1 whole, -1 the file at
  // checkFailed is not) is set last, and checkDone then signalled.
  struct DeferredDigest
  {
    CString path;
    std::shared_ptr<CFile> file;
    uint64_t offset = 0;
    std::string digest;
    bool trusted = false; // a file beside the program, trusted once whole
  };
  std::vector<DeferredDigest> deferred;
  std::atomic<int> check{1};
  CString checkFailed;
  void *checkDone = nullptr;
  bool checkReported = false;
  SetupThread checkThread;
};

// With the script from the payload, the part files, plain files and
// setup.crc beside the program are used only as the payload's signed
// digest list names them: each listed file that is there is checked now
// and held, unchanged, until the program ends. False (after the box for a
// damaged or missing part) when the list is damaged, a file's digest
// differs, or a listed part file or setup.crc is missing.
bool CheckShippedFiles(CSetupObject &setup);
// A file of the current disc (path: where it is found; name: relative to
// the disc's root) before anything is copied from it: with a signed
// digest list it must match the list's digest for that disc, and it is
// then held so that it stays as checked. False after the damaged-file
// box, which names the disc.
bool CheckDiscFile(CSetupObject &setup, const CString &path, const CString &name);
// Whether a file beside the program may be used: any with a loose
// script; otherwise only one that CheckShippedFiles found as listed.
bool IsShippedFileTrusted(const CSetupObject &setup, const CString &path);
// The answer of the check of the payload's large parts (the parts
// appended to the container and the part files), which CheckShippedFiles
// leaves to a thread of its own, so that the wizard's pages come while it
// runs: waits at most that long for it; 1 when they match the list (or
// nothing was left to check), -1 when one does not (its damaged-file box
// has been shown, once), 0 while the check still runs. Until the answer
// is 1 nothing of those parts is taken: the copy waits for it.
int AwaitPayloadCheck(CSetupObject &setup, uint32_t milliseconds);
// The handle under which a file beside the program (or on a disc) was
// checked and is held (path any case), null when none is held.
std::shared_ptr<CFile> HeldShippedFile(const CSetupObject &setup, const CString &path);
// Opens and holds the payload container (no write or delete sharing, to
// the end of the run) and reads its part index from that handle, once
// per run; later calls do nothing. False when the container does not
// open (the index then has no parts).
bool HoldPayloadContainer(CSetupObject &setup);
// A program or library that the setup would start or load from a drive
// (the start folder on a disc: path; or a later disc: the disc's label
// and the name relative to its root): only one that the signed digest
// list names with its digest, checked and then held unchanged until the
// program ends. False without a box (and always without a digest list).
bool IsDriveFileListed(CSetupObject &setup, const CString &path, const CString &discLabel, const CString &discName);
// A wizard file (picture, sound) beside the program, name relative to the
// source folder: its path when it may be used, else empty.
CString WizardFileBesideProgram(const CSetupObject &setup, const CString &name);
