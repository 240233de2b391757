#include "Setup/Platform/testing/fakeSystem.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>

using namespace SysConst;

namespace
{
thread_local uint32_t GFakeLastError = ErrorSuccess;

// 2026-01-01 00:00:00 UTC in FILETIME units.
constexpr uint64_t ClockStart = 134116992000000000ull;
constexpr uint64_t OneSecond = 10000000ull;
constexpr int MaxLinkHops = 40;

CString Lower(const CString &text)
{
  CString lower(text);
  lower.MakeLower();
  return lower;
}

CString Slashes(const CString &path)
{
  CString p(path);
  p.Replace('/', '\\');
  return p;
}

bool IsDrivePart(const CString &part)
{
  if (part.GetLength() != 2 || part.GetString()[1] != ':') return false;
  CStringChar c = part.GetString()[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

CString LastPart(const CString &path)
{
  int slash = path.ReverseFind('\\');
  return slash < 0 ? path : path.Mid(slash + 1);
}

bool HasPrefixPath(const CString &key, const CString &prefix)
{
  // key is prefix itself or lies below it.
  if (key.GetLength() < prefix.GetLength() || key.Left(prefix.GetLength()) != prefix) return false;
  return key.GetLength() == prefix.GetLength() || key.GetString()[prefix.GetLength()] == '\\';
}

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

int RootIndex(RegRoot root) { return root == RegRoot::ClassesRoot ? 0 : root == RegRoot::CurrentUser ? 1 : 2; }
} // namespace

FakeSystem::FakeSystem()
    : _clock(ClockStart), _langId(0x0409), _unanswered(0), _endlessWaits(0), _nextHandle(0x100), _tempCounter(0)
{
  AddDrive(CSTR("C:\\"), DriveFixed, CSTR("SYSTEM"), 50ull << 30, 100ull << 30);
  const CString user(CSTR("C:\\Users\\Tester"));
  const CString roaming = user + CSTR("\\AppData\\Roaming");
  const CString local = user + CSTR("\\AppData\\Local");
  const CString startMenu = roaming + CSTR("\\Microsoft\\Windows\\Start Menu");
  const CString commonStartMenu(CSTR("C:\\ProgramData\\Microsoft\\Windows\\Start Menu"));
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
    SetShellFolder(f.csidl, f.path);
    AddFolder(f.path);
  }
  AddFolder(local + CSTR("\\Temp"));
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
  for (const auto &v : variables) SetEnvironment(v.name, v.value);
  SetModulePath(CSTR("C:\\Setup\\setup.exe"));
  AddFile(_modulePath, "MZ");
  SetCommandLine(CSTR("\"C:\\Setup\\setup.exe\""));
  _currentFolder = CSTR("C:\\Setup");
}

FakeSystem::~FakeSystem() = default;

static_assert(!std::is_abstract<FakeSystem>::value, "FakeSystem must answer every call");

uint32_t FakeSystem::Fail(uint32_t error)
{
  GFakeLastError = error;
  return error;
}

bool FakeSystem::FailBool(uint32_t error)
{
  GFakeLastError = error;
  return false;
}

uint64_t FakeSystem::Tick() { return _clock += OneSecond; }

uint32_t FakeSystem::LastError() { return GFakeLastError; }

// --- registry -----------------------------------------------------------

bool FakeSystem::SplitKey(const CString &key, std::vector<CString> &parts, uint32_t &error) const
{
  parts.clear();
  int start = 0, n = key.GetLength();
  while (start < n)
  {
    int slash = key.Find('\\', start);
    int end = slash < 0 ? n : slash;
    if (end == start)
    {
      // An empty part: only a single trailing backslash is allowed.
      if (slash >= 0 && slash == n - 1 && start > 0) break;
      error = ErrorBadPathName;
      return false;
    }
    parts.push_back(key.Mid(start, end - start));
    if (slash < 0) break;
    start = slash + 1;
  }
  error = ErrorSuccess;
  return true;
}

FakeSystem::RegKey *FakeSystem::FindKey(RegRoot root, const CString &key, uint32_t &error)
{
  std::vector<CString> parts;
  if (!SplitKey(key, parts, error)) return nullptr;
  RegKey *node = &_roots[RootIndex(root)];
  for (const CString &part : parts)
  {
    auto it = node->subKeys.find(Lower(part));
    if (it == node->subKeys.end())
    {
      error = ErrorFileNotFound;
      return nullptr;
    }
    node = &it->second;
  }
  error = ErrorSuccess;
  return node;
}

bool FakeSystem::IsWriteDenied(RegRoot root, const CString &key) const
{
  CString lower = Lower(key);
  lower.TrimRight('\\');
  for (const auto &denied : _denyRegistryWrite)
    if (denied.first == root && (denied.second.IsEmpty() || HasPrefixPath(lower, denied.second))) return true;
  return false;
}

void FakeSystem::DenyRegistryWrite(RegRoot root, const CString &key)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  CString lower = Lower(key);
  lower.TrimRight('\\');
  _denyRegistryWrite.push_back({root, lower});
}

void FakeSystem::FailKeyInfo(RegRoot root, const CString &key)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  CString lower = Lower(key);
  lower.TrimRight('\\');
  _failKeyInfo.push_back({root, lower});
}

std::string FakeSystem::RegistryText() const
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  static const char *const rootNames[] = {"HKCR", "HKCU", "HKLM"};
  static const char hex[] = "0123456789abcdef";
  std::string text;
  std::function<void(const RegKey &, const std::string &)> add = [&](const RegKey &key, const std::string &path) {
    text += path + "\n";
    for (const auto &value : key.values)
    {
      const RegValueData &v = value.second;
      text += "  " + v.name.ToUtf8() + "=" + std::to_string(v.type) + ":";
      if (v.type == RegSz || v.type == RegExpandSz)
      {
        CString decoded;
        for (size_t i = 0; i + 1 < v.data.size(); i += 2)
          decoded += CStringChar(uint8_t(v.data[i]) | (uint8_t(v.data[i + 1]) << 8));
        text += decoded.ToUtf8();
      }
      else
        for (unsigned char c : v.data)
        {
          text += hex[c >> 4];
          text += hex[c & 15];
        }
      text += "\n";
    }
    for (const auto &sub : key.subKeys) add(sub.second, path + "\\" + sub.second.name.ToUtf8());
  };
  for (int root = 0; root < 3; ++root)
    for (const auto &sub : _roots[root].subKeys) add(sub.second, std::string(rootNames[root]) + "\\" + sub.second.name.ToUtf8());
  return text;
}

