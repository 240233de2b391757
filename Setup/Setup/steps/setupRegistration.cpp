// Registration: the uninstall entries, the product keys, the plain and the
// shared file types and the script's registry values, in this order, each
// change logged as it is made (see setupRegistration.hpp).
#include "Setup/Setup/steps/setupRegistration.hpp"

#include "Setup/Platform/registryPath.hpp"
#include "Setup/Platform/system.hpp"
#include "Setup/Common/registryRemoval.hpp"
#include "Setup/Common/uninstallEntry.hpp"
#include "Setup/Setup/script/setupExpand.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Common/paths.hpp"

#include <climits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
typedef std::basic_string<CStringChar> Text;

const RegRoot Hklm = RegRoot::LocalMachine;
const RegRoot Hkcr = RegRoot::ClassesRoot;
const RegRoot Hkcu = RegRoot::CurrentUser;

const CStringChar *const UninstallKeyBase = CSTR("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");
const CStringChar *const FileVersion = CSTR("fileVersion");
const CStringChar *const DefaultIconValue = CSTR("defaultIcon");
const CStringChar *const CommandKey = CSTR("\\shell\\open\\command");
const CStringChar *const DefaultIconKey = CSTR("\\DefaultIcon");
const CStringChar *const AppsTableKey = CSTR("\\AppsTable\\");
// More subkeys than a key the script may claim ever has: a guard against a
// system that never ends its listing.
const uint32_t MaxListedSubKeys = 100000;
// How deep one look goes below a key; the keys of a path being registered
// are looked at one by one (see LoggedKey), whatever its depth.
const int MaxOwnDepth = 64;

Text Lower(const CString &text)
{
  CString lower = text;
  lower.MakeLower();
  return Text(lower.GetString(), (size_t)lower.GetLength());
}

// The letter of the log lines of a key under the root.
char RootLetter(RegRoot root)
{
  switch (root)
  {
  case RegRoot::LocalMachine: return 'K';
  case RegRoot::ClassesRoot: return 'C';
  case RegRoot::CurrentUser: return 'U';
  }
  return 'K';
}

// The keys of the path from the outermost one down to the path itself
// ("A", "A\B", "A\B\C").
std::vector<CString> KeyPrefixes(const CString &path)
{
  std::vector<CString> prefixes;
  for (int i = 0; i < path.GetLength(); i++)
    if (path[i] == '\\') prefixes.push_back(path.Left(i));
  prefixes.push_back(path);
  return prefixes;
}

// The first count fields of a colon-separated text, the last one taking
// the rest of the text; fields the text lacks are empty.
std::vector<CString> SplitFields(const CString &text, int count)
{
  std::vector<CString> fields;
  CString rest = text;
  for (int i = 0; i + 1 < count; i++)
  {
    int colon = rest.Find((CStringChar)':');
    fields.push_back(colon < 0 ? rest : rest.Left(colon));
    rest = colon < 0 ? CString() : rest.Mid(colon + 1);
  }
  fields.push_back(rest);
  return fields;
}

// Everything the script writes into the registry: the value names of each
// key, by root and key path (both in lower case).
class ScriptWrites
{
public:
  void Add(RegRoot root, const CString &key, const CString &valueName)
  {
    _values[std::make_pair((int)root, Lower(key))].insert(Lower(valueName));
  }

  // The answer of HoldsNothingElse for one key, given so that it is not
  // worked out again.
  struct KnownKey
  {
    Text lower;
    bool own;
  };

