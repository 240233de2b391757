/*
 * Joins the registry, files, shell and processes parts into one system object and hands most calls
 * straight to the part that holds the state. The constructor sets up a small Windows machine
 * through the same methods a test uses: a drive, the shell folders, the environment and the
 * running program. A few methods do more than forward: the seeding calls group registry steps
 * under one hold, CloseSysHandle tries two parts in turn, and process effects and pause hooks are
 * wrapped so that they receive this object. Those wrappers keep a pointer to it, so it must
 * outlive their use.
 */
#include "Setup/Platform/testing/fakeSystem.hpp"

#include <type_traits>

using namespace SysConst;

// Goes from the ground up: the drive, the folders on it, the variables that name those folders,
// then the program. Calls made here reach FakeSystem's own methods even when a derived class
// overrides them, as its part does not exist yet.
FakeSystem::FakeSystem()
{
  // Free space comes before the total: 50 GiB of 100 GiB. The ull suffix matters, since 50 << 30
  // does not fit in a 32-bit int.
  AddDrive(CSTR("C:\\"), DriveFixed, CSTR("SYSTEM"), 50ull << 30, 100ull << 30);
  // The paths below are built from this one, so another user name changes them together: roaming
  // becomes "C:\Users\Tester\AppData\Roaming", and startMenu adds to that.
  const CString user(CSTR("C:\\Users\\Tester"));
  const CString roaming = user + CSTR("\\AppData\\Roaming");
  const CString local = user + CSTR("\\AppData\\Local");
  const CString startMenu = roaming + CSTR("\\Microsoft\\Windows\\Start Menu");
  const CString commonStartMenu(CSTR("C:\\ProgramData\\Microsoft\\Windows\\Start Menu"));
  // One row for each shell folder the machine knows. Asking ShellFolder for a number without a row
  // fails with ErrorFileNotFound until a test sets it.
  const struct
  {
    int csidl;
    CString path;
  } folders[] = {
    {CsidlProgramFiles, CSTR("C:\\Program Files")},
    {CsidlWindows, CSTR("C:\\Windows")},
    {CsidlSystem, CSTR("C:\\Windows\\System32")},
    {CsidlPersonal, user + CSTR("\\Documents")},
    {CsidlDesktopDirectory, user + CSTR("\\Desktop")},
    {CsidlAppData, roaming},
    {CsidlLocalAppData, local},
    {CsidlSendTo, roaming + CSTR("\\Microsoft\\Windows\\SendTo")},
    {CsidlStartMenu, startMenu},
    {CsidlPrograms, startMenu + CSTR("\\Programs")},
    {CsidlCommonAppData, CSTR("C:\\ProgramData")},
    {CsidlCommonStartMenu, commonStartMenu},
    {CsidlCommonPrograms, commonStartMenu + CSTR("\\Programs")},
    {CsidlCommonDesktopDirectory, CSTR("C:\\Users\\Public\\Desktop")},
    {CsidlCommonDocuments, CSTR("C:\\Users\\Public\\Documents")},
  };
  for (const auto &f : folders)
  {
    // Registering the path is not enough: without the create flag ShellFolder fails for a folder
    // that does not exist, so the folder is added as well.
    SetShellFolder(f.csidl, f.path);
    AddFolder(f.path);
  }
  // The temporary folders have no row in the table above. This one must exist because TEMP names
  // it and CreateTempFile refuses a missing folder.
  AddFolder(local + CSTR("\\Temp"));
  AddFolder(CSTR("C:\\Windows\\Temp"));
  // The values repeat the paths of the folder table, so that a path found through a variable and
  // one found through ShellFolder agree. Keep the two tables in step.
  const struct
  {
    const CStringChar *name;
    CString value;
  } variables[] = {
    {CSTR("TEMP"), local + CSTR("\\Temp")},
    {CSTR("TMP"), local + CSTR("\\Temp")},
    {CSTR("USERPROFILE"), user},
    {CSTR("APPDATA"), roaming},
    {CSTR("LOCALAPPDATA"), local},
    {CSTR("ALLUSERSPROFILE"), CSTR("C:\\ProgramData")},
    {CSTR("PUBLIC"), CSTR("C:\\Users\\Public")},
    {CSTR("ProgramFiles"), CSTR("C:\\Program Files")},
    {CSTR("SystemRoot"), CSTR("C:\\Windows")},
    {CSTR("windir"), CSTR("C:\\Windows")},
    {CSTR("SystemDrive"), CSTR("C:")},
  };
  // FakeShell looks names up in lower case, so the mixed spelling here does not matter to a
  // caller.
  for (const auto &v : variables) SetEnvironment(v.name, v.value);
  // Must come before AddFile, which reads the path back through ModulePath to place the program's
  // file.
  SetModulePath(CSTR("C:\\Setup\\setup.exe"));
  AddFile(ModulePath(), "MZ");
  // Quoted like a command line that starts a program, and with nothing after the path. A test that
  // needs arguments replaces the whole text.
  SetCommandLine(CSTR("\"C:\\Setup\\setup.exe\""));
  // Comes after AddFile, which puts the program into this folder; the constructor has no separate
  // AddFolder for it.
  _files.SetCurrentFolder(CSTR("C:\\Setup"));
}

