// FakeSystem: an in-memory system for native tests of the programs' logic.
//
// It holds a registry (three roots, keys with subkeys, typed values and last
// write times from a clock that ticks one second per change), a file system
// of drives, folders, files with contents and attributes and folder links
// (reparse points whose contents are the target's, as on Windows), which
// CFile reads and writes too while the fake is in place, shell
// folders, an environment, scripted processes and libraries, and message
// boxes answered from a queue. Every box, process start and shell open is
// recorded so a test can read the story back.
//
// Paths: "C:\..." with '\' or '/', case-insensitive; relative ones are taken
// from the current folder; "." and ".." are resolved. Key paths are
// case-insensitive too and listed in sorted order.
//
// A fresh fake has drive C: (fixed, label "SYSTEM"), the usual shell folders
// below C:\Users\Tester and C:\ProgramData with their folders, TEMP and the
// other common variables, US English, and the program C:\Setup\setup.exe.
//
// The fake is made of parts, each a class of its own with its own lock and
// its own tests, and each call goes to the part that answers it: the files
// (with drives and the class library's files, fakeFiles.hpp), the registry
// (fakeRegistry.hpp), the shell and the user (shell folders, environment,
// temporary files, links, boxes, the setup's windows; fakeShell.hpp) and the
// processes (with libraries, resources, threads and the program itself;
// fakeProcesses.hpp). They share one clock and one supply of handles
// (fakeCommon.hpp). A part that needs another one holds a reference to it:
// the shell and the processes work on the files.
//
// All calls are safe from several threads. A call that uses two parts takes
// their locks in this order: processes, shell, registry, files; a part holds
// its lock only while it calls a part after it in that order. The callbacks
// of scripted processes and the pause hook run under the processes' lock
// and may call the fake again; the write hook runs outside every lock.
#pragma once

#include "Setup/Platform/system.hpp"
#include "Setup/Platform/testing/fakeFiles.hpp"
#include "Setup/Platform/testing/fakeProcesses.hpp"
#include "Setup/Platform/testing/fakeRegistry.hpp"
#include "Setup/Platform/testing/fakeShell.hpp"
#include "foundation/testing/scopedReplacement.hpp"

#include <functional>
#include <map>

class FakeSystem : public ISystem
{
public:
  FakeSystem();
  ~FakeSystem() override;

  // --- setting up ---
  // Registry values in one step (the key and the keys above are created).
  void SeedString(RegRoot root, const CString &key, const CString &name, const CString &text);
  void SeedDword(RegRoot root, const CString &key, const CString &name, uint32_t value);
  void SetKeyLastWriteTime(RegRoot root, const CString &key, uint64_t time);
  // Keys at or below this one can be read but not changed.
  void DenyRegistryWrite(RegRoot root, const CString &key);
  // QueryRegKeyInfo of exactly this key fails (ErrorAccessDenied).
  void FailKeyInfo(RegRoot root, const CString &key);
  // The whole registry as text, for comparing before and after: one line
  // per key ("HKLM\<path>", as created, sorted) and below it one line per
  // value ("  <name>=<type>:<data>", strings as text, other types in hex).
  std::string RegistryText() const;
  // A file with contents; missing folders above it are created.
  void AddFile(const CString &path, const std::string &data = std::string(), uint32_t attributes = 0);
  void AddFolder(const CString &path); // with the folders above it
  // A folder link at path pointing at target (which need not exist).
  void AddFolderLink(const CString &path, const CString &target);
  // A link to a file (a reparse point without the folder attribute): what
  // is read or written through its name is the target's.
  void AddFileLink(const CString &path, const CString &target);
  // The security descriptor (SDDL) that CreateSecuredFolder was asked to
  // give the folder at that path; empty for any other folder.
  CString FolderDescriptor(const CString &path) const;
  // Folders held by a pin of CreateSecuredFolder that is not closed yet.
  int PinnedFolders() const;
  // RandomBytes hands out these bytes first, in order; then bytes of a
  // fixed sequence that does not repeat within a test.
  void QueueRandomBytes(const std::string &bytes);
  // A file that is in use: it cannot be deleted, renamed or written.
  void LockFile(const CString &path);
  void UnlockFile(const CString &path);
  // A file that another program holds open without sharing it for reading:
  // it cannot be read (it can still be deleted).
  void DenyFileReading(const CString &path);
  // The short form of an existing path: each path at or below longPath (a
  // full path) reads with that part as shortPath; any other as it is. A
  // path given in the short form names the long one.
  void SetShortPath(const CString &longPath, const CString &shortPath);
  void AddDrive(const CString &root, uint32_t type, const CString &label, uint64_t freeBytes = 0,
                uint64_t totalBytes = 0);
  void SetShellFolder(int csidl, const CString &path);
  void SetEnvironment(const CString &name, const CString &value);
  void SetUserLanguage(uint16_t langId);
  void SetModulePath(const CString &path);
  void SetCommandLine(const CString &commandLine);
  void DenyFolderAccess(const CString &path);

