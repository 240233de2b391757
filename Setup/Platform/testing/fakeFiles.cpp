/*
 * Plays a file system with its drives in memory. Absolute turns a path into parts, and Resolve
 * turns these into a lower-case key, with links followed, for one ordered map of nodes. Making or
 * writing a file needs an existing parent folder, which AddDrive, AddFolder or CreateFolder
 * provides. Pins and open files refer to nodes by key, so RenameFile has to rewrite their keys
 * too. An open file works on its own copy of the data, and Write hands that copy to
 * WriteWholeFile.
 */
#include "Setup/Platform/testing/fakeFiles.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace SysConst;
using namespace FakeCommon;

namespace
{
// Recursive, because methods that hold the lock call others that take it again, as
// CreateSecuredFolder does with CreateFolder.
typedef std::lock_guard<std::recursive_mutex> Guard;

// Ends a ring of links with a failure instead of an endless loop.
constexpr int MaxLinkHops = 40;

CString Slashes(const CString &path)
{
  CString p(path);
  p.Replace('/', '\\');
  return p;
}

CString LastPart(const CString &path)
{
  int slash = path.ReverseFind('\\');
  return slash < 0 ? path : path.Mid(slash + 1);
}

// On a mismatch the last star takes one more character and the match resumes behind it. For "*ab"
// and "aab", the star first takes nothing, 'b' fails against the second 'a', the star then takes
// the first 'a', and "ab" fits. Only A to Z are folded.
bool WildcardMatch(const CStringChar *pattern, const CStringChar *name)
{
  // Case-insensitive '*' and '?' with backtracking over the last star.
  const CStringChar *star = nullptr, *resume = nullptr;
  auto fold = [](CStringChar c) { return c >= 'A' && c <= 'Z' ? CStringChar(c + 32) : c; };
  while (*name)
  {
    if (*pattern == '*')
    {
      star = pattern++;
      resume = name;
    }
    else if (*pattern == '?' || (*pattern && fold(*pattern) == fold(*name)))
    {
      ++pattern;
      ++name;
    }
    else if (star)
    {
      pattern = star + 1;
      name = ++resume;
    }
    else
      return false;
  }
  while (*pattern == '*') ++pattern;
  return *pattern == 0;
}
} // namespace

// --- paths ----------------------------------------------------------------

bool FakeFiles::Find(const CString &path, Target &target) const
{
  Guard guard(_lock);
  target = Target();
  // True means only that the path can be resolved; exists tells whether something is there. A
  // final link is followed, so the target's attributes and identity come back.
  if (!Resolve(path, true, target.key)) return false;
  if (const Node *node = FindNode(target.key))
  {
    target.exists = true;
    target.attributes = node->attributes;
    target.identity = node->identity;
  }
  return true;
}

bool FakeFiles::Exists(const CString &path) { return FileAttributes(path) != InvalidFileAttributes; }

bool FakeFiles::IsFolder(const CString &path)
{
  uint32_t attributes = FileAttributes(path);
  return attributes != InvalidFileAttributes && (attributes & FileAttributeDirectory) != 0;
}

// Works on the text alone, apart from the short forms and the current folder. With C:\a\b as
// current folder, "..\x" gives the parts C:, a, x, and "\x" gives C:, x. It sets no last error
// itself; its callers do that where they need one.
bool FakeFiles::Absolute(const CString &path, std::vector<CString> &parts) const
{
  parts.clear();
  CString p = Slashes(path);
  if (p.IsEmpty() || p.Left(2) == CSTR("\\\\")) return false; // no UNC paths here
  // A short form names its long path (the full path comes out long).
  for (const auto &form : _shortPaths)
  {
    const int n = form.second.GetLength();
    if (p.GetLength() >= n && p.Left(n).CompareNoCase(form.second) == 0 && (p.GetLength() == n || p[n] == '\\'))
    {
      p = form.first + p.Mid(n);
      break;
    }
  }
  int start = 0;
  if (p.GetLength() >= 2 && IsDrivePart(p.Left(2)))
  {
    parts.push_back(p.Left(2));
    start = 2;
  }
  else
  {
    std::vector<CString> current;
    // SetCurrentFolder stores a full path, so this call to itself finds a drive and goes no
    // deeper.
    if (!_currentFolder.IsEmpty() && !(Absolute(_currentFolder, current))) return false;
    if (current.empty()) return false;
    if (p.GetString()[0] == '\\')
      parts.push_back(current[0]);
    else
      parts = current;
  }
  int n = p.GetLength();
  while (start < n)
  {
    int slash = p.Find('\\', start);
    int end = slash < 0 ? n : slash;
    CString part = p.Mid(start, end - start);
    if (part == CSTR(".") || part.IsEmpty())
    {
    }
    else if (part == CSTR(".."))
    {
      // The drive is never dropped, so "C:\..\x" is C:\x. This happens before links are followed:
      // "link\.." is the folder that holds the link, not the parent of its target.
      if (parts.size() > 1) parts.pop_back();
    }
    else if (part.FindOneOf(CSTR("<>:\"|?*")) >= 0)
      return false;
    else
      parts.push_back(part);
    if (slash < 0) break;
    start = slash + 1;
  }
  return true;
}