FakeSystem::~FakeSystem() = default;

// Stops the build here, with a clear message, when a pure virtual call is left unanswered. Without
// it the error would appear wherever a FakeSystem is created.
static_assert(!std::is_abstract<FakeSystem>::value, "FakeSystem must answer every call");

// The qualified name is needed, as a plain LastError() would call this method again without end.
// Whichever part failed, its code is read from this one place.
uint32_t FakeSystem::LastError() { return FakeCommon::LastError(); }
// Made from the number alone, so the text is the same on any machine and in any language: code 5
// gives "error 5: the fake's text".
CString FakeSystem::ErrorText(uint32_t code)
{
  return CSTR("error ") + CString::FromUnsigned(code) + CSTR(": the fake's text");
}

// --- registry -----------------------------------------------------------

void FakeSystem::SeedString(RegRoot root, const CString &key, const CString &name, const CString &text)
{
  // Keeps other threads from seeing the key without its value. The calls below lock the registry
  // again, which works because its mutex is recursive.
  auto registry = _registry.Hold();
  // An existing key is fine. The result is not looked at, and a write-denied key is refused, so
  // seed a key before calling DenyRegistryWrite for it.
  CreateRegKey(root, key);
  SetRegString(root, key, name, text);
}

void FakeSystem::SeedDword(RegRoot root, const CString &key, const CString &name, uint32_t value)
{
  // Held over both steps for the same reason as in SeedString.
  auto registry = _registry.Hold();
  CreateRegKey(root, key);
  SetRegDword(root, key, name, value);
}

void FakeSystem::SetKeyLastWriteTime(RegRoot root, const CString &key, uint64_t time)
{
  // Call this after seeding the key, because setting a value or adding a subkey later stamps a new
  // time over it.
  _registry.SetKeyLastWriteTime(root, key, time);
}
// Entries add up and the registry has no call to take one back, so a denial lasts as long as this
// object.
void FakeSystem::DenyRegistryWrite(RegRoot root, const CString &key) { _registry.DenyRegistryWrite(root, key); }
void FakeSystem::FailKeyInfo(RegRoot root, const CString &key) { _registry.FailKeyInfo(root, key); }
// Writing the same name, type and data again leaves this text unchanged, though the key's write
// time moves on.
std::string FakeSystem::RegistryText() const { return _registry.RegistryText(); }

