// A system that hands every call to another one (the platform's, in the
// tests that run under wine), so that a test overrides only what it must
// see or answer itself, such as the message boxes. It handles every call of
// ISystem (a call added there fails to compile here until it is forwarded).
#pragma once

#include "Setup/Platform/system.hpp"
#include "foundation/testing/scopedReplacement.hpp"

#include <type_traits>
#include <utility>

// Passes each call on to another system held by reference, with the same arguments, and returns
// that system's answer as it is. A test derives from it and overrides the few calls it wants to
// watch or answer, and the rest still reach the wrapped system. The reference is its only state
// and it takes no lock, so error codes, handles and behaviour under several threads are those of
// the wrapped system. Calls that the wrapped system makes on itself don't come back through here,
// so an override sees only what callers ask of this object.
class ForwardingSystem : public ISystem
{
public:
  // Keeps a reference and owns nothing: the wrapped system has to outlive this object. It must be
  // a different object too, since one that wraps itself would call itself without end.
  explicit ForwardingSystem(ISystem &real) : _real(real) {}

  // Reports the wrapped system's last error. An override that fails a call on its own, without
  // going to _real, leaves this value untouched, so a test whose caller reads the error afterwards
  // has to override this as well.
  uint32_t LastError() override { return _real.LastError(); }
  CString ErrorText(uint32_t code) override { return _real.ErrorText(code); }
  // The last parameter has no default here. C++ takes default arguments from the static type of
  // the object, so a call made directly on a ForwardingSystem has to pass createdNew, even if
  // another class declares a default for it.
  uint32_t CreateRegKey(RegRoot root, const CString &key, bool *createdNew) override
  {
    return _real.CreateRegKey(root, key, createdNew);
  }
  uint32_t OpenRegKey(RegRoot root, const CString &key, uint32_t access) override
  {
    return _real.OpenRegKey(root, key, access);
  }
  uint32_t EnumRegSubKey(RegRoot root, const CString &key, uint32_t index, CString &name,
                         uint64_t *lastWriteTime) override
  {
    // The optional pointer goes on unchanged, null included, so what a null lastWriteTime means is
    // decided by _real alone.
    return _real.EnumRegSubKey(root, key, index, name, lastWriteTime);
  }
  uint32_t QueryRegKeyInfo(RegRoot root, const CString &key, RegKeyInfo &info) override
  {
    return _real.QueryRegKeyInfo(root, key, info);
  }
  uint32_t EnumRegValue(RegRoot root, const CString &key, uint32_t index, CString &name) override
  {
    return _real.EnumRegValue(root, key, index, name);
  }
  uint32_t QueryRegValue(RegRoot root, const CString &key, const CString &name, uint32_t &type,
                         std::string &data) override
  {
    // type and data are the caller's own variables, passed on by reference. What they hold after a
    // failed call is therefore whatever _real left in them.
    return _real.QueryRegValue(root, key, name, type, data);
  }
  uint32_t SetRegValue(RegRoot root, const CString &key, const CString &name, uint32_t type,
                       const std::string &data) override
  {
    return _real.SetRegValue(root, key, name, type, data);
  }
  uint32_t DeleteRegValue(RegRoot root, const CString &key, const CString &name) override
  {
    return _real.DeleteRegValue(root, key, name);
  }
  uint32_t DeleteRegKey(RegRoot root, const CString &key) override { return _real.DeleteRegKey(root, key); }
  uint32_t FileAttributes(const CString &path) override { return _real.FileAttributes(path); }
  bool ChangeFileAttributes(const CString &path, uint32_t attributes) override
  {
    return _real.ChangeFileAttributes(path, attributes);
  }
  bool CreateFolder(const CString &path) override { return _real.CreateFolder(path); }
  bool RemoveFolder(const CString &path) override { return _real.RemoveFolder(path); }
  bool RemoveFile(const CString &path) override { return _real.RemoveFile(path); }
  bool CopyFileTo(const CString &from, const CString &to, bool failIfExists) override
  {
    return _real.CopyFileTo(from, to, failIfExists);
  }
  bool RenameFile(const CString &from, const CString &to) override { return _real.RenameFile(from, to); }
  bool MoveFileOver(const CString &from, const CString &to) override { return _real.MoveFileOver(from, to); }
  bool RemoveFileAtRestart(const CString &path) override { return _real.RemoveFileAtRestart(path); }
  bool FindFiles(const CString &pattern, std::vector<FolderEntry> &entries) override
  {
    return _real.FindFiles(pattern, entries);
  }
  bool OpensForReading(const CString &path) override { return _real.OpensForReading(path); }
  bool ReadWholeFile(const CString &path, std::string &data) override { return _real.ReadWholeFile(path, data); }
  bool WriteWholeFile(const CString &path, const std::string &data) override
  {
    return _real.WriteWholeFile(path, data);
  }
  bool WriteNewFile(const CString &path, const std::string &data) override { return _real.WriteNewFile(path, data); }
  // A pin handed out here comes from _real and means something only to it, so it has to go back
  // through calls that reach the same system.
  bool CreateSecuredFolder(const CString &path, const CString &descriptor, SysHandle *pin) override
  {
    return _real.CreateSecuredFolder(path, descriptor, pin);
  }
  bool FolderIdentity(const CString &path, CString &identity, SysHandle *pin) override
  {
    return _real.FolderIdentity(path, identity, pin);
  }
  bool HeldFolderPath(SysHandle folder, CString &path) override { return _real.HeldFolderPath(folder, path); }
  bool HeldFilePath(CFileHandle file, CString &path) override { return _real.HeldFilePath(file, path); }
  bool ClearHeldFolder(SysHandle folder) override { return _real.ClearHeldFolder(folder); }
  bool RemoveHeldFolder(SysHandle folder) override { return _real.RemoveHeldFolder(folder); }
  bool RandomBytes(void *buffer, uint32_t count) override { return _real.RandomBytes(buffer, count); }
  bool FullPath(const CString &path, CString &full) override { return _real.FullPath(path, full); }
  bool ShortPath(const CString &path, CString &shortPath) override { return _real.ShortPath(path, shortPath); }
  CString GetCurrentFolder() override { return _real.GetCurrentFolder(); }
  bool SetCurrentFolder(const CString &path) override { return _real.SetCurrentFolder(path); }
  bool DiskFreeSpace(const CString &path, uint64_t &freeForCaller, uint64_t &total) override
  {
    return _real.DiskFreeSpace(path, freeForCaller, total);
  }
  std::vector<CString> LogicalDrives() override { return _real.LogicalDrives(); }
  bool VolumeLabel(const CString &root, CString &label) override { return _real.VolumeLabel(root, label); }
  uint32_t DriveType(const CString &root) override { return _real.DriveType(root); }
  bool ShellFolder(int csidl, CString &path) override { return _real.ShellFolder(csidl, path); }
  bool ExpandEnvironment(const CString &text, CString &expanded) override
  {
    return _real.ExpandEnvironment(text, expanded);
  }
  bool TempFolder(CString &path) override { return _real.TempFolder(path); }
  bool CreateTempFile(const CString &folder, const CString &prefix, CString &path) override
  {
    return _real.CreateTempFile(folder, prefix, path);
  }
  bool StartProcess(const ProcessStart &start, SysHandle &process) override
  {
    // The process handle is made by _real. An override that answers with a handle of its own must
    // also override WaitForProcess, GetExitCode and CloseSysHandle, because these would otherwise
    // give the invented handle to _real.
    return _real.StartProcess(start, process);
  }
  bool ShellOpen(const CString &path, const CString &parameters, const CString &folder, int show) override
  {
    return _real.ShellOpen(path, parameters, folder, show);
  }
  bool ShellOpenAsUser(const CString &path, const CString &parameters, const CString &folder, int show) override
  {
    return _real.ShellOpenAsUser(path, parameters, folder, show);
  }
  bool IsElevated() override { return _real.IsElevated(); }
  WaitResult WaitForProcess(SysHandle process, uint32_t milliseconds) override
  {
    return _real.WaitForProcess(process, milliseconds);
  }
  bool GetExitCode(SysHandle process, uint32_t &code) override { return _real.GetExitCode(process, code); }
  void CloseSysHandle(SysHandle handle) override { _real.CloseSysHandle(handle); }
  void Pause(uint32_t milliseconds) override { _real.Pause(milliseconds); }
  bool StartThread(std::thread &thread, std::function<void()> body) override
  {
    // body arrived by value, so moving it on avoids a second copy of the callable and what it
    // captured. After the move body must not be called here; an override that wants to wrap the
    // work has to build its wrapper first and pass that on.
    return _real.StartThread(thread, std::move(body));
  }
  SysHandle LoadLibraryByPath(const CString &fullPath) override { return _real.LoadLibraryByPath(fullPath); }
  void *ProcAddress(SysHandle library, const char *name) override { return _real.ProcAddress(library, name); }
  void UnloadLibrary(SysHandle library) override { _real.UnloadLibrary(library); }
  SysHandle LoadResourceModule(const CString &fullPath) override { return _real.LoadResourceModule(fullPath); }
  const void *FindRawResource(SysHandle module, const CString &name, uint32_t &size) override
  {
    return _real.FindRawResource(module, name, size);
  }
  // Overriding only one of this and ComUninitialize upsets the pairing: with this one answered
  // locally, _real would still get the closing call without the opening one.
  bool ComInitialize() override { return _real.ComInitialize(); }
  void ComUninitialize() override { _real.ComUninitialize(); }
  bool CreateShellLink(const CString &linkPath, const ShellLink &link) override
  {
    return _real.CreateShellLink(linkPath, link);
  }
  // An override that returns an answer without calling _real puts no box on the screen, so a test
  // can run on with nobody there to click.
  int ShowMessageBox(const CString &text, const CString &caption, uint32_t flags) override
  {
    return _real.ShowMessageBox(text, caption, flags);
  }
  uint16_t UserDefaultLangId() override { return _real.UserDefaultLangId(); }
  bool HasFolderAccess(const CString &path, uint32_t access) override { return _real.HasFolderAccess(path, access); }
  bool HasRegistryKeyAccess(RegRoot root, const CString &key, uint32_t access) override
  {
    return _real.HasRegistryKeyAccess(root, key, access);
  }
  // The returned pointer is opaque here and is meant to come back through RestoreCursor, so the
  // two are best overridden together.
  void *ShowWaitCursor() override { return _real.ShowWaitCursor(); }
  void RestoreCursor(void *previous) override { _real.RestoreCursor(previous); }
  CString ProgramString(uint32_t id) override { return _real.ProgramString(id); }
  void *LoadBitmapFile(const CString &path) override { return _real.LoadBitmapFile(path); }
  CString ModulePath() override { return _real.ModulePath(); }
  CString CommandLine() override { return _real.CommandLine(); }
  std::vector<CString> CommandLineArguments() override { return _real.CommandLineArguments(); }
  // The handle filled in here is the one that the calls from Read to RemoveOnClose hand back to
  // _real. An override that opens something of its own has to take over those calls too, and
  // HeldFilePath with them.
  uint32_t Open(const CStringChar *path, unsigned flags, CFileHandle &handle) override
  {
    return _real.Open(path, flags, handle);
  }
  uint32_t Read(CFileHandle handle, void *buffer, uint32_t count, uint32_t &done) override
  {
    return _real.Read(handle, buffer, count, done);
  }
  uint32_t Write(CFileHandle handle, const void *buffer, uint32_t count, uint32_t &done) override
  {
    // done is filled in by _real, so a partial write reaches the caller with its true count.
    return _real.Write(handle, buffer, count, done);
  }
  uint32_t Seek(CFileHandle handle, int64_t offset, int from, uint64_t &position) override
  {
    return _real.Seek(handle, offset, from, position);
  }
  uint32_t GetLength(CFileHandle handle, uint64_t &length) override { return _real.GetLength(handle, length); }
  uint32_t Flush(CFileHandle handle) override { return _real.Flush(handle); }
  uint32_t Close(CFileHandle handle) override { return _real.Close(handle); }
  uint32_t Rename(CFileHandle handle, const CStringChar *from, const CStringChar *to) override
  {
    return _real.Rename(handle, from, to);
  }
  uint32_t RemoveOnClose(CFileHandle handle, const CStringChar *path, bool remove) override
  {
    return _real.RemoveOnClose(handle, path, remove);
  }

protected:
  // Protected so that an override can do its own part and then call the wrapped system. A
  // reference can't be pointed elsewhere later, which also leaves the class without assignment; a
  // copy shares the same wrapped system.
  ISystem &_real;
};

// A pure virtual function added to ISystem and not overridden above makes the class abstract, and
// the build stops here with this message instead of in some test that creates a derived object. A
// new virtual function with a body of its own would pass unnoticed. The opposite case, a call
// removed from ISystem or given other parameters, is caught by the override keywords.
static_assert(!std::is_abstract<ForwardingSystem>::value, "ForwardingSystem must forward every call");
