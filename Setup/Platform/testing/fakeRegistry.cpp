/*
 * Keeps a registry in memory as nested maps under three roots and answers registry calls from that
 * tree. SplitKey cuts a path into parts and FindKey walks down them by lower-case name;
 * CreateRegKey and DeleteRegKey do their own walk, since one adds nodes on the way and the other
 * needs the parent. The public methods take the recursive lock, while the private helpers rely on
 * their caller holding it. A change stamps the key with a tick from the shared counters, and two
 * lists set up beforehand make writes or key info queries fail for chosen keys.
 */
#include "Setup/Platform/testing/fakeRegistry.hpp"

#include <functional>
#include <iterator>

using namespace SysConst;
using namespace FakeCommon;

namespace
{
typedef std::lock_guard<std::recursive_mutex> Guard;

// Roots other than the first two share index 2. The numbers must match the order of rootNames in
// RegistryText.
int RootIndex(RegRoot root) { return root == RegRoot::ClassesRoot ? 0 : root == RegRoot::CurrentUser ? 1 : 2; }
} // namespace

// An empty key gives no parts and succeeds, which FindKey takes as the root itself. "a\b\" gives a
// and b, because the loop ends once start reaches the length; "\" alone and "a\\b" fail with
// ErrorBadPathName.
bool FakeRegistry::SplitKey(const CString &key, std::vector<CString> &parts, uint32_t &error) const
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

// The pointer leads into the live tree, so use it only while the lock is held and the key is not
// deleted.
FakeRegistry::RegKey *FakeRegistry::FindKey(RegRoot root, const CString &key, uint32_t &error)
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

// An entry with an empty path covers its whole root; otherwise the key itself and the keys below
// it match.
bool FakeRegistry::IsWriteDenied(RegRoot root, const CString &key) const
{
  CString lower = Lower(key);
  lower.TrimRight('\\');
  for (const auto &denied : _denyRegistryWrite)
    if (denied.first == root && (denied.second.IsEmpty() || HasPrefixPath(lower, denied.second))) return true;
  return false;
}

void FakeRegistry::DenyRegistryWrite(RegRoot root, const CString &key)
{
  Guard guard(_lock);
  CString lower = Lower(key);
  lower.TrimRight('\\');
  // Stored in the form IsWriteDenied compares with: lower case, no trailing backslash.
  _denyRegistryWrite.push_back({root, lower});
}

void FakeRegistry::FailKeyInfo(RegRoot root, const CString &key)
{
  Guard guard(_lock);
  CString lower = Lower(key);
  lower.TrimRight('\\');
  _failKeyInfo.push_back({root, lower});
}

