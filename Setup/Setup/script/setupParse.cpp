// The script's commands: one pass over the tokenized lines fills the setup
// object.
//
// A line is a list of fields separated by ":". The command is the first
// character of the first field, upper-cased; the further characters of the
// first field are modifier letters, compared exactly. Where a command takes
// "the rest" of a line it rejoins the fields from there with ":"
// (TokenLine::JoinFrom), so the value may hold colons. Lines with too few
// fields for their command are ignored unless a command says otherwise. The
// commands and their field counts are the grammar's (setupGrammar.hpp).
#include "Setup/Platform/system.hpp"
#include "Setup/Setup/payload/setupCrc.hpp"
#include "Setup/Setup/script/setupExpand.hpp"
#include "Setup/Setup/script/setupGrammar.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/payload/setupShippedFiles.hpp"
#include "Setup/Setup/payload/setupPayload.hpp"
#include "Setup/Setup/script/setupSystemQueries.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "Setup/Common/paths.hpp"
#include "foundation/Framework/appFrame.hpp"
#include "foundation/Strings/strHelpers.hpp"

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// The folder walk of a D line stops this deep.
constexpr int MaxDirectoryDepth = 64;

CStringChar Upper(CStringChar c) { return (c >= 'a' && c <= 'z') ? (CStringChar)(c - 'a' + 'A') : c; }

bool StartsWithChar(const CString &text, CStringChar c) { return !text.IsEmpty() && text[0] == c; }

bool EqualNoCase(const CString &a, const CStringChar *b) { return a.CompareNoCase(b) == 0; }

// A 64-bit integer in C notation at the start of the text; false when it
// has no digits.
bool ReadInteger64(const CString &text, int64_t &value)
{
  std::string s = text.ToUtf8();
  const char *begin = s.c_str();
  char *end = nullptr;
  long long v = strtoll(begin, &end, 0);
  if (end == begin) return false;
  value = (int64_t)v;
  return true;
}

// A floating-point number at the start of the text, 0 when there is none.
double ReadDouble(const CString &text)
{
  std::string s = text.ToUtf8();
  const char *begin = s.c_str();
  char *end = nullptr;
  double v = strtod(begin, &end);
  return end == begin ? 0.0 : v;
}

int ReadDecimal(const CString &text)
{
  std::string s = text.ToUtf8();
  long v = strtol(s.c_str(), nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return (int)v;
}

// The uninstaller path without its extension, then ".log". The extension is
// the file name's, from its last "." (not when that is the name's first
// character): a "." in a folder name is no extension.
CString LogNameOf(const CString &uninstaller)
{
  int nameStart = 0;
  for (int i = uninstaller.GetLength() - 1; i >= 0; i--)
    if (uninstaller[i] == '\\' || uninstaller[i] == '/' || uninstaller[i] == ':')
    {
      nameStart = i + 1;
      break;
    }
  int dot = uninstaller.ReverseFind('.');
  CString base = dot > nameStart ? uninstaller.Left(dot) : uninstaller;
  return base + CSTR(".log");
}
} // namespace

void CSetupObject::TokenizeLine(int i)
{
  TokenLine line;
  CString rest = (i >= 0 && i < _scriptLines.GetSize()) ? _scriptLines[i] : CString();
  CString field, tail;
  while (SplitAtColon(rest, field, tail))
  {
    ExpandText(field, false);
    line.Add(field);
    rest = tail;
  }
  ExpandText(rest, false);
  line.Add(rest);
  _scriptTokens.Add(line);
}