// Builds the key part by part, and where the key so far names a link, puts the link's target in
// its place. If c:\l leads to d:\t, C:\L\X becomes d:\t\x. A missing node does not stop it, so
// callers must look the key up with FindNode.
bool FakeFiles::Resolve(const CString &path, bool followLast, CString &key) const
{
  std::vector<CString> parts;
  if (!Absolute(path, parts)) return false;
  key = Lower(parts[0]);
  int hops = 0;
  for (size_t i = 1; i < parts.size(); ++i)
  {
    key += CStringChar('\\');
    key += Lower(parts[i]);
    // Callers that act on the name itself, such as RemoveFile and RenameFile, get the key of the
    // link and not of its target.
    if (i + 1 == parts.size() && !followLast) break;
    for (const Node *node = FindNode(key); node && !node->linkTarget.IsEmpty(); node = FindNode(key))
    {
      if (++hops > MaxLinkHops) return false;
      key = node->linkTarget;
    }
  }
  return true;
}

FakeFiles::Node *FakeFiles::FindNode(const CString &key)
{
  auto it = _nodes.find(key);
  return it == _nodes.end() ? nullptr : &it->second;
}

const FakeFiles::Node *FakeFiles::FindNode(const CString &key) const
{
  auto it = _nodes.find(key);
  return it == _nodes.end() ? nullptr : &it->second;
}

// c:\a gives c:, and c: gives an empty key, by which RemoveFolder knows a drive root.
CString FakeFiles::ParentKey(const CString &key)
{
  int slash = key.ReverseFind('\\');
  return slash < 0 ? CString() : key.Left(slash);
}

// The first key at or after "c:\a\" is below c:\a if anything is. The separator keeps a sibling
// such as c:\ab out.
bool FakeFiles::HasChildren(const CString &key) const
{
  CString prefix = key + CStringChar('\\');
  auto it = _nodes.lower_bound(prefix);
  return it != _nodes.end() && it->first.Left(prefix.GetLength()) == prefix;
}

CString FakeFiles::DisplayPath(const CString &key) const
{
  const Node *node = FindNode(key);
  return node ? node->path : key;
}

// Unlike CreateFolder it fills in each missing level, the drive's node included. Each longer piece
// of the path is resolved anew, so a link on the way sends the rest below its target, and the
// stored path is built on the parent found there.
void FakeFiles::MakeFolders(const CString &path)
{
  std::vector<CString> parts;
  if (!Absolute(path, parts)) return;
  CString display;
  for (size_t i = 0; i < parts.size(); ++i)
  {
    display += i ? CString(CStringChar('\\')) + parts[i] : parts[i];
    CString key;
    if (!Resolve(display, true, key)) return;
    if (!FindNode(key))
    {
      Node folder;
      folder.identity = ++_lastIdentity;
      CString parent = ParentKey(key);
      folder.path = parent.IsEmpty() ? display : DisplayPath(parent) + CStringChar('\\') + parts[i];
      folder.attributes = FileAttributeDirectory;
      folder.lastWriteTime = _counters.Tick();
      _nodes[key] = folder;
    }
  }
}

// --- files and folders --------------------------------------------------

void FakeFiles::AddFolder(const CString &path)
{
  Guard guard(_lock);
  MakeFolders(path);
}

// Puts a new node at the key without the checks of WriteWholeFile: a read-only or locked file is
// replaced too, and the identity is new.
void FakeFiles::AddFile(const CString &path, const std::string &data, uint32_t attributes)
{
  Guard guard(_lock);
  CString full;
  if (!FullPath(path, full)) return;
  MakeFolders(full.Left(full.ReverseFind('\\')));
  CString key;
  if (!Resolve(full, true, key)) return;
  Node file;
  file.identity = ++_lastIdentity;
  file.path = DisplayPath(ParentKey(key)) + CStringChar('\\') + LastPart(full);
  file.attributes = attributes ? attributes : FileAttributeArchive;
  file.data = data;
  file.lastWriteTime = _counters.Tick();
  _nodes[key] = file;
}

// The target is resolved now and kept as a key; it need not exist. The link's own name is resolved
// without following it, so an existing link is replaced and not its target.
void FakeFiles::AddLink(const CString &path, const CString &target, uint32_t attributes)
{
  Guard guard(_lock);
  CString full, targetKey, key;
  if (!FullPath(path, full) || !Resolve(target, true, targetKey)) return;
  MakeFolders(full.Left(full.ReverseFind('\\')));
  if (!Resolve(full, false, key)) return;
  Node link;
  link.identity = ++_lastIdentity;
  link.path = DisplayPath(ParentKey(key)) + CStringChar('\\') + LastPart(full);
  link.attributes = attributes | FileAttributeReparsePoint;
  link.linkTarget = targetKey;
  link.lastWriteTime = _counters.Tick();
  _nodes[key] = link;
}

void FakeFiles::AddFolderLink(const CString &path, const CString &target)
{
  AddLink(path, target, FileAttributeDirectory);
}

void FakeFiles::AddFileLink(const CString &path, const CString &target)
{
  AddLink(path, target, FileAttributeArchive);
}

CString FakeFiles::FolderDescriptor(const CString &path) const
{
  Guard guard(_lock);
  CString key;
  if (!Resolve(path, false, key)) return CString();
  auto found = _folderDescriptors.find(key);
  return found == _folderDescriptors.end() || !FindNode(key) ? CString() : found->second;
}

int FakeFiles::PinnedFolders() const
{
  Guard guard(_lock);
  return int(_pins.size());
}

bool FakeFiles::ClosePin(SysHandle pin)
{
  Guard guard(_lock);
  return _pins.erase(pin) != 0;
}

// An empty descriptor is refused before anything is made. Resolve gives the key that CreateFolder
// has just used, since neither follows a final link. One lock spans both steps, so no other thread
// meets the folder without its descriptor.
bool FakeFiles::CreateSecuredFolder(const CString &path, const CString &descriptor, SysHandle *pin)
{
  Guard guard(_lock);
  if (pin) *pin = 0;
  if (descriptor.IsEmpty()) return FailBool(ErrorInvalidParameter);
  if (!CreateFolder(path)) return false;
  CString key;
  Resolve(path, false, key);
  _folderDescriptors[key] = descriptor;
  if (pin)
  {
    *pin = _counters.NextPin();
    _pins[*pin] = key;
  }
  return true;
}