  // Whether the key, as it stands now, holds nothing but what the script
  // writes: every value is one of its names for the key, and every subkey
  // is a key it writes or lies on the way to one and holds nothing else in
  // turn. A key whose content cannot be read is another's. empty tells
  // whether the key holds nothing at all. The answer for one subkey may be
  // given (known): it is taken as it is.
  bool HoldsNothingElse(RegRoot root, const CString &key, const KnownKey *known, bool &empty, int depth = 0) const
  {
    empty = false;
    if (depth > MaxOwnDepth) return false;
    RegKeyInfo info;
    if (Sys().QueryRegKeyInfo(root, key, info) != SysConst::ErrorSuccess) return false;
    empty = info.values == 0 && info.subKeys == 0;
    uint32_t own = 0;
    auto names = _values.find(std::make_pair((int)root, Lower(key)));
    if (names != _values.end())
      for (const Text &name : names->second)
      {
        uint32_t type = 0;
        std::string data;
        if (Sys().QueryRegValue(root, key, CString(name.c_str()), type, data) == SysConst::ErrorSuccess) own++;
      }
    if (own != info.values) return false;
    for (uint32_t index = 0; index < MaxListedSubKeys; index++)
    {
      CString name;
      uint32_t error = Sys().EnumRegSubKey(root, key, index, name);
      if (error == SysConst::ErrorNoMoreItems) return true;
      if (error != SysConst::ErrorSuccess) return false;
      CString subKey = key + CSTR("\\") + name;
      if (!WritesBelow(root, subKey)) return false;
      bool subEmpty;
      if (known && Lower(subKey) == known->lower)
      {
        if (!known->own) return false;
      }
      else if (!HoldsNothingElse(root, subKey, nullptr, subEmpty, depth + 1))
        return false;
    }
    return false;
  }

private:
  // Whether the script writes the key or a key below it.
  bool WritesBelow(RegRoot root, const CString &key) const
  {
    const Text lower = Lower(key);
    for (const auto &entry : _values)
    {
      if (entry.first.first != (int)root) continue;
      const Text &written = entry.first.second;
      if (written == lower || (written.size() > lower.size() && written.compare(0, lower.size(), lower) == 0 &&
                               written[lower.size()] == '\\'))
        return true;
    }
    return false;
  }

  std::map<std::pair<int, Text>, std::set<Text>> _values;
};

// Whether the key lies on the way to the uninstall entries: those keys are
// the system's, however little they hold (a new system's Uninstall key may
// hold only this product's entry, left there by an earlier version).
bool IsOnUninstallBase(const CString &key)
{
  const Text base = Lower(CString(UninstallKeyBase));
  const Text lower = Lower(key);
  return lower.size() < base.size() && base.compare(0, lower.size(), lower) == 0 && base[lower.size()] == '\\';
}

// A key that removal is to delete: which keys of its path this run created
// and which of those that were there already hold nothing but what the
// script writes, learnt before anything is written. Every key of the path
// is opened, created and logged by its full path, so the work grows with
// the size of those paths together, as the log lines alone do; the
// script's line length bounds the depth to a few hundred parts.
class LoggedKey
{
public:
  LoggedKey(const ScriptWrites &writes, RegRoot root, const CString &key) : _root(root), _key(key)
  {
    // A key of the path is the script's own when it holds something and
    // nothing else. The path is looked at from the key itself outward, and
    // each key takes the answer for the one below it on the path as it is:
    // every key of the path is looked into once, not once more for every
    // key above it (which made a deep path cost the cube of its depth).
    const std::vector<CString> prefixes = KeyPrefixes(key);
    ScriptWrites::KnownKey below;
    bool haveBelow = false;
    for (size_t i = prefixes.size(); i-- > 0;)
    {
      const CString &prefix = prefixes[i];
      if (Sys().OpenRegKey(root, prefix) != SysConst::ErrorSuccess)
      {
        haveBelow = false;
        continue;
      }
      bool empty;
      bool own = writes.HoldsNothingElse(root, prefix, haveBelow ? &below : nullptr, empty);
      if (own && !empty && !(root == Hklm && IsOnUninstallBase(prefix))) _ownBefore.insert(Lower(prefix));
      below = ScriptWrites::KnownKey{Lower(prefix), own};
      haveBelow = true;
    }
  }

  // Creates the key with its missing parents; false when it cannot be
  // made (the parents made before the failure are still logged).
  bool Create()
  {
    _created.clear();
    return CreateRegKeyPath(_root, _key, _created) == SysConst::ErrorSuccess;
  }