  // Message boxes take their answers from this queue, in order; a box with
  // no answer left returns 0 and counts as unanswered.
  void QueueAnswer(int answer);
  typedef FakeShell::MessageBoxCall MessageBoxCall;
  std::vector<MessageBoxCall> Boxes() const;
  int UnansweredBoxes() const;

  // Process starts take their outcome from this queue; with none left a
  // start succeeds and the process ends at once with exit code 0. A start
  // whose program (application name) is not a file of the fake fails.
  struct ProcessScript
  {
    bool starts = true;
    bool finishes = true; // false: waits time out, the exit code reads 259
    uint32_t exitCode = 0;
    uint32_t startError = SysConst::ErrorFileNotFound; // when it does not start
    std::function<void(FakeSystem &, const ProcessStart &)> effect; // runs at the start
  };
  void QueueProcess(const ProcessScript &script);
  std::vector<ProcessStart> StartedProcesses() const;
  // The files marked for deletion at the next restart, in order.
  std::vector<CString> RemovalsAtRestart() const;
  // Waits without a time limit on a process that never finishes (a real
  // program would hang there); the fake answers them as failed.
  int EndlessWaits() const;
  int OpenHandles() const;
  // Pause does not sleep: it counts, and calls the hook (when set) with the
  // number of pauses so far, so a test can change the fake between the
  // tries of a retry loop.
  void SetPauseHook(const std::function<void(FakeSystem &, int)> &hook);
  int Pauses() const;

  typedef FakeShell::ShellOpenCall ShellOpenCall;
  std::vector<ShellOpenCall> ShellOpens() const;
  // The process runs elevated (not at first), and a desktop shell is there
  // to open as the signed-in user (not at first). ShellOpenAsUser records
  // its calls only while a shell is there, and succeeds for a path that
  // exists.
  void SetElevated(bool elevated);
  void SetDesktopShell(bool available);
  std::vector<ShellOpenCall> ShellUserOpens() const;

  // Threads start as usual; after RefuseThreads(true) every start fails, as
  // when the system has no room for another thread.
  void RefuseThreads(bool refuse);
  int RefusedThreads() const;

  // A library that LoadLibraryByPath finds at this path, with its exports.
  void AddLibrary(const CString &path, const std::map<std::string, void *> &exports);
  int LoadedLibraries() const;
  // A raw-data resource of the module at that path (empty: the running
  // program); LoadResourceModule loads a module that has any. A resource
  // added again replaces the earlier one.
  void AddResource(const CString &modulePath, const CString &name, const std::string &data);

  // COM: ComInitialize fails while unavailable (available at first).
  void SetComAvailable(bool available);
  // ComInitialize calls that succeeded and ComUninitialize calls.
  int ComInitializations() const;
  int ComUninitializations() const;
  // Shell links fail to save while this is set (the link object works, the
  // save does not).
  void FailShellLinks(bool fail);
  // The link saved at that path (false when none is there, or the file it
  // was saved as was removed or replaced since).
  bool ShellLinkAt(const CString &path, ShellLink &link) const;

  // The setup's windows. The cursor is the arrow at first; WaitCursorShown
  // tells whether the wait cursor is the current one, WaitCursorShows how
  // often it was put in place.
  bool WaitCursorShown() const;
  int WaitCursorShows() const;
  // The program's string resource of that number (none at first).
  void SetProgramString(uint32_t id, const CString &text);
  // LoadBitmapFile loads a file of the fake that starts as a bitmap file
  // does ("BM"); the paths it loaded, in order.
  std::vector<CString> LoadedBitmaps() const;