// The text is a fixed prefix and the node's number in 16 hexadecimal digits, so number 26 ends in
// 1a after 14 zeros. RenameFile carries the number along, while a folder removed and made again
// gets a new one.
bool FakeFiles::FolderIdentity(const CString &path, CString &identity, SysHandle *pin)
{
  Guard guard(_lock);
  identity.Empty();
  if (pin) *pin = 0;
  CString key;
  if (!Resolve(path, false, key)) return FailBool(ErrorInvalidParameter);
  const Node *node = FindNode(key);
  if (!node) return FailBool(FindNode(ParentKey(key)) ? ErrorFileNotFound : ErrorPathNotFound);
  // The final link was not followed, so a link to a folder is seen as a link and refused.
  if (!(node->attributes & FileAttributeDirectory) || (node->attributes & FileAttributeReparsePoint))
    return FailBool(ErrorDirectory);
  char text[48];
  snprintf(text, sizeof text, "0000fa4e-%016llx", static_cast<unsigned long long>(node->identity));
  identity = CString::FromUtf8(text);
  if (pin)
  {
    *pin = _counters.NextPin();
    _pins[*pin] = key;
  }
  return true;
}

bool FakeFiles::HeldFolderPath(SysHandle folder, CString &path) const
{
  Guard guard(_lock);
  path.Empty();
  auto pinned = _pins.find(folder);
  if (pinned == _pins.end()) return FailBool(ErrorInvalidHandle);
  path = DisplayPath(pinned->second);
  return true;
}

bool FakeFiles::HeldFilePath(CFileHandle file, CString &path) const
{
  Guard guard(_lock);
  path.Empty();
  auto open = _openFiles.find(file);
  if (open == _openFiles.end()) return FailBool(ErrorInvalidHandle);
  path = DisplayPath(open->second.key);
  return true;
}

// Empties the folder but leaves the folder itself. The first pass marks what stays: for a held
// c:\a and a locked c:\a\b\f, the walk up marks c:\a\b\f and c:\a\b and stops at c:\a, which is
// shorter than the prefix. The second pass erases the rest. Marking must finish first, because a
// folder sorts before its contents and would be erased before a kept file turned up.
bool FakeFiles::ClearHeldFolder(SysHandle folder)
{
  Guard guard(_lock);
  auto pinned = _pins.find(folder);
  if (pinned == _pins.end()) return FailBool(ErrorInvalidHandle);
  const CString prefix = pinned->second + CStringChar('\\');
  // A link stays, and with it every folder above it; so does a file in use.
  std::set<CString> kept;
  for (auto it = _nodes.lower_bound(prefix); it != _nodes.end() && it->first.Left(prefix.GetLength()) == prefix; ++it)
    if (!it->second.linkTarget.IsEmpty() || (it->second.attributes & FileAttributeReparsePoint) || _locked.count(it->first))
      for (CString key = it->first; key.GetLength() > prefix.GetLength(); key = ParentKey(key)) kept.insert(key);
  for (auto it = _nodes.lower_bound(prefix); it != _nodes.end() && it->first.Left(prefix.GetLength()) == prefix;)
    it = kept.count(it->first) ? std::next(it) : _nodes.erase(it);
  return kept.empty();
}

// The pin is erased before the checks, so the handle is spent even when the removal fails, and it
// does not count among the pins that block it.
bool FakeFiles::RemoveHeldFolder(SysHandle folder)
{
  Guard guard(_lock);
  auto pinned = _pins.find(folder);
  if (pinned == _pins.end()) return FailBool(ErrorInvalidHandle);
  const CString key = pinned->second;
  _pins.erase(pinned);
  if (!FindNode(key)) return FailBool(ErrorFileNotFound);
  if (HasChildren(key)) return FailBool(ErrorDirNotEmpty);
  for (const auto &other : _pins)
    if (other.second == key) return FailBool(ErrorSharingViolation);
  _nodes.erase(key);
  return true;
}

bool FakeFiles::WriteNewFile(const CString &path, const std::string &data)
{
  Guard guard(_lock);
  CString key;
  // A link at this name counts as an existing file, even if its target is missing.
  if (!Resolve(path, false, key)) return FailBool(ErrorInvalidParameter);
  if (FindNode(key)) return FailBool(ErrorFileExists);
  return WriteWholeFile(path, data);
}

// Marks the key as in use, whether or not a file is there. RemoveFile, WriteWholeFile and
// RenameFile then fail with a sharing violation. Opening a file does not set this mark.
void FakeFiles::LockFile(const CString &path)
{
  Guard guard(_lock);
  CString key;
  if (Resolve(path, true, key)) _locked.insert(key);
}

void FakeFiles::UnlockFile(const CString &path)
{
  Guard guard(_lock);
  CString key;
  if (Resolve(path, true, key)) _locked.erase(key);
}

void FakeFiles::DenyFileReading(const CString &path)
{
  Guard guard(_lock);
  CString key;
  if (Resolve(path, true, key)) _readDenied.insert(key);
}

// Absolute and ShortPath take the first pair that fits, so a pair for a deeper folder must be set
// before one for a folder above it.
void FakeFiles::SetShortPath(const CString &longPath, const CString &shortPath)
{
  Guard guard(_lock);
  _shortPaths.emplace_back(longPath, shortPath);
}

