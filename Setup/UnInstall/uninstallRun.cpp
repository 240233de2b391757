#include "Setup/UnInstall/uninstallRun.hpp"

#include "Setup/Common/fileRemoval.hpp"
#include "Setup/Common/gameExplorerGuid.hpp"
#include "Setup/Common/paths.hpp"
#include "Setup/Common/privateFolder.hpp"
#include "Setup/Common/registryRemoval.hpp"
#include "Setup/Common/uninstallEntry.hpp"
#include "Setup/UnInstall/logLines.hpp"
#include "Setup/UnInstall/uninstallCommandLine.hpp"
#include "Setup/UnInstall/uninstallTexts.hpp"
#include "enginelib/Stringtable/stringtable.hpp"
#include "enginelib/WindowsFirewall/windowsFirewall.hpp"

namespace
{
const uint32_t BoxNotFound = SysConst::MbIconError;                                                // 0x10
const uint32_t BoxQuestion = SysConst::MbYesNo | SysConst::MbIconQuestion | SysConst::MbDefButton2; // 0x124
const uint32_t BoxEnd = SysConst::MbYesNo | SysConst::MbIconWarning | SysConst::MbDefButton2;       // 0x134
const uint32_t BoxEndOk = SysConst::MbIconInformation;                                              // 0x40
const uint32_t StartFlags = SysConst::CreateDefaultErrorMode | SysConst::NormalPriorityClass;       // 0x04000020

bool IsSeparator(CStringChar c)
{
  return c == '\\' || c == '/';
}

int LastSeparator(const CString &path)
{
  for (int i = path.GetLength() - 1; i >= 0; --i)
    if (IsSeparator(path[i])) return i;
  return -1;
}

CString Text(const UninstallRun &run, const char *key, const CString *argument = nullptr)
{
  if (run._builtInTexts) return SubstituteUninstallText(BuiltInUninstallText(key), run._appName, argument);
  return LoadUninstallText(key, run._appName, argument, run._variant);
}

int Box(const UninstallRun &run, const CString &text, uint32_t flags)
{
  return Sys().ShowMessageBox(text, Text(run, UninstallAppNameKey), flags);
}

// Reads the log; false when it cannot be read. The name is taken from it.
bool ReadLog(UninstallRun &run, UninstallLogContent &log)
{
  std::string bytes;
  if (!Sys().ReadWholeFile(run._logPath, bytes)) return false;
  ParseUninstallLog(bytes.data(), bytes.size(), log);
  run._appName = UninstallLogName(log);
  return true;
}

// The file beside the temporary copy through which stage 1 hands it the
// log: it lies in the copy's private folder, which only the elevated stage
// 1 (and the system) can write.
CString HandOverPath(const CString &program)
{
  return ReplaceExtension(program, CSTR("handover"));
}

CString FullOrAsIs(const CString &path)
{
  CString full;
  return Sys().FullPath(path, full) && !full.IsEmpty() ? full : path;
}

// The folder of the uninstaller that the machine-wide uninstall entry of
// that name registers (its UninstallString, quoted or not), when this
// engine's setup wrote the entry for that log (its own value names the
// log); empty otherwise.
CString RegisteredUninstallerFolder(const CString &name, const CString &logPath)
{
  if (name.IsEmpty() || name.Find((CStringChar)'\\') >= 0) return CString();
  const CString key = CString(UninstallEntryBase) + name;
  CString command, log;
  if (Sys().QueryRegString(RegRoot::LocalMachine, key, UninstallEntryLogValue, log) != SysConst::ErrorSuccess ||
      log.IsEmpty() || FullOrAsIs(log).CompareNoCase(logPath) != 0)
    return CString();
  if (Sys().QueryRegString(RegRoot::LocalMachine, key, CSTR("UninstallString"), command) != SysConst::ErrorSuccess)
    return CString();
  CString program = command;
  if (!command.IsEmpty() && command[0] == '"')
  {
    int close = command.Find((CStringChar)'"', 1);
    program = close > 0 ? command.Mid(1, close - 1) : CString();
  }
  int cut = LastSeparator(program);
  if (cut <= 0) return CString();
  return FullOrAsIs(program.Left(cut));
}

CString FolderOf(const CString &path)
{
  int cut = LastSeparator(path);
  return cut > 0 ? path.Left(cut) : CString();
}

const char16_t *FirewallText(const CString &text)
{
  static_assert(sizeof(CStringChar) == sizeof(char16_t), "UTF-16 units");
  return reinterpret_cast<const char16_t *>(text.GetString());
}
} // namespace

