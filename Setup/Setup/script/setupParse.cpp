// The script's commands: the lines as the reading made them
// (setupScriptModel.cpp) fill the setup object, with the payload, registry
// and folder work each needs.
#include "Setup/Platform/system.hpp"
#include "Setup/Setup/payload/setupCrc.hpp"
#include "Setup/Setup/script/setupExpand.hpp"
#include "Setup/Setup/script/setupGrammar.hpp"
#include "Setup/Setup/script/setupParse.hpp"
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

bool StartsWithChar(const CString &text, CStringChar c) { return !text.IsEmpty() && text[0] == c; }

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
  const ScriptModel model = ReadScript(_scriptTokens);
  bool ok = true;
  for (const ScriptLine &line : model.lines)
    if (!ResolveScriptLine(*this, line)) ok = false;
  if (_productKeys.GetSize() == 0) _productKeys.Add(_defaultProductKey);
  _currentDisc = nullptr;
  if (!ReadCrcList()) ok = false;
  ComputePictureThresholds();
  return ok && _totalBytes != 0;
}

namespace
{
using R = ScriptRole;

void ReportUnrecognizedLine(CSetupObject &setup, const TokenLine &line)
{
  CString text = CString(CSTR("Warning: The following setup.dat line was not recognized as command\n\n")) +
                 line.JoinFrom(0);
  setup.ShowMessage(text, SysConst::MbOk);
}

void ResolveDisc(CSetupObject &setup, const ScriptLine &line)
{
  setup._discs.Add(new CCdRom(line.Text(R::Label), line.Text(R::Marker), line.Text(R::Folder)));
  setup._currentDisc = setup._discs[setup._discs.GetSize() - 1];
}

// The part that holds a file of the current disc: after a disc line the
// list names the disc's files "LABEL:name" (as for a directory copy), so a
// payload file of the same name is never taken for the disc's file, which
// then comes loose from the disc.
int PartOnCurrentDisc(CSetupObject &setup, const CString &source)
{
  if (!setup._currentDisc) return setup.FindFileListPart(source);
  return setup.FindFileListPart(setup._currentDisc->_label + CSTR(":") + source);
}

// A directory copy: the file list's entries (or the folder's files) below
// the source now, else one item that the copy expands when it reaches it.
void ResolveDirectoryCopy(CSetupObject &setup, const CStringArray *logs, const CString &source, const CString &target,
                          const CString &condition, const CString &baseFolder)
{
  const int start = setup._copyQueue.GetSize();
  int position = start;
  if (!setup._currentDisc)
    setup.AddDirectoryItems(logs, setup._sourceDir, source, target, nullptr, position, condition, baseFolder);
  else
  {
    // A file list that names the disc's files ("LABEL:name") expands the
    // line now; the builder's lists name only the payload, so the disc's
    // folder is walked once the disc is there.
    setup.LoadFileList();
    CString named = setup._currentDisc->_label + CSTR(":") + source;
    if (setup._fileList.Size() > 0)
      setup.AddDirectoryItems(logs, setup._sourceDir, named, target, setup._currentDisc, position, condition,
                              baseFolder);
  }
  if (position != start) return;
  // Nothing to copy yet: the copy expands the line when it reaches it, and
  // a line that takes no file then fails the install.
  CSetupFileItem *item = new CSetupFileItem(logs);
  item->_isDirectory = true;
  item->_disc = setup._currentDisc;
  item->_source = source;
  item->_target = target;
  item->_condition = condition;
  item->_baseFolder = baseFolder;
  setup._copyQueue.Add(item);
}

// D and F; false when the base folder does not fit once expanded.
bool ResolveCopy(CSetupObject &setup, const ScriptLine &line)
{
  CString baseFolder;
  if (line.Has(ScriptModifier::BaseFolder) &&
      !setup.ExpandPathMacro(line.Text(R::Macro), line.Text(R::Folder), baseFolder))
    return false;
  const CString source = line.Text(R::Source), target = line.Text(R::Target), condition = line.Text(R::Condition);
  const CStringArray *logs = line.Has(ScriptModifier::NoLog) ? nullptr : &setup._currentLogs;
  if (line.command == 'D')
  {
    ResolveDirectoryCopy(setup, logs, source, target, condition, baseFolder);
    return true;
  }
  CSetupFileItem *item = new CSetupFileItem(logs);
  item->_source = source;
  item->_target = target;
  item->_condition = condition;
  item->_baseFolder = baseFolder;
  item->_part = (int8_t)PartOnCurrentDisc(setup, source);
  item->_disc = setup._currentDisc;
  setup._copyQueue.Add(item);
  return true;
}

void ResolveUnloggedCopy(CSetupObject &setup, const ScriptLine &line)
{
  CSetupFileItem *item = new CSetupFileItem();
  item->_source = line.Text(R::Source);
  item->_target = line.Text(R::Target);
  item->_part = (int8_t)PartOnCurrentDisc(setup, item->_source);
  item->_disc = setup._currentDisc;
  setup._copyQueue.Add(item);
}

// The default install folder: an installed product's folder from the
// registry when the line names a key and value that hold one, else the
// macro's folder.
bool ResolveInstallFolder(CSetupObject &setup, const ScriptLine &line)
{
  // The script's names never carry a control character into a folder.
  const CString defaultPath = WithoutControlCharacters(line.Text(R::Folder));
  const CString key = line.Text(R::Key), valueName = line.Text(R::ValueName);
  const CString suffix = WithoutControlCharacters(line.Text(R::Suffix));
  CString installed;
  if (!key.IsEmpty() && !valueName.IsEmpty() &&
      SetupReadRegistryText(SetupRootLocalMachine, key, valueName, installed))
  {
    CString folder;
    AssignWithTrailingSlash(folder, installed);
    folder += suffix;
    AssignWithoutTrailingSlash(setup._installDir, folder);
    return true;
  }
  return setup.ExpandPathMacro(line.Text(R::Macro), defaultPath, setup._installDir);
}

void ResolvePicture(CSetupObject &setup, const ScriptLine &line)
{
  CPictureItem *picture = new CPictureItem();
  CString name = line.Text(R::Name);
  picture->_path = setup._sourceDir + name;
  setup.ExtractDataBank();
  CString unpacked = UnpackedPayloadFile(setup, name);
  if (!unpacked.IsEmpty()) picture->_bitmap = Sys().LoadBitmapFile(unpacked);
  // One beside the program only as the signed digest list has it.
  if (!picture->_bitmap && IsShippedFileTrusted(setup, picture->_path))
    picture->_bitmap = Sys().LoadBitmapFile(picture->_path);
  picture->_weight = line.weight;
  picture->_threshold = 0;
  setup._pictures.Add(picture);
}

void ResolveShortcut(CSetupObject &setup, const ScriptLine &line)
{
  CSetupFileItem *item = new CSetupFileItem(&setup._currentLogs);
  // A field the line lacks leaves the item's default.
  auto take = [&](R role, CString &into) {
    if (line.Present(role)) into = line.Text(role);
  };
  take(R::Condition, item->_condition);
  take(R::Name, item->_source);
  take(R::Arguments, item->_arguments);
  take(R::Target, item->_target);
  take(R::Icon, item->_icon);
  if (line.Present(R::IconIndex)) item->_iconIndex = line.iconIndex;
  if (line.Has(ScriptModifier::SendTo))
    setup._sendToShortcuts.Add(item);
  else if (line.Has(ScriptModifier::Desktop))
    setup._desktopShortcuts.Add(item);
  else
    setup._startMenuShortcuts.Add(item);
}

void ResolveTargetCheck(CSetupObject &setup, const ScriptLine &line)
{
  setup._targetCheckPath = line.Text(R::Path);
  setup._targetCheckRequired = line.required;
}

// False for a log that would make more than MaxOpenUninstallLogs open at
// once (the script is then not used).
bool ResolveUninstall(CSetupObject &setup, const ScriptLine &line)
{
  switch (line.uninstall)
  {
  case ScriptUninstall::DeleteFolder: setup._deleteFolders.Add(line.Text(R::Value)); return true;
  case ScriptUninstall::DeleteFile: setup._deleteFiles.Add(line.Text(R::Value)); return true;
  case ScriptUninstall::CloseLog:
    if (setup._currentLogs.GetSize() > 0) setup._currentLogs.RemoveAt(setup._currentLogs.GetSize() - 1);
    return true;
  case ScriptUninstall::UpgradeMarker: setup._upgradeMarker = line.Text(R::Value); return true;
  case ScriptUninstall::UserData: setup._userDataRecords.Add(line.Text(R::Value)); return true;
  case ScriptUninstall::None: return true;
  case ScriptUninstall::Log: break;
  }
  // Every open log records every log opened inside it (and what that one
  // records): a script that leaves many open would need memory and time
  // with the square of their number, and logs as large.
  if (setup._currentLogs.GetSize() >= CSetupObject::MaxOpenUninstallLogs)
  {
    if (!setup._openLogsRefused)
      ReportF("Setup: the script opens more than %d uninstall logs at once (U:N closes one); it is not used",
              CSetupObject::MaxOpenUninstallLogs);
    setup._openLogsRefused = true;
    return false;
  }
  const CString uninstaller = line.Text(R::Uninstaller);
  const CString name = LogNameOf(uninstaller);
  setup._uninstallLogs.Add(new CSetupLogFileItem(setup._currentLogs, name, uninstaller, line.Text(R::Name),
                                                 line.Text(R::DisplayName), line.InstallDirRelative()));
  setup._currentLogs.Add(name);
  return true;
}

void ResolveAppName(CSetupObject &setup, const ScriptLine &line)
{
  GAppName = line.Text(R::Value);
  for (int k = 0; k < setup._currentLogs.GetSize(); k++) setup._integrationLogs.Add(setup._currentLogs[k]);
  setup.OnAppNameChanged();
}
} // namespace

