// ISystem: everything the setup and the uninstaller ask of the operating
// system, behind one replaceable object. The programs reach it through Sys();
// on Windows that is the Win32 implementation, and tests put an in-memory
// fake in its place (FakeSystemScope, see testing/fakeSystem.hpp), so that
// the programs' logic runs natively under the sanitizers.
//
// Paths and texts are wide (CString) end to end. Registry keys are named by a
// root and a path, files and folders by their full path; no call keeps state
// between calls except the handles of processes and libraries.
//
// Member names avoid the names that <windows.h> turns into macros.
//
// ISystem is a pure interface: every implementation (Win32System,
// FakeSystem, ForwardingSystem, FailingSystem) handles every call, so a call
// added here fails to compile until each of them answers it. FailingSystem
// answers every call as a failed one; natively, before a test sets a system,
// Sys() is such a system.
//
// The class library's files (CFile) go through the same object: ISystem is
// the class library's CFileOperations, and SetSystem makes the system it
// puts in place CFile's operations too, so that a test of the programs'
// logic sees every file it writes in one fake.
//
// The numbers below mirror the Win32 ones (the error numbers come from the
// foundation's table; the Win32 side checks the others against the system
// headers), so logic written against the system's
// documentation reads the same here.
#pragma once

#include "Setup/ClassLib/cFile.hpp"
#include "Setup/ClassLib/cString.hpp"
#include "foundation/Framework/win32Errors.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace SysConst
{
// Error codes.
constexpr uint32_t ErrorSuccess = Win32Error::Success;
constexpr uint32_t ErrorFileNotFound = Win32Error::FileNotFound;
constexpr uint32_t ErrorPathNotFound = Win32Error::PathNotFound;
constexpr uint32_t ErrorAccessDenied = Win32Error::AccessDenied;
constexpr uint32_t ErrorInvalidHandle = Win32Error::InvalidHandle;
constexpr uint32_t ErrorSharingViolation = Win32Error::SharingViolation;
constexpr uint32_t ErrorNotEnoughMemory = Win32Error::NotEnoughMemory;
constexpr uint32_t ErrorInvalidData = Win32Error::InvalidData;
constexpr uint32_t ErrorFileExists = Win32Error::FileExists;
constexpr uint32_t ErrorInvalidParameter = Win32Error::InvalidParameter;
constexpr uint32_t ErrorCallNotImplemented = Win32Error::CallNotImplemented;
constexpr uint32_t ErrorInsufficientBuffer = Win32Error::InsufficientBuffer;
constexpr uint32_t ErrorModNotFound = Win32Error::ModNotFound;
constexpr uint32_t ErrorProcNotFound = Win32Error::ProcNotFound;
constexpr uint32_t ErrorDirNotEmpty = Win32Error::DirNotEmpty;
constexpr uint32_t ErrorBadPathName = Win32Error::BadPathName;
constexpr uint32_t ErrorAlreadyExists = Win32Error::AlreadyExists;
constexpr uint32_t ErrorMoreData = Win32Error::MoreData;
constexpr uint32_t ErrorNoMoreItems = Win32Error::NoMoreItems;
constexpr uint32_t ErrorDirectory = Win32Error::Directory;

// Registry value types.
constexpr uint32_t RegNone = 0;
constexpr uint32_t RegSz = 1;
constexpr uint32_t RegExpandSz = 2;
constexpr uint32_t RegBinary = 3;
constexpr uint32_t RegDword = 4;

// Registry access rights.
constexpr uint32_t KeyRead = 0x20019;
constexpr uint32_t KeyWrite = 0x20006;

// File attributes.
constexpr uint32_t FileAttributeReadOnly = 0x1;
constexpr uint32_t FileAttributeHidden = 0x2;
constexpr uint32_t FileAttributeSystem = 0x4;
constexpr uint32_t FileAttributeDirectory = 0x10;
constexpr uint32_t FileAttributeArchive = 0x20;
constexpr uint32_t FileAttributeNormal = 0x80;
constexpr uint32_t FileAttributeReparsePoint = 0x400;
constexpr uint32_t InvalidFileAttributes = 0xFFFFFFFFu;
constexpr uint32_t FileGenericWrite = 0x120116;

// Drive types.
constexpr uint32_t DriveUnknown = 0;
constexpr uint32_t DriveNoRootDir = 1;
constexpr uint32_t DriveRemovable = 2;
constexpr uint32_t DriveFixed = 3;
constexpr uint32_t DriveRemote = 4;
constexpr uint32_t DriveCdRom = 5;
constexpr uint32_t DriveRamDisk = 6;

// Shell folders (CSIDL numbers) and the flag that creates a missing one.
constexpr int CsidlPrograms = 0x0002;
constexpr int CsidlPersonal = 0x0005;
constexpr int CsidlSendTo = 0x0009;
constexpr int CsidlStartMenu = 0x000B;
constexpr int CsidlDesktopDirectory = 0x0010;
constexpr int CsidlCommonStartMenu = 0x0016;
constexpr int CsidlCommonPrograms = 0x0017;
constexpr int CsidlCommonDesktopDirectory = 0x0019;
constexpr int CsidlAppData = 0x001A;
constexpr int CsidlLocalAppData = 0x001C;
constexpr int CsidlCommonAppData = 0x0023;
constexpr int CsidlWindows = 0x0024;
constexpr int CsidlSystem = 0x0025;
constexpr int CsidlProgramFiles = 0x0026;
constexpr int CsidlCommonDocuments = 0x002E;
constexpr int CsidlFlagCreate = 0x8000;

// Process creation flags and waits.
constexpr uint32_t CreateNewConsole = 0x00000010;
constexpr uint32_t NormalPriorityClass = 0x00000020;
constexpr uint32_t CreateDefaultErrorMode = 0x04000000;
constexpr uint32_t CreateNoWindow = 0x08000000;
constexpr uint32_t Infinite = 0xFFFFFFFFu;
constexpr uint32_t StillActive = 259;
constexpr int SwShowNormal = 1;

// Message box flags and answers.
constexpr uint32_t MbOk = 0x0;
constexpr uint32_t MbOkCancel = 0x1;
constexpr uint32_t MbAbortRetryIgnore = 0x2;
constexpr uint32_t MbYesNoCancel = 0x3;
constexpr uint32_t MbYesNo = 0x4;
constexpr uint32_t MbRetryCancel = 0x5;
constexpr uint32_t MbIconError = 0x10;
constexpr uint32_t MbIconQuestion = 0x20;
constexpr uint32_t MbIconWarning = 0x30;
constexpr uint32_t MbIconInformation = 0x40;
constexpr uint32_t MbDefButton2 = 0x100;
constexpr uint32_t MbSetForeground = 0x10000;
constexpr uint32_t MbTopMost = 0x40000;
constexpr int IdOk = 1;
constexpr int IdCancel = 2;
constexpr int IdAbort = 3;
constexpr int IdRetry = 4;
constexpr int IdIgnore = 5;
constexpr int IdYes = 6;
constexpr int IdNo = 7;
} // namespace SysConst