bool CSetupObject::ParseScript()
{
  _totalBytes = 0;
  bool ok = true;
  for (int i = 0; i < _scriptTokens.Size(); i++)
  {
    const TokenLine &t = _scriptTokens[i];
    const CString first = t.Field(0);
    if (first.IsEmpty()) continue;
    const int n = t.Size();
    const CStringChar command = Upper(first[0]);
    // The command and how many fields it needs come from the grammar
    // (setupGrammar.hpp); a line too short for its command is ignored, or
    // fails the parse where the grammar says so.
    const ScriptCommandRule *rule = FindScriptCommand(command);
    if (rule && n < rule->minFields)
    {
      if (rule->shortLineFails) ok = false;
      continue;
    }
    switch (rule ? command : 0)
    {
    case '/':
      if (_debug && !(n > 1 && StartsWithChar(t.Field(1), '/'))) ReportUnrecognizedLine(t);
      break;
    case ';': break;
    case 'A':
      GAppName = t.JoinFrom(1);
      for (int k = 0; k < _currentLogs.GetSize(); k++) _integrationLogs.Add(_currentLogs[k]);
      OnAppNameChanged();
      break;
    case 'B': _installedListName = t.JoinFrom(1); break;
    case 'C':
      _discs.Add(new CCdRom(t.Field(1), t.Field(2), t.JoinFrom(3)));
      _currentDisc = _discs[_discs.GetSize() - 1];
      break;
    case 'D':
      if (!ParseCopyLine(t, true)) ok = false;
      break;
    case 'E':
    case 'O':
    case 'W':
      if (_finishActions.GetSize() < MaxFinishActions) _finishActions.Add(new CString(_scriptLines[i]));
      break;
    case 'F':
      if (!ParseCopyLine(t, false)) ok = false;
      break;
    case 'G': _startMenuGroup = t.JoinFrom(1); break;
    case 'I':
      if (!ParseInstallFolder(t)) ok = false;
      break;
    case 'J': _folderName = WithoutControlCharacters(t.JoinFrom(1)); break;
    case 'L':
    {
      int64_t total = 0;
      if (ReadInteger64(t.Field(1), total))
        _totalBytes = total;
      else
        ok = false;
      break;
    }
    case 'M': _mainProgram = t.JoinFrom(1); break;
    case 'P': ParsePicture(t); break;
    case 'Q': ParseOption(t); break;
    case 'R': _productKeys.Add(t.JoinFrom(1)); break;
    case 'S': ParseShortcut(t); break;
    case 'T':
      if (n == 2)
      {
        _targetCheckPath = t.Field(1);
        _targetCheckRequired = false;
      }
      else if (n == 3 && (StartsWithChar(t.Field(1), 'R') || StartsWithChar(t.Field(1), 'r')))
      {
        _targetCheckPath = t.Field(2);
        _targetCheckRequired = true;
      }
      break;
    case 'U':
      if (!ParseUninstallLine(t)) ok = false;
      break;
    case 'X':
    {
      CSetupFileItem *item = new CSetupFileItem();
      item->_source = t.Field(1);
      item->_target = t.JoinFrom(2);
      item->_part = (int8_t)FindFileListPart(item->_source);
      item->_disc = _currentDisc;
      _copyQueue.Add(item);
      break;
    }
    case 'Z':
      if (EqualNoCase(t.JoinFrom(1), CSTR("true"))) _showSetupMode = true;
      break;
    default:
      // Not in the grammar (or in it without a reading here).
      if (_debug) ReportUnrecognizedLine(t);
      break;
    }
  }
  if (_productKeys.GetSize() == 0) _productKeys.Add(_defaultProductKey);
  _currentDisc = nullptr;
  if (!ReadCrcList()) ok = false;
  ComputePictureThresholds();
  return ok && _totalBytes != 0;
}

void CSetupObject::ReportUnrecognizedLine(const TokenLine &line)
{
  CString text = CString(CSTR("Warning: The following setup.dat line was not recognized as command\n\n")) +
                 line.JoinFrom(0);
  ShowMessage(text, SysConst::MbOk);
}