bool ResolveScriptLine(CSetupObject &setup, const ScriptLine &line)
{
  if (line.unrecognized && setup._debug) ReportUnrecognizedLine(setup, line.fields);
  if (line.use == ScriptLine::Fails) return false;
  if (line.use != ScriptLine::Used) return true;
  switch (line.command)
  {
  case 'A': ResolveAppName(setup, line); break;
  case 'B': setup._installedListName = line.Text(R::Value); break;
  case 'C': ResolveDisc(setup, line); break;
  case 'D':
  case 'F': return ResolveCopy(setup, line);
  case 'E':
  case 'O':
  case 'W':
    // The reading passes the lines past the last over; the bound here
    // keeps the record's array of checks whole whatever came before.
    if (setup._finishActions.GetSize() < CSetupObject::MaxFinishActions)
      setup._finishActions.Add(new CString(setup._scriptLines[line.number - 1]));
    break;
  case 'G': setup._startMenuGroup = line.Text(R::Value); break;
  case 'I': return ResolveInstallFolder(setup, line);
  case 'J': setup._folderName = WithoutControlCharacters(line.Text(R::Value)); break;
  case 'L': setup._totalBytes = line.total; break;
  case 'M': setup._mainProgram = line.Text(R::Value); break;
  case 'P': ResolvePicture(setup, line); break;
  case 'Q': ResolveOption(setup, line); break;
  case 'R': setup._productKeys.Add(line.Text(R::Value)); break;
  case 'S': ResolveShortcut(setup, line); break;
  case 'T': ResolveTargetCheck(setup, line); break;
  case 'U': return ResolveUninstall(setup, line);
  case 'X': ResolveUnloggedCopy(setup, line); break;
  case 'Z': setup._showSetupMode = true; break;
  default: break;
  }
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
