#include "Setup/Common/privateFolder.hpp"

#include "Setup/Common/fileRemoval.hpp"
#include "Setup/Common/paths.hpp"

const CStringChar *const PrivateFolderDescriptor = CSTR("D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
const CStringChar *const PrivateFolderRecordKey = CSTR("SOFTWARE\\Installer Engine Private Folders");

namespace
{
// Names tried before giving up; with 64 random bits a second try only
// follows a name planted on purpose.
const int NameAttempts = 8;
// Writes of a record: another run may delete the key between its creation
// and the write, when it drops its own last record.
const int RecordAttempts = 3;
const int SuffixLength = 16;
const int RemovalAttempts = 10;
const uint32_t RemovalPauseMs = 100;

bool IsHexDigit(CStringChar c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool HasPrivateFolderForm(const CString &path, const CString &prefix, const CString &ending)
{
  const int head = prefix.GetLength(), n = path.GetLength();
  if (n != head + SuffixLength + ending.GetLength()) return false;
  if (path.Left(head).CompareNoCase(prefix) != 0 || path.Right(ending.GetLength()).CompareNoCase(ending) != 0)
    return false;
  for (int i = head; i < head + SuffixLength; i++)
    if (!IsHexDigit(path[i])) return false;
  return true;
}

bool RecordedIdentity(const CString &path, CString &identity)
{
  return Sys().QueryRegString(RegRoot::LocalMachine, PrivateFolderRecordKey, path, identity) ==
           SysConst::ErrorSuccess &&
         !identity.IsEmpty();
}

bool WriteRecord(const CString &path, const CString &identity)
{
  for (int attempt = 0; attempt < RecordAttempts; attempt++)
    if (Sys().CreateRegKey(RegRoot::LocalMachine, PrivateFolderRecordKey) == SysConst::ErrorSuccess &&
        Sys().SetRegString(RegRoot::LocalMachine, PrivateFolderRecordKey, path, identity) == SysConst::ErrorSuccess)
      return true;
  return false;
}

// A name of the form that nothing has taken yet; empty when none is found.
CString FreeName(const CString &prefix, const CString &ending)
{
  for (int attempt = 0; attempt < NameAttempts; attempt++)
  {
    CString suffix = RandomNameSuffix();
    if (suffix.IsEmpty()) return CString();
    CString path = prefix + suffix + ending;
    if (!Sys().Exists(path)) return path;
  }
  return CString();
}

// One recorded folder of an earlier run.
void SweepRecord(const CString &path, const CString &prefix, const CString &ending)
{
  CString recorded, identity;
  if (!RecordedIdentity(path, recorded) || !Sys().FolderIdentity(path, identity) || identity != recorded)
  {
    // Gone, or another folder (or no folder) under the name now: not ours
    // to touch.
    ForgetPrivateFolder(path);
    return;
  }
  // A running program holds its folder: then the rename fails and the
  // record stays. The new name is recorded first, so that a run killed
  // from here on leaves a folder that the next sweep still knows.
  const CString aside = FreeName(prefix, ending);
  if (aside.IsEmpty() || !WriteRecord(aside, recorded)) return;
  if (!Sys().RenameFile(path, aside))
  {
    ForgetPrivateFolder(aside);
    return;
  }
  ForgetPrivateFolder(path);
  SysHandle pin = 0;
  if (!Sys().FolderIdentity(aside, identity, &pin) || identity != recorded)
  {
    // Put in place of the recorded one just before the rename: it goes
    // back under its name, untouched.
    Sys().CloseSysHandle(pin);
    ForgetPrivateFolder(aside);
    Sys().RenameFile(aside, path);
    return;
  }
  RemovePrivateFolder(aside, pin);
}
} // namespace

CString PrivateFoldersParent()
{
  CString windows;
  if (!Sys().ShellFolder(SysConst::CsidlWindows, windows) || windows.IsEmpty()) return CString();
  while (windows.GetLength() > 3 && (windows.Right(1) == CSTR("\\") || windows.Right(1) == CSTR("/")))
    windows = windows.Left(windows.GetLength() - 1);
  // Whether it is really there is shown when a folder is made in it: a
  // folder that a link put elsewhere is not used (MakePrivateFolder).
  return windows + (windows.Right(1) == CSTR("\\") ? CSTR("Temp") : CSTR("\\Temp"));
}

CString RandomNameSuffix()
{
  uint8_t bytes[8];
  if (!Sys().RandomBytes(bytes, sizeof bytes)) return CString();
  static const char digits[] = "0123456789abcdef";
  CString suffix;
  for (uint8_t b : bytes)
  {
    suffix += CStringChar(digits[b >> 4]);
    suffix += CStringChar(digits[b & 15]);
  }
  return suffix;
}

CString MakePrivateFolder(const CString &prefix, const CString &ending, SysHandle &pin)
{
  pin = 0;
  for (int attempt = 0; attempt < NameAttempts; attempt++)
  {
    CString suffix = RandomNameSuffix();
    if (suffix.IsEmpty()) return CString();
    CString path = prefix + suffix + ending;
    if (Sys().CreateSecuredFolder(path, PrivateFolderDescriptor, &pin))
    {
      // Held, so the folder read by name is the folder made, once the
      // handle shows that the name leads to it.
      CString held;
      if (Sys().HeldFolderPath(pin, held) && held.CompareNoCase(path) == 0 && RecordPrivateFolder(path)) return path;
      Sys().RemoveHeldFolder(pin);
      pin = 0;
      return CString();
    }
    // Only a name that is taken is worth another try.
    if (Sys().FileAttributes(path) == SysConst::InvalidFileAttributes) return CString();
  }
  return CString();
}

bool RecordPrivateFolder(const CString &path)
{
  CString identity;
  return Sys().FolderIdentity(path, identity) && WriteRecord(path, identity);
}

void ForgetPrivateFolder(const CString &path)
{
  Sys().DeleteRegValue(RegRoot::LocalMachine, PrivateFolderRecordKey, path);
  RegKeyInfo info;
  if (Sys().QueryRegKeyInfo(RegRoot::LocalMachine, PrivateFolderRecordKey, info) == SysConst::ErrorSuccess &&
      info.values == 0 && info.subKeys == 0)
    Sys().DeleteRegKey(RegRoot::LocalMachine, PrivateFolderRecordKey);
}

bool IsRecordedPrivateFolder(const CString &path)
{
  CString recorded, identity;
  return RecordedIdentity(path, recorded) && Sys().FolderIdentity(path, identity) && identity == recorded;
}

std::vector<CString> RecordedPrivateFolders()
{
  std::vector<CString> paths;
  CString name;
  for (uint32_t i = 0; Sys().EnumRegValue(RegRoot::LocalMachine, PrivateFolderRecordKey, i, name) ==
                       SysConst::ErrorSuccess;
       i++)
    if (!name.IsEmpty()) paths.push_back(name);
  return paths;
}

bool RemovePrivateFolder(const CString &path, SysHandle &pin)
{
  CString identity, recorded;
  if (!pin && (!RecordedIdentity(path, recorded) || !Sys().FolderIdentity(path, identity, &pin) || identity != recorded))
  {
    Sys().CloseSysHandle(pin);
    pin = 0;
    return false;
  }
  // A program started from the folder that has just ended may hold its
  // file for a moment longer (wine lets go of a process's image a little
  // after the process has ended): its content is tried a few times.
  for (int attempt = 0;; attempt++)
  {
    if (Sys().ClearHeldFolder(pin) || attempt + 1 >= RemovalAttempts) break;
    Sys().Pause(RemovalPauseMs);
  }
  const bool removed = Sys().RemoveHeldFolder(pin);
  pin = 0;
  if (!Sys().Exists(path)) ForgetPrivateFolder(path);
  return removed;
}

void SweepStalePrivateFolders(const CString &prefix, const CString &ending)
{
  for (const CString &path : RecordedPrivateFolders())
    if (HasPrivateFolderForm(path, prefix, ending)) SweepRecord(path, prefix, ending);
}