// FullPath first gives the long form, then the long prefix is exchanged: with C:\Long Name paired
// to C:\LONGNA~1, "C:\Long Name\x" gives C:\LONGNA~1\x. Without a fitting pair the long path is
// the answer.
bool FakeFiles::ShortPath(const CString &path, CString &shortPath)
{
  Guard guard(_lock);
  shortPath.Empty();
  CString key, full;
  if (!Resolve(path, true, key) || !FullPath(path, full)) return FailBool(ErrorInvalidParameter);
  if (!FindNode(key)) return FailBool(ErrorFileNotFound);
  shortPath = full;
  for (const auto &form : _shortPaths)
  {
    const int n = form.first.GetLength();
    if (full.GetLength() >= n && full.Left(n).CompareNoCase(form.first) == 0 &&
        (full.GetLength() == n || full[n] == '\\'))
    {
      shortPath = form.second + full.Mid(n);
      break;
    }
  }
  // A final separator stays, as the system keeps it.
  const int length = path.GetLength();
  if (length > 0 && (path[length - 1] == '\\' || path[length - 1] == '/') && shortPath.Right(1) != CSTR("\\"))
    shortPath += CStringChar('\\');
  return true;
}

void FakeFiles::DenyFolderAccess(const CString &path)
{
  Guard guard(_lock);
  CString key;
  if (Resolve(path, true, key)) _deniedFolders.insert(key);
}

bool FakeFiles::HasFolderAccess(const CString &path, uint32_t)
{
  Guard guard(_lock);
  CString key;
  if (!Resolve(path, true, key) || !FindNode(key)) return FailBool(ErrorFileNotFound);
  // Only the folder named is denied, not those below it, and the second argument plays no part.
  if (_deniedFolders.count(key)) return FailBool(ErrorAccessDenied);
  return true;
}

uint32_t FakeFiles::FileAttributes(const CString &path)
{
  Guard guard(_lock);
  CString key;
  if (!Resolve(path, false, key)) return Fail(ErrorInvalidParameter), InvalidFileAttributes;
  const Node *node = FindNode(key);
  // A missing name in an existing folder and a missing folder get different errors. The comma sets
  // the error, then yields the invalid value.
  if (!node) return Fail(FindNode(ParentKey(key)) ? ErrorFileNotFound : ErrorPathNotFound), InvalidFileAttributes;
  return node->attributes;
}

bool FakeFiles::ChangeFileAttributes(const CString &path, uint32_t attributes)
{
  Guard guard(_lock);
  CString key;
  if (!Resolve(path, false, key)) return FailBool(ErrorInvalidParameter);
  Node *node = FindNode(key);
  if (!node) return FailBool(ErrorFileNotFound);
  const uint32_t kept = FileAttributeDirectory | FileAttributeReparsePoint;
  // The directory and reparse point bits stay as they are. Normal is dropped beside other bits and
  // set when none are left: an archive file changed to normal comes to 0 here and to normal below.
  node->attributes = (node->attributes & kept) | (attributes & ~(kept | FileAttributeNormal));
  if (node->attributes == 0) node->attributes = FileAttributeNormal;
  return true;
}

bool FakeFiles::CreateFolder(const CString &path)
{
  Guard guard(_lock);
  CString key, full;
  if (!Resolve(path, false, key) || !FullPath(path, full)) return FailBool(ErrorInvalidParameter);
  if (FindNode(key)) return FailBool(ErrorAlreadyExists);
  // Makes one level only. The stored path joins the parent's own spelling with the last name as
  // the caller wrote it.
  const Node *parent = FindNode(ParentKey(key));
  if (!parent || !(parent->attributes & FileAttributeDirectory)) return FailBool(ErrorPathNotFound);
  Node folder;
  folder.identity = ++_lastIdentity;
  folder.path = parent->path + CStringChar('\\') + LastPart(full);
  folder.attributes = FileAttributeDirectory;
  folder.lastWriteTime = _counters.Tick();
  _nodes[key] = folder;
  return true;
}

bool FakeFiles::RemoveFolder(const CString &path)
{
  Guard guard(_lock);
  CString key;
  if (!Resolve(path, false, key)) return FailBool(ErrorInvalidParameter);
  Node *node = FindNode(key);
  if (!node) return FailBool(ErrorFileNotFound);
  if (!(node->attributes & FileAttributeDirectory)) return FailBool(ErrorDirectory);
  if (ParentKey(key).IsEmpty() || (node->attributes & FileAttributeReadOnly)) return FailBool(ErrorAccessDenied);
  for (const auto &pinned : _pins)
    if (pinned.second == key) return FailBool(ErrorSharingViolation);
  // Contents and the current folder do not matter for a link, since paths through it resolve to
  // keys below the target.
  if (node->linkTarget.IsEmpty())
  {
    if (HasChildren(key)) return FailBool(ErrorDirNotEmpty);
    CString current;
    if (Resolve(_currentFolder, true, current) && HasPrefixPath(current, key)) return FailBool(ErrorSharingViolation);
  }
  // A link goes by itself; its target stays.
  _nodes.erase(key);
  return true;
}

bool FakeFiles::RemoveFile(const CString &path)
{
  Guard guard(_lock);
  CString key;
  if (!Resolve(path, false, key)) return FailBool(ErrorInvalidParameter);
  Node *node = FindNode(key);
  if (!node) return FailBool(FindNode(ParentKey(key)) ? ErrorFileNotFound : ErrorPathNotFound);
  if (node->attributes & (FileAttributeDirectory | FileAttributeReadOnly)) return FailBool(ErrorAccessDenied);
  if (_locked.count(key)) return FailBool(ErrorSharingViolation);
  _nodes.erase(key);
  return true;
}