uint32_t FakeSystem::CreateRegKey(RegRoot root, const CString &key, bool *createdNew)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  if (createdNew) *createdNew = false;
  std::vector<CString> parts;
  uint32_t error;
  if (!SplitKey(key, parts, error)) return Fail(error);
  if (parts.empty()) return Fail(ErrorBadPathName);
  if (IsWriteDenied(root, key)) return Fail(ErrorAccessDenied);
  RegKey *node = &_roots[RootIndex(root)];
  bool made = false;
  for (const CString &part : parts)
  {
    CString lower = Lower(part);
    auto it = node->subKeys.find(lower);
    if (it == node->subKeys.end())
    {
      RegKey fresh;
      fresh.name = part;
      fresh.lastWriteTime = Tick();
      node->lastWriteTime = fresh.lastWriteTime;
      it = node->subKeys.emplace(lower, fresh).first;
      made = true;
    }
    else
      made = false;
    node = &it->second;
  }
  if (createdNew) *createdNew = made;
  return ErrorSuccess;
}

uint32_t FakeSystem::OpenRegKey(RegRoot root, const CString &key, uint32_t access)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  uint32_t error;
  if (!FindKey(root, key, error)) return Fail(error);
  if ((access & (KeyWrite & ~KeyRead)) && IsWriteDenied(root, key)) return Fail(ErrorAccessDenied);
  return ErrorSuccess;
}

uint32_t FakeSystem::EnumRegSubKey(RegRoot root, const CString &key, uint32_t index, CString &name,
                                   uint64_t *lastWriteTime)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  name.Empty();
  if (lastWriteTime) *lastWriteTime = 0;
  uint32_t error;
  RegKey *node = FindKey(root, key, error);
  if (!node) return Fail(error);
  if (index >= node->subKeys.size()) return Fail(ErrorNoMoreItems);
  auto it = node->subKeys.begin();
  std::advance(it, index);
  name = it->second.name;
  if (lastWriteTime) *lastWriteTime = it->second.lastWriteTime;
  return ErrorSuccess;
}

uint32_t FakeSystem::QueryRegKeyInfo(RegRoot root, const CString &key, RegKeyInfo &info)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  info = RegKeyInfo();
  CString lower = Lower(key);
  lower.TrimRight('\\');
  for (const auto &failing : _failKeyInfo)
    if (failing.first == root && failing.second == lower) return Fail(ErrorAccessDenied);
  uint32_t error;
  RegKey *node = FindKey(root, key, error);
  if (!node) return Fail(error);
  info.subKeys = uint32_t(node->subKeys.size());
  info.values = uint32_t(node->values.size());
  info.lastWriteTime = node->lastWriteTime;
  return ErrorSuccess;
}

uint32_t FakeSystem::QueryRegValue(RegRoot root, const CString &key, const CString &name, uint32_t &type,
                                   std::string &data)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  type = RegNone;
  data.clear();
  uint32_t error;
  RegKey *node = FindKey(root, key, error);
  if (!node) return Fail(error);
  auto it = node->values.find(Lower(name));
  if (it == node->values.end()) return Fail(ErrorFileNotFound);
  type = it->second.type;
  data = it->second.data;
  return ErrorSuccess;
}

uint32_t FakeSystem::SetRegValue(RegRoot root, const CString &key, const CString &name, uint32_t type,
                                 const std::string &data)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  uint32_t error;
  RegKey *node = FindKey(root, key, error);
  if (!node) return Fail(error);
  if (IsWriteDenied(root, key)) return Fail(ErrorAccessDenied);
  RegValueData &value = node->values[Lower(name)];
  value.name = name;
  value.type = type;
  value.data = data;
  node->lastWriteTime = Tick();
  return ErrorSuccess;
}

uint32_t FakeSystem::DeleteRegValue(RegRoot root, const CString &key, const CString &name)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  uint32_t error;
  RegKey *node = FindKey(root, key, error);
  if (!node) return Fail(error);
  if (IsWriteDenied(root, key)) return Fail(ErrorAccessDenied);
  if (node->values.erase(Lower(name)) == 0) return Fail(ErrorFileNotFound);
  node->lastWriteTime = Tick();
  return ErrorSuccess;
}

uint32_t FakeSystem::DeleteRegKey(RegRoot root, const CString &key)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  std::vector<CString> parts;
  uint32_t error;
  if (!SplitKey(key, parts, error)) return Fail(error);
  if (parts.empty()) return Fail(ErrorAccessDenied); // a root cannot go
  RegKey *parent = &_roots[RootIndex(root)];
  for (size_t i = 0; i + 1 < parts.size(); ++i)
  {
    auto it = parent->subKeys.find(Lower(parts[i]));
    if (it == parent->subKeys.end()) return Fail(ErrorFileNotFound);
    parent = &it->second;
  }
  auto it = parent->subKeys.find(Lower(parts.back()));
  if (it == parent->subKeys.end()) return Fail(ErrorFileNotFound);
  if (!it->second.subKeys.empty() || IsWriteDenied(root, key)) return Fail(ErrorAccessDenied);
  parent->subKeys.erase(it);
  parent->lastWriteTime = Tick();
  return ErrorSuccess;
}

void FakeSystem::SeedString(RegRoot root, const CString &key, const CString &name, const CString &text)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  CreateRegKey(root, key);
  SetRegString(root, key, name, text);
}

void FakeSystem::SeedDword(RegRoot root, const CString &key, const CString &name, uint32_t value)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  CreateRegKey(root, key);
  SetRegDword(root, key, name, value);
}