// The three registry roots the programs use.
enum class RegRoot
{
  ClassesRoot,
  CurrentUser,
  LocalMachine,
};

// What a registry key holds, as RegQueryInfoKeyW tells it.
struct RegKeyInfo
{
  uint32_t subKeys = 0;
  uint32_t values = 0;
  // Last write time of the key, in 100 ns units since 1601 (FILETIME).
  uint64_t lastWriteTime = 0;
};

// One entry of a folder listing.
struct FolderEntry
{
  CString name;
  uint32_t attributes = 0;
  uint64_t size = 0;
  uint64_t lastWriteTime = 0; // FILETIME units
};

// A process to start. The program goes in as lpApplicationName (left out when
// empty); the command line is passed as it is (build it with
// QuoteCommandLineArgument). An empty folder means the caller's.
struct ProcessStart
{
  CString application;
  CString commandLine;
  CString currentFolder;
  uint32_t creationFlags = 0;
  bool inheritHandles = false;
};

// A shell link (.lnk file) as the shell's link object holds it.
struct ShellLink
{
  CString target;
  CString arguments;
  CString description;
  // Empty: no icon location is stored (the shell shows the target's icon).
  CString iconFile;
  int iconIndex = 0;
  CString workingFolder;
};

enum class WaitResult
{
  Finished,
  TimedOut,
  Failed,
};

typedef uintptr_t SysHandle; // 0 = no handle

class ISystem : public CFileOperations
{
public:
  ~ISystem() override = default;

  // --- the class library's files ---
  // Open, Read, Write, Seek, GetLength, Flush and Close of CFileOperations
  // (Setup/ClassLib/cFile.hpp): CFile's calls, answered by every system.

  // --- errors ---
  // The error of the last call that failed on this thread (GetLastError).
  virtual uint32_t LastError() = 0;
  // The system's text for an error code in the user's language; the
  // number when the system has none.
  virtual CString ErrorText(uint32_t code);