  // The lines of the keys of the path that removal may delete, outermost
  // first: those this run created, those that held only the script's own,
  // and the key itself when keyAlways is set.
  void Log(CSetupObject &setup, const std::vector<CString> &logs, bool keyAlways) const
  {
    std::set<Text> created;
    for (const CString &key : _created) created.insert(Lower(key));
    std::vector<CString> prefixes = KeyPrefixes(_key);
    for (size_t i = 0; i < prefixes.size(); i++)
    {
      Text lower = Lower(prefixes[i]);
      bool isKey = i + 1 == prefixes.size();
      if (!created.count(lower) && !_ownBefore.count(lower) && !(isKey && keyAlways)) continue;
      for (const CString &log : logs) setup.AddLogEntry(log, RootLetter(_root), prefixes[i]);
    }
  }

private:
  RegRoot _root;
  CString _key;
  std::set<Text> _ownBefore;
  std::vector<CString> _created;
};

struct PlainFileType
{
  CString extension, progId, program, icon;
};

struct SharedFileType : PlainFileType
{
  CString application, condition;
  int32_t version = 0;
};

// The fields both file-type lines begin with; false when the line has no
// field separator or names no extension or type (an empty name would write
// into the root itself).
bool ParseFileTypeFields(const CString &text, int count, PlainFileType &type, std::vector<CString> &f)
{
  if (text.Find((CStringChar)':') < 0) return false;
  f = SplitFields(text, count);
  type.extension = f[0];
  type.progId = f[1];
  type.program = f[2];
  type.icon = f[3];
  return !type.extension.IsEmpty() && !type.progId.IsEmpty();
}

bool ParsePlainFileType(const CString &text, PlainFileType &type)
{
  std::vector<CString> f;
  return ParseFileTypeFields(text, 4, type, f);
}

bool ParseSharedFileType(const CString &text, SharedFileType &type)
{
  std::vector<CString> f;
  if (!ParseFileTypeFields(text, 7, type, f)) return false;
  type.application = f[4];
  type.version = TextToInt(f[5]);
  type.condition = f[6];
  return !type.application.IsEmpty();
}

RegRoot ItemRoot(const CRegistryItem &item, bool &known)
{
  known = true;
  switch (item._root)
  {
  case SetupRootLocalMachine: return Hklm;
  case SetupRootCurrentUser: return Hkcu;
  case SetupRootClassesRoot: return Hkcr;
  default: known = false; return Hklm;
  }
}

CString Quoted(const CString &text) { return CSTR("\"") + text + CSTR("\""); }

// The log names of a list, in order, each once (a line goes into a log
// once however often the log is named).
std::vector<CString> LogNames(const CStringArray &names)
{
  std::vector<CString> logs;
  std::set<Text> seen;
  for (int i = 0; i < names.GetSize(); i++)
    if (seen.insert(Text(names[i].GetString())).second) logs.push_back(names[i]);
  return logs;
}
} // namespace

int32_t TextToInt(const CString &text)
{
  int i = 0;
  const int length = text.GetLength();
  while (i < length && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) i++;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; i++)
  {
    value = value * 10 + (text[i] - '0');
    if (value > (long long)INT_MAX + 1) value = (long long)INT_MAX + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return (int32_t)value;
}

CString ReadRegistryText(const CString &reference)
{
  CString rootName, rest, key, valueName;
  if (!SplitAtColon(reference, rootName, rest)) return CString();
  RegRoot root;
  if (rootName.CompareNoCase(CSTR("hklm")) == 0)
    root = Hklm;
  else if (rootName.CompareNoCase(CSTR("hkcu")) == 0)
    root = Hkcu;
  else if (rootName.CompareNoCase(CSTR("hkcr")) == 0)
    root = Hkcr;
  else
    return CString();
  if (!SplitAtColon(rest, key, valueName)) return CString();
  CString text;
  if (Sys().QueryRegString(root, key, valueName, text, nullptr, RegistryTextMaxBytes) != SysConst::ErrorSuccess)
    return CString();
  return text;
}