void FakeSystem::SetKeyLastWriteTime(RegRoot root, const CString &key, uint64_t time)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  uint32_t error;
  if (RegKey *node = FindKey(root, key, error)) node->lastWriteTime = time;
}

bool FakeSystem::HasRegistryKeyAccess(RegRoot root, const CString &key, uint32_t access)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  uint32_t error;
  if (!FindKey(root, key, error)) return FailBool(error);
  if ((access & (KeyWrite & ~KeyRead)) && IsWriteDenied(root, key)) return FailBool(ErrorAccessDenied);
  return true;
}

// --- paths ----------------------------------------------------------------

bool FakeSystem::Absolute(const CString &path, std::vector<CString> &parts) const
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

bool FakeSystem::Resolve(const CString &path, bool followLast, CString &key) const
{
  std::vector<CString> parts;
  if (!Absolute(path, parts)) return false;
  key = Lower(parts[0]);
  int hops = 0;
  for (size_t i = 1; i < parts.size(); ++i)
  {
    key += CStringChar('\\');
    key += Lower(parts[i]);
    if (i + 1 == parts.size() && !followLast) break;
    for (const Node *node = FindNode(key); node && !node->linkTarget.IsEmpty(); node = FindNode(key))
    {
      if (++hops > MaxLinkHops) return false;
      key = node->linkTarget;
    }
  }
  return true;
}

FakeSystem::Node *FakeSystem::FindNode(const CString &key)
{
  auto it = _nodes.find(key);
  return it == _nodes.end() ? nullptr : &it->second;
}

const FakeSystem::Node *FakeSystem::FindNode(const CString &key) const
{
  auto it = _nodes.find(key);
  return it == _nodes.end() ? nullptr : &it->second;
}

CString FakeSystem::ParentKey(const CString &key)
{
  int slash = key.ReverseFind('\\');
  return slash < 0 ? CString() : key.Left(slash);
}

bool FakeSystem::HasChildren(const CString &key) const
{
  CString prefix = key + CStringChar('\\');
  auto it = _nodes.lower_bound(prefix);
  return it != _nodes.end() && it->first.Left(prefix.GetLength()) == prefix;
}

CString FakeSystem::DisplayPath(const CString &key) const
{
  const Node *node = FindNode(key);
  return node ? node->path : key;
}

void FakeSystem::MakeFolders(const CString &path)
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
      CString parent = ParentKey(key);
      folder.path = parent.IsEmpty() ? display : DisplayPath(parent) + CStringChar('\\') + parts[i];
      folder.attributes = FileAttributeDirectory;
      folder.lastWriteTime = Tick();
      _nodes[key] = folder;
    }
  }
}

// --- files and folders --------------------------------------------------

void FakeSystem::AddFolder(const CString &path)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  MakeFolders(path);
}

void FakeSystem::AddFile(const CString &path, const std::string &data, uint32_t attributes)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  CString full;
  if (!FullPath(path, full)) return;
  MakeFolders(full.Left(full.ReverseFind('\\')));
  CString key;
  if (!Resolve(full, true, key)) return;
  Node file;
  file.path = DisplayPath(ParentKey(key)) + CStringChar('\\') + LastPart(full);
  file.attributes = attributes ? attributes : FileAttributeArchive;
  file.data = data;
  file.lastWriteTime = Tick();
  _nodes[key] = file;
}

void FakeSystem::AddLink(const CString &path, const CString &target, uint32_t attributes)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  CString full, targetKey, key;
  if (!FullPath(path, full) || !Resolve(target, true, targetKey)) return;
  MakeFolders(full.Left(full.ReverseFind('\\')));
  if (!Resolve(full, false, key)) return;
  Node link;
  link.path = DisplayPath(ParentKey(key)) + CStringChar('\\') + LastPart(full);
  link.attributes = attributes | FileAttributeReparsePoint;
  link.linkTarget = targetKey;
  link.lastWriteTime = Tick();
  _nodes[key] = link;
}

void FakeSystem::AddFolderLink(const CString &path, const CString &target)
{
  AddLink(path, target, FileAttributeDirectory);
}

void FakeSystem::AddFileLink(const CString &path, const CString &target)
{
  AddLink(path, target, FileAttributeArchive);
}

CString FakeSystem::FolderDescriptor(const CString &path) const
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  CString key;
  if (!Resolve(path, false, key)) return CString();
  auto found = _folderDescriptors.find(key);
  return found == _folderDescriptors.end() || !FindNode(key) ? CString() : found->second;
}

int FakeSystem::PinnedFolders() const
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  return int(_pins.size());
}

void FakeSystem::QueueRandomBytes(const std::string &bytes)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  for (char c : bytes) _randomQueue.push_back(uint8_t(c));
}

bool FakeSystem::RandomBytes(void *buffer, uint32_t count)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  uint8_t *out = static_cast<uint8_t *>(buffer);
  for (uint32_t i = 0; i < count; i++)
  {
    if (!_randomQueue.empty())
    {
      out[i] = _randomQueue.front();
      _randomQueue.pop_front();
      continue;
    }
    // splitmix64: a fixed sequence without short repeats.
    uint64_t z = (_randomState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    out[i] = uint8_t(z ^ (z >> 31));
  }
  return true;
}

bool FakeSystem::CreateSecuredFolder(const CString &path, const CString &descriptor, SysHandle *pin)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  if (pin) *pin = 0;
  if (descriptor.IsEmpty()) return FailBool(ErrorInvalidParameter);
  if (!CreateFolder(path)) return false;
  CString key;
  Resolve(path, false, key);
  _folderDescriptors[key] = descriptor;
  if (pin)
  {
    *pin = ++_nextHandle;
    _pins[*pin] = key;
  }
  return true;
}

bool FakeSystem::WriteNewFile(const CString &path, const std::string &data)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  CString key;
  if (!Resolve(path, false, key)) return FailBool(ErrorInvalidParameter);
  if (FindNode(key)) return FailBool(ErrorFileExists);
  return WriteWholeFile(path, data);
}

void FakeSystem::LockFile(const CString &path)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  CString key;
  if (Resolve(path, true, key)) _locked.insert(key);
}