uint32_t FakeSystem::CreateRegKey(RegRoot root, const CString &key, bool *createdNew)
{
  return _registry.CreateRegKey(root, key, createdNew);
}
uint32_t FakeSystem::OpenRegKey(RegRoot root, const CString &key, uint32_t access)
{
  // Only checks that the key is there and may be used as asked. No handle comes back, so there is
  // nothing to close.
  return _registry.OpenRegKey(root, key, access);
}
uint32_t FakeSystem::EnumRegSubKey(RegRoot root, const CString &key, uint32_t index, CString &name,
                                   uint64_t *lastWriteTime)
{
  // To list all subkeys, count the index up from 0 until ErrorNoMoreItems. The name is emptied
  // first, so a failed call leaves no old text in it.
  return _registry.EnumRegSubKey(root, key, index, name, lastWriteTime);
}
uint32_t FakeSystem::QueryRegKeyInfo(RegRoot root, const CString &key, RegKeyInfo &info)
{
  // The info is reset before any check, so after a failure it holds no counts from an earlier key.
  return _registry.QueryRegKeyInfo(root, key, info);
}
uint32_t FakeSystem::EnumRegValue(RegRoot root, const CString &key, uint32_t index, CString &name)
{
  return _registry.EnumRegValue(root, key, index, name);
}
uint32_t FakeSystem::QueryRegValue(RegRoot root, const CString &key, const CString &name, uint32_t &type,
                                   std::string &data)
{
  // On failure the type is RegNone and the data is empty. The bytes come back as they were stored,
  // without conversion.
  return _registry.QueryRegValue(root, key, name, type, data);
}
uint32_t FakeSystem::SetRegValue(RegRoot root, const CString &key, const CString &name, uint32_t type,
                                 const std::string &data)
{
  // The key has to exist already; a missing one gives ErrorFileNotFound and is not created. The
  // seeding calls create it first for this reason.
  return _registry.SetRegValue(root, key, name, type, data);
}
uint32_t FakeSystem::DeleteRegValue(RegRoot root, const CString &key, const CString &name)
{
  return _registry.DeleteRegValue(root, key, name);
}
// Refuses a root and a key that still has subkeys, both with ErrorAccessDenied.
uint32_t FakeSystem::DeleteRegKey(RegRoot root, const CString &key) { return _registry.DeleteRegKey(root, key); }
bool FakeSystem::HasRegistryKeyAccess(RegRoot root, const CString &key, uint32_t access)
{
  return _registry.HasRegistryKeyAccess(root, key, access);
}

// --- files, folders and drives ------------------------------------------------

void FakeSystem::AddFile(const CString &path, const std::string &data, uint32_t attributes)
{
  _files.AddFile(path, data, attributes);
}
// FakeShell makes missing shell folders through the same FakeFiles call, so they appear beside the
// folders a test adds here.
void FakeSystem::AddFolder(const CString &path) { _files.AddFolder(path); }
void FakeSystem::AddFolderLink(const CString &path, const CString &target) { _files.AddFolderLink(path, target); }
void FakeSystem::AddFileLink(const CString &path, const CString &target) { _files.AddFileLink(path, target); }
CString FakeSystem::FolderDescriptor(const CString &path) const { return _files.FolderDescriptor(path); }
int FakeSystem::PinnedFolders() const { return _files.PinnedFolders(); }
void FakeSystem::LockFile(const CString &path) { _files.LockFile(path); }
void FakeSystem::UnlockFile(const CString &path) { _files.UnlockFile(path); }
void FakeSystem::DenyFileReading(const CString &path) { _files.DenyFileReading(path); }
void FakeSystem::SetShortPath(const CString &longPath, const CString &shortPath)
{
  _files.SetShortPath(longPath, shortPath);
}
void FakeSystem::AddDrive(const CString &root, uint32_t type, const CString &label, uint64_t freeBytes,
                          uint64_t totalBytes)
{
  // Free and total bytes have the same type, so the compiler does not notice when a caller swaps
  // them.
  _files.AddDrive(root, type, label, freeBytes, totalBytes);
}
void FakeSystem::DenyFolderAccess(const CString &path) { _files.DenyFolderAccess(path); }
std::vector<CString> FakeSystem::RemovalsAtRestart() const { return _files.RemovalsAtRestart(); }
std::string FakeSystem::FileData(const CString &path) const { return _files.FileData(path); }
std::vector<CString> FakeSystem::TreeBelow(const CString &folder) const { return _files.TreeBelow(folder); }