CString EvaluateExpression(const CString &installDir, const CString &text, int &position)
{
  const int length = text.GetLength();
  if (position < 0 || position >= length || text[position] != '(') return CString();
  int close = text.Find((CStringChar)')', position + 1);
  if (close < 0)
  {
    position = length;
    return CString();
  }
  CString name = text.Mid(position + 1, close - position - 1);
  position = close + 1;
  if (name.CompareNoCase(CSTR("INSTALL_PATH")) == 0)
  {
    int folderLength = installDir.GetLength();
    if (folderLength > 0 && installDir[folderLength - 1] == '\\') return installDir.Left(folderLength - 1);
    return installDir;
  }
  if (name.GetLength() >= 4 && name.Left(4).CompareNoCase(CSTR("REG:")) == 0) return ReadRegistryText(name.Mid(4));
  return CString();
}

CString ExpandRegistryText(const CString &text, const CString &installDir)
{
  CString result;
  const int length = text.GetLength();
  int position = 0;
  while (position < length)
  {
    int percent = text.Find((CStringChar)'%', position);
    if (percent < 0) break;
    result += text.Mid(position, percent - position);
    if (percent + 1 < length && text[percent + 1] == '%')
    {
      result += (CStringChar)'%';
      position = percent + 2;
      continue;
    }
    position = percent + 1;
    result += EvaluateExpression(installDir, text, position);
  }
  if (position < length) result += text.Mid(position);
  return result;
}

namespace
{
// What the whole script writes, so that a key found in place can be told
// from another program's.
ScriptWrites CollectScriptWrites(const CSetupObject &setup)
{
  ScriptWrites writes;
  for (int i = 0; i < setup._uninstallLogs.GetSize(); i++)
  {
    const CSetupLogFileItem *log = static_cast<const CSetupLogFileItem *>(setup._uninstallLogs[i]);
    if (!log || log->_registrationName.IsEmpty()) continue;
    CString key = UninstallKeyBase + log->_registrationName;
    writes.Add(Hklm, key, CSTR("UninstallString"));
    writes.Add(Hklm, key, CSTR("DisplayName"));
    writes.Add(Hklm, key, UninstallEntryLogValue);
  }
  for (int i = 0; i < setup._productKeys.GetSize(); i++) writes.Add(Hklm, setup._productKeys[i], CSTR("MAIN"));
  for (int i = 0; i < setup._fileTypes.GetSize(); i++)
  {
    PlainFileType type;
    if (!ParsePlainFileType(setup._fileTypes[i], type)) continue;
    writes.Add(Hkcr, type.extension, CString());
    writes.Add(Hkcr, type.progId + CommandKey, CString());
    writes.Add(Hkcr, type.progId + DefaultIconKey, CString());
  }
  for (int i = 0; i < setup._fileTypesEx.GetSize(); i++)
  {
    SharedFileType type;
    if (!ParseSharedFileType(setup._fileTypesEx[i], type)) continue;
    writes.Add(Hkcr, type.extension, CString());
    writes.Add(Hkcr, type.extension, FileVersion);
    CString entry = type.extension + AppsTableKey + type.application;
    writes.Add(Hkcr, entry, CString());
    writes.Add(Hkcr, entry, FileVersion);
    writes.Add(Hkcr, entry, DefaultIconValue);
    writes.Add(Hkcr, type.progId + CommandKey, CString());
    writes.Add(Hkcr, type.progId + DefaultIconKey, CString());
  }
  for (int i = 0; i < setup._registryItems.Size(); i++)
  {
    const CRegistryItem &item = setup._registryItems[i];
    bool known = false;
    RegRoot root = ItemRoot(item, known);
    if (known) writes.Add(root, item._key, item._valueName);
  }
  return writes;
}

// Every log of every uninstall log's own list, in order, each once: the
// logs of the registry values.
std::vector<CString> AllRecordingLogs(const CSetupObject &setup)
{
  std::vector<CString> allLogs;
  std::set<Text> seen;
  for (int i = 0; i < setup._uninstallLogs.GetSize(); i++)
  {
    const CSetupLogFileItem *log = static_cast<const CSetupLogFileItem *>(setup._uninstallLogs[i]);
    if (!log) continue;
    for (const CString &name : LogNames(log->_recordingLogs))
      if (seen.insert(Text(name.GetString())).second) allLogs.push_back(name);
  }
  return allLogs;
}

// The registration's five passes over the setup object's script data, in
// the order WriteRegistration runs them; each logs what it writes.
class Registration
{
public:
  explicit Registration(CSetupObject &setup)
    : _setup(setup), _writes(CollectScriptWrites(setup)), _integrationLogs(LogNames(setup._integrationLogs)),
      _allLogs(AllRecordingLogs(setup))
  {
    AssignWithTrailingSlash(_folder, setup._installDir);
  }