void FakeSystem::UnlockFile(const CString &path)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  CString key;
  if (Resolve(path, true, key)) _locked.erase(key);
}

void FakeSystem::DenyFileReading(const CString &path)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  CString key;
  if (Resolve(path, true, key)) _readDenied.insert(key);
}

void FakeSystem::SetShortPath(const CString &longPath, const CString &shortPath)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  _shortPaths.emplace_back(longPath, shortPath);
}

bool FakeSystem::ShortPath(const CString &path, CString &shortPath)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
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

void FakeSystem::DenyFolderAccess(const CString &path)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  CString key;
  if (Resolve(path, true, key)) _deniedFolders.insert(key);
}

bool FakeSystem::HasFolderAccess(const CString &path, uint32_t)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  CString key;
  if (!Resolve(path, true, key) || !FindNode(key)) return FailBool(ErrorFileNotFound);
  if (_deniedFolders.count(key)) return FailBool(ErrorAccessDenied);
  return true;
}

uint32_t FakeSystem::FileAttributes(const CString &path)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  CString key;
  if (!Resolve(path, false, key)) return Fail(ErrorInvalidParameter), InvalidFileAttributes;
  const Node *node = FindNode(key);
  if (!node) return Fail(FindNode(ParentKey(key)) ? ErrorFileNotFound : ErrorPathNotFound), InvalidFileAttributes;
  return node->attributes;
}

bool FakeSystem::ChangeFileAttributes(const CString &path, uint32_t attributes)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  CString key;
  if (!Resolve(path, false, key)) return FailBool(ErrorInvalidParameter);
  Node *node = FindNode(key);
  if (!node) return FailBool(ErrorFileNotFound);
  const uint32_t kept = FileAttributeDirectory | FileAttributeReparsePoint;
  node->attributes = (node->attributes & kept) | (attributes & ~(kept | FileAttributeNormal));
  if (node->attributes == 0) node->attributes = FileAttributeNormal;
  return true;
}

bool FakeSystem::CreateFolder(const CString &path)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  CString key, full;
  if (!Resolve(path, false, key) || !FullPath(path, full)) return FailBool(ErrorInvalidParameter);
  if (FindNode(key)) return FailBool(ErrorAlreadyExists);
  const Node *parent = FindNode(ParentKey(key));
  if (!parent || !(parent->attributes & FileAttributeDirectory)) return FailBool(ErrorPathNotFound);
  Node folder;
  folder.path = parent->path + CStringChar('\\') + LastPart(full);
  folder.attributes = FileAttributeDirectory;
  folder.lastWriteTime = Tick();
  _nodes[key] = folder;
  return true;
}

bool FakeSystem::RemoveFolder(const CString &path)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  CString key;
  if (!Resolve(path, false, key)) return FailBool(ErrorInvalidParameter);
  Node *node = FindNode(key);
  if (!node) return FailBool(ErrorFileNotFound);
  if (!(node->attributes & FileAttributeDirectory)) return FailBool(ErrorDirectory);
  if (ParentKey(key).IsEmpty() || (node->attributes & FileAttributeReadOnly)) return FailBool(ErrorAccessDenied);
  for (const auto &pinned : _pins)
    if (pinned.second == key) return FailBool(ErrorSharingViolation);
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

bool FakeSystem::RemoveFile(const CString &path)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  CString key;
  if (!Resolve(path, false, key)) return FailBool(ErrorInvalidParameter);
  Node *node = FindNode(key);
  if (!node) return FailBool(FindNode(ParentKey(key)) ? ErrorFileNotFound : ErrorPathNotFound);
  if (node->attributes & (FileAttributeDirectory | FileAttributeReadOnly)) return FailBool(ErrorAccessDenied);
  if (_locked.count(key)) return FailBool(ErrorSharingViolation);
  _nodes.erase(key);
  _shellLinks.erase(key);
  return true;
}

bool FakeSystem::CopyFileTo(const CString &from, const CString &to, bool failIfExists)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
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
  Node copy = *source;
  copy.path = parent->path + CStringChar('\\') + LastPart(full);
  _nodes[toKey] = copy;
  return true;
}

bool FakeSystem::MoveFileOver(const CString &from, const CString &to)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  CString fromKey, toKey;
  if (!Resolve(from, false, fromKey) || !Resolve(to, false, toKey)) return FailBool(ErrorInvalidParameter);
  const Node *source = FindNode(fromKey);
  if (!source) return FailBool(ErrorFileNotFound);
  if (source->attributes & FileAttributeDirectory) return FailBool(ErrorAccessDenied);
  if (const Node *target = FindNode(toKey))
  {
    if (fromKey == toKey) return true;
    if (target->attributes & (FileAttributeDirectory | FileAttributeReadOnly)) return FailBool(ErrorAccessDenied);
    if (_locked.count(toKey) || _locked.count(fromKey)) return FailBool(ErrorSharingViolation);
    _nodes.erase(toKey);
    _shellLinks.erase(toKey);
  }
  return RenameFile(from, to);
}

bool FakeSystem::RemoveFileAtRestart(const CString &path)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  CString key;
  if (!Resolve(path, false, key)) return FailBool(ErrorInvalidParameter);
  if (!FindNode(key)) return FailBool(ErrorFileNotFound);
  CString full;
  _removalsAtRestart.push_back(FullPath(path, full) ? full : path);
  return true;
}

std::vector<CString> FakeSystem::RemovalsAtRestart() const
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  return _removalsAtRestart;
}