// Starts at the subkeys of the roots, so a root gets no line of its own. Write times are left out,
// so they cannot make two texts differ.
std::string FakeRegistry::RegistryText() const
{
  Guard guard(_lock);
  static const char *const rootNames[] = {"HKCR", "HKCU", "HKLM"};
  static const char hex[] = "0123456789abcdef";
  std::string text;
  // A std::function rather than auto, because the lambda calls itself by name for the subkeys.
  std::function<void(const RegKey &, const std::string &)> add = [&](const RegKey &key, const std::string &path) {
    text += path + "\n";
    for (const auto &value : key.values)
    {
      const RegValueData &v = value.second;
      text += "  " + v.name.ToUtf8() + "=" + std::to_string(v.type) + ":";
      if (v.type == RegSz || v.type == RegExpandSz)
      {
        CString decoded;
        // Joins two bytes into one character, low byte first: 0x41 0x00 becomes "A". An odd last
        // byte is skipped.
        for (size_t i = 0; i + 1 < v.data.size(); i += 2)
          decoded += CStringChar(uint8_t(v.data[i]) | (uint8_t(v.data[i + 1]) << 8));
        text += decoded.ToUtf8();
      }
      else
        for (unsigned char c : v.data)
        {
          // High half first, so 0x1F is written "1f".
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

// Creates the missing parents too. The path and the write denial are checked before the walk, so a
// refused call leaves no half-made path behind.
uint32_t FakeRegistry::CreateRegKey(RegRoot root, const CString &key, bool *createdNew)
{
  Guard guard(_lock);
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
      fresh.lastWriteTime = _counters.Tick();
      // Gaining a subkey counts as a change of the parent, which gets the same tick as the new
      // key.
      node->lastWriteTime = fresh.lastWriteTime;
      it = node->subKeys.emplace(lower, fresh).first;
      made = true;
    }
    else
      made = false;
    node = &it->second;
  }
  // The last part decides: with A present and B missing, "A\B" reports true, and a second call
  // reports false.
  if (createdNew) *createdNew = made;
  return ErrorSuccess;
}

uint32_t FakeRegistry::OpenRegKey(RegRoot root, const CString &key, uint32_t access)
{
  Guard guard(_lock);
  uint32_t error;
  if (!FindKey(root, key, error)) return Fail(error);
  // KeyWrite may share bits with KeyRead. Masking those out lets a read-only open of a denied key
  // succeed.
  if ((access & (KeyWrite & ~KeyRead)) && IsWriteDenied(root, key)) return Fail(ErrorAccessDenied);
  return ErrorSuccess;
}

// The index counts in map order at the time of the call. Deleting the subkey at index 0 moves the
// next one to 0, so a loop that deletes must not step on.
uint32_t FakeRegistry::EnumRegSubKey(RegRoot root, const CString &key, uint32_t index, CString &name,
                                   uint64_t *lastWriteTime)
{
  Guard guard(_lock);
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

uint32_t FakeRegistry::QueryRegKeyInfo(RegRoot root, const CString &key, RegKeyInfo &info)
{
  Guard guard(_lock);
  info = RegKeyInfo();
  CString lower = Lower(key);
  lower.TrimRight('\\');
  // Checked before the key is looked up, so a listed key fails this way even when it does not
  // exist. Keys below it are not affected.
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

uint32_t FakeRegistry::EnumRegValue(RegRoot root, const CString &key, uint32_t index, CString &name)
{
  Guard guard(_lock);
  name.Empty();
  uint32_t error;
  RegKey *node = FindKey(root, key, error);
  if (!node) return Fail(error);
  if (index >= node->values.size()) return Fail(ErrorNoMoreItems);
  auto it = node->values.begin();
  std::advance(it, index);
  name = it->second.name;
  return ErrorSuccess;
}

uint32_t FakeRegistry::QueryRegValue(RegRoot root, const CString &key, const CString &name, uint32_t &type,
                                   std::string &data)
{
  Guard guard(_lock);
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

uint32_t FakeRegistry::SetRegValue(RegRoot root, const CString &key, const CString &name, uint32_t type,
                                 const std::string &data)
{
  Guard guard(_lock);
  uint32_t error;
  RegKey *node = FindKey(root, key, error);
  if (!node) return Fail(error);
  if (IsWriteDenied(root, key)) return Fail(ErrorAccessDenied);
  // Makes the entry or reuses it. Setting "PATH" after "Path" keeps one value, now spelled "PATH".
  RegValueData &value = node->values[Lower(name)];
  value.name = name;
  value.type = type;
  value.data = data;
  node->lastWriteTime = _counters.Tick();
  return ErrorSuccess;
}

uint32_t FakeRegistry::DeleteRegValue(RegRoot root, const CString &key, const CString &name)
{
  Guard guard(_lock);
  uint32_t error;
  RegKey *node = FindKey(root, key, error);
  if (!node) return Fail(error);
  if (IsWriteDenied(root, key)) return Fail(ErrorAccessDenied);
  if (node->values.erase(Lower(name)) == 0) return Fail(ErrorFileNotFound);
  // Reached only when a value was removed, so a failed delete leaves the write time alone.
  node->lastWriteTime = _counters.Tick();
  return ErrorSuccess;
}

uint32_t FakeRegistry::DeleteRegKey(RegRoot root, const CString &key)
{
  Guard guard(_lock);
  std::vector<CString> parts;
  uint32_t error;
  if (!SplitKey(key, parts, error)) return Fail(error);
  if (parts.empty()) return Fail(ErrorAccessDenied); // a root cannot go
  RegKey *parent = &_roots[RootIndex(root)];
  // Stops one part short: for "A\B\C" parent ends at B, the node whose map must lose C.
  for (size_t i = 0; i + 1 < parts.size(); ++i)
  {
    auto it = parent->subKeys.find(Lower(parts[i]));
    if (it == parent->subKeys.end()) return Fail(ErrorFileNotFound);
    parent = &it->second;
  }
  auto it = parent->subKeys.find(Lower(parts.back()));
  if (it == parent->subKeys.end()) return Fail(ErrorFileNotFound);
  // A key with subkeys is refused, so a tree has to be deleted from its leaves upwards. Values do
  // not stand in the way and go with the key.
  if (!it->second.subKeys.empty() || IsWriteDenied(root, key)) return Fail(ErrorAccessDenied);
  parent->subKeys.erase(it);
  parent->lastWriteTime = _counters.Tick();
  return ErrorSuccess;
}

// Does nothing for a missing key and ignores write denial. The next change to the key stamps over
// this time.
void FakeRegistry::SetKeyLastWriteTime(RegRoot root, const CString &key, uint64_t time)
{
  Guard guard(_lock);
  uint32_t error;
  if (RegKey *node = FindKey(root, key, error)) node->lastWriteTime = time;
}

// Makes the same checks in the same order as OpenRegKey, but answers with a bool.
bool FakeRegistry::HasRegistryKeyAccess(RegRoot root, const CString &key, uint32_t access)
{
  Guard guard(_lock);
  uint32_t error;
  if (!FindKey(root, key, error)) return FailBool(error);
  if ((access & (KeyWrite & ~KeyRead)) && IsWriteDenied(root, key)) return FailBool(ErrorAccessDenied);
  return true;
}