CString ReplaceExtension(const CString &path, const CStringChar *extension)
{
  int dot = path.ReverseFind((CStringChar)'.');
  if (dot < 0 || dot < LastSeparator(path)) return path + CSTR(".") + extension;
  return path.Left(dot + 1) + extension;
}

CString CommandTail(const CString &commandLine)
{
  int i = 0, n = commandLine.GetLength();
  if (n > 0 && commandLine[0] == '"')
  {
    i = 1;
    while (i < n && commandLine[i] != '"')
      ++i;
    if (i < n) ++i;
  }
  else
  {
    while (i < n && commandLine[i] != ' ' && commandLine[i] != '\t')
      ++i;
  }
  while (i < n && (commandLine[i] == ' ' || commandLine[i] == '\t'))
    ++i;
  return commandLine.Mid(i);
}

void StartUninstall(UninstallRun &run)
{
  UninstallArguments arguments;
  if (run._variant == UninstallVariant::Earlier)
    arguments = ParseEarlierCommandTail(CommandTail(Sys().CommandLine()));
  else
  {
    std::vector<CString> all = Sys().CommandLineArguments();
    if (!all.empty()) all.erase(all.begin());
    arguments = ParseUninstallArguments(all);
  }
  run._upgrade = arguments._upgrade;
  run._secondStage = arguments._secondStage;
  run._temporaryCopy = arguments._temporaryCopy && arguments._secondStage;
  // The earlier build's first stage passes its copy the log alone (its
  // command tail is the log path, blanks included), so a second stage of
  // that build may be its copy whatever it was told: RemoveTemporaryCopy
  // knows the copy by the recorded private folder it runs from.
  if (run._variant == UninstallVariant::Earlier) run._temporaryCopy = arguments._secondStage;

  GLanguage = UninstallLanguageName(Sys().UserDefaultLangId(), run._variant);
  run._modulePath = Sys().ModulePath();
  run._stringtablePath = ReplaceExtension(run._modulePath, CSTR("csv"));
  // A path the ANSI code page cannot hold would name another file.
  bool lossy = false;
  std::string tablePath = run._stringtablePath.ToAnsi(&lossy);
  if (lossy || !LoadStringtable("global", tablePath.c_str(), 0, true, nullptr))
    LogF("Uninstall: the string table %s cannot be read", tablePath.c_str());
  run._builtInTexts = run._variant != UninstallVariant::Earlier && UninstallTableMissing();

  CString logPath = run._secondStage ? arguments._logPath : ReplaceExtension(run._modulePath, CSTR("log"));
  run._logPath = FullOrAsIs(logPath);
  int cut = LastSeparator(run._logPath);
  run._installFolder = cut >= 0 ? run._logPath.Left(cut) : CString();
}

namespace
{
// Copies the program and its string table into the private folder, hands
// the copy the log and starts it: UninstallExitDone, else the code of the
// failure.
int StartTemporaryCopy(UninstallRun &run, const CString &privateFolder)
{
  int cut = LastSeparator(run._modulePath);
  CString tempProgram = privateFolder + CSTR("\\") + run._modulePath.Mid(cut + 1);
  if (!Sys().Exists(run._modulePath) || !Sys().CopyFileTo(run._modulePath, tempProgram, true))
    return UninstallExitNotStarted;
  CString tempTable = ReplaceExtension(tempProgram, CSTR("csv"));
  if (!Sys().Exists(run._stringtablePath) || !Sys().CopyFileTo(run._stringtablePath, tempTable, true))
    return UninstallExitNotStarted;
  // The copy takes its log from here; a log argument alone proves nothing.
  if (!Sys().WriteNewFile(HandOverPath(tempProgram), run._logPath.ToUtf8())) return UninstallExitNotStarted;
  // Held unchanged until it has started, and started by the path that the
  // handle leads to, which must be the path it was copied to.
  CFile held;
  CString heldPath;
  if (!held.Open(tempProgram, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary) ||
      !Sys().HeldFilePath(held.Handle(), heldPath) || heldPath.CompareNoCase(tempProgram) != 0)
    return UninstallExitNotStarted;

  // The copy is named as the program to start, and its path is quoted: a
  // temporary folder with blanks must not start another program. The
  // earlier build reads its raw command tail, so its log argument stays
  // unquoted.
  ProcessStart start;
  start.application = heldPath;
  CString logArgument = CString(LogArgumentMarker) + run._logPath;
  start.commandLine = CSTR("\"") + heldPath + CSTR("\" ");
  if (run._variant == UninstallVariant::Earlier)
    start.commandLine += logArgument;
  else
    start.commandLine += CSTR("\"") + logArgument + CSTR("\" ") + TemporaryCopySwitch;
  start.creationFlags = StartFlags;
  SysHandle process = 0;
  if (!Sys().StartProcess(start, process)) return UninstallExitNotStarted;
  Sys().CloseSysHandle(process);
  return UninstallExitDone;
}
} // namespace