  // 1. The uninstall entries.
  void UninstallEntries()
  {
    for (int i = 0; i < _setup._uninstallLogs.GetSize(); i++)
    {
      const CSetupLogFileItem *log = static_cast<const CSetupLogFileItem *>(_setup._uninstallLogs[i]);
      // An empty name would put the values into the uninstall key itself.
      if (!log || log->_registrationName.IsEmpty()) continue;
      const std::vector<CString> logs = LogNames(log->_recordingLogs);
      CString key = UninstallKeyBase + log->_registrationName;
      LoggedKey logged(_writes, Hklm, key);
      bool opened = logged.Create();
      if (opened)
      {
        CString uninstaller = log->_installDirRelative ? PathInFolder(_folder, log->_uninstaller) : log->_uninstaller;
        // Quoted: Windows runs the value as a command line, and the folder
        // may hold blanks.
        Sys().SetRegString(Hklm, key, CSTR("UninstallString"), Quoted(uninstaller));
        Sys().SetRegString(Hklm, key, CSTR("DisplayName"), log->_displayName);
        // The engine's own value: the uninstaller trusts a log only through
        // an entry that names it so (WriteUninstallLogs writes it there).
        Sys().SetRegString(Hklm, key, UninstallEntryLogValue, PathInFolder(_folder, log->_name));
      }
      logged.Log(_setup, logs, opened);
    }
  }

  // 2. The product keys.
  void ProductKeys()
  {
    CString mainFolder;
    AssignWithoutTrailingSlash(mainFolder, _setup._installDir);
    for (int i = 0; i < _setup._productKeys.GetSize(); i++)
    {
      const CString key = _setup._productKeys[i];
      if (key.IsEmpty()) continue;
      LoggedKey logged(_writes, Hklm, key);
      bool opened = logged.Create();
      if (opened) Sys().SetRegString(Hklm, key, CSTR("MAIN"), mainFolder);
      logged.Log(_setup, _integrationLogs, opened);
    }
  }

  // 3. The plain file types.
  void PlainFileTypes()
  {
    for (int i = 0; i < _setup._fileTypes.GetSize(); i++)
    {
      PlainFileType type;
      if (!ParsePlainFileType(_setup._fileTypes[i], type)) continue;
      CString program = _folder + type.program;
      const std::pair<CString, CString> keys[] = {
        {type.extension, type.progId},
        {type.progId + CommandKey, Quoted(program) + CSTR(" \"%1\"")},
        {type.progId + DefaultIconKey, program + CSTR(",") + type.icon},
      };
      for (const auto &key : keys)
      {
        LoggedKey logged(_writes, Hkcr, key.first);
        if (logged.Create()) Sys().SetRegString(Hkcr, key.first, CString(), key.second);
        logged.Log(_setup, _integrationLogs, false);
      }
    }
  }