  // --- registry ---
  // Registry calls return an error code (SysConst::ErrorSuccess on success).
  // Creates the key and every missing key above it; createdNew (when given)
  // tells whether the key itself was made by this call.
  virtual uint32_t CreateRegKey(RegRoot root, const CString &key, bool *createdNew = nullptr) = 0;
  // Opens the key with the given rights and closes it again: whether it
  // exists and may be used so.
  virtual uint32_t OpenRegKey(RegRoot root, const CString &key, uint32_t access = SysConst::KeyRead) = 0;
  // Name (and last write time) of the index-th subkey, in the system's
  // order; ErrorNoMoreItems past the last one.
  virtual uint32_t EnumRegSubKey(RegRoot root, const CString &key, uint32_t index, CString &name,
                              uint64_t *lastWriteTime = nullptr) = 0;
  virtual uint32_t QueryRegKeyInfo(RegRoot root, const CString &key, RegKeyInfo &info) = 0;
  // Name of the index-th value of the key, in the system's order;
  // ErrorNoMoreItems past the last one.
  virtual uint32_t EnumRegValue(RegRoot root, const CString &key, uint32_t index, CString &name) = 0;
  // Raw value: its type and bytes (strings as UTF-16LE with their zero).
  // An empty name is the key's default value.
  virtual uint32_t QueryRegValue(RegRoot root, const CString &key, const CString &name, uint32_t &type,
                                 std::string &data) = 0;
  // Sets a value in an existing key.
  virtual uint32_t SetRegValue(RegRoot root, const CString &key, const CString &name, uint32_t type,
                               const std::string &data) = 0;
  virtual uint32_t DeleteRegValue(RegRoot root, const CString &key, const CString &name) = 0;
  // Deletes a key that has no subkeys (one with subkeys: ErrorAccessDenied).
  virtual uint32_t DeleteRegKey(RegRoot root, const CString &key) = 0;

  // Typed forms over the raw ones. A string value reads up to its first zero
  // (a missing zero is tolerated); REG_SZ and REG_EXPAND_SZ both read as text,
  // any other type is ErrorInvalidData. A value of more than maxBytes bytes
  // (its terminator counted, as it is stored) reads as ErrorMoreData, with
  // an empty text, as a read into a buffer of that size would.
  uint32_t QueryRegString(RegRoot root, const CString &key, const CString &name, CString &text,
                          uint32_t *type = nullptr, size_t maxBytes = SIZE_MAX);
  uint32_t QueryRegDword(RegRoot root, const CString &key, const CString &name, uint32_t &value);
  uint32_t SetRegString(RegRoot root, const CString &key, const CString &name, const CString &text,
                        uint32_t type = SysConst::RegSz);
  uint32_t SetRegDword(RegRoot root, const CString &key, const CString &name, uint32_t value);