  // The class library's files (CFile): a file opened for writing is the
  // fake's file from the start (created, or emptied unless modeNoTruncate),
  // and every write lands in it at once; a file opened for reading is read
  // as it was when it was opened. Share modes are not enforced.
  // A write to a path whose text (UTF-8) contains the fragment fails
  // (CFileOsError::WriteFault) once the file would grow past the size.
  void FailWritesAt(const std::string &fragment, uint64_t size);
  // A read of a path whose text contains the fragment fails
  // (CFileOsError::ReadFault) once the file would be read past the size.
  void FailReadsAt(const std::string &fragment, uint64_t size);
  // Called before every write with the path and the file's size, outside the
  // fake's lock (a test may block in it while other threads use the fake).
  void SetWriteHook(const std::function<void(const std::string &path, uint64_t size)> &hook);
  // Files opened through Open and not closed yet.
  int OpenFiles() const;
  // Whether a file open under that path (as opened or renamed) is marked
  // to be removed when it is closed.
  bool RemovedOnClose(const CString &path) const;

  // Contents of a file (empty when it does not exist), for checks.
  std::string FileData(const CString &path) const;
  // Paths of the folders and files below a folder (all levels, links not
  // followed), sorted, as they were created.
  std::vector<CString> TreeBelow(const CString &folder) const;

  // --- ISystem ---
  uint32_t LastError() override;
  // "error N: the fake's text", so that a test tells the text from the number.
  CString ErrorText(uint32_t code) override;
  uint32_t CreateRegKey(RegRoot root, const CString &key, bool *createdNew = nullptr) override;
  uint32_t OpenRegKey(RegRoot root, const CString &key, uint32_t access = SysConst::KeyRead) override;
  uint32_t EnumRegSubKey(RegRoot root, const CString &key, uint32_t index, CString &name,
                         uint64_t *lastWriteTime = nullptr) override;
  uint32_t QueryRegKeyInfo(RegRoot root, const CString &key, RegKeyInfo &info) override;
  uint32_t EnumRegValue(RegRoot root, const CString &key, uint32_t index, CString &name) override;
  uint32_t QueryRegValue(RegRoot root, const CString &key, const CString &name, uint32_t &type,
                         std::string &data) override;
  uint32_t SetRegValue(RegRoot root, const CString &key, const CString &name, uint32_t type,
                       const std::string &data) override;
  uint32_t DeleteRegValue(RegRoot root, const CString &key, const CString &name) override;
  uint32_t DeleteRegKey(RegRoot root, const CString &key) override;

  uint32_t FileAttributes(const CString &path) override;
  bool ChangeFileAttributes(const CString &path, uint32_t attributes) override;
  bool CreateFolder(const CString &path) override;
  bool RemoveFolder(const CString &path) override;
  bool RemoveFile(const CString &path) override;
  bool CopyFileTo(const CString &from, const CString &to, bool failIfExists) override;
  bool RenameFile(const CString &from, const CString &to) override;
  bool MoveFileOver(const CString &from, const CString &to) override;
  bool RemoveFileAtRestart(const CString &path) override;
  bool FindFiles(const CString &pattern, std::vector<FolderEntry> &entries) override;
  bool OpensForReading(const CString &path) override;
  bool ReadWholeFile(const CString &path, std::string &data) override;
  bool WriteWholeFile(const CString &path, const std::string &data) override;
  bool WriteNewFile(const CString &path, const std::string &data) override;
  bool CreateSecuredFolder(const CString &path, const CString &descriptor, SysHandle *pin = nullptr) override;
  bool FolderIdentity(const CString &path, CString &identity, SysHandle *pin = nullptr) override;
  bool HeldFolderPath(SysHandle folder, CString &path) override;
  bool HeldFilePath(CFileHandle file, CString &path) override;
  bool ClearHeldFolder(SysHandle folder) override;
  bool RemoveHeldFolder(SysHandle folder) override;
  bool RandomBytes(void *buffer, uint32_t count) override;
  bool FullPath(const CString &path, CString &full) override;
  bool ShortPath(const CString &path, CString &shortPath) override;
  CString GetCurrentFolder() override;
  bool SetCurrentFolder(const CString &path) override;