bool FakeFiles::CopyFileTo(const CString &from, const CString &to, bool failIfExists)
{
  Guard guard(_lock);
  CString fromKey, toKey, full;
  if (!Resolve(from, true, fromKey) || !Resolve(to, true, toKey) || !FullPath(to, full))
    return FailBool(ErrorInvalidParameter);
  const Node *source = FindNode(fromKey);
  if (!source) return FailBool(ErrorFileNotFound);
  if (source->attributes & FileAttributeDirectory) return FailBool(ErrorAccessDenied);
  const Node *parent = FindNode(ParentKey(toKey));
  if (!parent || !(parent->attributes & FileAttributeDirectory)) return FailBool(ErrorPathNotFound);
  if (fromKey == toKey) return FailBool(ErrorSharingViolation);
  if (const Node *target = FindNode(toKey))
  {
    if (failIfExists) return FailBool(ErrorFileExists);
    if (target->attributes & (FileAttributeDirectory | FileAttributeReadOnly)) return FailBool(ErrorAccessDenied);
    if (_locked.count(toKey)) return FailBool(ErrorSharingViolation);
  }
  // The copy keeps the source's data, attributes and last write time, so the clock does not tick,
  // but it is a file of its own with a new identity.
  Node copy = *source;
  copy.identity = ++_lastIdentity;
  copy.path = parent->path + CStringChar('\\') + LastPart(full);
  _nodes[toKey] = copy;
  return true;
}

// RenameFile refuses an existing target, so the target is erased first. Both locks are checked
// before that, so that a lock cannot stop the rename once the target is gone.
bool FakeFiles::MoveFileOver(const CString &from, const CString &to)
{
  Guard guard(_lock);
  CString fromKey, toKey;
  if (!Resolve(from, false, fromKey) || !Resolve(to, false, toKey)) return FailBool(ErrorInvalidParameter);
  const Node *source = FindNode(fromKey);
  if (!source) return FailBool(ErrorFileNotFound);
  if (source->attributes & FileAttributeDirectory) return FailBool(ErrorAccessDenied);
  if (const Node *target = FindNode(toKey))
  {
    // Names that differ only in case share a key. Going on would erase the file that is to be
    // moved.
    if (fromKey == toKey) return true;
    if (target->attributes & (FileAttributeDirectory | FileAttributeReadOnly)) return FailBool(ErrorAccessDenied);
    if (_locked.count(toKey) || _locked.count(fromKey)) return FailBool(ErrorSharingViolation);
    _nodes.erase(toKey);
  }
  return RenameFile(from, to);
}

bool FakeFiles::RemoveFileAtRestart(const CString &path)
{
  Guard guard(_lock);
  CString key;
  if (!Resolve(path, false, key)) return FailBool(ErrorInvalidParameter);
  if (!FindNode(key)) return FailBool(ErrorFileNotFound);
  CString full;
  // The file is only noted here and stays in the map.
  _removalsAtRestart.push_back(FullPath(path, full) ? full : path);
  return true;
}

std::vector<CString> FakeFiles::RemovalsAtRestart() const
{
  Guard guard(_lock);
  return _removalsAtRestart;
}

// Moves a node and everything below it by giving the nodes new keys and paths. From c:\a to c:\b,
// c:\a\x becomes c:\b\x, while data, identity and times stay. Nothing changes until the checks
// have passed.
bool FakeFiles::RenameFile(const CString &from, const CString &to)
{
  Guard guard(_lock);
  CString fromKey, toKey, full;
  if (!Resolve(from, false, fromKey) || !Resolve(to, false, toKey) || !FullPath(to, full))
    return FailBool(ErrorInvalidParameter);
  if (!FindNode(fromKey)) return FailBool(ErrorFileNotFound);
  if (FindNode(toKey)) return FailBool(ErrorAlreadyExists);
  const Node *parent = FindNode(ParentKey(toKey));
  if (!parent || !(parent->attributes & FileAttributeDirectory)) return FailBool(ErrorPathNotFound);
  if (HasPrefixPath(toKey, fromKey)) return FailBool(ErrorInvalidParameter); // into itself
  // A lock anywhere in the tree blocks the move, but a pin only on the moved folder itself; deeper
  // pins are carried along below.
  for (const CString &locked : _locked)
    if (HasPrefixPath(locked, fromKey)) return FailBool(ErrorSharingViolation);
  for (const auto &pinned : _pins)
    if (pinned.second == fromKey) return FailBool(ErrorSharingViolation);
  CString newPath = parent->path + CStringChar('\\') + LastPart(full);
  // Copied, because the loop below erases the node it comes from.
  CString oldPath = FindNode(fromKey)->path;
  std::vector<std::pair<CString, Node>> moved;
  // The whole map is walked, since the tree need not be one run of keys: c:\a-b sorts between c:\a
  // and c:\a\x. New keys go in after the walk, so it cannot come upon them.
  for (auto it = _nodes.begin(); it != _nodes.end();)
  {
    if (HasPrefixPath(it->first, fromKey))
    {
      Node node = it->second;
      node.path = newPath + node.path.Mid(oldPath.GetLength());
      moved.push_back({toKey + it->first.Mid(fromKey.GetLength()), node});
      it = _nodes.erase(it);
    }
    else
      ++it;
  }
  for (auto &m : moved) _nodes[m.first] = m.second;
  // Handles hold their node, not its name.
  for (auto &pinned : _pins)
    if (HasPrefixPath(pinned.second, fromKey)) pinned.second = toKey + pinned.second.Mid(fromKey.GetLength());
  for (auto &open : _openFiles)
    if (HasPrefixPath(open.second.key, fromKey)) open.second.key = toKey + open.second.key.Mid(fromKey.GetLength());
  return true;
}