  // --- files and folders ---
  // InvalidFileAttributes when the path does not exist.
  virtual uint32_t FileAttributes(const CString &path) = 0;
  virtual bool ChangeFileAttributes(const CString &path, uint32_t attributes) = 0;
  bool Exists(const CString &path) { return FileAttributes(path) != SysConst::InvalidFileAttributes; }
  bool IsFolder(const CString &path);
  // One folder; its parent must exist. False when it exists already.
  virtual bool CreateFolder(const CString &path) = 0;
  // An empty folder only. A reparse point (a link to a folder) is removed as
  // the system does it.
  virtual bool RemoveFolder(const CString &path) = 0;
  // A read-only file is not deleted.
  virtual bool RemoveFile(const CString &path) = 0;
  virtual bool CopyFileTo(const CString &from, const CString &to, bool failIfExists) = 0;
  // Fails when the target exists.
  virtual bool RenameFile(const CString &from, const CString &to) = 0;
  // Moves a file onto another name (or to a free name), replacing a file
  // there. A link under that name is itself replaced, never followed; a
  // folder, a read-only or a locked target is not replaced.
  virtual bool MoveFileOver(const CString &from, const CString &to) = 0;
  // Marks a file for deletion at the next restart of the system (for a file
  // that cannot be deleted now, such as the running program).
  virtual bool RemoveFileAtRestart(const CString &path) = 0;
  // The entries of a folder whose names match the pattern (the last part of
  // the path: '*' and '?' as the system reads them, "*.*" is every name), in
  // the system's order, without "." and "..". False when nothing matches or
  // the folder cannot be read.
  virtual bool FindFiles(const CString &pattern, std::vector<FolderEntry> &entries) = 0;
  // Whether the path is a file that opens for reading (it is closed again
  // at once): false for a folder and for a file locked against reading.
  virtual bool OpensForReading(const CString &path) = 0;
  // Whole-file contents, for small files (logs, lists, markers).
  virtual bool ReadWholeFile(const CString &path, std::string &data) = 0;
  virtual bool WriteWholeFile(const CString &path, const std::string &data) = 0;
  // A new file with the data. False when anything of that name exists
  // already, a link included: nothing is ever written through one. A file
  // that cannot be written to its end is removed again.
  virtual bool WriteNewFile(const CString &path, const std::string &data) = 0;
  // A new folder that gets the security descriptor given in the system's
  // text form (SDDL) as it is made. False when anything of that name exists
  // already. With pin given, the folder is also held open so that it can
  // neither be renamed nor removed until the handle is closed
  // (CloseSysHandle); a folder that cannot be held so is removed again and
  // the call fails.
  virtual bool CreateSecuredFolder(const CString &path, const CString &descriptor, SysHandle *pin = nullptr) = 0;
  // What tells one folder from every other: the volume's serial number and
  // the folder's file index ("%08x-%08x%08x"), read from the entry itself
  // (a link is opened as the link). False for a file, a link or junction
  // (a reparse point) and a name that cannot be opened. A folder keeps it
  // when it is renamed or its content changes; a folder made under its
  // name while it exists elsewhere gets another. On NTFS the index carries
  // a sequence number, so a folder removed and made again gets another
  // too; wine hands out Linux's inode numbers, which a new folder may take
  // over from a removed one. With pin given, the folder is also held open without delete
  // sharing, so that it can be neither renamed nor removed until the
  // handle is closed (CloseSysHandle): the identity is then the held
  // folder's.
  virtual bool FolderIdentity(const CString &path, CString &identity, SysHandle *pin = nullptr) = 0;
  // The path that a held folder (a pin of CreateSecuredFolder or of
  // FolderIdentity) leads to now, as the system resolves it from the handle
  // (links and junctions on the way resolved, the drive-letter form): where
  // the folder really is, whatever its path named when it was opened.
  // False when the system cannot tell.
  virtual bool HeldFolderPath(SysHandle folder, CString &path) = 0;
  // The same for a file open through the class library (CFile::Handle).
  virtual bool HeldFilePath(CFileHandle file, CString &path) = 0;
  // Deletes what a held folder holds, through handles opened relative to
  // it, each entry opened as itself (never through a link): files,
  // read-only ones too, and folders with their content. A link (reparse
  // point) is never followed and stays, and so does every folder above it;
  // a file that cannot be deleted (in use) stays. No path is used, so
  // nothing the folder's path names meanwhile is touched. True when the
  // folder is empty afterwards.
  virtual bool ClearHeldFolder(SysHandle folder) = 0;
  // Removes a held folder, which must be empty, through its handle, and
  // closes the handle (also when the folder stays). True when it is gone.
  virtual bool RemoveHeldFolder(SysHandle folder) = 0;
  virtual bool FullPath(const CString &path, CString &full) = 0;
  // The short (8.3) form of an existing path; the path as it is where the
  // volume keeps no short names.
  virtual bool ShortPath(const CString &path, CString &shortPath) = 0;
  virtual CString GetCurrentFolder() = 0;
  virtual bool SetCurrentFolder(const CString &path) = 0;

  // --- drives ---
  // Bytes free for the caller and in all on the volume that holds the path.
  virtual bool DiskFreeSpace(const CString &path, uint64_t &freeForCaller, uint64_t &total) = 0;
  // Drive roots such as "C:\".
  virtual std::vector<CString> LogicalDrives() = 0;
  virtual bool VolumeLabel(const CString &root, CString &label) = 0;
  virtual uint32_t DriveType(const CString &root) = 0;

  // --- special folders, environment, temporary files ---
  // A shell folder by CSIDL number (CsidlFlagCreate may be or-ed in).
  virtual bool ShellFolder(int csidl, CString &path) = 0;
  // %NAME% replaced by the environment's values (unknown names stay).
  virtual bool ExpandEnvironment(const CString &text, CString &expanded) = 0;
  // The temporary folder, with a trailing backslash.
  virtual bool TempFolder(CString &path) = 0;
  // Creates a new empty file with a unique name in the folder and returns its
  // path (prefix: up to three characters of it are used).
  virtual bool CreateTempFile(const CString &folder, const CString &prefix, CString &path) = 0;