bool CSetupObject::ParseCopyLine(const TokenLine &t, bool directory)
{
  const CString first = t.Field(0);
  int at = 1;
  bool noLog = false;
  if (directory && at < first.GetLength() && first[at] == 'N')
  {
    noLog = true;
    at++;
  }
  int k = 1;
  CString baseFolder;
  if (at < first.GetLength() && first[at] == 'P')
  {
    if (!ExpandPathMacro(t.Field(1), t.Field(2), baseFolder)) return false;
    k = 3;
    at++;
  }
  CString source, target, condition;
  if (at < first.GetLength() && first[at] == 'C')
  {
    source = t.Field(k);
    target = t.Field(k + 1);
    condition = t.JoinFrom(k + 2);
  }
  else
  {
    source = t.Field(k);
    target = t.JoinFrom(k + 1);
  }
  const CStringArray *logs = noLog ? nullptr : &_currentLogs;
  if (!directory)
  {
    CSetupFileItem *item = new CSetupFileItem(logs);
    item->_source = source;
    item->_target = target;
    item->_condition = condition;
    item->_baseFolder = baseFolder;
    item->_part = (int8_t)FindFileListPart(source);
    item->_disc = _currentDisc;
    _copyQueue.Add(item);
    return true;
  }
  const int start = _copyQueue.GetSize();
  int position = start;
  if (!_currentDisc)
    AddDirectoryItems(logs, _sourceDir, source, target, nullptr, position, condition, baseFolder);
  else
  {
    // A file list that names the disc's files ("LABEL:name") expands the
    // line now; the builder's lists name only the payload, so the disc's
    // folder is walked once the disc is there.
    LoadFileList();
    CString named = _currentDisc->_label + CSTR(":") + source;
    if (_fileList.Size() > 0)
      AddDirectoryItems(logs, _sourceDir, named, target, _currentDisc, position, condition, baseFolder);
  }
  if (position != start) return true;
  // Nothing to copy yet: the copy expands the line when it reaches it, and
  // a line that takes no file then fails the install.
  CSetupFileItem *item = new CSetupFileItem(logs);
  item->_isDirectory = true;
  item->_disc = _currentDisc;
  item->_source = source;
  item->_target = target;
  item->_condition = condition;
  item->_baseFolder = baseFolder;
  _copyQueue.Add(item);
  return true;
}

void CSetupObject::AddDirectoryItems(const CStringArray *logs, const CString &root, const CString &source,
                                     const CString &target, CCdRom *disc, int &position, const CString &condition,
                                     const CString &baseFolder)
{
  if (!_fileListLoaded) LoadFileList();
  if (_fileList.Size() > 0)
  {
    std::string prefix = source.ToAnsi();
    for (int i = 0; i < _fileList.Size(); i++)
    {
      const SetupFileListEntry &entry = _fileList[i];
      const char *name = entry._name.Data();
      size_t length = strlen(name);
      if (length < prefix.size()) continue;
      bool match = true;
      for (size_t c = 0; c < prefix.size() && match; c++) match = CompareChar(name[c], prefix[c], false);
      if (!match) continue;
      CSetupFileItem *item = new CSetupFileItem(logs);
      item->_source = CString::FromAnsi(name, length);
      item->_target = StripCompressionSuffix(target + CString::FromAnsi(name + prefix.size(), length - prefix.size()));
      item->_disc = disc;
      item->_part = entry._part;
      item->_size = entry._size;
      item->_condition = condition;
      item->_baseFolder = baseFolder;
      _copyQueue.InsertAt(position++, item);
    }
    return;
  }
  WalkDirectory(logs, root, source, target, disc, position, condition, baseFolder, 0);
}

void CSetupObject::WalkDirectory(const CStringArray *logs, const CString &root, const CString &source,
                                 const CString &target, CCdRom *disc, int &position, const CString &condition,
                                 const CString &baseFolder, int depth)
{
  if (depth >= MaxDirectoryDepth)
  {
    std::string where = (root + source).ToUtf8();
    ReportF("Setup: the folder %s lies more than %d folders deep; its content is not copied", where.c_str(),
            MaxDirectoryDepth);
    return;
  }
  std::vector<SetupFolderEntry> entries;
  SetupListFolder(root + source, entries);
  for (const SetupFolderEntry &entry : entries)
  {
    if (entry._isFolder)
    {
      // Dot folders are skipped; a junction or linked folder is never
      // entered (it may lead outside the tree or back into it).
      if (StartsWithChar(entry._name, '.') || entry._isReparsePoint) continue;
      WalkDirectory(logs, root, source + CSTR("\\") + entry._name, target + CSTR("\\") + entry._name, disc, position,
                    condition, baseFolder, depth + 1);
      continue;
    }
    if (StartsWithChar(entry._name, '.')) continue;
    CSetupFileItem *item = new CSetupFileItem(logs);
    item->_source = source + CSTR("\\") + entry._name;
    item->_target = target + CSTR("\\") + StripCompressionSuffix(entry._name);
    item->_disc = disc;
    item->_condition = condition;
    item->_baseFolder = baseFolder;
    _copyQueue.InsertAt(position++, item);
  }
}

