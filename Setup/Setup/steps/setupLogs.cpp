// The uninstall logs and the installed-files list.
//
// A log is an ordered list of unique lines; the uninstaller works through
// it from the last line to the first, so the order in which the install
// steps add lines is part of the format. Each log keeps a set of its lines
// beside the list, so adding a line costs the same however long the log.
#include "Setup/Setup/steps/setupLogs.hpp"

#include "Setup/Setup/setupObject.hpp"

#include "Setup/ClassLib/cFile.hpp"
#include "Setup/Platform/system.hpp"
#include "Setup/Common/paths.hpp"
#include "Setup/Common/privateFolder.hpp"
#include "foundation/Framework/appFrame.hpp"

#include <string>

namespace
{
typedef std::basic_string<CStringChar> Line;

CSetupLogFileItem *LogAt(CPtrArray &logs, int i)
{
  return static_cast<CSetupLogFileItem *>(logs[i]);
}

bool IsSeparator(CStringChar c)
{
  return c == '\\' || c == '/';
}

// The whole file in one write; a file error is reported with the file's
// name and leaves what was written.
bool WriteTextFile(const CString &path, const std::string &text)
{
  CFile file;
  CFileException error;
  if (!file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary, &error))
  {
    ReportF("Cannot create %s (error %u)", path.ToUtf8().c_str(), (unsigned)error.m_lOsError);
    return false;
  }
  try
  {
    file.Write(text.data(), (uint32_t)text.size());
    file.Close();
  }
  catch (const CFileException &e)
  {
    file.Abort();
    ReportF("Cannot write %s (error %u)", path.ToUtf8().c_str(), (unsigned)e.m_lOsError);
    return false;
  }
  return true;
}

void AppendLine(std::string &text, const CString &line)
{
  text += line.ToUtf8();
  text += "\r\n";
}
} // namespace

bool CSetupObject::AddLogEntry(const CStringChar *logName, char letter, const CString &text)
{
  if (!logName) return false;
  // The first log of that name, through the index (made again when logs
  // were added); a slot that changed since is looked for along the list.
  if (_logIndex.count != _uninstallLogs.GetSize())
  {
    _logIndex.first.clear();
    for (int i = 0; i < _uninstallLogs.GetSize(); i++)
      if (const CSetupLogFileItem *log = LogAt(_uninstallLogs, i))
        _logIndex.first.emplace(Line(log->_name.GetString()), i);
    _logIndex.count = _uninstallLogs.GetSize();
  }
  auto found = _logIndex.first.find(Line(logName));
  if (found == _logIndex.first.end()) return false;
  int first = 0;
  const CSetupLogFileItem *indexed = LogAt(_uninstallLogs, found->second);
  if (indexed && indexed->_name.Compare(logName) == 0) first = found->second;
  for (int i = first; i < _uninstallLogs.GetSize(); i++)
  {
    CSetupLogFileItem *log = LogAt(_uninstallLogs, i);
    if (!log || log->_name.Compare(logName) != 0) continue;
    CString line((CStringChar)(unsigned char)letter);
    line += CSTR(":");
    line += text;
    // A list that was filled some other way gets its set rebuilt.
    if ((int)log->_lineSet.size() != log->_lines.GetSize())
    {
      log->_lineSet.clear();
      for (int j = 0; j < log->_lines.GetSize(); j++) log->_lineSet.insert(Line(log->_lines[j].GetString()));
    }
    if (!log->_lineSet.insert(Line(line.GetString(), (size_t)line.GetLength())).second) return false;
    log->_lines.Add(line);
    return true;
  }
  return false;
}

void CSetupObject::RemoveLogEntry(const CStringChar *logName, const CString &line)
{
  if (!logName) return;
  for (int i = 0; i < _uninstallLogs.GetSize(); i++)
  {
    CSetupLogFileItem *log = LogAt(_uninstallLogs, i);
    if (!log || log->_name.Compare(logName) != 0) continue;
    // The first log of the name, as AddLogEntry's, and its line added last.
    for (int j = log->_lines.GetSize() - 1; j >= 0; j--)
      if (log->_lines[j] == line)
      {
        log->_lines.RemoveAt(j);
        log->_lineSet.erase(Line(line.GetString(), (size_t)line.GetLength()));
        break;
      }
    return;
  }
}

namespace
{
std::basic_string<CStringChar> FolderKey(CString folder)
{
  folder.MakeUpper();
  return std::basic_string<CStringChar>(folder.GetString());
}
} // namespace

bool MadeByThisRun(const CSetupObject &setup, const CString &folder)
{
  return setup._logIndex.madeFolders.count(FolderKey(folder)) != 0;
}