  // Bytes from the system's cryptographic random number generator.
  virtual bool RandomBytes(void *buffer, uint32_t count) = 0;

  // --- processes and libraries ---
  // Starts a process; the handle must be closed with CloseSysHandle.
  virtual bool StartProcess(const ProcessStart &start, SysHandle &process) = 0;
  // Opens a document or program with the shell's "open" verb.
  virtual bool ShellOpen(const CString &path, const CString &parameters, const CString &folder, int show) = 0;
  // The same, asked of the desktop shell's own process (the shell window's
  // dispatch object and its ShellExecute): what it starts runs as the
  // signed-in user with the shell's rights, not with this process's
  // elevation. False when there is no desktop shell to ask or it refused;
  // nothing was started then.
  virtual bool ShellOpenAsUser(const CString &path, const CString &parameters, const CString &folder, int show) = 0;
  // Whether this process runs elevated: with the full administrator token
  // that user account control gives (TokenElevation). False where the
  // system cannot tell.
  virtual bool IsElevated() = 0;
  virtual WaitResult WaitForProcess(SysHandle process, uint32_t milliseconds) = 0;
  virtual bool GetExitCode(SysHandle process, uint32_t &code) = 0;
  virtual void CloseSysHandle(SysHandle handle) = 0;
  // Lets the calling thread sleep for that long (a retry's pause between
  // tries); the failing form returns at once.
  virtual void Pause(uint32_t milliseconds) = 0;
  // Loads a library by its full path; what it imports comes from its own
  // folder and the system folder only. 0 when it does not load.
  virtual SysHandle LoadLibraryByPath(const CString &fullPath) = 0;
  virtual void *ProcAddress(SysHandle library, const char *name) = 0;
  virtual void UnloadLibrary(SysHandle library) = 0;
  // Runs the body on a new thread, which the caller holds and joins. False
  // when no thread could be created (thread is left as it was). Every side
  // does the work with StartStdThread (threads are the C++ library's on
  // every side); a test system may refuse.
  virtual bool StartThread(std::thread &thread, std::function<void()> body) = 0;
  // Loads a module for its resources only (LOAD_LIBRARY_AS_DATAFILE |
  // LOAD_LIBRARY_AS_IMAGE_RESOURCE): none of its code runs. 0 when it does
  // not load. A full path only.
  virtual SysHandle LoadResourceModule(const CString &fullPath) = 0;
  // The bytes of the raw-data resource (RT_RCDATA) of that name (any case)
  // in the module (0: the running program), or null; they stay valid while
  // the module is loaded.
  virtual const void *FindRawResource(SysHandle module, const CString &name, uint32_t &size) = 0;

  // --- COM and shell links ---
  // CoInitialize(NULL) on the calling thread: true when it succeeded (also
  // when COM was initialised so before), and then ComUninitialize must
  // follow on the same thread.
  virtual bool ComInitialize() = 0;
  virtual void ComUninitialize() = 0;
  // Saves a shell link file through the shell's link object (COM must be
  // initialised on the calling thread); true when the file was saved. An
  // existing file of that name is replaced.
  virtual bool CreateShellLink(const CString &linkPath, const ShellLink &link) = 0;

  // --- user interface and user ---
  // A message box without an owner; returns the answer (SysConst::IdOk...),
  // 0 when no box could be shown.
  virtual int ShowMessageBox(const CString &text, const CString &caption, uint32_t flags) = 0;
  virtual uint16_t UserDefaultLangId() = 0;
  // Whether the user may have the access to the folder, or to the registry
  // key, that its security grants (an access check against the process's
  // own token). False also when the check itself fails.
  virtual bool HasFolderAccess(const CString &path, uint32_t access) = 0;
  virtual bool HasRegistryKeyAccess(RegRoot root, const CString &key, uint32_t access) = 0;

  // --- the setup's windows ---
  // Puts the wait cursor in place of the current one and returns the one it
  // replaced, which RestoreCursor puts back (null: none).
  virtual void *ShowWaitCursor() = 0;
  virtual void RestoreCursor(void *previous) = 0;
  // The running program's own string resource of that number; empty when
  // it has none.
  virtual CString ProgramString(uint32_t id) = 0;
  // A bitmap file loaded as a bitmap handle, which the caller owns; null
  // when it cannot be loaded.
  virtual void *LoadBitmapFile(const CString &path) = 0;