bool FakeSystem::RenameFile(const CString &from, const CString &to)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  CString fromKey, toKey, full;
  if (!Resolve(from, false, fromKey) || !Resolve(to, false, toKey) || !FullPath(to, full))
    return FailBool(ErrorInvalidParameter);
  if (!FindNode(fromKey)) return FailBool(ErrorFileNotFound);
  if (FindNode(toKey)) return FailBool(ErrorAlreadyExists);
  const Node *parent = FindNode(ParentKey(toKey));
  if (!parent || !(parent->attributes & FileAttributeDirectory)) return FailBool(ErrorPathNotFound);
  if (HasPrefixPath(toKey, fromKey)) return FailBool(ErrorInvalidParameter); // into itself
  for (const CString &locked : _locked)
    if (HasPrefixPath(locked, fromKey)) return FailBool(ErrorSharingViolation);
  for (const auto &pinned : _pins)
    if (pinned.second == fromKey) return FailBool(ErrorSharingViolation);
  CString newPath = parent->path + CStringChar('\\') + LastPart(full);
  CString oldPath = FindNode(fromKey)->path;
  std::vector<std::pair<CString, Node>> moved;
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
  return true;
}

bool FakeSystem::FindFiles(const CString &pattern, std::vector<FolderEntry> &entries)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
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
  bool all = mask == CSTR("*") || mask == CSTR("*.*");
  CString prefix = key + CStringChar('\\');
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

bool FakeSystem::OpensForReading(const CString &path)
{
  std::string data;
  return ReadWholeFile(path, data);
}

bool FakeSystem::ReadWholeFile(const CString &path, std::string &data)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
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

bool FakeSystem::WriteWholeFile(const CString &path, const std::string &data)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  CString key, full;
  if (!Resolve(path, true, key) || !FullPath(path, full)) return FailBool(ErrorInvalidParameter);
  const Node *parent = FindNode(ParentKey(key));
  if (!parent || !(parent->attributes & FileAttributeDirectory)) return FailBool(ErrorPathNotFound);
  if (Node *node = FindNode(key))
  {
    if (node->attributes & (FileAttributeDirectory | FileAttributeReadOnly)) return FailBool(ErrorAccessDenied);
    if (_locked.count(key)) return FailBool(ErrorSharingViolation);
    node->data = data;
    node->lastWriteTime = Tick();
    return true;
  }
  Node file;
  file.path = parent->path + CStringChar('\\') + LastPart(full);
  file.attributes = FileAttributeArchive;
  file.data = data;
  file.lastWriteTime = Tick();
  _nodes[key] = file;
  return true;
}

bool FakeSystem::FullPath(const CString &path, CString &full)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  full.Empty();
  std::vector<CString> parts;
  if (!Absolute(path, parts)) return FailBool(ErrorInvalidParameter);
  full = parts[0];
  if (parts.size() == 1) full += CStringChar('\\');
  for (size_t i = 1; i < parts.size(); ++i) full += CStringChar('\\') + parts[i];
  return true;
}

CString FakeSystem::GetCurrentFolder()
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  return _currentFolder;
}

bool FakeSystem::SetCurrentFolder(const CString &path)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  CString key, full;
  if (!Resolve(path, true, key) || !FullPath(path, full)) return FailBool(ErrorInvalidParameter);
  const Node *node = FindNode(key);
  if (!node || !(node->attributes & FileAttributeDirectory)) return FailBool(ErrorFileNotFound);
  if (full.GetLength() > 3) full.TrimRight('\\');
  _currentFolder = full;
  return true;
}

std::string FakeSystem::FileData(const CString &path) const
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  CString key;
  if (!Resolve(path, true, key)) return std::string();
  const Node *node = FindNode(key);
  return node ? node->data : std::string();
}

std::vector<CString> FakeSystem::TreeBelow(const CString &folder) const
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  std::vector<CString> paths;
  CString key;
  if (!Resolve(folder, true, key)) return paths;
  CString prefix = key + CStringChar('\\');
  for (auto it = _nodes.lower_bound(prefix); it != _nodes.end() && it->first.Left(prefix.GetLength()) == prefix; ++it)
    paths.push_back(it->second.path);
  return paths;
}

// --- drives -----------------------------------------------------------------

void FakeSystem::AddDrive(const CString &root, uint32_t type, const CString &label, uint64_t freeBytes,
                          uint64_t totalBytes)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  CString letter = root.Left(2);
  letter.MakeUpper();
  if (!IsDrivePart(letter)) return;
  for (Drive &d : _drives)
    if (d.root.Left(2) == letter)
    {
      d = Drive{letter + CStringChar('\\'), type, label, freeBytes, totalBytes};
      return;
    }
  _drives.push_back(Drive{letter + CStringChar('\\'), type, label, freeBytes, totalBytes});
  Node node;
  node.path = letter;
  node.attributes = FileAttributeDirectory;
  _nodes[Lower(letter)] = node;
}

bool FakeSystem::DiskFreeSpace(const CString &path, uint64_t &freeForCaller, uint64_t &total)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  freeForCaller = total = 0;
  CString key;
  if (!Resolve(path, true, key)) return FailBool(ErrorInvalidParameter);
  const Node *node = FindNode(key);
  if (!node || !(node->attributes & FileAttributeDirectory)) return FailBool(ErrorPathNotFound);
  for (const Drive &d : _drives)
    if (Lower(d.root.Left(2)) == key.Left(2))
    {
      freeForCaller = d.freeBytes;
      total = d.totalBytes;
      return true;
    }
  return FailBool(ErrorPathNotFound);
}

std::vector<CString> FakeSystem::LogicalDrives()
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  std::vector<CString> roots;
  for (const Drive &d : _drives) roots.push_back(d.root);
  std::sort(roots.begin(), roots.end());
  return roots;
}

bool FakeSystem::VolumeLabel(const CString &root, CString &label)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  label.Empty();
  CString letter = root.Left(2);
  letter.MakeUpper();
  for (const Drive &d : _drives)
    if (d.root.Left(2) == letter)
    {
      if (d.type == DriveCdRom && d.label.IsEmpty()) return FailBool(21); // no disc in the drive
      label = d.label;
      return true;
    }
  return FailBool(ErrorPathNotFound);
}

uint32_t FakeSystem::DriveType(const CString &root)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  CString letter = root.Left(2);
  letter.MakeUpper();
  for (const Drive &d : _drives)
    if (d.root.Left(2) == letter) return d.type;
  return DriveNoRootDir;
}

// --- shell folders, environment, temporary files ----------------------------