bool CSetupObject::CreateTargetPath(const CStringChar *logName, const CString &path, bool pathNamesFile)
{
  CString full;
  if (!Sys().FullPath(path, full) || full.IsEmpty()) return false;
  if (pathNamesFile)
  {
    for (int i = full.GetLength() - 1; i >= 1; i--)
      if (IsSeparator(full[i]))
      {
        full = full.Left(i);
        break;
      }
  }
  const int length = full.GetLength();
  // When the deepest folder is there, so is every folder above it: the walk
  // then only records them, and the current directory ends in that folder,
  // as the walk would leave it. A folder that already is the current
  // directory is there (Windows deletes or renames no process's current
  // directory), so the next file of the same folder asks nothing.
  bool allThere = false;
  if (length > 0 && !IsSeparator(full[length - 1]))
  {
    CString current = Sys().GetCurrentFolder();
    while (current.GetLength() > full.GetLength() && IsSeparator(current[current.GetLength() - 1]))
      current = current.Left(current.GetLength() - 1);
    allThere = current.CompareNoCase(full) == 0 || Sys().SetCurrentFolder(full);
  }
  CString prefix;
  bool opened = false;
  for (int i = 0; i < length; i++)
  {
    CStringChar c = full[i];
    prefix += c;
    CString folder;
    if (IsSeparator(c))
    {
      if (!opened)
      {
        opened = true;
        if (i + 1 < length && IsSeparator(full[i + 1])) prefix += full[++i];
        continue;
      }
      folder = prefix.Left(prefix.GetLength() - 1);
    }
    else if (i == length - 1)
      folder = prefix;
    else
      continue;
    if (!allThere && !Sys().SetCurrentFolder(folder))
    {
      if (Sys().CreateFolder(folder))
        _logIndex.madeFolders.insert(FolderKey(folder));
      else if (Sys().LastError() == SysConst::ErrorPathNotFound)
        return false;
    }
    AddLogEntry(logName, 'D', folder);
  }
  return true;
}

void AddUserDataRecords(CSetupObject &setup)
{
  for (int r = 0; r < setup._userDataRecords.GetSize(); r++)
  {
    const CString &record = setup._userDataRecords[r];
    for (int l = 0; l < setup._integrationLogs.GetSize(); l++)
    {
      setup.AddLogEntry(setup._integrationLogs[l], 'P', record);
      if (record.GetLength() > 0 && record[0] == 'P')
        setup.AddLogEntry(setup._integrationLogs[l], 'P', CSTR("M:") + setup._installDir);
    }
  }
}

void CSetupObject::WriteUninstallLogs()
{
  CString folder = _installDir;
  if (!folder.IsEmpty() && !IsSeparator(folder[folder.GetLength() - 1])) folder += CSTR("\\");
  for (int i = 0; i < _uninstallLogs.GetSize(); i++)
  {
    CSetupLogFileItem *log = LogAt(_uninstallLogs, i);
    if (!log) continue;
    for (int j = 0; j < log->_recordingLogs.GetSize(); j++)
      AddLogEntry(log->_recordingLogs[j], 'F', PathInFolder(folder, log->_name));
  }
  for (int i = 0; i < _uninstallLogs.GetSize(); i++)
  {
    CSetupLogFileItem *log = LogAt(_uninstallLogs, i);
    if (!log) continue;
    std::string text;
    AppendLine(text, log->_registrationName);
    for (int j = 0; j < log->_lines.GetSize(); j++)
      if (!log->_lines[j].IsEmpty()) AppendLine(text, log->_lines[j]);
    // A log that cannot be written is reported; the others are still written.
    // Beside its uninstaller: one named by its full path has its log there.
    WriteTextFile(PathInFolder(folder, log->_name), text);
  }
}

void CSetupObject::AddInstalledFile(const CString &path, int64_t bytes)
{
  _installedFiles.Add(path + CSTR("?") + CString::FromInt(bytes));
}

void CSetupObject::WriteInstalledFilesList()
{
  std::string text;
  for (const CString &line : InstalledFiles())
    if (!line.IsEmpty()) AppendLine(text, line);
  // The start folder is the user's to write: a link planted under the
  // list's name must not lead the write elsewhere. The list goes into a new
  // file beside it (made new, so never through a link), which then takes
  // the list's name: the move replaces whatever bears the name, a link
  // itself rather than what it points at.
  const CString path = _sourceDir + _installedListName;
  const CString suffix = RandomNameSuffix();
  const CString fresh = path + CSTR(".") + suffix + CSTR(".new");
  if (suffix.IsEmpty() || !Sys().WriteNewFile(fresh, text))
  {
    ReportF("Cannot create %s (error %u)", fresh.ToUtf8().c_str(), (unsigned)Sys().LastError());
    return;
  }
  if (!Sys().MoveFileOver(fresh, path))
  {
    ReportF("Cannot write %s (error %u)", path.ToUtf8().c_str(), (unsigned)Sys().LastError());
    Sys().RemoveFile(fresh);
  }
}