uint32_t FakeSystem::FileAttributes(const CString &path) { return _files.FileAttributes(path); }
bool FakeSystem::ChangeFileAttributes(const CString &path, uint32_t attributes)
{
  return _files.ChangeFileAttributes(path, attributes);
}
bool FakeSystem::CreateFolder(const CString &path) { return _files.CreateFolder(path); }
bool FakeSystem::RemoveFolder(const CString &path) { return _files.RemoveFolder(path); }
bool FakeSystem::RemoveFile(const CString &path) { return _files.RemoveFile(path); }
bool FakeSystem::CopyFileTo(const CString &from, const CString &to, bool failIfExists)
{
  return _files.CopyFileTo(from, to, failIfExists);
}
bool FakeSystem::RenameFile(const CString &from, const CString &to) { return _files.RenameFile(from, to); }
bool FakeSystem::MoveFileOver(const CString &from, const CString &to) { return _files.MoveFileOver(from, to); }
bool FakeSystem::RemoveFileAtRestart(const CString &path) { return _files.RemoveFileAtRestart(path); }
bool FakeSystem::FindFiles(const CString &pattern, std::vector<FolderEntry> &entries)
{
  return _files.FindFiles(pattern, entries);
}
bool FakeSystem::OpensForReading(const CString &path) { return _files.OpensForReading(path); }
bool FakeSystem::ReadWholeFile(const CString &path, std::string &data) { return _files.ReadWholeFile(path, data); }
// Temporary files and saved shell links are written through the same FakeFiles call, so what a
// test sets up for writing reaches them too.
bool FakeSystem::WriteWholeFile(const CString &path, const std::string &data)
{
  return _files.WriteWholeFile(path, data);
}
bool FakeSystem::WriteNewFile(const CString &path, const std::string &data) { return _files.WriteNewFile(path, data); }
bool FakeSystem::CreateSecuredFolder(const CString &path, const CString &descriptor, SysHandle *pin)
{
  // A folder held through a pin is released with CloseSysHandle, which passes the handle on to the
  // files part.
  return _files.CreateSecuredFolder(path, descriptor, pin);
}
bool FakeSystem::FolderIdentity(const CString &path, CString &identity, SysHandle *pin)
{
  return _files.FolderIdentity(path, identity, pin);
}
bool FakeSystem::HeldFolderPath(SysHandle folder, CString &path) { return _files.HeldFolderPath(folder, path); }
bool FakeSystem::HeldFilePath(CFileHandle file, CString &path) { return _files.HeldFilePath(file, path); }
bool FakeSystem::ClearHeldFolder(SysHandle folder) { return _files.ClearHeldFolder(folder); }
bool FakeSystem::RemoveHeldFolder(SysHandle folder) { return _files.RemoveHeldFolder(folder); }
bool FakeSystem::FullPath(const CString &path, CString &full) { return _files.FullPath(path, full); }
bool FakeSystem::ShortPath(const CString &path, CString &shortPath) { return _files.ShortPath(path, shortPath); }
CString FakeSystem::GetCurrentFolder() { return _files.GetCurrentFolder(); }
// Goes to the same FakeFiles call that the constructor uses for the starting folder, so a change
// here replaces "C:\Setup".
bool FakeSystem::SetCurrentFolder(const CString &path) { return _files.SetCurrentFolder(path); }
bool FakeSystem::HasFolderAccess(const CString &path, uint32_t access) { return _files.HasFolderAccess(path, access); }

bool FakeSystem::DiskFreeSpace(const CString &path, uint64_t &freeForCaller, uint64_t &total)
{
  return _files.DiskFreeSpace(path, freeForCaller, total);
}
std::vector<CString> FakeSystem::LogicalDrives() { return _files.LogicalDrives(); }
bool FakeSystem::VolumeLabel(const CString &root, CString &label) { return _files.VolumeLabel(root, label); }
uint32_t FakeSystem::DriveType(const CString &root) { return _files.DriveType(root); }

// --- the class library's files ------------------------------------------

void FakeSystem::FailWritesAt(const std::string &fragment, uint64_t size) { _files.FailWritesAt(fragment, size); }
void FakeSystem::FailReadsAt(const std::string &fragment, uint64_t size) { _files.FailReadsAt(fragment, size); }
void FakeSystem::SetWriteHook(const std::function<void(const std::string &, uint64_t)> &hook)
{
  // Passed on as it is. Unlike the pause hook it is not given this object, so a hook that needs
  // the system has to capture it.
  _files.SetWriteHook(hook);
}
int FakeSystem::OpenFiles() const { return _files.OpenFiles(); }
bool FakeSystem::RemovedOnClose(const CString &path) const { return _files.RemovedOnClose(path); }