void FakeSystem::SetShellFolder(int csidl, const CString &path)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  _shellFolders[csidl & 0xFF] = path;
}

bool FakeSystem::ShellFolder(int csidl, CString &path)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  path.Empty();
  auto it = _shellFolders.find(csidl & 0xFF);
  if (it == _shellFolders.end()) return FailBool(ErrorFileNotFound);
  if (csidl & CsidlFlagCreate)
    MakeFolders(it->second);
  else if (!IsFolder(it->second))
    return FailBool(ErrorFileNotFound);
  path = it->second;
  return true;
}

void FakeSystem::SetEnvironment(const CString &name, const CString &value)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  if (value.IsEmpty())
    _environment.erase(Lower(name));
  else
    _environment[Lower(name)] = {name, value};
}

bool FakeSystem::ExpandEnvironment(const CString &text, CString &expanded)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  expanded = ExpandEnvironmentText(text, [&](const CString &name, CString &value) {
    auto it = _environment.find(Lower(name));
    if (it == _environment.end()) return false;
    value = it->second.second;
    return true;
  });
  return true;
}

bool FakeSystem::TempFolder(CString &path)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  path.Empty();
  auto it = _environment.find(CSTR("temp"));
  if (it == _environment.end()) return FailBool(ErrorFileNotFound);
  path = it->second.second;
  if (path.Right(1) != CSTR("\\")) path += CStringChar('\\');
  return true;
}

bool FakeSystem::CreateTempFile(const CString &folder, const CString &prefix, CString &path)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  path.Empty();
  if (!IsFolder(folder)) return FailBool(ErrorDirectory);
  CString base(folder);
  if (base.Right(1) != CSTR("\\") && base.Right(1) != CSTR("/")) base += CStringChar('\\');
  for (int attempt = 0; attempt < 0x10000; ++attempt)
  {
    CString candidate = base + prefix.Left(3) + CString::FromHex(++_tempCounter & 0xFFFF) + CSTR(".tmp");
    if (!Exists(candidate))
    {
      if (!WriteWholeFile(candidate, std::string())) return false;
      path = candidate;
      return true;
    }
  }
  return FailBool(ErrorFileExists);
}

// --- processes and libraries --------------------------------------------------

void FakeSystem::QueueProcess(const ProcessScript &script)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  _processScripts.push_back(script);
}

bool FakeSystem::StartProcess(const ProcessStart &start, SysHandle &process)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  process = 0;
  _started.push_back(start);
  if (!start.application.IsEmpty())
  {
    CString key;
    const Node *node = Resolve(start.application, true, key) ? FindNode(key) : nullptr;
    if (!node || (node->attributes & FileAttributeDirectory)) return FailBool(ErrorFileNotFound);
  }
  if (!start.currentFolder.IsEmpty() && !IsFolder(start.currentFolder)) return FailBool(ErrorDirectory);
  ProcessScript script;
  if (!_processScripts.empty())
  {
    script = _processScripts.front();
    _processScripts.pop_front();
  }
  if (!script.starts) return FailBool(script.startError);
  if (script.effect) script.effect(*this, start);
  process = _nextHandle;
  _nextHandle += 4;
  _processes[process] = script;
  return true;
}

bool FakeSystem::ShellOpen(const CString &path, const CString &parameters, const CString &folder, int show)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  _shellOpens.push_back(ShellOpenCall{path, parameters, folder, show});
  if (!Exists(path)) return FailBool(ErrorFileNotFound);
  return true;
}

WaitResult FakeSystem::WaitForProcess(SysHandle process, uint32_t milliseconds)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  auto it = _processes.find(process);
  if (it == _processes.end())
  {
    Fail(ErrorInvalidHandle);
    return WaitResult::Failed;
  }
  if (it->second.finishes) return WaitResult::Finished;
  if (milliseconds == Infinite)
  {
    ++_endlessWaits;
    Fail(ErrorInvalidHandle);
    return WaitResult::Failed;
  }
  return WaitResult::TimedOut;
}

bool FakeSystem::GetExitCode(SysHandle process, uint32_t &code)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  code = 0;
  auto it = _processes.find(process);
  if (it == _processes.end()) return FailBool(ErrorInvalidHandle);
  code = it->second.finishes ? it->second.exitCode : StillActive;
  return true;
}

void FakeSystem::CloseSysHandle(SysHandle handle)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  if (_processes.erase(handle) == 0 && _pins.erase(handle) == 0) Fail(ErrorInvalidHandle);
}

void FakeSystem::Pause(uint32_t)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  ++_pauses;
  if (_pauseHook) _pauseHook(*this, _pauses);
}

void FakeSystem::SetPauseHook(const std::function<void(FakeSystem &, int)> &hook)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  _pauseHook = hook;
}

int FakeSystem::Pauses() const
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  return _pauses;
}

std::vector<ProcessStart> FakeSystem::StartedProcesses() const
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  return _started;
}

int FakeSystem::EndlessWaits() const
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  return _endlessWaits;
}

int FakeSystem::OpenHandles() const
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  return int(_processes.size());
}

std::vector<FakeSystem::ShellOpenCall> FakeSystem::ShellOpens() const
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  return _shellOpens;
}

bool FakeSystem::ShellOpenAsUser(const CString &path, const CString &parameters, const CString &folder, int show)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  if (!_desktopShell) return FailBool(ErrorCallNotImplemented);
  _shellUserOpens.push_back(ShellOpenCall{path, parameters, folder, show});
  if (!Exists(path)) return FailBool(ErrorFileNotFound);
  return true;
}

bool FakeSystem::IsElevated()
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  return _elevated;
}

void FakeSystem::SetElevated(bool elevated)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  _elevated = elevated;
}

void FakeSystem::SetDesktopShell(bool available)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  _desktopShell = available;
}

std::vector<FakeSystem::ShellOpenCall> FakeSystem::ShellUserOpens() const
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  return _shellUserOpens;
}

void FakeSystem::AddLibrary(const CString &path, const std::map<std::string, void *> &exports)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  AddFile(path, "MZ");
  CString key;
  if (Resolve(path, true, key)) _libraries[key] = exports;
}