bool FakeFiles::FindFiles(const CString &pattern, std::vector<FolderEntry> &entries)
{
  Guard guard(_lock);
  entries.clear();
  CString p = Slashes(pattern);
  int slash = p.ReverseFind('\\');
  CString folder = slash < 0 ? _currentFolder : slash == 2 && p.GetString()[1] == ':' ? p.Left(3) : p.Left(slash);
  CString mask = slash < 0 ? p : p.Mid(slash + 1);
  if (mask.IsEmpty()) return FailBool(ErrorFileNotFound);
  CString key;
  if (!Resolve(folder, true, key)) return FailBool(ErrorInvalidParameter);
  const Node *dir = FindNode(key);
  if (!dir || !(dir->attributes & FileAttributeDirectory)) return FailBool(ErrorPathNotFound);
  // WildcardMatch would ask for a dot with "*.*", but this mask takes names without one too.
  bool all = mask == CSTR("*") || mask == CSTR("*.*");
  CString prefix = key + CStringChar('\\');
  // The run of keys holds deeper levels too, and a further separator tells them: for c:\a, c:\a\b
  // is listed and c:\a\b\f is passed over. A link appears with its own attributes, and "." and
  // ".." do not appear.
  for (auto it = _nodes.lower_bound(prefix); it != _nodes.end() && it->first.Left(prefix.GetLength()) == prefix; ++it)
  {
    if (it->first.Find('\\', prefix.GetLength()) >= 0) continue; // deeper
    CString name = LastPart(it->second.path);
    if (!all && !WildcardMatch(mask, name)) continue;
    FolderEntry entry;
    entry.name = name;
    entry.attributes = it->second.attributes;
    entry.size = it->second.data.size();
    entry.lastWriteTime = it->second.lastWriteTime;
    entries.push_back(entry);
  }
  if (entries.empty()) return FailBool(ErrorFileNotFound);
  return true;
}

bool FakeFiles::OpensForReading(const CString &path)
{
  std::string data;
  return ReadWholeFile(path, data);
}

bool FakeFiles::ReadWholeFile(const CString &path, std::string &data)
{
  Guard guard(_lock);
  data.clear();
  CString key;
  if (!Resolve(path, true, key)) return FailBool(ErrorInvalidParameter);
  const Node *node = FindNode(key);
  if (!node) return FailBool(ErrorFileNotFound);
  if (node->attributes & FileAttributeDirectory) return FailBool(ErrorAccessDenied);
  if (_readDenied.count(key)) return FailBool(ErrorSharingViolation);
  data = node->data;
  return true;
}

// A final link is followed. An existing file keeps its identity, attributes and stored path, and
// only its data and time change; a new one gets the archive bit.
bool FakeFiles::WriteWholeFile(const CString &path, const std::string &data)
{
  Guard guard(_lock);
  CString key, full;
  if (!Resolve(path, true, key) || !FullPath(path, full)) return FailBool(ErrorInvalidParameter);
  const Node *parent = FindNode(ParentKey(key));
  if (!parent || !(parent->attributes & FileAttributeDirectory)) return FailBool(ErrorPathNotFound);
  if (Node *node = FindNode(key))
  {
    if (node->attributes & (FileAttributeDirectory | FileAttributeReadOnly)) return FailBool(ErrorAccessDenied);
    if (_locked.count(key)) return FailBool(ErrorSharingViolation);
    node->data = data;
    node->lastWriteTime = _counters.Tick();
    return true;
  }
  Node file;
  file.identity = ++_lastIdentity;
  file.path = parent->path + CStringChar('\\') + LastPart(full);
  file.attributes = FileAttributeArchive;
  file.data = data;
  file.lastWriteTime = _counters.Tick();
  _nodes[key] = file;
  return true;
}

// Joins the parts again and leaves links as they are. A bare drive gets a separator, "C:\", while
// longer paths end without one.
bool FakeFiles::FullPath(const CString &path, CString &full)
{
  Guard guard(_lock);
  full.Empty();
  std::vector<CString> parts;
  if (!Absolute(path, parts)) return FailBool(ErrorInvalidParameter);
  full = parts[0];
  if (parts.size() == 1) full += CStringChar('\\');
  for (size_t i = 1; i < parts.size(); ++i) full += CStringChar('\\') + parts[i];
  return true;
}

CString FakeFiles::GetCurrentFolder()
{
  Guard guard(_lock);
  return _currentFolder;
}

bool FakeFiles::SetCurrentFolder(const CString &path)
{
  Guard guard(_lock);
  CString key, full;
  if (!Resolve(path, true, key) || !FullPath(path, full)) return FailBool(ErrorInvalidParameter);
  const Node *node = FindNode(key);
  if (!node || !(node->attributes & FileAttributeDirectory)) return FailBool(ErrorFileNotFound);
  if (full.GetLength() > 3) full.TrimRight('\\');
  _currentFolder = full;
  return true;
}

// Ignores DenyFileReading and sets no error of its own for a missing file, which looks the same as
// an empty one.
std::string FakeFiles::FileData(const CString &path) const
{
  Guard guard(_lock);
  CString key;
  if (!Resolve(path, true, key)) return std::string();
  const Node *node = FindNode(key);
  return node ? node->data : std::string();
}

std::vector<CString> FakeFiles::TreeBelow(const CString &folder) const
{
  Guard guard(_lock);
  std::vector<CString> paths;
  CString key;
  if (!Resolve(folder, true, key)) return paths;
  CString prefix = key + CStringChar('\\');
  for (auto it = _nodes.lower_bound(prefix); it != _nodes.end() && it->first.Left(prefix.GetLength()) == prefix; ++it)
    paths.push_back(it->second.path);
  return paths;
}