// This group reports through the returned error code, where many of the path calls above answer
// with a bool.
uint32_t FakeSystem::Open(const CStringChar *path, unsigned flags, CFileHandle &handle)
{
  return _files.Open(path, flags, handle);
}
uint32_t FakeSystem::Read(CFileHandle handle, void *buffer, uint32_t count, uint32_t &done)
{
  return _files.Read(handle, buffer, count, done);
}
uint32_t FakeSystem::Write(CFileHandle handle, const void *buffer, uint32_t count, uint32_t &done)
{
  return _files.Write(handle, buffer, count, done);
}
uint32_t FakeSystem::Seek(CFileHandle handle, int64_t offset, int from, uint64_t &position)
{
  return _files.Seek(handle, offset, from, position);
}
uint32_t FakeSystem::GetLength(CFileHandle handle, uint64_t &length) { return _files.GetLength(handle, length); }
uint32_t FakeSystem::Flush(CFileHandle handle) { return _files.Flush(handle); }
uint32_t FakeSystem::Close(CFileHandle handle) { return _files.Close(handle); }
// The old path is not used: the open handle already tells which file is meant, and only the new
// path is passed on.
uint32_t FakeSystem::Rename(CFileHandle handle, const CStringChar *, const CStringChar *to)
{
  return _files.Rename(handle, to);
}
// Here too the handle identifies the file, so the path goes unused.
uint32_t FakeSystem::RemoveOnClose(CFileHandle handle, const CStringChar *, bool remove)
{
  return _files.RemoveOnClose(handle, remove);
}

// --- shell folders, environment, temporary files ----------------------------

void FakeSystem::SetShellFolder(int csidl, const CString &path) { _shell.SetShellFolder(csidl, path); }
// An empty value removes the variable, so a variable that is set but empty cannot be had.
void FakeSystem::SetEnvironment(const CString &name, const CString &value) { _shell.SetEnvironment(name, value); }
bool FakeSystem::ShellFolder(int csidl, CString &path) { return _shell.ShellFolder(csidl, path); }
bool FakeSystem::ExpandEnvironment(const CString &text, CString &expanded)
{
  return _shell.ExpandEnvironment(text, expanded);
}
// With the starting variables this gives "C:\Users\Tester\AppData\Local\Temp\". It reads TEMP, so
// changing TMP alone has no effect.
bool FakeSystem::TempFolder(CString &path) { return _shell.TempFolder(path); }
bool FakeSystem::CreateTempFile(const CString &folder, const CString &prefix, CString &path)
{
  // At most three characters of the prefix go into the name. On success the file already exists
  // and is empty, and the caller has to remove it.
  return _shell.CreateTempFile(folder, prefix, path);
}

// --- shell opens, COM and shell links -------------------------------------------

bool FakeSystem::ShellOpen(const CString &path, const CString &parameters, const CString &folder, int show)
{
  return _shell.ShellOpen(path, parameters, folder, show);
}
// Returns a copy, so a list taken before a step can be compared with one taken after it.
std::vector<FakeSystem::ShellOpenCall> FakeSystem::ShellOpens() const { return _shell.ShellOpens(); }
void FakeSystem::SetDesktopShell(bool available) { _shell.SetDesktopShell(available); }
// Fails with ErrorCallNotImplemented and records nothing until SetDesktopShell(true). These opens
// are kept in a list apart from those of ShellOpen.
bool FakeSystem::ShellOpenAsUser(const CString &path, const CString &parameters, const CString &folder, int show)
{
  return _shell.ShellOpenAsUser(path, parameters, folder, show);
}
std::vector<FakeSystem::ShellOpenCall> FakeSystem::ShellUserOpens() const { return _shell.ShellUserOpens(); }