SysHandle FakeSystem::LoadLibraryByPath(const CString &fullPath)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  CString key;
  if (!Resolve(fullPath, true, key) || !_libraries.count(key) || !FindNode(key)) return Fail(ErrorModNotFound), 0;
  SysHandle handle = _nextHandle;
  _nextHandle += 4;
  _loaded[handle] = key;
  return handle;
}

void *FakeSystem::ProcAddress(SysHandle library, const char *name)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  auto it = _loaded.find(library);
  if (it == _loaded.end() || !name) return Fail(ErrorInvalidHandle), nullptr;
  const std::map<std::string, void *> &exports = _libraries[it->second];
  auto e = exports.find(name);
  if (e == exports.end()) return Fail(ErrorProcNotFound), nullptr;
  return e->second;
}

void FakeSystem::UnloadLibrary(SysHandle library)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  if (_loaded.erase(library) == 0) Fail(ErrorInvalidHandle);
}

void FakeSystem::RefuseThreads(bool refuse)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  _refuseThreads = refuse;
}

int FakeSystem::RefusedThreads() const
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  return _refusedThreads;
}

bool FakeSystem::StartThread(std::thread &thread, std::function<void()> body)
{
  {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    if (_refuseThreads)
    {
      _refusedThreads++;
      Fail(ErrorNotEnoughMemory);
      return false;
    }
  }
  return StartStdThread(thread, std::move(body));
}

int FakeSystem::LoadedLibraries() const
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  return int(_loaded.size());
}

// --- COM and shell links ------------------------------------------------------

void FakeSystem::SetComAvailable(bool available)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  _comAvailable = available;
}

int FakeSystem::ComInitializations() const
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  return _comInitializations;
}

int FakeSystem::ComUninitializations() const
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  return _comUninitializations;
}

bool FakeSystem::ComInitialize()
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  if (!_comAvailable) return FailBool(ErrorCallNotImplemented);
  _comInitializations++;
  return true;
}

void FakeSystem::ComUninitialize()
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  _comUninitializations++;
}

void FakeSystem::FailShellLinks(bool fail)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  _failShellLinks = fail;
}

bool FakeSystem::CreateShellLink(const CString &linkPath, const ShellLink &link)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  // As the link object: nothing without COM on the thread.
  if (_comInitializations <= _comUninitializations) return FailBool(ErrorInvalidHandle);
  if (_failShellLinks) return FailBool(ErrorAccessDenied);
  CString key;
  if (!Resolve(linkPath, true, key)) return FailBool(ErrorInvalidParameter);
  if (!WriteWholeFile(linkPath, "shell link " + link.target.ToUtf8())) return false;
  _shellLinks[key] = link;
  return true;
}

bool FakeSystem::ShellLinkAt(const CString &path, ShellLink &link) const
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  CString key;
  if (!Resolve(path, true, key) || !FindNode(key)) return false;
  auto it = _shellLinks.find(key);
  if (it == _shellLinks.end()) return false;
  link = it->second;
  return true;
}

// --- the setup's windows -----------------------------------------------------

void *FakeSystem::ShowWaitCursor()
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  uintptr_t previous = _cursor;
  _cursor = WaitCursor;
  _waitCursorShows++;
  return reinterpret_cast<void *>(previous);
}

void FakeSystem::RestoreCursor(void *previous)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  _cursor = reinterpret_cast<uintptr_t>(previous);
}

bool FakeSystem::WaitCursorShown() const
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  return _cursor == WaitCursor;
}

int FakeSystem::WaitCursorShows() const
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  return _waitCursorShows;
}

void FakeSystem::SetProgramString(uint32_t id, const CString &text)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  _programStrings[id] = text;
}

CString FakeSystem::ProgramString(uint32_t id)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  auto it = _programStrings.find(id);
  return it == _programStrings.end() ? CString() : it->second;
}

void *FakeSystem::LoadBitmapFile(const CString &path)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  std::string data;
  if (!ReadWholeFile(path, data)) return nullptr;
  if (data.compare(0, 2, "BM") != 0)
  {
    Fail(ErrorInvalidData);
    return nullptr;
  }
  _loadedBitmaps.push_back(path);
  SysHandle bitmap = _nextHandle;
  _nextHandle += 4;
  return reinterpret_cast<void *>(bitmap);
}

std::vector<CString> FakeSystem::LoadedBitmaps() const
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  return _loadedBitmaps;
}

// --- user interface, user and program ---------------------------------------

void FakeSystem::QueueAnswer(int answer)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  _answers.push_back(answer);
}

int FakeSystem::ShowMessageBox(const CString &text, const CString &caption, uint32_t flags)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  int answer = 0;
  if (_answers.empty())
    ++_unanswered;
  else
  {
    answer = _answers.front();
    _answers.pop_front();
  }
  _boxes.push_back(MessageBoxCall{text, caption, flags, answer});
  return answer;
}

std::vector<FakeSystem::MessageBoxCall> FakeSystem::Boxes() const
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  return _boxes;
}

int FakeSystem::UnansweredBoxes() const
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  return _unanswered;
}

void FakeSystem::SetUserLanguage(uint16_t langId)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  _langId = langId;
}

uint16_t FakeSystem::UserDefaultLangId()
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  return _langId;
}

void FakeSystem::SetModulePath(const CString &path)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  _modulePath = path;
}

CString FakeSystem::ModulePath()
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  return _modulePath;
}

void FakeSystem::SetCommandLine(const CString &commandLine)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  _commandLine = commandLine;
}

CString FakeSystem::CommandLine()
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  return _commandLine;
}

std::vector<CString> FakeSystem::CommandLineArguments() { return SplitCommandLine(CommandLine()); }

void FakeSystem::AddResource(const CString &modulePath, const CString &name, const std::string &data)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  CString upper(name);
  upper.MakeUpper();
  _resources[Lower(modulePath)][upper] = data;
}

SysHandle FakeSystem::LoadResourceModule(const CString &fullPath)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  CString key = Lower(fullPath);
  if (key.IsEmpty() || !_resources.count(key)) return Fail(ErrorModNotFound), 0;
  SysHandle handle = _nextHandle;
  _nextHandle += 4;
  _resourceModules[handle] = key;
  return handle;
}