  // --- the program itself ---
  // Full path of the running program.
  virtual CString ModulePath() = 0;
  virtual CString CommandLine() = 0;
  // The command line split into arguments (argument 0 is the program).
  virtual std::vector<CString> CommandLineArguments() = 0;
};

// The failing forms: every call answers as a failed call (error
// ErrorCallNotImplemented, false, empty results), so a system that lacks a
// call cannot crash a caller. Natively, before a test sets a system, Sys()
// is such a system; a test stand-in that answers a few calls only derives
// from it. StartThread does the work (threads are the C++ library's on every
// side), and CommandLineArguments splits CommandLine().
class FailingSystem : public ISystem
{
public:
  uint32_t LastError() override;
  uint32_t CreateRegKey(RegRoot root, const CString &key, bool *createdNew) override;
  uint32_t OpenRegKey(RegRoot root, const CString &key, uint32_t access) override;
  uint32_t EnumRegSubKey(RegRoot root, const CString &key, uint32_t index, CString &name,
                         uint64_t *lastWriteTime) override;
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
  bool CreateSecuredFolder(const CString &path, const CString &descriptor, SysHandle *pin) override;
  bool FolderIdentity(const CString &path, CString &identity, SysHandle *pin) override;
  bool HeldFolderPath(SysHandle folder, CString &path) override;
  bool HeldFilePath(CFileHandle file, CString &path) override;
  bool ClearHeldFolder(SysHandle folder) override;
  bool RemoveHeldFolder(SysHandle folder) override;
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
  bool RandomBytes(void *buffer, uint32_t count) override;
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

  // The class library's files: nothing opens (ErrorCallNotImplemented).
  uint32_t Open(const CStringChar *path, unsigned flags, CFileHandle &handle) override;
  uint32_t Read(CFileHandle handle, void *buffer, uint32_t count, uint32_t &done) override;
  uint32_t Write(CFileHandle handle, const void *buffer, uint32_t count, uint32_t &done) override;
  uint32_t Seek(CFileHandle handle, int64_t offset, int from, uint64_t &position) override;
  uint32_t GetLength(CFileHandle handle, uint64_t &length) override;
  uint32_t Flush(CFileHandle handle) override;
  uint32_t Close(CFileHandle handle) override;
  uint32_t Rename(CFileHandle handle, const CStringChar *from, const CStringChar *to) override;
  uint32_t RemoveOnClose(CFileHandle handle, const CStringChar *path, bool remove) override;
};

// A std::thread running the body; false when none could be created.
bool StartStdThread(std::thread &thread, std::function<void()> body);

// The system in use; never null.
ISystem &Sys();
// Puts another system in place (null restores the default one) and returns
// the one that was in use. It becomes CFile's operations as well; with the
// default one back, CFile uses the class library's own (the platform's
// files, also natively). Not for use while other threads call Sys() or use
// a CFile.
ISystem *SetSystem(ISystem *system);

// Shows the system's wait cursor while it lives, then puts back the cursor
// shown before.
class WaitCursor
{
public:
  WaitCursor() : _previous(Sys().ShowWaitCursor()) {}
  ~WaitCursor() { Sys().RestoreCursor(_previous); }
  WaitCursor(const WaitCursor &) = delete;
  WaitCursor &operator=(const WaitCursor &) = delete;

private:
  // The cursor shown before.
  void *_previous;
};

// The text with each %NAME% replaced as ExpandEnvironmentStrings replaces
// it, the value of a name coming from lookup: a name it does not know (or
// an empty one) is no variable, and then its first "%" and the name stay
// while the second "%" may open the next one. For systems that keep an
// environment of their own.
CString ExpandEnvironmentText(const CString &text, const std::function<bool(const CString &name, CString &value)> &lookup);

// Splits a command line as the system's command-line splitter does: blanks
// and tabs separate arguments outside double quotes; 2n backslashes before a
// quote give n backslashes and the quote opens or closes a quoted part, 2n+1
// give n and a literal quote; "" inside a quoted part is a literal quote;
// the program name (argument 0) ends at the first blank or closing quote and
// takes backslashes literally (a line that starts with a blank has an empty
// program name). An empty line gives no arguments (the system would give
// the program's own path).
std::vector<CString> SplitCommandLine(const CString &commandLine);
// One argument quoted so that SplitCommandLine gives it back unchanged
// (quotes only when it is empty or holds blanks, tabs or quotes).
CString QuoteCommandLineArgument(const CString &argument);