  // 4. The shared file types: each application has its entry in the
  // extension's AppsTable, and the one with the highest version owns the
  // extension. Their removal (RemoveFileTypeApp) takes away every key this
  // writes, so no key is logged here.
  void SharedFileTypes()
  {
    for (int i = 0; i < _setup._fileTypesEx.GetSize(); i++)
    {
      SharedFileType type;
      if (!ParseSharedFileType(_setup._fileTypesEx[i], type)) continue;
      if (!type.condition.IsEmpty() && !_setup.CheckCondition(type.condition, CString())) continue;
      CString progId = type.progId;
      bool defaultRead = false;
      bool opened = Sys().OpenRegKey(Hkcr, type.extension, SysConst::KeyRead) == SysConst::ErrorSuccess;
      int32_t ownerVersion = type.version;
      if (opened)
      {
        CString owner;
        if (Sys().QueryRegString(Hkcr, type.extension, CString(), owner, nullptr, RegistryTextMaxBytes) ==
            SysConst::ErrorSuccess)
        {
          defaultRead = true;
          progId = owner;
        }
        uint32_t version = 0;
        if (Sys().QueryRegDword(Hkcr, type.extension, FileVersion, version) == SysConst::ErrorSuccess)
          ownerVersion = (int32_t)version;
      }
      std::vector<CString> unused;
      if (!(opened && defaultRead && type.version <= ownerVersion) &&
          CreateRegKeyPath(Hkcr, type.extension, unused) == SysConst::ErrorSuccess)
      {
        if (!defaultRead) Sys().SetRegString(Hkcr, type.extension, CString(), type.progId);
        Sys().SetRegDword(Hkcr, type.extension, FileVersion, (uint32_t)type.version);
      }
      CString program = _folder + type.program;
      CString icon = program + CSTR(",") + type.icon;
      CString entry = type.extension + AppsTableKey + type.application;
      if (CreateRegKeyPath(Hkcr, entry, unused) == SysConst::ErrorSuccess)
      {
        Sys().SetRegString(Hkcr, entry, CString(), program);
        Sys().SetRegDword(Hkcr, entry, FileVersion, (uint32_t)type.version);
        Sys().SetRegString(Hkcr, entry, DefaultIconValue, icon);
      }
      // A ProgID read from the extension may be empty: it names no key.
      if (type.version >= ownerVersion && !progId.IsEmpty())
      {
        CString command = progId + CommandKey;
        if (CreateRegKeyPath(Hkcr, command, unused) == SysConst::ErrorSuccess)
          Sys().SetRegString(Hkcr, command, CString(), Quoted(program) + CSTR(" \"%1\""));
        CString defaultIcon = progId + DefaultIconKey;
        if (CreateRegKeyPath(Hkcr, defaultIcon, unused) == SysConst::ErrorSuccess)
          Sys().SetRegString(Hkcr, defaultIcon, CString(), icon);
      }
      for (const CString &log : _integrationLogs)
        _setup.AddLogEntry(log, 'A', type.extension + CSTR(":") + type.application);
    }
  }

  // 5. The script's registry values.
  void RegistryValues()
  {
    for (int i = 0; i < _setup._registryItems.Size(); i++)
    {
      const CRegistryItem &item = _setup._registryItems[i];
      bool known = false;
      RegRoot root = ItemRoot(item, known);
      // An empty key path would write into the root itself.
      if (!known || item._key.IsEmpty()) continue;
      CString data =
        item._isString == (int)SysConst::RegSz ? ExpandRegistryText(item._data, _setup._installDir) : item._data;
      LoggedKey logged(_writes, root, item._key);
      if (logged.Create()) Sys().SetRegString(root, item._key, item._valueName, data, (uint32_t)item._isString);
      logged.Log(_setup, _allLogs, false);
      if (root == Hkcu)
        for (const CString &log : _allLogs) _setup.AddLogEntry(log, 'U', item._key + CSTR(":") + item._valueName);
    }
  }

private:
  CSetupObject &_setup;
  const ScriptWrites _writes;
  const std::vector<CString> _integrationLogs;
  const std::vector<CString> _allLogs;
  // The install folder with a trailing backslash (empty stays empty).
  CString _folder;
};
} // namespace

void WriteRegistration(CSetupObject &setup)
{
  Registration registration(setup);
  registration.UninstallEntries();
  registration.ProductKeys();
  registration.PlainFileTypes();
  registration.SharedFileTypes();
  registration.RegistryValues();
}