// --- drives -----------------------------------------------------------------

void FakeFiles::AddDrive(const CString &root, uint32_t type, const CString &label, uint64_t freeBytes,
                          uint64_t totalBytes)
{
  Guard guard(_lock);
  CString letter = root.Left(2);
  letter.MakeUpper();
  if (!IsDrivePart(letter)) return;
  for (Drive &d : _drives)
    if (d.root.Left(2) == letter)
    {
      // A drive that is set again gets new values, while its nodes stay.
      d = Drive{letter + CStringChar('\\'), type, label, freeBytes, totalBytes};
      return;
    }
  _drives.push_back(Drive{letter + CStringChar('\\'), type, label, freeBytes, totalBytes});
  // The node has the path "C:" and the key c:, while the drive list holds "C:\". Without a node
  // for the root, CreateFolder would find no parent there.
  Node node;
  node.identity = ++_lastIdentity;
  node.path = letter;
  node.attributes = FileAttributeDirectory;
  _nodes[Lower(letter)] = node;
}

bool FakeFiles::DiskFreeSpace(const CString &path, uint64_t &freeForCaller, uint64_t &total)
{
  Guard guard(_lock);
  freeForCaller = total = 0;
  CString key;
  if (!Resolve(path, true, key)) return FailBool(ErrorInvalidParameter);
  const Node *node = FindNode(key);
  if (!node || !(node->attributes & FileAttributeDirectory)) return FailBool(ErrorPathNotFound);
  // The key has its links followed, so a folder link from C: into D: answers with the numbers of
  // D:.
  for (const Drive &d : _drives)
    if (Lower(d.root.Left(2)) == key.Left(2))
    {
      freeForCaller = d.freeBytes;
      total = d.totalBytes;
      return true;
    }
  return FailBool(ErrorPathNotFound);
}

std::vector<CString> FakeFiles::LogicalDrives()
{
  Guard guard(_lock);
  std::vector<CString> roots;
  for (const Drive &d : _drives) roots.push_back(d.root);
  std::sort(roots.begin(), roots.end());
  return roots;
}

bool FakeFiles::VolumeLabel(const CString &root, CString &label)
{
  Guard guard(_lock);
  label.Empty();
  CString letter = root.Left(2);
  letter.MakeUpper();
  for (const Drive &d : _drives)
    if (d.root.Left(2) == letter)
    {
      // A CD drive without a label counts as empty; other drives without one succeed with an empty
      // text.
      if (d.type == DriveCdRom && d.label.IsEmpty()) return FailBool(21); // no disc in the drive
      label = d.label;
      return true;
    }
  return FailBool(ErrorPathNotFound);
}

uint32_t FakeFiles::DriveType(const CString &root)
{
  Guard guard(_lock);
  CString letter = root.Left(2);
  letter.MakeUpper();
  for (const Drive &d : _drives)
    if (d.root.Left(2) == letter) return d.type;
  return DriveNoRootDir;
}

// --- the class library's files ------------------------------------------

bool FakeFiles::FileFault::Hits(const CString &path, uint64_t end) const
{
  // With a size of 100, an end of 100 passes and 101 is hit. An empty fragment turns the fault
  // off. The search minds case and uses the handle's path, not its key.
  return !fragment.empty() && end > size && path.ToUtf8().find(fragment) != std::string::npos;
}

void FakeFiles::FailWritesAt(const std::string &fragment, uint64_t size)
{
  Guard guard(_lock);
  _writeFault = FileFault{fragment, size};
}

void FakeFiles::FailReadsAt(const std::string &fragment, uint64_t size)
{
  Guard guard(_lock);
  _readFault = FileFault{fragment, size};
}

void FakeFiles::SetWriteHook(const std::function<void(const std::string &, uint64_t)> &hook)
{
  Guard guard(_lock);
  _writeHook = hook;
}

int FakeFiles::OpenFiles() const
{
  Guard guard(_lock);
  return int(_openFiles.size());
}

bool FakeFiles::RemovedOnClose(const CString &path) const
{
  Guard guard(_lock);
  for (const auto &open : _openFiles)
    if (open.second.removeOnClose && open.second.path.CompareNoCase(path) == 0) return true;
  return false;
}

// The handle gets its own copy of the data, so it does not see what other handles write later. The
// helpers leave their error as the thread's last error, and Fail(LastError()) returns that code to
// the caller.
uint32_t FakeFiles::Open(const CStringChar *path, unsigned flags, CFileHandle &handle)
{
  Guard guard(_lock);
  OpenFile file;
  file.path = path;
  const uint32_t attributes = FileAttributes(file.path);
  const bool exists = attributes != InvalidFileAttributes;
  if (flags & (CFile::modeWrite | CFile::modeReadWrite))
  {
    if (exists && (flags & CFile::modeCreate) && (flags & CFile::modeCreateNew)) return Fail(ErrorFileExists);
    if (exists && (attributes & (FileAttributeReadOnly | FileAttributeDirectory))) return Fail(ErrorAccessDenied);
    if (!exists && !(flags & CFile::modeCreate)) return Fail(LastError());
    if (!exists || !(flags & CFile::modeNoTruncate))
    {
      if (!WriteWholeFile(file.path, std::string())) return Fail(LastError());
    }
    else if (!ReadWholeFile(file.path, file.data))
      return Fail(LastError());
  }
  else
  {
    if (!exists) return Fail(LastError());
    if (!ReadWholeFile(file.path, file.data)) return Fail(LastError());
  }
  file.renamable = (flags & CFile::modeRename) != 0;
  // RenameFile updates this key when the file moves, which lets HeldFilePath give the present
  // path.
  Resolve(file.path, true, file.key);
  handle = _nextFile++;
  _openFiles[handle] = file;
  return ErrorSuccess;
}