void FakeSystem::SetComAvailable(bool available) { _shell.SetComAvailable(available); }
bool FakeSystem::ComInitialize() { return _shell.ComInitialize(); }
// Counts calls without a check against ComInitialize. A test finds a missing or extra call by
// comparing the two counters.
void FakeSystem::ComUninitialize() { _shell.ComUninitialize(); }
int FakeSystem::ComInitializations() const { return _shell.ComInitializations(); }
int FakeSystem::ComUninitializations() const { return _shell.ComUninitializations(); }
void FakeSystem::FailShellLinks(bool fail) { _shell.FailShellLinks(fail); }
bool FakeSystem::CreateShellLink(const CString &linkPath, const ShellLink &link)
{
  // Needs an open ComInitialize, or it fails with ErrorInvalidHandle. Saving to the same path
  // again replaces the remembered link.
  return _shell.CreateShellLink(linkPath, link);
}
bool FakeSystem::ShellLinkAt(const CString &path, ShellLink &link) const { return _shell.ShellLinkAt(path, link); }

// --- message boxes, the user and the setup's windows ---------------------------

void FakeSystem::QueueAnswer(int answer) { _shell.QueueAnswer(answer); }
int FakeSystem::ShowMessageBox(const CString &text, const CString &caption, uint32_t flags)
{
  // Queue the answers in the order the boxes will appear. One unexpected box takes the answer
  // meant for the next, so checking Boxes and UnansweredBoxes helps to find where a test went off.
  return _shell.ShowMessageBox(text, caption, flags);
}
std::vector<FakeSystem::MessageBoxCall> FakeSystem::Boxes() const { return _shell.Boxes(); }
int FakeSystem::UnansweredBoxes() const { return _shell.UnansweredBoxes(); }
void FakeSystem::SetUserLanguage(uint16_t langId) { _shell.SetUserLanguage(langId); }
uint16_t FakeSystem::UserDefaultLangId() { return _shell.UserDefaultLangId(); }

void *FakeSystem::ShowWaitCursor() { return _shell.ShowWaitCursor(); }
// Takes the value that ShowWaitCursor returned. Nested uses have to be undone in reverse order to
// get back to the arrow.
void FakeSystem::RestoreCursor(void *previous) { _shell.RestoreCursor(previous); }
bool FakeSystem::WaitCursorShown() const { return _shell.WaitCursorShown(); }
int FakeSystem::WaitCursorShows() const { return _shell.WaitCursorShows(); }
void FakeSystem::SetProgramString(uint32_t id, const CString &text) { _shell.SetProgramString(id, text); }
CString FakeSystem::ProgramString(uint32_t id) { return _shell.ProgramString(id); }
// Returns null when the file cannot be read or does not start with "BM"; only paths that pass both
// checks are listed by LoadedBitmaps.
void *FakeSystem::LoadBitmapFile(const CString &path) { return _shell.LoadBitmapFile(path); }
std::vector<CString> FakeSystem::LoadedBitmaps() const { return _shell.LoadedBitmaps(); }

// --- processes, libraries and the program itself -----------------------------

