// Test-only stand-ins (see setupcoreStub.hpp).
#include "Setup/Setup/testing/payload/setupcoreStub.hpp"

#include "Setup/Platform/system.hpp"
#include "Setup/Setup/setupObject.hpp"

#include <map>
#include <string>

// Keeps the setup's texts in one in-memory table and sends boxes, file checks and deletions
// through Sys(), so that a test's own system sees them. LoadSetupTableFromMemory has to run before
// GetSetupText can find a text. A missing file goes from IsFileAvailable through
// ReportFileNotFound to ShowMessage.
CString GAppName = CSTR("Application");

namespace
{
std::map<std::string, std::string> &Table()
{
  static std::map<std::string, std::string> table;
  return table;
}
} // namespace

// Replaces the whole table. Each line splits at its first comma, so "A,b,c" stores "b,c" under
// "A"; a line without a comma is skipped, and a repeated key keeps its last value.
bool LoadSetupTableFromMemory(const void *bytes, uint32_t count)
{
  std::string text((const char *)bytes, count);
  Table().clear();
  size_t at = 0;
  while (at < text.size())
  {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    size_t comma = line.find(',');
    if (comma != std::string::npos) Table()[line.substr(0, comma)] = line.substr(comma + 1);
    // Steps over the line break; after a last line without one this passes the end and stops the
    // loop.
    at = end + 2;
  }
  return true;
}

CString GetSetupText(const CStringChar *key)
{
  auto it = Table().find(CString(key).ToUtf8());
  return it == Table().end() ? CString(CSTR("!!! MISSING STRING")) : CString::FromUtf8(it->second);
}

void DeleteDirectoryTreeW(const CStringChar *folder, bool removeRoot)
{
  std::vector<FolderEntry> entries;
  CString root(folder);
  if (Sys().FindFiles(root + CSTR("\\*.*"), entries))
    for (const FolderEntry &entry : entries)
    {
      CString path = root + CSTR("\\") + entry.name;
      // Links are neither followed nor removed, so nothing behind them is deleted.
      if (entry.attributes & SysConst::FileAttributeReparsePoint) continue;
      if (entry.attributes & SysConst::FileAttributeDirectory)
        DeleteDirectoryTreeW(path, true);
      else
        Sys().RemoveFile(path);
    }
  // Comes last, since a folder must be empty to be removed.
  if (removeRoot) Sys().RemoveFolder(root);
}

int CSetupObject::ShowMessage(CString &text, unsigned flags, void *)
{
  return Sys().ShowMessageBox(text, GAppName, flags);
}

int CSetupObject::ShowMessageText(const CStringChar *text, unsigned flags, void *owner)
{
  // ShowMessage takes a changeable CString, hence the copy.
  CString copy(text);
  return ShowMessage(copy, flags, owner);
}

void CSetupObject::SubstituteArg(CString &out, const CStringChar *pattern, const CStringChar *a)
{
  out = pattern;
  out.Replace(CSTR("%1"), a ? a : CSTR(""));
}

void CSetupObject::ReportFileNotFound(const CStringChar *path, bool setResult)
{
  CString text;
  SubstituteArg(text, GetSetupText(CSTR("SETUP_STR_ERR_FILE_NOT_FOUND")), path);
  ShowMessage(text, SysConst::MbIconError);
  if (setResult) _result = ResultInternalError;
}

bool CSetupObject::IsFileAvailable(const CStringChar *path, bool report)
{
  if (Sys().Exists(path)) return true;
  if (report) ReportFileNotFound(path, true);
  return false;
}

// Only a final .gz or .xz goes, in any case: "x.bin.GZ" gives "x.bin", while "x.bin" stays.
CString StripCompressionSuffix(const CString &name)
{
  int dot = name.ReverseFind('.');
  if (dot < 0) return name;
  CString ext = name.Mid(dot);
  return ext.CompareNoCase(CSTR(".gz")) == 0 || ext.CompareNoCase(CSTR(".xz")) == 0 ? name.Left(dot) : name;
}

// Both names lose their suffix, so "x.bin" matches a listed "X.BIN.GZ". The first match wins;
// without one, crc is left untouched.
bool CSetupObject::FindCrc(const CString &name, uint32_t &crc) const
{
  CString wanted = StripCompressionSuffix(name);
  for (int i = 0; i < _crcFiles.GetSize(); i++)
    if (StripCompressionSuffix(_crcFiles[i]->_name).CompareNoCase(wanted) == 0)
    {
      crc = _crcFiles[i]->_crc;
      return true;
    }
  return false;
}
