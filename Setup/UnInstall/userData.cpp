#include "Setup/UnInstall/userData.hpp"

#include "Setup/Platform/system.hpp"
#include "Setup/Common/paths.hpp"
#include "enginelib/ParamFile/paramFile.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "enginelib/QStream/streamErrors.hpp"
#include "foundation/Framework/appFrame.hpp"
#include "foundation/Strings/utf16.hpp"

#include <memory>
#include <string>

#ifndef UNINSTALL_PRODUCT_KEY
#define UNINSTALL_PRODUCT_KEY "Software\\Velmora Interactive Studio\\Vexa 2"
#endif

const char *const UserDataProductKey = UNINSTALL_PRODUCT_KEY;

namespace
{
const char *const SourcePath = "Setup\\UnInstall\\gameDirs";
// The longest configuration path tried, in bytes.
constexpr int MaxConfigPath = 1023;

bool IsSeparator(CStringChar c) { return c == '\\' || c == '/'; }

bool PathExists(const RString &path) { return path.GetLength() > 0 && Sys().Exists(CString::FromAnsi(path.Data())); }

RString ToRString(const CString &text) { return RString(text.ToAnsi().c_str()); }

// A part made only of dots and blanks ("." "..", "...", ". ") is read by the
// system as the folder itself or its parent.
bool IsDotPart(const CString &part)
{
  if (part.IsEmpty()) return true;
  for (int i = 0; i < part.GetLength(); ++i)
    if (part[i] != '.' && part[i] != ' ') return false;
  return true;
}

CString WithoutTrailingSeparators(const CString &path)
{
  int n = path.GetLength();
  while (n > 0 && IsSeparator(path[n - 1])) --n;
  return path.Left(n);
}

bool ShellFolder(int csidl, int line, const char *message, RString &folder)
{
  CString path;
  if (!Sys().ShellFolder(csidl | SysConst::CsidlFlagCreate, path) || path.IsEmpty())
  {
    ErrorF("%s(%d) : %s", SourcePath, line, message);
    return false;
  }
  // The folders are kept in the ANSI code page: a profile that the code
  // page cannot hold goes by its short form.
  std::string ansi;
  if (!AnsiPathOf(path, ansi))
  {
    ErrorF("%s(%d) : %s", SourcePath, line, "The folder has no form in the ANSI code page");
    return false;
  }
  folder = RString(ansi.c_str());
  AppendCharIfMissing(folder, '\\');
  return true;
}

// A game writes its configuration as UTF-8 today, an older one in the
// system's code page: the text is read as UTF-8 where its bytes are UTF-8,
// else in the ANSI code page.
CString ConfigurationText(const RString &value)
{
  const size_t length = static_cast<size_t>(value.GetLength());
  if (IsWellFormedUtf8(value.Data(), length)) return CString::FromUtf8(value.Data(), length);
  return CString::FromAnsi(value.Data(), length);
}

// The most a game's configuration may hold and, as text, expand to. The file
// lies in the user's own folders, so a file past it (or text whose macros
// grow past it) is unreadable, as a damaged one is.
constexpr int32_t MaxConfigBytes = 4 << 20;

// The configuration file: the binary form, or the text form when the file is
// not binary. A file on the program's own disk is read by the configuration
// library itself (the text preprocessed, includes and all); otherwise the
// bytes come through the system interface and the text is read as it is.
bool LoadConfiguration(ParamFile &file, const RString &path)
{
  file.SetLoadLimit(MaxConfigBytes);
  if (QIFStream::FileExist(path.Data())) return file.LoadBinaryOrText(path.Data());
  // Its size first: a larger file is never read into memory.
  const CString widePath = CString::FromAnsi(path.Data());
  std::vector<FolderEntry> entries;
  if (!Sys().FindFiles(widePath, entries) || entries.size() != 1 || entries[0].size > (uint64_t)MaxConfigBytes)
    return false;
  std::string data;
  if (!Sys().ReadWholeFile(widePath, data) || data.size() > (size_t)MaxConfigBytes) return false;
  file.SetName(path.Data());
  int size = static_cast<int>(data.size());
  {
    QIStrStream in(data.data(), size);
    int result = file.LoadBinaryStream(in);
    if (result == LSNoError) return true;
    if (result != LSNoSuchFile) return false;
  }
  QIPreprocessedStream in(new QIStrStream(data.data(), size));
  return file.ParseStreamNamed(in, path.Data(), nullptr, nullptr, nullptr) == LSNoError;
}
} // namespace

void AppendCharIfMissing(RString &text, char c)
{
  int n = text.GetLength();
  if (n > 0 && text.Data()[n - 1] == c) return;
  char tail[2] = {c, 0};
  text = text + tail;
}

void AppendCharIfMissing(CString &text, CStringChar c)
{
  int n = text.GetLength();
  if (n > 0 && text[n - 1] == c) return;
  text += c;
}

bool IsSafeUserDataName(const CString &base, const CString &name)
{
  CString relative = WithoutTrailingSeparators(name);
  if (relative.IsEmpty() || base.IsEmpty() || IsSeparator(relative[0])) return false;
  int start = 0;
  for (int i = 0; i <= relative.GetLength(); ++i)
  {
    if (i < relative.GetLength() && relative[i] == ':') return false;
    if (i == relative.GetLength() || IsSeparator(relative[i]))
    {
      if (IsDotPart(relative.Mid(start, i - start))) return false;
      start = i + 1;
    }
  }
  CString root = WithoutTrailingSeparators(base);
  CString fullRoot, full;
  if (!Sys().FullPath(root, fullRoot) || !Sys().FullPath(root + CSTR("\\") + relative, full)) return false;
  fullRoot = WithoutTrailingSeparators(fullRoot);
  full = WithoutTrailingSeparators(full);
  int n = fullRoot.GetLength();
  return full.GetLength() > n + 1 && IsSeparator(full[n]) && full.Left(n).CompareNoCase(fullRoot) == 0;
}