bool CSetupObject::ParseInstallFolder(const TokenLine &t)
{
  CString mode = t.Field(1);
  CString defaultPath;
  int k;
  if (EqualNoCase(mode, CSTR("N")))
  {
    defaultPath = t.Field(2) + CSTR(":") + t.Field(3);
    k = 4;
  }
  else
  {
    defaultPath = t.Field(2);
    k = 3;
  }
  // The script's names never carry a control character into a folder.
  defaultPath = WithoutControlCharacters(defaultPath);
  CString key = t.Field(k), valueName = t.Field(k + 1), suffix = WithoutControlCharacters(t.Field(k + 2));
  CString installed;
  if (!key.IsEmpty() && !valueName.IsEmpty() &&
      SetupReadRegistryText(SetupRootLocalMachine, key, valueName, installed))
  {
    CString folder;
    AssignWithTrailingSlash(folder, installed);
    folder += suffix;
    AssignWithoutTrailingSlash(_installDir, folder);
    return true;
  }
  return ExpandPathMacro(mode, defaultPath, _installDir);
}

void CSetupObject::ParsePicture(const TokenLine &t)
{
  CPictureItem *picture = new CPictureItem();
  CString name = t.Field(1);
  picture->_path = _sourceDir + name;
  ExtractDataBank();
  CString unpacked = UnpackedPayloadFile(*this, name);
  if (!unpacked.IsEmpty()) picture->_bitmap = Sys().LoadBitmapFile(unpacked);
  // One beside the program only as the signed digest list has it.
  if (!picture->_bitmap && IsShippedFileTrusted(*this, picture->_path)) picture->_bitmap = Sys().LoadBitmapFile(picture->_path);
  picture->_weight = ReadDouble(t.JoinFrom(2));
  picture->_threshold = 0;
  _pictures.Add(picture);
}

void CSetupObject::ComputePictureThresholds()
{
  // A negative (or not finite) weight counts as 0; without a positive,
  // finite total every picture shows from the start.
  auto weightOf = [](const CPictureItem *p) { return std::isfinite(p->_weight) && p->_weight > 0 ? p->_weight : 0.0; };
  double total = 0;
  for (int i = 0; i < _pictures.GetSize(); i++) total += weightOf(static_cast<CPictureItem *>(_pictures[i]));
  double scale = (total > 0 && std::isfinite(total)) ? (double)_totalBytes / total : 0.0;
  if (!std::isfinite(scale)) scale = 0.0;
  double before = 0;
  for (int i = 0; i < _pictures.GetSize(); i++)
  {
    CPictureItem *p = static_cast<CPictureItem *>(_pictures[i]);
    double value = before * scale + 0.5;
    p->_threshold = (std::isfinite(value) && value < 9.2e18 && value > -9.2e18) ? (int64_t)value : 0;
    before += weightOf(p);
  }
}

void CSetupObject::ParseShortcut(const TokenLine &t)
{
  const CString first = t.Field(0);
  bool condition = false, arguments = false, icon = false, iconIndex = false, desktop = false, sendTo = false;
  for (int i = 1; i < first.GetLength(); i++)
  {
    switch (first[i])
    {
    case 'C': condition = true; break;
    case 'A': arguments = true; break;
    case 'I': icon = true; break;
    case 'L': iconIndex = true; break;
    case 'D': desktop = true; break;
    case 'T': sendTo = true; break;
    default: break;
    }
  }
  CSetupFileItem *item = new CSetupFileItem(&_currentLogs);
  int k = 1;
  auto next = [&](bool wanted, auto assign) {
    if (!wanted) return;
    if (k < t.Size()) assign(t.Field(k));
    k++;
  };
  next(condition, [&](const CString &v) { item->_condition = v; });
  next(true, [&](const CString &v) { item->_source = v; });
  next(arguments, [&](const CString &v) { item->_arguments = v; });
  next(true, [&](const CString &v) { item->_target = v; });
  next(icon, [&](const CString &v) { item->_icon = v; });
  next(iconIndex, [&](const CString &v) { item->_iconIndex = ReadDecimal(v); });
  if (sendTo)
    _sendToShortcuts.Add(item);
  else if (desktop)
    _desktopShortcuts.Add(item);
  else
    _startMenuShortcuts.Add(item);
}