const void *FakeSystem::FindRawResource(SysHandle module, const CString &name, uint32_t &size)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  size = 0;
  CString key;
  if (module)
  {
    auto it = _resourceModules.find(module);
    if (it == _resourceModules.end()) return Fail(ErrorInvalidHandle), nullptr;
    key = it->second;
  }
  auto found = _resources.find(key);
  CString upper(name);
  upper.MakeUpper();
  if (found == _resources.end() || !found->second.count(upper)) return Fail(ErrorFileNotFound), nullptr;
  const std::string &data = found->second[upper];
  size = (uint32_t)data.size();
  return data.data();
}

// --- the class library's files ------------------------------------------

bool FakeSystem::FileFault::Hits(const CString &path, uint64_t end) const
{
  return !fragment.empty() && end > size && path.ToUtf8().find(fragment) != std::string::npos;
}

void FakeSystem::FailWritesAt(const std::string &fragment, uint64_t size)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  _writeFault = FileFault{fragment, size};
}

void FakeSystem::FailReadsAt(const std::string &fragment, uint64_t size)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  _readFault = FileFault{fragment, size};
}

void FakeSystem::SetWriteHook(const std::function<void(const std::string &, uint64_t)> &hook)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  _writeHook = hook;
}

int FakeSystem::OpenFiles() const
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  return int(_openFiles.size());
}

bool FakeSystem::RemovedOnClose(const CString &path) const
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  for (const auto &open : _openFiles)
    if (open.second.removeOnClose && open.second.path.CompareNoCase(path) == 0) return true;
  return false;
}

uint32_t FakeSystem::Open(const CStringChar *path, unsigned flags, CFileHandle &handle)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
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
  handle = _nextFile++;
  _openFiles[handle] = file;
  return ErrorSuccess;
}

uint32_t FakeSystem::Read(CFileHandle handle, void *buffer, uint32_t count, uint32_t &done)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  done = 0;
  auto found = _openFiles.find(handle);
  if (found == _openFiles.end()) return Fail(ErrorInvalidHandle);
  OpenFile &file = found->second;
  if (_readFault.Hits(file.path, file.position + count)) return Fail(CFileOsError::ReadFault);
  if (file.position < file.data.size()) done = uint32_t(std::min<uint64_t>(count, file.data.size() - file.position));
  if (done) memcpy(buffer, file.data.data() + file.position, done);
  file.position += done;
  return ErrorSuccess;
}

uint32_t FakeSystem::Write(CFileHandle handle, const void *buffer, uint32_t count, uint32_t &done)
{
  done = 0;
  std::function<void(const std::string &, uint64_t)> hook;
  std::string name;
  uint64_t size = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    auto found = _openFiles.find(handle);
    if (found == _openFiles.end()) return Fail(ErrorInvalidHandle);
    hook = _writeHook;
    name = found->second.path.ToUtf8();
    size = found->second.data.size();
  }
  if (hook) hook(name, size);
  std::lock_guard<std::recursive_mutex> guard(_lock);
  auto found = _openFiles.find(handle);
  if (found == _openFiles.end()) return Fail(ErrorInvalidHandle);
  OpenFile &file = found->second;
  if (_writeFault.Hits(file.path, file.data.size() + count)) return Fail(CFileOsError::WriteFault);
  // Past the end the file grows, the gap read as zeros.
  if (file.position > file.data.size()) file.data.resize(size_t(file.position), '\0');
  file.data.replace(size_t(file.position), count, static_cast<const char *>(buffer), count);
  file.position += count;
  done = count;
  WriteWholeFile(file.path, file.data);
  return ErrorSuccess;
}

uint32_t FakeSystem::Seek(CFileHandle handle, int64_t offset, int from, uint64_t &position)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  auto found = _openFiles.find(handle);
  if (found == _openFiles.end()) return Fail(ErrorInvalidHandle);
  OpenFile &file = found->second;
  const int64_t base = from == CFile::begin ? 0 : from == CFile::current ? int64_t(file.position) : int64_t(file.data.size());
  if (offset < -base) return Fail(CFileOsError::NegativeSeek);
  file.position = position = uint64_t(base + offset);
  return ErrorSuccess;
}

uint32_t FakeSystem::GetLength(CFileHandle handle, uint64_t &length)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  length = 0;
  auto found = _openFiles.find(handle);
  if (found == _openFiles.end()) return Fail(ErrorInvalidHandle);
  length = found->second.data.size();
  return ErrorSuccess;
}

uint32_t FakeSystem::Flush(CFileHandle handle)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  return _openFiles.count(handle) ? ErrorSuccess : Fail(ErrorInvalidHandle);
}

uint32_t FakeSystem::Close(CFileHandle handle)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  auto open = _openFiles.find(handle);
  if (open == _openFiles.end()) return Fail(ErrorInvalidHandle);
  const CString path = open->second.path;
  const bool remove = open->second.removeOnClose;
  _openFiles.erase(open);
  if (remove) RemoveFile(path);
  return ErrorSuccess;
}

uint32_t FakeSystem::Rename(CFileHandle handle, const CStringChar *, const CStringChar *to)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  auto open = _openFiles.find(handle);
  if (open == _openFiles.end()) return Fail(ErrorInvalidHandle);
  if (!open->second.renamable) return Fail(ErrorAccessDenied);
  if (!MoveFileOver(open->second.path, CString(to))) return Fail(LastError());
  open->second.path = to;
  return ErrorSuccess;
}

uint32_t FakeSystem::RemoveOnClose(CFileHandle handle, const CStringChar *, bool remove)
{
  std::lock_guard<std::recursive_mutex> guard(_lock);
  auto open = _openFiles.find(handle);
  if (open == _openFiles.end()) return Fail(ErrorInvalidHandle);
  if (!open->second.renamable) return Fail(ErrorAccessDenied);
  open->second.removeOnClose = remove;
  return ErrorSuccess;
}