void FakeSystem::QueueProcess(const ProcessScript &script)
{
  // The plain fields are copied over. The effect starts as null because the two scripts differ in
  // its type: the processes part knows nothing of FakeSystem.
  FakeProcesses::Script part{script.starts, script.finishes, script.exitCode, script.startError, nullptr};
  // An empty effect must stay null. Once wrapped it would no longer look empty, and calling it
  // would throw std::bad_function_call.
  if (script.effect)
  {
    // A copy, since the script is the caller's and may be gone by the time the process starts.
    std::function<void(FakeSystem &, const ProcessStart &)> effect = script.effect;
    // Supplies this object as the first argument, so an effect can change files or the registry as
    // the started program would.
    part.effect = [this, effect](const ProcessStart &start) { effect(*this, start); };
  }
  _processes.QueueProcess(part);
}
bool FakeSystem::StartProcess(const ProcessStart &start, SysHandle &process)
{
  return _processes.StartProcess(start, process);
}
WaitResult FakeSystem::WaitForProcess(SysHandle process, uint32_t milliseconds)
{
  return _processes.WaitForProcess(process, milliseconds);
}
bool FakeSystem::GetExitCode(SysHandle process, uint32_t &code) { return _processes.GetExitCode(process, code); }
// The && stops at the first part that takes the handle, and the error is set only when both
// decline. This relies on the two parts not giving out the same number: if they did, only the
// process would be closed.
void FakeSystem::CloseSysHandle(SysHandle handle)
{
  // A process or a held folder.
  if (!_processes.CloseProcess(handle) && !_files.ClosePin(handle)) FakeCommon::Fail(ErrorInvalidHandle);
}
std::vector<ProcessStart> FakeSystem::StartedProcesses() const { return _processes.StartedProcesses(); }
int FakeSystem::EndlessWaits() const { return _processes.EndlessWaits(); }
int FakeSystem::OpenHandles() const { return _processes.OpenHandles(); }
void FakeSystem::Pause(uint32_t milliseconds) { _processes.Pause(milliseconds); }
void FakeSystem::SetPauseHook(const std::function<void(FakeSystem &, int)> &hook)
{
  // Clearing the hook has to pass on a null; a wrapped empty hook would count as set and throw
  // when called.
  if (!hook) return _processes.SetPauseHook(nullptr);
  // Keeps its own copy of the hook and adds this object to the count it is called with, so a test
  // can change the system in the middle of a wait.
  _processes.SetPauseHook([this, hook](int pauses) { hook(*this, pauses); });
}
int FakeSystem::Pauses() const { return _processes.Pauses(); }

void FakeSystem::RefuseThreads(bool refuse) { _processes.RefuseThreads(refuse); }
int FakeSystem::RefusedThreads() const { return _processes.RefusedThreads(); }
bool FakeSystem::StartThread(std::thread &thread, std::function<void()> body)
{
  // The body was taken by value, so it can be moved on without a copy; it must not be used here
  // afterwards.
  return _processes.StartThread(thread, std::move(body));
}
void FakeSystem::AddLibrary(const CString &path, const std::map<std::string, void *> &exports)
{
  // The map holds bare pointers, so whatever they point to has to stay alive while code under test
  // may call it.
  _processes.AddLibrary(path, exports);
}
SysHandle FakeSystem::LoadLibraryByPath(const CString &fullPath) { return _processes.LoadLibraryByPath(fullPath); }
void *FakeSystem::ProcAddress(SysHandle library, const char *name) { return _processes.ProcAddress(library, name); }
void FakeSystem::UnloadLibrary(SysHandle library) { _processes.UnloadLibrary(library); }
int FakeSystem::LoadedLibraries() const { return _processes.LoadedLibraries(); }
void FakeSystem::AddResource(const CString &modulePath, const CString &name, const std::string &data)
{
  _processes.AddResource(modulePath, name, data);
}
SysHandle FakeSystem::LoadResourceModule(const CString &fullPath) { return _processes.LoadResourceModule(fullPath); }
const void *FakeSystem::FindRawResource(SysHandle module, const CString &name, uint32_t &size)
{
  // The pointer says nothing about the length of the data, so a reader has to go by size and not
  // look for an end mark.
  return _processes.FindRawResource(module, name, size);
}

void FakeSystem::SetElevated(bool elevated) { _processes.SetElevated(elevated); }
bool FakeSystem::IsElevated() { return _processes.IsElevated(); }
void FakeSystem::SetModulePath(const CString &path) { _processes.SetModulePath(path); }
CString FakeSystem::ModulePath() { return _processes.ModulePath(); }
void FakeSystem::SetCommandLine(const CString &commandLine) { _processes.SetCommandLine(commandLine); }
CString FakeSystem::CommandLine() { return _processes.CommandLine(); }
// Splits the current command line anew on each call, so a change made through SetCommandLine shows
// at once.
std::vector<CString> FakeSystem::CommandLineArguments() { return SplitCommandLine(CommandLine()); }
void FakeSystem::QueueRandomBytes(const std::string &bytes) { _processes.QueueRandomBytes(bytes); }
bool FakeSystem::RandomBytes(void *buffer, uint32_t count) { return _processes.RandomBytes(buffer, count); }