uint32_t FakeFiles::Read(CFileHandle handle, void *buffer, uint32_t count, uint32_t &done)
{
  Guard guard(_lock);
  done = 0;
  auto found = _openFiles.find(handle);
  if (found == _openFiles.end()) return Fail(ErrorInvalidHandle);
  OpenFile &file = found->second;
  // Tested with the count asked for and not with what is left, so a large read can hit the fault
  // in a short file.
  if (_readFault.Hits(file.path, file.position + count)) return Fail(CFileOsError::ReadFault);
  // With 10 bytes, position 8 and a count of 5, done is 2. At or past the end the call succeeds
  // with done at 0.
  if (file.position < file.data.size()) done = uint32_t(std::min<uint64_t>(count, file.data.size() - file.position));
  if (done) memcpy(buffer, file.data.data() + file.position, done);
  file.position += done;
  return ErrorSuccess;
}

// Locks twice, with the hook between. The hook, the path and the length before the write are
// copied out first, so that this call does not hold the lock while the hook runs, and the hook can
// use the files, even from another thread.
uint32_t FakeFiles::Write(CFileHandle handle, const void *buffer, uint32_t count, uint32_t &done)
{
  done = 0;
  std::function<void(const std::string &, uint64_t)> hook;
  std::string name;
  uint64_t size = 0;
  {
    Guard guard(_lock);
    auto found = _openFiles.find(handle);
    if (found == _openFiles.end()) return Fail(ErrorInvalidHandle);
    hook = _writeHook;
    name = found->second.path.ToUtf8();
    size = found->second.data.size();
  }
  if (hook) hook(name, size);
  Guard guard(_lock);
  // Looked up again, because the hook may have closed the file and so ended the earlier iterator.
  auto found = _openFiles.find(handle);
  if (found == _openFiles.end()) return Fail(ErrorInvalidHandle);
  OpenFile &file = found->second;
  if (_writeFault.Hits(file.path, file.data.size() + count)) return Fail(CFileOsError::WriteFault);
  // Past the end the file grows, the gap read as zeros.
  if (file.position > file.data.size()) file.data.resize(size_t(file.position), '\0');
  // Overwrites what is there and appends the rest: "XY" at position 3 of "abcd" gives "abcXY".
  // replace needs a position within the text, which the line above has seen to.
  file.data.replace(size_t(file.position), count, static_cast<const char *>(buffer), count);
  file.position += count;
  done = count;
  WriteWholeFile(file.path, file.data);
  return ErrorSuccess;
}

uint32_t FakeFiles::Seek(CFileHandle handle, int64_t offset, int from, uint64_t &position)
{
  Guard guard(_lock);
  auto found = _openFiles.find(handle);
  if (found == _openFiles.end()) return Fail(ErrorInvalidHandle);
  OpenFile &file = found->second;
  const int64_t base = from == CFile::begin ? 0 : from == CFile::current ? int64_t(file.position) : int64_t(file.data.size());
  // From a base of 10, an offset of -10 leads to 0, and -11 fails with the position unchanged. A
  // position past the end is allowed; the file grows only with the next Write.
  if (offset < -base) return Fail(CFileOsError::NegativeSeek);
  file.position = position = uint64_t(base + offset);
  return ErrorSuccess;
}

uint32_t FakeFiles::GetLength(CFileHandle handle, uint64_t &length)
{
  Guard guard(_lock);
  length = 0;
  auto found = _openFiles.find(handle);
  if (found == _openFiles.end()) return Fail(ErrorInvalidHandle);
  length = found->second.data.size();
  return ErrorSuccess;
}

// Write passes its data on within the call, so only the handle is checked.
uint32_t FakeFiles::Flush(CFileHandle handle)
{
  Guard guard(_lock);
  return _openFiles.count(handle) ? ErrorSuccess : Fail(ErrorInvalidHandle);
}

uint32_t FakeFiles::Close(CFileHandle handle)
{
  Guard guard(_lock);
  auto open = _openFiles.find(handle);
  if (open == _openFiles.end()) return Fail(ErrorInvalidHandle);
  // Copied before the erase ends the entry. The file is removed once its handle is gone.
  const CString path = open->second.path;
  const bool remove = open->second.removeOnClose;
  _openFiles.erase(open);
  if (remove) RemoveFile(path);
  return ErrorSuccess;
}

uint32_t FakeFiles::Rename(CFileHandle handle, const CStringChar *to)
{
  Guard guard(_lock);
  auto open = _openFiles.find(handle);
  if (open == _openFiles.end()) return Fail(ErrorInvalidHandle);
  if (!open->second.renamable) return Fail(ErrorAccessDenied);
  if (!MoveFileOver(open->second.path, CString(to))) return Fail(LastError());
  // Write and Close go by this path; with the old one, a later Write would make a file under the
  // old name again.
  open->second.path = to;
  Resolve(open->second.path, true, open->second.key);
  return ErrorSuccess;
}

uint32_t FakeFiles::RemoveOnClose(CFileHandle handle, bool remove)
{
  Guard guard(_lock);
  auto open = _openFiles.find(handle);
  if (open == _openFiles.end()) return Fail(ErrorInvalidHandle);
  if (!open->second.renamable) return Fail(ErrorAccessDenied);
  // Close acts on the flag, so a later call with false takes the removal back.
  open->second.removeOnClose = remove;
  return ErrorSuccess;
}