void UserDataRecords::AddRecord(const CString &argument)
{
  if (argument.GetLength() < 2) return;
  CStringChar kind = argument[0];
  if (kind >= 'a' && kind <= 'z') kind = static_cast<CStringChar>(kind - 'a' + 'A');
  RString text = ToRString(argument.Mid(2));
  std::string folder;
  // The configuration folder (the install folder) by its short form when
  // the code page cannot hold it.
  if (kind == 'M' && AnsiPathOf(argument.Mid(2), folder)) text = RString(folder.c_str());
  switch (kind)
  {
  case 'A': _localFolderName = text; return;
  case 'E': _entryNames.Add(text); break;
  case 'M': _configFolder = text; break;
  case 'P': _configFile = text; break;
  default: return;
  }
  ReadConfiguration();
}

void UserDataRecords::ReadConfiguration()
{
  if (_entryNames.Size() == 0 || _configFile.GetLength() == 0 || _configFolder.GetLength() == 0) return;
  RString path = _configFolder;
  AppendCharIfMissing(path, '\\');
  path = path + _configFile;
  if (path.GetLength() > MaxConfigPath) path = path.Substring(0, MaxConfigPath);
  if (!PathExists(path))
  {
    CString product = ReadProductFolder();
    AppendCharIfMissing(product, '\\');
    path = ToRString(product) + _configFile;
    if (path.GetLength() > MaxConfigPath) path = path.Substring(0, MaxConfigPath);
    if (!PathExists(path)) return;
  }
  auto file = std::make_unique<ParamFile>();
  if (!LoadConfiguration(*file, path)) return;
  _entryValues.Clear();
  for (int i = 0; i < _entryNames.Size(); ++i)
  {
    ParamEntryHandle entry = file->LookupEntry(_entryNames[i].Data());
    _entryValues.Add(entry->GetValueText());
  }
  _read = true;
}

CString ReadProductFolder()
{
  CString key = CString::FromAnsi(UserDataProductKey);
  CString folder;
  if (Sys().OpenRegKey(RegRoot::LocalMachine, key) != SysConst::ErrorSuccess) return folder;
  if (Sys().QueryRegString(RegRoot::LocalMachine, key, CSTR("MAIN"), folder) != SysConst::ErrorSuccess)
    return CString();
  // The value is read into a buffer of 260 units.
  if (folder.GetLength() > 259) folder = folder.Left(259);
  AppendCharIfMissing(folder, '\\');
  return folder;
}

RString GetLocalAppDataFolder(const UserDataRecords &records)
{
  if (records._localFolderName.GetLength() == 0) return RString();
  RString folder;
  if (!ShellFolder(SysConst::CsidlLocalAppData, 42, "Cannot access Local settings Application data", folder))
    return RString();
  if (!IsSafeUserDataName(CString::FromAnsi(folder.Data()), CString::FromAnsi(records._localFolderName.Data())))
  {
    ErrorF("User-data folder '%s' is not a folder below '%s'; it is left alone.", records._localFolderName.Data(),
           folder.Data());
    return RString();
  }
  return folder + records._localFolderName;
}

RString GetMyDocumentsFolder()
{
  RString folder;
  if (!ShellFolder(SysConst::CsidlPersonal, 26, "Cannot access My Documents", folder)) return RString();
  return folder;
}

AutoArray<RString> GetDocumentsDataFolders(const UserDataRecords &records)
{
  AutoArray<RString> folders;
  if (records._entryValues.Size() == 0) return folders;
  RString documents = GetMyDocumentsFolder();
  if (documents.GetLength() == 0) return folders;
  CString base = CString::FromAnsi(documents.Data());
  for (int i = 0; i < records._entryValues.Size(); ++i)
  {
    const CString value = ConfigurationText(records._entryValues[i]);
    if (!IsSafeUserDataName(base, value))
    {
      ErrorF("User-data folder '%s' is not a folder below '%s'; it is left alone.", records._entryValues[i].Data(),
             documents.Data());
      continue;
    }
    // A name the code page cannot hold goes by its short form (so only a
    // folder that exists is found).
    std::string folder;
    if (!AnsiPathOf(base + value, folder)) continue;
    folders.Add(RString(folder.c_str()));
  }
  return folders;
}

RString ListUserDataFolders(const UserDataRecords &records)
{
  AutoArray<RString> documents = GetDocumentsDataFolders(records);
  RString local = GetLocalAppDataFolder(records);
  RString text;
  if (PathExists(local)) text = RString("\n") + local;
  for (int i = 0; i < documents.Size(); ++i)
    if (PathExists(documents[i])) text = text + "\n" + documents[i];
  if (text.GetLength() > 0) text = text + "\n";
  return text;
}

void DeleteUserDataFolders(const UserDataRecords &records)
{
  AutoArray<RString> documents = GetDocumentsDataFolders(records);
  RString local = GetLocalAppDataFolder(records);
  if (PathExists(local)) DeleteDirectoryTreeW(CString::FromAnsi(local.Data()), true);
  for (int i = 0; i < documents.Size(); ++i)
    if (PathExists(documents[i])) DeleteDirectoryTreeW(CString::FromAnsi(documents[i].Data()), true);
}