  bool DiskFreeSpace(const CString &path, uint64_t &freeForCaller, uint64_t &total) override;
  std::vector<CString> LogicalDrives() override;
  bool VolumeLabel(const CString &root, CString &label) override;
  uint32_t DriveType(const CString &root) override;

  bool ShellFolder(int csidl, CString &path) override;
  bool ExpandEnvironment(const CString &text, CString &expanded) override;
  bool TempFolder(CString &path) override;
  bool CreateTempFile(const CString &folder, const CString &prefix, CString &path) override;

  bool StartProcess(const ProcessStart &start, SysHandle &process) override;
  bool ShellOpen(const CString &path, const CString &parameters, const CString &folder, int show) override;
  bool ShellOpenAsUser(const CString &path, const CString &parameters, const CString &folder, int show) override;
  bool IsElevated() override;
  WaitResult WaitForProcess(SysHandle process, uint32_t milliseconds) override;
  bool GetExitCode(SysHandle process, uint32_t &code) override;
  void CloseSysHandle(SysHandle handle) override;
  void Pause(uint32_t milliseconds) override;
  SysHandle LoadLibraryByPath(const CString &fullPath) override;
  void *ProcAddress(SysHandle library, const char *name) override;
  void UnloadLibrary(SysHandle library) override;
  bool StartThread(std::thread &thread, std::function<void()> body) override;
  SysHandle LoadResourceModule(const CString &fullPath) override;
  const void *FindRawResource(SysHandle module, const CString &name, uint32_t &size) override;

  bool ComInitialize() override;
  void ComUninitialize() override;
  bool CreateShellLink(const CString &linkPath, const ShellLink &link) override;

  int ShowMessageBox(const CString &text, const CString &caption, uint32_t flags) override;
  uint16_t UserDefaultLangId() override;
  bool HasFolderAccess(const CString &path, uint32_t access) override;
  bool HasRegistryKeyAccess(RegRoot root, const CString &key, uint32_t access) override;

  void *ShowWaitCursor() override;
  void RestoreCursor(void *previous) override;
  CString ProgramString(uint32_t id) override;
  void *LoadBitmapFile(const CString &path) override;

  CString ModulePath() override;
  CString CommandLine() override;
  std::vector<CString> CommandLineArguments() override;

  uint32_t Open(const CStringChar *path, unsigned flags, CFileHandle &handle) override;
  uint32_t Read(CFileHandle handle, void *buffer, uint32_t count, uint32_t &done) override;
  uint32_t Write(CFileHandle handle, const void *buffer, uint32_t count, uint32_t &done) override;
  uint32_t Seek(CFileHandle handle, int64_t offset, int from, uint64_t &position) override;
  uint32_t GetLength(CFileHandle handle, uint64_t &length) override;
  uint32_t Flush(CFileHandle handle) override;
  uint32_t Close(CFileHandle handle) override;
  // As MoveFileOver of the path it was opened by; refused unless it was
  // opened with CFile::modeRename.
  uint32_t Rename(CFileHandle handle, const CStringChar *from, const CStringChar *to) override;
  // Refused unless it was opened with CFile::modeRename; a marked file is
  // removed when it is closed.
  uint32_t RemoveOnClose(CFileHandle handle, const CStringChar *path, bool remove) override;

private:
  // The counters first, as every part uses them; each part after the parts
  // it works on.
  FakeCounters _counters;
  FakeFiles _files{_counters};
  FakeRegistry _registry{_counters};
  FakeShell _shell{_files, _counters};
  FakeProcesses _processes{_files, _counters};
};

// A fake put in place for one scope: Sys() is the fake while it lives, and
// the system that was in use comes back after.
class FakeSystemScope
{
public:
  FakeSystemScope() = default;
  FakeSystemScope(const FakeSystemScope &) = delete;
  FakeSystemScope &operator=(const FakeSystemScope &) = delete;

  FakeSystem fake;

private:
  ScopedReplacement<ISystem> _inPlace{SetSystem, &fake};
};