int RunStageOne(UninstallRun &run)
{
  if (!Sys().Exists(run._logPath))
  {
    Box(run, Text(run, UninstallFailNotFoundKey, &run._logPath), BoxNotFound);
    return UninstallExitLogMissing;
  }
  UninstallLogContent log;
  if (!ReadLog(run, log)) return UninstallExitLogUnreadable;
  if (Box(run, Text(run, UninstallQuestionKey), BoxQuestion) != SysConst::IdYes) return UninstallExitDeclined;

  // The copy runs elevated from a private folder of its own in the Windows
  // folder's Temp (never the user's TEMP, which the user can point
  // anywhere), made fresh under a name nobody can foresee and held until
  // the copy has started (from then on its running program keeps the
  // folder from being renamed).
  const CString parent = PrivateFoldersParent();
  if (parent.IsEmpty()) return UninstallExitNotStarted;
  SysHandle pin = 0;
  CString privateFolder = MakePrivateFolder(parent + CSTR("\\STP"), CSTR(".tmp"), pin);
  if (privateFolder.IsEmpty()) return UninstallExitNotStarted;
  int code = StartTemporaryCopy(run, privateFolder);
  // A copy that did not start leaves nothing behind; a started one removes
  // its folder itself at its end.
  if (code != UninstallExitDone)
    RemovePrivateFolder(privateFolder, pin);
  else
    Sys().CloseSysHandle(pin);
  return code;
}

void RemoveTemporaryCopy(const UninstallRun &run)
{
  if (!run._temporaryCopy) return;
  // Never the program beside the log, whatever its command line said, and
  // only a copy that lies in a folder of stage 1's own making: "STP...tmp"
  // right inside the private folders' parent.
  if (ReplaceExtension(run._modulePath, CSTR("log")).CompareNoCase(run._logPath) == 0) return;
  int cut = LastSeparator(run._modulePath);
  if (cut <= 0) return;
  CString folder = run._modulePath.Left(cut);
  int folderCut = LastSeparator(folder);
  const CString tempFolder = PrivateFoldersParent();
  if (folderCut < 0 || tempFolder.IsEmpty()) return;
  CString name = folder.Mid(folderCut + 1);
  if (folder.Left(folderCut).CompareNoCase(tempFolder) != 0 || name.GetLength() < 7 ||
      name.Left(3).CompareNoCase(CSTR("STP")) != 0 || name.Right(4).CompareNoCase(CSTR(".tmp")) != 0 ||
      !IsRecordedPrivateFolder(folder))
    return;
  // The running program cannot be deleted on Windows: it, and then its
  // folder, go at the next restart.
  bool later = false;
  for (const CString &path : {run._stringtablePath, HandOverPath(run._modulePath), run._modulePath})
    if (Sys().Exists(path) && !Sys().RemoveFile(path))
    {
      Sys().RemoveFileAtRestart(path);
      later = true;
    }
  if (later || !Sys().RemoveFolder(folder)) Sys().RemoveFileAtRestart(folder);
  // Whatever is left of it only waits for the restart.
  ForgetPrivateFolder(folder);
}

bool IsLogTrusted(const UninstallRun &run)
{
  if (run._installFolder.IsEmpty()) return false;
  // The hand-over counts only beside a copy in a private folder that a
  // first stage made and recorded: anybody can copy the program into a
  // folder of their own and write a file beside it.
  std::string handedOver;
  if (IsRecordedPrivateFolder(FolderOf(run._modulePath)) &&
      Sys().ReadWholeFile(HandOverPath(run._modulePath), handedOver) &&
      CString::FromUtf8(handedOver).CompareNoCase(run._logPath) == 0)
    return true;
  CString registered = RegisteredUninstallerFolder(run._appName, run._logPath);
  return !registered.IsEmpty() && registered.CompareNoCase(run._installFolder) == 0;
}