bool CSetupObject::ParseUninstallLine(const TokenLine &t)
{
  const int n = t.Size();
  if (n < 2) return true;
  const CString kindField = t.Field(1);
  const CStringChar kind = kindField.IsEmpty() ? 0 : Upper(kindField[0]);
  switch (kind)
  {
  case 'S':
    if (n >= 3) _deleteFolders.Add(t.JoinFrom(2));
    return true;
  case 'F':
    if (n >= 3) _deleteFiles.Add(t.JoinFrom(2));
    return true;
  case 'N':
    if (_currentLogs.GetSize() > 0) _currentLogs.RemoveAt(_currentLogs.GetSize() - 1);
    return true;
  case 'U':
    if (n == 3) _upgradeMarker = t.Field(2);
    return true;
  case 'P':
    if (n >= 3) _userDataRecords.Add(t.JoinFrom(2));
    return true;
  default: break;
  }
  if (n < 5) return true;
  // Every open log records every log opened inside it (and what that one
  // records): a script that leaves many open would need memory and time
  // with the square of their number, and logs as large.
  if (_currentLogs.GetSize() >= MaxOpenUninstallLogs)
  {
    if (!_openLogsRefused)
      ReportF("Setup: the script opens more than %d uninstall logs at once (U:N closes one); it is not used",
              MaxOpenUninstallLogs);
    _openLogsRefused = true;
    return false;
  }
  const CString uninstaller = t.Field(2);
  const CString name = LogNameOf(uninstaller);
  _uninstallLogs.Add(new CSetupLogFileItem(_currentLogs, name, uninstaller, t.Field(3), t.JoinFrom(4), kind == 'D'));
  _currentLogs.Add(name);
  return true;
}

namespace
{
// A name as FindCrc compares it: without a compression suffix, its ASCII
// letters in lower case (as CompareNoCase folds them), up to its first zero.
std::basic_string<CStringChar> CrcKey(const CString &name)
{
  CString key = StripCompressionSuffix(name);
  key.MakeLower();
  return std::basic_string<CStringChar>(key.GetString());
}
} // namespace

bool CSetupObject::FindCrc(const CString &name, uint32_t &crc) const
{
  if (_crcIndexed != _crcFiles.GetSize())
  {
    _crcIndex.clear();
    for (int i = 0; i < _crcFiles.GetSize(); i++)
      if (const CCrcFile *entry = _crcFiles[i]) _crcIndex.emplace(CrcKey(entry->_name), entry->_crc);
    _crcIndexed = _crcFiles.GetSize();
  }
  auto found = _crcIndex.find(CrcKey(name));
  if (found == _crcIndex.end()) return false;
  crc = found->second;
  return true;
}

bool CSetupObject::ReadCrcList()
{
  ExtractDataBank();
  // A payload folder that could not be made has had its box.
  if (_payloadFolder.state < 0) return false;
  // The list unpacked from the payload by this run, else the one beside
  // the program (only as the signed digest list has it).
  CString path = UnpackedPayloadFile(*this, CSTR("setup.crc"));
  if (path.IsEmpty())
  {
    path = _sourceDir + CSTR("setup.crc");
    if (!Sys().Exists(path))
    {
      // Without it nothing would be checked: a setup whose files lie in
      // part files or plain files beside it is damaged without its list.
      if (!HasShippedPayloadFiles()) return true;
      ReportFileNotFound(path, false);
      _refusal.shown = true;
      return false;
    }
    if (!IsShippedFileTrusted(*this, path))
    {
      ReportDamagedPart(path, false);
      _refusal.shown = true;
      return false;
    }
  }
  std::string data;
  std::vector<CrcListEntry> entries;
  if (!Sys().ReadWholeFile(path, data) || !ParseCrcListText(data.data(), data.size(), entries))
  {
    ReportDamagedPart(path, false);
    _refusal.shown = true;
    return false;
  }
  for (const CrcListEntry &entry : entries)
    _crcFiles.Add(new CCrcFile(CString::FromAnsi(entry.name), entry.crc));
  return true;
}

bool CSetupObject::HasShippedPayloadFiles()
{
  if (HasBankParts() && Sys().Exists(PartFilePath(PayloadContainerPath(), 1))) return true;
  for (int i = 0; i < _copyQueue.GetSize(); i++)
  {
    const CSetupFileItem *item = static_cast<const CSetupFileItem *>(_copyQueue[i]);
    if (item && item->_part < 0 && !item->_disc && !item->_isDirectory) return true;
  }
  return false;
}