int RunStageTwo(UninstallRun &run)
{
  UninstallLogContent log;
  if (!ReadLog(run, log)) return UninstallExitLogUnreadable;
  if (!IsLogTrusted(run))
  {
    // The setup's upgrade call reports the refusal from the exit code: a
    // box here would hold the setup until it was answered.
    if (!run._upgrade) Box(run, Text(run, UninstallFailNotFoundKey, &run._logPath), BoxNotFound);
    return UninstallExitLogRefused;
  }
  run._protectedFolders = ProtectedShellFolders();
  ExecuteLogLines(run, log);
  // An upgrade's removal: the same game is being installed again, by a
  // setup whose page reports the removal. The player's profile and saved
  // games are never offered for deletion there, and no end box comes up
  // over the setup's page.
  if (run._upgrade) return UninstallExitDone;

  // The user-data folders that remain.
  CString folderList = CString::FromAnsi(ListUserDataFolders(run._userData).Data());
  CString end = Text(run, UninstallEndKey, &folderList);
  CString endOk = Text(run, UninstallEndOkKey);
  bool missing = run._variant == UninstallVariant::Earlier ? endOk.IsEmpty()
                                                           : endOk == CString::FromUtf8(MissingStringText);
  if (missing) endOk = end;
  if (!folderList.IsEmpty())
  {
    if (Box(run, end, BoxEnd) == SysConst::IdYes) DeleteUserDataFolders(run._userData);
  }
  else
    Box(run, endOk, BoxEndOk);
  return UninstallExitDone;
}

int RunUninstaller(UninstallVariant variant)
{
  UninstallRun run;
  run._variant = variant;
  StartUninstall(run);
  if (!run._secondStage) return RunStageOne(run);
  int code = RunStageTwo(run);
  RemoveTemporaryCopy(run);
  return code;
}

void ExecuteLogLines(UninstallRun &run, const UninstallLogContent &log)
{
  for (int pass = 0; pass < 2; ++pass)
  {
    for (const RString &line : log._lines)
    {
      bool isRecord = line.GetLength() > 0 && (line[0] == 'P' || line[0] == 'p');
      if (isRecord != (pass == 0)) continue;
      CString text;
      if (LogLineText(line, text)) ExecuteLogLine(run, text);
    }
  }
}

void RemoveRegistryEntry(const UninstallRun &run, RegRoot root, const CString &argument)
{
  bool earlier = run._variant == UninstallVariant::Earlier;
  if (run._upgrade && !earlier) return;
  CString key, valueName;
  if (earlier && !SplitAtFirstColon(argument, key, valueName))
    DeleteEmptyRegistryKey(root, argument);
  else
    RemoveLoggedRegistryEntry(root, argument);
}

bool CheckFileCondition(const CString &condition, const CString &folder)
{
  if (condition.IsEmpty()) return true;
  bool negated = condition[0] == '!';
  CString path = folder + CSTR("\\") + (negated ? condition.Mid(1) : condition);
  // The setup's rule: a file counts when it opens for reading.
  bool exists = FileExistsW(path);
  return negated ? !exists : exists;
}

void ExecuteLogLine(UninstallRun &run, const CString &line)
{
  CStringChar letter;
  CString argument;
  if (!SplitLogLine(line, run._variant, letter, argument)) return;
  switch (letter)
  {
  case 'A': RemoveFileTypeApp(argument); break;
  case 'C': RemoveRegistryEntry(run, RegRoot::ClassesRoot, argument); break;
  case 'K': RemoveRegistryEntry(run, RegRoot::LocalMachine, argument); break;
  case 'U': RemoveRegistryEntry(run, RegRoot::CurrentUser, argument); break;
  case 'D':
    RemoveEmptyDirectory(argument, run._protectedFolders, run._variant != UninstallVariant::Earlier);
    break;
  case 'E':
  {
    CString condition, file;
    if (SplitAtFirstColon(argument, condition, file) && CheckFileCondition(condition, run._installFolder))
      DeleteFileIfExists(file);
    break;
  }
  case 'F': DeleteFileIfExists(argument); break;
  case 'G': RemoveGameExplorerEntry(argument, run._installFolder); break;
  case 'P':
    run._userDataRecords.push_back(argument);
    run._userData.AddRecord(argument);
    break;
  case 'W': RemoveApplicationFromFirewall(FirewallText(argument)); break;
  default: break;
  }
}
