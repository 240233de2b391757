#include "Setup/Common/privateFolder.hpp"
#include "Setup/Platform/testing/fakeSystem.hpp"
#include "Setup/Common/gameExplorerGuid.hpp"
#include "Setup/UnInstall/uninstallRun.hpp"
#include "Setup/UnInstall/uninstallTexts.hpp"
#include "Setup/UnInstall/userData.hpp"
#include "enginelib/Stringtable/stringtable.hpp"
#include "enginelib/WindowsFirewall/testing/fakeFirewall.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

namespace
{
const RegRoot Hklm = RegRoot::LocalMachine;
const RegRoot Hkcu = RegRoot::CurrentUser;
const RegRoot Hkcr = RegRoot::ClassesRoot;

const CStringChar *const Product = CSTR("C:\\Games\\Vexa 2");
const CStringChar *const Module = CSTR("C:\\Games\\Vexa 2\\UnInstall.exe");
const CStringChar *const LogPath = CSTR("C:\\Games\\Vexa 2\\UnInstall.log");
const CStringChar *const TablePath = CSTR("C:\\Games\\Vexa 2\\UnInstall.csv");

const char *const FullTable = "LANGUAGE,English\n"
                              "UNINSTALL_APP_NAME,%0 Uninstall\n"
                              "UNINSTALL_FAIL_NOTFOUND,Log %s not found for %0\n"
                              "UNINSTALL_QUESTION,Remove %0?\n"
                              "UNINSTALL_END,\"Done. Delete these?%s\"\n"
                              "UNINSTALL_END_OK,%0 removed.\n";

// Every letter; the lines the setup writes, in its order.
const char *const FullLog =
  "Vexa 2\r\n"
  "D:C:\\Games\r\n"
  "D:C:\\Games\\Vexa 2\r\n"
  "D:C:\\Games\\Vexa 2\\data\r\n"
  "F:C:\\Games\\Vexa 2\\data\\a.pbo\r\n"
  "f:C:\\Games\\Vexa 2\\data\\b.pbo\r\n"
  "E:!data\\new.pbo:C:\\Games\\Vexa 2\\data\\old.pbo\r\n"
  "E:data\\absent.pbo:C:\\Games\\Vexa 2\\kept.pbo\r\n"
  "E::C:\\Games\\Vexa 2\\readme.txt\r\n"
  "E:C:\\Games\\Vexa 2\\nocolon.txt\r\n"
  "W:C:\\Games\\Vexa 2\\vexa.exe\r\n"
  "D:C:\\Users\\Tester\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Vexa 2\r\n"
  "F:C:\\Users\\Tester\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Vexa 2\\Play.lnk\r\n"
  "K:Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vexa 2\r\n"
  "K:Software\\Velmora Interactive Studio\\Vexa 2\r\n"
  "C:.vxs\r\n"
  "C:Vexa.Save\\shell\\open\\command\r\n"
  "C:Vexa.Save\\DefaultIcon\r\n"
  "A:.vxe:Vexa Editor\r\n"
  "U:Software\\Velmora Interactive Studio\\Vexa 2:Volume\r\n"
  "G:{00ABCDEF-0012-BEEF-0A00-FF01109C0005}:C:\\Games\\Vexa 2\\GameuxInstallHelper.dll\r\n"
  "P:A:Vexa 2\r\n"
  "P:P:vexa.cfg\r\n"
  "F:C:\\Games\\Vexa 2\\UnInstall.log\r\n"
  "D:C:\\Users\\Tester\\Desktop\r\n"
  "F:C:\\Users\\Tester\\Desktop\\Vexa 2.lnk\r\n";

// The machine-wide uninstall entry of "Vexa 2", as the setup writes it.
void RegisterProduct(FakeSystem &fake)
{
  fake.SeedString(RegRoot::LocalMachine, CSTR("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vexa 2"),
                  CSTR("UninstallString"), CSTR("\"C:\\Games\\Vexa 2\\UnInstall.exe\""));
  fake.SeedString(RegRoot::LocalMachine, CSTR("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vexa 2"),
                  CSTR("InstallerEngineLog"), CSTR("C:\\Games\\Vexa 2\\UnInstall.log"));
}

// Another installer's machine-wide entry, whose uninstaller lies in a
// folder that users can write (one under ProgramData that inherits its
// default rights).
const CStringChar *const OtherFolder = CSTR("C:\\ProgramData\\Orvel Tools");
void RegisterOtherProduct(FakeSystem &fake)
{
  fake.SeedString(RegRoot::LocalMachine, CSTR("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvel Tools"),
                  CSTR("UninstallString"), CString(CSTR("\"")) + OtherFolder + CSTR("\\uninst.exe\""));
}

int GGameExplorerCalls;
long GAME_EXPLORER_CALL CountGameExplorerCall(void *)
{
  ++GGameExplorerCalls;
  return 0;
}

class UninstallRunTest : public testing::Test
{
protected:
  UninstallRunTest()
  {
    std::random_device random;
    _tableFile = "uninstallRunTest_" + std::to_string(random()) + ".csv";
    _fake.SetModulePath(Module);
    _fake.AddFile(Module, "MZ program");
    _fake.AddFile(TablePath, FullTable);
    LoadTable(FullTable);
  }
  ~UninstallRunTest() override
  {
    ClearStringtables();
    std::remove(_tableFile.c_str());
  }

  // The engine reads string tables from the real disk (here a file in the
  // current folder): the run's own load of the fake's path finds nothing
  // and the table loaded here stays.
  void LoadTable(const char *csv)
  {
    ClearStringtables();
    std::ofstream(_tableFile, std::ios::binary) << csv;
    GLanguage = "English";
    ASSERT_TRUE(LoadStringtable("global", _tableFile.c_str(), 0, true, nullptr));
  }

  void SeedInstalledProduct()
  {
    _fake.AddFile(LogPath, FullLog);
    for (const char *name : {"a.pbo", "b.pbo", "old.pbo"})
      _fake.AddFile(CString(Product) + CSTR("\\data\\") + CString::FromUtf8(name), "payload");
    _fake.AddFile(CString(Product) + CSTR("\\readme.txt"), "text");
    _fake.AddFile(CString(Product) + CSTR("\\kept.pbo"), "payload");
    _fake.AddFile(CString(Product) + CSTR("\\nocolon.txt"), "text");
    _fake.AddFile(CString(Product) + CSTR("\\saves\\mine.sav"), "the user's own"); // not the setup's
    _fake.AddFile(CSTR("C:\\Users\\Tester\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Vexa "
                       "2\\Play.lnk"),
                  "lnk");
    _fake.AddFile(CSTR("C:\\Users\\Tester\\Desktop\\Vexa 2.lnk"), "lnk");
    RegisterProduct(_fake);
    _fake.SeedString(Hklm, CSTR("Software\\Velmora Interactive Studio\\Vexa 2"), CSTR("MAIN"), Product);
    _fake.CreateRegKey(Hklm, CSTR("Software\\Velmora Interactive Studio\\Vexa 2\\expansions\\Winter"));
    _fake.SeedString(Hkcr, CSTR(".vxs"), CString(), CSTR("Vexa.Save"));
    _fake.SeedString(Hkcr, CSTR("Vexa.Save\\shell\\open\\command"), CString(), CSTR("\"vexa.exe\" \"%1\""));
    _fake.SeedString(Hkcr, CSTR("Vexa.Save\\DefaultIcon"), CString(), CSTR("vexa.exe,0"));
    // As the registration of a shared file type leaves it: the extension
    // carries the owner's version.
    _fake.SeedString(Hkcr, CSTR(".vxe"), CString(), CSTR("Vexa.Edit"));
    _fake.SeedDword(Hkcr, CSTR(".vxe"), CSTR("fileVersion"), 2);
    _fake.SeedString(Hkcr, CSTR(".vxe\\AppsTable\\Vexa Editor"), CString(), CSTR("C:\\Games\\Vexa 2\\ed.exe"));
    _fake.SeedDword(Hkcr, CSTR(".vxe\\AppsTable\\Vexa Editor"), CSTR("fileVersion"), 2);
    _fake.SeedString(Hkcu, CSTR("Software\\Velmora Interactive Studio\\Vexa 2"), CSTR("Volume"), CSTR("7"));
    _fake.SeedString(Hkcu, CSTR("Software\\Velmora Interactive Studio\\Vexa 2"), CSTR("Player"), CSTR("Mira"));
    _fake.AddLibrary(CString(Product) + CSTR("\\GameuxInstallHelper.dll"),
                     {{"RemoveFromGameExplorer", (void *)&CountGameExplorerCall},
                      {"RemoveTasks", (void *)&CountGameExplorerCall}});
    GGameExplorerCalls = 0;
  }

  bool KeyExists(RegRoot root, const CStringChar *key) { return _fake.OpenRegKey(root, key) == SysConst::ErrorSuccess; }
  bool ValueExists(RegRoot root, const CStringChar *key, const CStringChar *name)
  {
    CString text;
    return _fake.QueryRegString(root, key, name, text) == SysConst::ErrorSuccess;
  }

  void StageTwo(UninstallVariant variant, const CStringChar *extra = CSTR(""))
  {
    _fake.SetCommandLine(CString(CSTR("\"C:\\Users\\Tester\\AppData\\Local\\Temp\\STP1.tmp\" \"#@#")) + LogPath +
                         CSTR("\"") + extra);
    RunUninstaller(variant);
  }

  std::string _tableFile;
  FakeSystem _fake;
  ScopedReplacement<ISystem> _system{SetSystem, &_fake};
};
} // namespace

TEST_F(UninstallRunTest, StageOneWithoutLogShowsTheNotFoundBox)
{
  _fake.SetCommandLine(CString(CSTR("\"")) + Module + CSTR("\""));
  EXPECT_EQ(RunUninstaller(UninstallVariant::Current), UninstallExitLogMissing);
  std::vector<FakeSystem::MessageBoxCall> boxes = _fake.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text.ToUtf8(), "Log C:\\Games\\Vexa 2\\UnInstall.log not found for Unknown Application");
  EXPECT_EQ(boxes[0].caption.ToUtf8(), "Unknown Application Uninstall");
  EXPECT_EQ(boxes[0].flags, 0x10u);
  EXPECT_TRUE(_fake.StartedProcesses().empty());
}

TEST_F(UninstallRunTest, StageOneNoRemovesNothingAndCopiesNothing)
{
  SeedInstalledProduct();
  _fake.SetCommandLine(CString(CSTR("\"")) + Module + CSTR("\" -upgrade"));
  _fake.QueueAnswer(SysConst::IdNo);
  std::vector<CString> before = _fake.TreeBelow(CSTR("C:\\"));
  EXPECT_EQ(RunUninstaller(UninstallVariant::Current), UninstallExitDeclined);
  std::vector<FakeSystem::MessageBoxCall> boxes = _fake.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text.ToUtf8(), "Remove Vexa 2?");
  EXPECT_EQ(boxes[0].caption.ToUtf8(), "Vexa 2 Uninstall");
  EXPECT_EQ(boxes[0].flags, 0x124u);
  EXPECT_TRUE(_fake.StartedProcesses().empty());
  EXPECT_EQ(_fake.TreeBelow(CSTR("C:\\")), before);
  EXPECT_TRUE(KeyExists(Hklm, CSTR("Software\\Velmora Interactive Studio\\Vexa 2")));
}

TEST_F(UninstallRunTest, StageOneStartsTheTemporaryCopyQuoted)
{
  SeedInstalledProduct();
  // The private folder lies in the Windows folder's Temp (here one with
  // blanks in its path), never in the user's TEMP.
  const CString temp = CSTR("C:\\Win Dows\\Temp");
  _fake.AddFolder(temp);
  _fake.SetShellFolder(SysConst::CsidlWindows, CSTR("C:\\Win Dows"));
  const CString userTemp = CSTR("C:\\Users\\Tester\\App Data\\Local Temp");
  _fake.AddFolder(userTemp);
  _fake.SetEnvironment(CSTR("TEMP"), userTemp);
  for (UninstallVariant variant : {UninstallVariant::Current, UninstallVariant::Earlier})
  {
    FakeSystem::ProcessScript script;
    _fake.QueueProcess(script);
    _fake.SetCommandLine(CString(CSTR("\"")) + Module + CSTR("\" -UPGRADE"));
    _fake.QueueAnswer(SysConst::IdYes);
    EXPECT_EQ(RunUninstaller(variant), UninstallExitDone);
    std::vector<ProcessStart> started = _fake.StartedProcesses();
    ASSERT_FALSE(started.empty());
    const ProcessStart &start = started.back();
    CString copy = start.application;
    // In a private folder of its own: "STP", 16 random hexadecimal digits
    // and ".tmp", made for this run, held while the copy starts.
    CString folder = copy.Left(copy.ReverseFind('\\'));
    EXPECT_EQ(folder.Left(temp.GetLength() + 4), temp + CSTR("\\STP")) << copy.ToUtf8();
    EXPECT_EQ(folder.GetLength(), temp.GetLength() + 4 + 16 + 4) << folder.ToUtf8();
    EXPECT_EQ(folder.Right(4), CString(CSTR(".tmp")));
    EXPECT_EQ(copy.Mid(folder.GetLength()), CString(CSTR("\\UnInstall.exe")));
    EXPECT_EQ(_fake.FolderDescriptor(folder), CString(CSTR("D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)")));
    EXPECT_EQ(_fake.PinnedFolders(), 0) << "let go once the copy has started";
    EXPECT_TRUE(IsRecordedPrivateFolder(folder)) << "the copy's proof that stage 1 made its folder";
    EXPECT_EQ(_fake.FileData(copy), "MZ program");
    CString table = copy.Left(copy.ReverseFind('.')) + CSTR(".csv");
    EXPECT_EQ(_fake.FileData(table), FullTable);
    // The copy takes its log only from the file stage 1 wrote beside it.
    EXPECT_EQ(_fake.FileData(copy.Left(copy.ReverseFind('.')) + CSTR(".handover")), CString(LogPath).ToUtf8());
    EXPECT_EQ(start.creationFlags, 0x04000020u);
    std::vector<CString> arguments = SplitCommandLine(start.commandLine);
    if (variant == UninstallVariant::Current)
    {
      EXPECT_EQ(start.commandLine, CSTR("\"") + copy + CSTR("\" \"#@#") + LogPath + CSTR("\" -temporaryCopy"));
      ASSERT_EQ(arguments.size(), 3u) << "the upgrade switch is not passed on";
      EXPECT_EQ(arguments[1], CString(CSTR("#@#")) + LogPath);
      EXPECT_EQ(arguments[2], CString(CSTR("-temporaryCopy")));
    }
    else
    {
      EXPECT_EQ(start.commandLine, CSTR("\"") + copy + CSTR("\" #@#") + LogPath);
      EXPECT_EQ(CommandTail(start.commandLine), CString(CSTR("#@#")) + LogPath);
    }
    EXPECT_EQ(arguments[0], copy);
    EXPECT_EQ(_fake.OpenHandles(), 0);
    EXPECT_EQ(_fake.OpenFiles(), 0) << "the copy was held only until it started";
  }
  EXPECT_EQ(_fake.TreeBelow(userTemp), std::vector<CString>());
  EXPECT_TRUE(_fake.Exists(LogPath)) << "stage 1 removes nothing";
}

// A folder or file planted under the name drawn is never used: another
// name is drawn. The copy is held while it starts: it cannot be swapped.
TEST_F(UninstallRunTest, StageOneNeverReusesANameThatExists)
{
  SeedInstalledProduct();
  const CString planted = CSTR("C:\\Windows\\Temp\\STP0000000000000000.tmp");
  _fake.AddFile(planted + CSTR("\\UnInstall.exe"), "planted program");
  _fake.QueueRandomBytes(std::string(8, '\0'));
  FakeSystem::ProcessScript script;
  script.effect = [&](FakeSystem &fake, const ProcessStart &start) {
    CString folder = start.application.Left(start.application.ReverseFind('\\'));
    EXPECT_EQ(fake.PinnedFolders(), 1);
    EXPECT_FALSE(fake.RenameFile(folder, CSTR("C:\\Windows\\Temp\\swapped")));
    EXPECT_EQ(fake.OpenFiles(), 1) << "the copy is held while it starts";
  };
  _fake.QueueProcess(script);
  _fake.SetCommandLine(CString(CSTR("\"")) + Module + CSTR("\""));
  _fake.QueueAnswer(SysConst::IdYes);
  RunUninstaller(UninstallVariant::Current);
  std::vector<ProcessStart> started = _fake.StartedProcesses();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_NE(started[0].application.Left(planted.GetLength()), planted);
  EXPECT_EQ(_fake.FileData(started[0].application), "MZ program");
  EXPECT_EQ(_fake.FileData(planted + CSTR("\\UnInstall.exe")), "planted program");
  EXPECT_EQ(_fake.PinnedFolders(), 0);
}

// A second stage works only on a log that stage 1 handed to its temporary
// copy, or on one beside the uninstaller of a registered product (the
// setup's upgrade call): started with a log of the person's own making, the
// elevated program removes nothing, loads nothing and shows the not-found
// box for it. The earlier build's raw command tail is held to the same.
TEST_F(UninstallRunTest, AStageTwoWorksOnlyOnALogItTrusts)
{
  const CString evilFolder = CSTR("C:\\Users\\Tester\\AppData\\Local\\Temp\\evil");
  const CString evilLog = evilFolder + CSTR("\\UnInstall.log");
  const CString tempCopy = CSTR("C:\\Users\\Tester\\AppData\\Local\\Temp\\STP0123456789abcdef.tmp\\UnInstall.exe");
  // The genuine program copied by the person into a folder of their own,
  // the hand-over written beside it.
  const CString userCopy = CSTR("C:\\Users\\Tester\\Downloads\\tools\\UnInstall.exe");
  const std::string evil = "Vexa 2\r\n"
                           "F:C:\\Windows\\win.ini\r\n"
                           "K:Software\\Policies\\Guard\r\n"
                           "G:{00ABCDEF-0012-BEEF-0A00-FF01109C0005}:" +
                           evilFolder.ToUtf8() + "\\GameuxInstallHelper.dll\r\n";
  struct Case
  {
    const char *what;
    CString module;
    CString log;
    const char *name;      // the product the log names
    const char *handOver;  // the file beside a copy; null: the log's path
    UninstallVariant variant;
    bool recorded; // the copy's folder is a private folder of stage 1
    bool trusted;
  } cases[] = {
    {"a log in TEMP, the installed program", Module, evilLog, "Vexa 2", nullptr, UninstallVariant::Current, false,
     false},
    {"a log in TEMP, the earlier build", Module, evilLog, "Vexa 2", nullptr, UninstallVariant::Earlier, false, false},
    {"a log of an unregistered product beside the program", Module, LogPath, "Orvel", nullptr,
     UninstallVariant::Current, false, false},
    {"a temporary copy handed another log", tempCopy, evilLog, "Vexa 2", "C:\\Games\\Vexa 2\\UnInstall.log",
     UninstallVariant::Current, true, false},
    {"a temporary copy handed this log", tempCopy, evilLog, "Vexa 2", nullptr, UninstallVariant::Current, true, true},
    {"a copy in a folder of the stage-1 form never recorded", tempCopy, evilLog, "Vexa 2", nullptr,
     UninstallVariant::Current, false, false},
    {"a copy in a folder of the person's", userCopy, evilLog, "Vexa 2", nullptr, UninstallVariant::Current, false,
     false},
    {"the registered product's log", Module, LogPath, "Vexa 2", nullptr, UninstallVariant::Current, false, true},
    // Only an entry this engine's setup wrote counts, and only for the log
    // it names.
    {"a log in another installer's registered folder", Module, CString(OtherFolder) + CSTR("\\UnInstall.log"),
     "Orvel Tools", nullptr, UninstallVariant::Current, false, false},
    {"another log beside the registered uninstaller", Module, CSTR("C:\\Games\\Vexa 2\\Other.log"), "Vexa 2",
     nullptr, UninstallVariant::Current, false, false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    FakeSystemScope scope;
    FakeSystem &fake = scope.fake;
    RegisterProduct(fake);
    RegisterOtherProduct(fake);
    fake.SetModulePath(c.module);
    fake.AddFile(c.module, "MZ program");
    fake.AddFile(CSTR("C:\\Windows\\win.ini"), "system");
    fake.CreateRegKey(Hklm, CSTR("Software\\Policies\\Guard"));
    fake.AddFile(c.log, std::string(c.name) + evil.substr(6));
    int cut = c.module.ReverseFind('.');
    const CString handOver = c.module.Left(cut) + CSTR(".handover");
    if (c.module != Module)
      fake.AddFile(handOver, c.handOver ? std::string(c.handOver) : c.log.ToUtf8());
    if (c.recorded)
    {
      ASSERT_TRUE(RecordPrivateFolder(c.module.Left(c.module.ReverseFind('\\'))));
    }
    fake.AddLibrary(evilFolder + CSTR("\\GameuxInstallHelper.dll"),
                    {{"RemoveFromGameExplorer", (void *)&CountGameExplorerCall}});
    GGameExplorerCalls = 0;
    if (c.variant == UninstallVariant::Current)
      fake.SetCommandLine(CSTR("\"") + c.module + CSTR("\" \"#@#") + c.log + CSTR("\" -temporaryCopy"));
    else
      fake.SetCommandLine(CSTR("\"") + c.module + CSTR("\" #@#") + c.log);
    int code = RunUninstaller(c.variant);
    bool loaded = GGameExplorerCalls > 0;
    EXPECT_EQ(fake.Exists(CSTR("C:\\Windows\\win.ini")), !c.trusted);
    EXPECT_EQ(fake.OpenRegKey(Hklm, CSTR("Software\\Policies\\Guard")) == SysConst::ErrorSuccess, !c.trusted);
    if (c.trusted)
    {
      EXPECT_EQ(code, UninstallExitDone);
      continue;
    }
    EXPECT_FALSE(loaded);
    EXPECT_EQ(code, UninstallExitLogRefused);
    if (c.module != Module && !c.recorded)
    {
      EXPECT_TRUE(fake.Exists(handOver)) << "a refused copy removes nothing of its folder";
    }
    ASSERT_EQ(fake.Boxes().size(), 1u);
    EXPECT_EQ(fake.Boxes()[0].text.ToUtf8(), "Log " + c.log.ToUtf8() + " not found for " + c.name);
    EXPECT_EQ(fake.Boxes()[0].flags, 0x10u);
  }
}

// The setup's upgrade call that the uninstaller refuses (a log it cannot
// tie to the product): the setup reports the refusal from the exit code,
// so the uninstaller shows no box of its own, which would stop the setup
// until it was answered. Without the switch the refusal shows its box.
TEST_F(UninstallRunTest, AnUpgradeCallItRefusesShowsNoBox)
{
  const CString log = CString(OtherFolder) + CSTR("\\UnInstall.log");
  for (bool upgrade : {true, false})
  {
    SCOPED_TRACE(upgrade ? "-upgrade" : "no switch");
    FakeSystemScope scope;
    FakeSystem &fake = scope.fake;
    RegisterOtherProduct(fake);
    fake.SetModulePath(Module);
    fake.AddFile(Module, "MZ program");
    fake.AddFile(log, "Orvel Tools\r\nF:C:\\Windows\\win.ini\r\n");
    fake.AddFile(CSTR("C:\\Windows\\win.ini"), "system");
    fake.SetCurrentFolder(OtherFolder);
    fake.SetCommandLine(CString(CSTR("UnInstall.exe #@#UnInstall.log")) + (upgrade ? CSTR(" -upgrade") : CSTR("")));
    EXPECT_EQ(RunUninstaller(UninstallVariant::Current), UninstallExitLogRefused);
    EXPECT_TRUE(fake.Exists(CSTR("C:\\Windows\\win.ini")));
    ASSERT_EQ(fake.Boxes().size(), upgrade ? 0u : 1u);
    if (!upgrade)
    {
      EXPECT_EQ(fake.Boxes()[0].text.ToUtf8(), "Log " + log.ToUtf8() + " not found for Orvel Tools");
    }
  }
}

// Each outcome of a run has its own exit code.
TEST_F(UninstallRunTest, ExitCodes)
{
  SeedInstalledProduct();
  // The log cannot be read (it is a folder), in either stage.
  {
    FakeSystemScope unreadable;
    unreadable.fake.SetModulePath(Module);
    unreadable.fake.AddFile(Module, "MZ program");
    unreadable.fake.AddFolder(LogPath);
    unreadable.fake.SetCommandLine(CString(CSTR("\"")) + Module + CSTR("\""));
    EXPECT_EQ(RunUninstaller(UninstallVariant::Current), UninstallExitLogUnreadable);
    unreadable.fake.SetCommandLine(CString(CSTR("\"")) + Module + CSTR("\" \"#@#") + LogPath + CSTR("\""));
    EXPECT_EQ(RunUninstaller(UninstallVariant::Current), UninstallExitLogUnreadable);
    EXPECT_TRUE(unreadable.fake.Boxes().empty());
  }

  // Yes, but no private folder can be made (the Windows folder has no
  // Temp): nothing is started.
  _fake.RemoveFolder(CSTR("C:\\Windows\\Temp"));
  _fake.SetCommandLine(CString(CSTR("\"")) + Module + CSTR("\""));
  _fake.QueueAnswer(SysConst::IdYes);
  EXPECT_EQ(RunUninstaller(UninstallVariant::Current), UninstallExitNotStarted);
  EXPECT_TRUE(_fake.StartedProcesses().empty());

  // Yes, but the copy does not start: its folder goes again, with its
  // record.
  _fake.AddFolder(CSTR("C:\\Windows\\Temp"));
  FakeSystem::ProcessScript refused;
  refused.starts = false;
  _fake.QueueProcess(refused);
  _fake.QueueAnswer(SysConst::IdYes);
  EXPECT_EQ(RunUninstaller(UninstallVariant::Current), UninstallExitNotStarted);
  EXPECT_EQ(_fake.TreeBelow(CSTR("C:\\Windows\\Temp")), std::vector<CString>());
  EXPECT_TRUE(RecordedPrivateFolders().empty());

  // Stage 2 that works through its log.
  _fake.SetCommandLine(CString(CSTR("\"")) + Module + CSTR("\" \"#@#") + LogPath + CSTR("\""));
  EXPECT_EQ(RunUninstaller(UninstallVariant::Current), UninstallExitDone);
}

// The temporary copy removes itself and its string table at its end; where
// a file cannot be deleted now (the running program on Windows), it is
// marked for deletion at the next restart, and the folder's record goes.
// The current build's copy is told so by its switch; the earlier build's
// first stage passes the log alone (its raw command tail), and its copy is
// known by the recorded private folder it runs from. Without the switch
// (current build), and for the program beside the log, nothing is removed.
TEST_F(UninstallRunTest, TheTemporaryCopyRemovesItselfAtItsEnd)
{
  const CString temp = CSTR("C:\\Windows\\Temp");
  const CString folder = temp + CSTR("\\STP0123456789abcdef.tmp");
  const CString copy = folder + CSTR("\\UnInstall.exe");
  const CString table = folder + CSTR("\\UnInstall.csv");
  const CString handOver = folder + CSTR("\\UnInstall.handover");
  const CString commandLine = CSTR("\"") + copy + CSTR("\" \"#@#") + LogPath + CSTR("\"");
  // As the earlier build's first stage starts its copy.
  const CString earlierCommandLine = CSTR("\"") + copy + CSTR("\" #@#") + LogPath;
  // The copy with its table in the folder, and the product's log.
  auto placeCopy = [&](FakeSystem &fake, const char *log) {
    fake.SetModulePath(copy);
    fake.SetEnvironment(CSTR("TEMP"), temp);
    fake.AddFile(copy, "MZ program");
    fake.AddFile(table, FullTable);
    fake.AddFile(LogPath, log);
  };
  struct Case
  {
    const char *what;
    UninstallVariant variant;
    const CStringChar *extra;
    bool lockProgram;
    bool removed;
  } cases[] = {
    {"the copy", UninstallVariant::Current, CSTR(" -temporaryCopy"), false, true},
    {"the running copy", UninstallVariant::Current, CSTR(" -TemporaryCopy"), true, true},
    {"no switch", UninstallVariant::Current, CSTR(""), false, false},
    {"the earlier build's copy", UninstallVariant::Earlier, CSTR(""), false, true},
    {"the earlier build's running copy", UninstallVariant::Earlier, CSTR(""), true, true},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    FakeSystemScope scope;
    FakeSystem &fake = scope.fake;
    placeCopy(fake, "Vexa 2\r\nF:C:\\Games\\Vexa 2\\readme.txt\r\n");
    fake.AddFile(handOver, CString(LogPath).ToUtf8());
    ASSERT_TRUE(RecordPrivateFolder(folder));
    if (c.lockProgram) fake.LockFile(copy);
    fake.SetCommandLine((c.variant == UninstallVariant::Earlier ? earlierCommandLine : commandLine) + c.extra);
    EXPECT_EQ(RunUninstaller(c.variant), UninstallExitDone);
    EXPECT_FALSE(fake.Exists(CSTR("C:\\Games\\Vexa 2\\readme.txt"))) << "the log was worked through";
    EXPECT_FALSE(fake.Exists(table) && c.removed);
    EXPECT_FALSE(fake.Exists(handOver) && c.removed);
    std::vector<CString> atRestart = fake.RemovalsAtRestart();
    // What is left of a removed copy only waits for the restart: its
    // record goes.
    EXPECT_EQ(IsRecordedPrivateFolder(folder), !c.removed);
    if (!c.removed)
    {
      EXPECT_TRUE(fake.Exists(copy));
      EXPECT_TRUE(fake.Exists(table));
      EXPECT_TRUE(atRestart.empty());
    }
    else if (c.lockProgram)
    {
      // The program, then its folder.
      ASSERT_EQ(atRestart.size(), 2u);
      EXPECT_EQ(atRestart[0], copy);
      EXPECT_EQ(atRestart[1], folder);
    }
    else
    {
      EXPECT_FALSE(fake.Exists(copy));
      EXPECT_FALSE(fake.Exists(folder));
      EXPECT_TRUE(atRestart.empty());
    }
  }

  for (UninstallVariant variant : {UninstallVariant::Current, UninstallVariant::Earlier})
  {
    const bool earlier = variant == UninstallVariant::Earlier;
    SCOPED_TRACE(earlier ? "the earlier build" : "the current build");
    // A copy outside a folder of stage 1's making stays: the switch alone
    // deletes nothing.
    {
      FakeSystemScope scope;
      FakeSystem &fake = scope.fake;
      const CString elsewhere = CSTR("C:\\Tools\\UnInstall.exe");
      fake.SetModulePath(elsewhere);
      fake.SetEnvironment(CSTR("TEMP"), temp);
      fake.AddFolder(temp);
      fake.AddFile(elsewhere, "MZ program");
      fake.AddFile(LogPath, "Vexa 2\r\n");
      RegisterProduct(fake);
      fake.SetCommandLine(CSTR("\"") + elsewhere + (earlier ? CSTR("\" #@#") + CString(LogPath)
                                                            : CSTR("\" \"#@#") + CString(LogPath) + CSTR("\" -temporaryCopy")));
      EXPECT_EQ(RunUninstaller(variant), UninstallExitDone);
      EXPECT_TRUE(fake.Exists(elsewhere));
      EXPECT_TRUE(fake.RemovalsAtRestart().empty());
    }

    // A copy of the registered product's log in a folder of the stage-1
    // form that no stage 1 recorded: its log is the product's, but the
    // folder is not the uninstaller's to remove.
    {
      FakeSystemScope scope;
      FakeSystem &fake = scope.fake;
      placeCopy(fake, "Vexa 2\r\n");
      RegisterProduct(fake);
      fake.SetCommandLine(earlier ? earlierCommandLine : commandLine + CSTR(" -temporaryCopy"));
      EXPECT_EQ(RunUninstaller(variant), UninstallExitDone);
      EXPECT_TRUE(fake.Exists(copy));
      EXPECT_TRUE(fake.Exists(table));
      EXPECT_TRUE(fake.RemovalsAtRestart().empty());
    }

    // The installed program stays, whatever its command line says.
    {
      FakeSystemScope scope;
      FakeSystem &fake = scope.fake;
      fake.SetModulePath(Module);
      fake.AddFile(Module, "MZ program");
      fake.AddFile(TablePath, FullTable);
      fake.AddFile(LogPath, "Vexa 2\r\n");
      RegisterProduct(fake);
      fake.SetCommandLine(CSTR("\"") + CString(Module) + (earlier ? CSTR("\" #@#") + CString(LogPath)
                                                                  : CSTR("\" \"#@#") + CString(LogPath) + CSTR("\" -temporaryCopy")));
      EXPECT_EQ(RunUninstaller(variant), UninstallExitDone);
      EXPECT_TRUE(fake.Exists(Module));
      EXPECT_TRUE(fake.Exists(TablePath));
      EXPECT_TRUE(fake.RemovalsAtRestart().empty());
    }
  }
}

TEST_F(UninstallRunTest, StageTwoRemovesWhatTheLogNamesAndNothingElse)
{
  SeedInstalledProduct();
  StageTwo(UninstallVariant::Current);

  for (const CStringChar *gone :
       {CSTR("C:\\Games\\Vexa 2\\data"), CSTR("C:\\Games\\Vexa 2\\readme.txt"), LogPath,
        CSTR("C:\\Users\\Tester\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Vexa 2"),
        CSTR("C:\\Users\\Tester\\Desktop\\Vexa 2.lnk")})
    EXPECT_FALSE(_fake.Exists(gone)) << CString(gone).ToUtf8();
  // Kept: the user's own file with its folders, an E line whose condition
  // fails, a line without its condition's colon, and the Desktop itself.
  for (const CStringChar *kept :
       {CSTR("C:\\Games\\Vexa 2\\saves\\mine.sav"), CSTR("C:\\Games\\Vexa 2\\kept.pbo"),
        CSTR("C:\\Games\\Vexa 2\\nocolon.txt"), CSTR("C:\\Users\\Tester\\Desktop"), CSTR("C:\\Games")})
    EXPECT_TRUE(_fake.Exists(kept)) << CString(kept).ToUtf8();

  EXPECT_FALSE(KeyExists(Hklm, CSTR("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vexa 2")));
  EXPECT_FALSE(KeyExists(Hklm, CSTR("Software\\Velmora Interactive Studio\\Vexa 2")));
  EXPECT_FALSE(KeyExists(Hkcr, CSTR(".vxs")));
  EXPECT_FALSE(KeyExists(Hkcr, CSTR("Vexa.Save\\shell\\open\\command")));
  EXPECT_FALSE(KeyExists(Hkcr, CSTR(".vxe")));
  EXPECT_FALSE(ValueExists(Hkcu, CSTR("Software\\Velmora Interactive Studio\\Vexa 2"), CSTR("Volume")));
  EXPECT_TRUE(ValueExists(Hkcu, CSTR("Software\\Velmora Interactive Studio\\Vexa 2"), CSTR("Player")));
  EXPECT_EQ(GGameExplorerCalls, 2);

  std::vector<FakeSystem::MessageBoxCall> boxes = _fake.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text.ToUtf8(), "Vexa 2 removed.");
  EXPECT_EQ(boxes[0].flags, 0x40u);
}

// A condition's file counts when it opens for reading, as in the setup: a
// folder, or a file another program holds open against reading, does not.
TEST_F(UninstallRunTest, AFileConditionCountsAFileThatOpensForReading)
{
  _fake.AddFile(CSTR("C:\\Games\\Vexa 2\\data\\here.pbo"), "payload");
  _fake.AddFile(CSTR("C:\\Games\\Vexa 2\\data\\held.pbo"), "payload");
  _fake.DenyFileReading(CSTR("C:\\Games\\Vexa 2\\data\\held.pbo"));
  _fake.AddFolder(CSTR("C:\\Games\\Vexa 2\\data\\saves"));
  const struct
  {
    const CStringChar *condition;
    bool holds;
  } cases[] = {
    {CSTR(""), true},
    {CSTR("data\\here.pbo"), true},
    {CSTR("!data\\here.pbo"), false},
    {CSTR("data\\absent.pbo"), false},
    {CSTR("!data\\absent.pbo"), true},
    {CSTR("data\\held.pbo"), false},
    {CSTR("!data\\held.pbo"), true},
    {CSTR("data\\saves"), false},
    {CSTR("!data\\saves"), true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(CheckFileCondition(c.condition, Product), c.holds) << CString(c.condition).ToUtf8();
}

// A W line takes away the exception of the program it names: another
// program's exception, and one of the product's that no line names, stay.
TEST_F(UninstallRunTest, FirewallLinesRemoveOnlyTheLoggedProgram)
{
  FakeFirewall firewall;
  firewall.entries[u"C:\\Games\\Vexa 2\\vexa.exe"] = {u"Vexa 2", true};
  firewall.entries[u"C:\\Games\\Vexa 2\\server.exe"] = {u"Vexa 2 Server", true};
  firewall.entries[u"C:\\Tools\\relay.exe"] = {u"Relay", true};
  SeedInstalledProduct();
  StageTwo(UninstallVariant::Current);
  EXPECT_EQ(firewall.removes, 1);
  EXPECT_EQ(firewall.entries.count(u"C:\\Games\\Vexa 2\\vexa.exe"), 0u);
  EXPECT_EQ(firewall.entries.count(u"C:\\Games\\Vexa 2\\server.exe"), 1u);
  EXPECT_EQ(firewall.entries.count(u"C:\\Tools\\relay.exe"), 1u);
  EXPECT_TRUE(firewall.AllReleased());
}

TEST_F(UninstallRunTest, UpgradeLeavesTheRegistryAndRemovesTheRest)
{
  SeedInstalledProduct();
  StageTwo(UninstallVariant::Current, CSTR(" -Upgrade"));
  EXPECT_FALSE(_fake.Exists(CSTR("C:\\Games\\Vexa 2\\data")));
  EXPECT_FALSE(_fake.Exists(LogPath));
  EXPECT_TRUE(KeyExists(Hklm, CSTR("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vexa 2")));
  EXPECT_TRUE(KeyExists(Hklm, CSTR("Software\\Velmora Interactive Studio\\Vexa 2\\expansions\\Winter")));
  EXPECT_TRUE(KeyExists(Hkcr, CSTR(".vxs")));
  EXPECT_TRUE(KeyExists(Hkcr, CSTR("Vexa.Save\\DefaultIcon")));
  EXPECT_TRUE(ValueExists(Hkcu, CSTR("Software\\Velmora Interactive Studio\\Vexa 2"), CSTR("Volume")));
  // A is no registry letter of the switch: the file type goes.
  EXPECT_FALSE(KeyExists(Hkcr, CSTR(".vxe")));
  EXPECT_EQ(GGameExplorerCalls, 2);
  // No end box over the setup's page.
  EXPECT_TRUE(_fake.Boxes().empty());
}

TEST_F(UninstallRunTest, TheEarlierBuildKnowsFewerLettersAndKeepsKeysWithSubkeys)
{
  SeedInstalledProduct();
  // The earlier build has no switch: the tail after the marker is the path.
  _fake.SetCommandLine(CString(CSTR("C:\\Temp\\STP1.tmp #@#")) + LogPath);
  RunUninstaller(UninstallVariant::Earlier);
  EXPECT_FALSE(_fake.Exists(CSTR("C:\\Games\\Vexa 2\\data\\a.pbo")));
  EXPECT_FALSE(_fake.Exists(LogPath));
  // E and A lines are not carried out.
  EXPECT_TRUE(_fake.Exists(CSTR("C:\\Games\\Vexa 2\\data\\old.pbo")));
  EXPECT_TRUE(_fake.Exists(CSTR("C:\\Games\\Vexa 2\\readme.txt")));
  EXPECT_TRUE(KeyExists(Hkcr, CSTR(".vxe\\AppsTable\\Vexa Editor")));
  // A key with subkeys stays, even when they are only expansions.
  EXPECT_TRUE(KeyExists(Hklm, CSTR("Software\\Velmora Interactive Studio\\Vexa 2\\expansions\\Winter")));
  EXPECT_FALSE(KeyExists(Hklm, CSTR("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vexa 2")));
  EXPECT_FALSE(ValueExists(Hkcu, CSTR("Software\\Velmora Interactive Studio\\Vexa 2"), CSTR("Volume")));
  // Its folder lines keep the guards.
  EXPECT_TRUE(_fake.Exists(CSTR("C:\\Users\\Tester\\Desktop")));
  EXPECT_TRUE(_fake.Exists(CSTR("C:\\Games\\Vexa 2\\saves\\mine.sav")));
  EXPECT_EQ(GGameExplorerCalls, 2);
}

TEST_F(UninstallRunTest, UserDataRecordsComeFirstAndAreKept)
{
  RegisterProduct(_fake);
  _fake.AddFile(LogPath, "Vexa 2\r\nF:C:\\Games\\Vexa 2\\a.pbo\r\nP:E:SaveFolder\r\nD:C:\\Games\\Vexa 2\r\np:P:vexa.cfg\r\n");
  UninstallRun run;
  _fake.SetCommandLine(CString(CSTR("x \"#@#")) + LogPath + CSTR("\""));
  StartUninstall(run);
  RunStageTwo(run);
  ASSERT_EQ(run._userDataRecords.size(), 2u);
  EXPECT_EQ(run._userDataRecords[0].ToUtf8(), "P:vexa.cfg");
  EXPECT_EQ(run._userDataRecords[1].ToUtf8(), "E:SaveFolder");
}

TEST_F(UninstallRunTest, TheEndQuestionListsTheUserDataFoldersAndYesDeletesThem)
{
  const CStringChar *const Local = CSTR("C:\\Users\\Tester\\AppData\\Local");
  const CStringChar *const Docs = CSTR("C:\\Users\\Tester\\Documents");
  _fake.SetShellFolder(SysConst::CsidlLocalAppData, Local);
  _fake.SetShellFolder(SysConst::CsidlPersonal, Docs);
  // An upgrade's removal asks nothing and keeps them: the same game is
  // being installed again.
  const int Upgrade = -1;
  for (int answer : {SysConst::IdNo, SysConst::IdYes, Upgrade})
  {
    SCOPED_TRACE(answer);
    SeedInstalledProduct();
    // The configuration is not in its own folder but in the product folder,
    // which the build's fallback product key names.
    _fake.SeedString(Hklm, CString::FromAnsi(UserDataProductKey), CSTR("MAIN"), Product);
    _fake.AddFile(CString(Product) + CSTR("\\vexa.cfg"), "saves=\"Vexa 2\";missions=\"Vexa 2 Missions\";");
    _fake.AddFile(CSTR("C:\\Users\\Tester\\AppData\\Local\\Vexa 2\\options.ini"), "o");
    _fake.AddFile(CSTR("C:\\Users\\Tester\\Documents\\Vexa 2\\slot1.sav"), "s");
    _fake.AddFile(CSTR("C:\\Users\\Tester\\Documents\\notes.txt"), "keep");
    _fake.AddFile(LogPath, std::string(FullLog) + "P:E:saves\r\nP:E:missions\r\nP:M:C:\\Nowhere\r\n");
    const size_t boxesBefore = _fake.Boxes().size();
    if (answer != Upgrade) _fake.QueueAnswer(answer);
    _fake.SetCommandLine(CString(CSTR("x \"#@#")) + LogPath + CSTR("\"") + (answer == Upgrade ? CSTR(" -upgrade") : CSTR("")));
    UninstallRun run;
    StartUninstall(run);
    RunStageTwo(run);
    std::vector<FakeSystem::MessageBoxCall> boxes = _fake.Boxes();
    if (answer == Upgrade)
      EXPECT_EQ(boxesBefore, boxes.size());
    else
    {
      ASSERT_FALSE(boxes.empty());
      EXPECT_EQ(boxes.back().text.ToUtf8(), "Done. Delete these?\nC:\\Users\\Tester\\AppData\\Local\\Vexa 2"
                                            "\nC:\\Users\\Tester\\Documents\\Vexa 2\n");
      EXPECT_EQ(boxes.back().flags, 0x134u);
    }
    bool kept = answer != SysConst::IdYes;
    EXPECT_EQ(_fake.Exists(CSTR("C:\\Users\\Tester\\AppData\\Local\\Vexa 2")), kept);
    EXPECT_EQ(_fake.Exists(CSTR("C:\\Users\\Tester\\Documents\\Vexa 2")), kept);
    EXPECT_TRUE(_fake.Exists(CSTR("C:\\Users\\Tester\\Documents\\notes.txt")));
    EXPECT_TRUE(_fake.Exists(Docs));
  }
}

TEST_F(UninstallRunTest, ARelativeLogIsTakenFromTheCurrentFolderAtStart)
{
  RegisterProduct(_fake);
  _fake.AddFile(LogPath, "Vexa 2\r\nE:!data\\new.pbo:C:\\Games\\Vexa 2\\old.pbo\r\nD:C:\\Games\\Vexa 2\\data\r\n");
  _fake.AddFile(CSTR("C:\\Games\\Vexa 2\\old.pbo"), "x");
  _fake.AddFolder(CSTR("C:\\Games\\Vexa 2\\data"));
  _fake.SetCurrentFolder(Product);
  _fake.SetCommandLine(CSTR("UnInstall.exe #@#uninstall.log -upgrade"));
  UninstallRun run;
  StartUninstall(run);
  EXPECT_TRUE(run._upgrade);
  EXPECT_EQ(run._logPath.CompareNoCase(LogPath), 0) << run._logPath.ToUtf8();
  EXPECT_EQ(run._installFolder.CompareNoCase(Product), 0) << run._installFolder.ToUtf8();
  RunStageTwo(run);
  EXPECT_FALSE(_fake.Exists(CSTR("C:\\Games\\Vexa 2\\data")));
  EXPECT_FALSE(_fake.Exists(CSTR("C:\\Games\\Vexa 2\\old.pbo"))) << "the condition resolved against the log's folder";
}

TEST_F(UninstallRunTest, AMissingEndTextShowsTheOtherEndText)
{
  const struct
  {
    UninstallVariant variant;
    const char *table;
    const char *shown;
  } cases[] = {
    {UninstallVariant::Current, "LANGUAGE,English\nUNINSTALL_END,\"All gone.%s\"\n", "All gone."},
    {UninstallVariant::Current, "LANGUAGE,English\nUNINSTALL_END,Gone\nUNINSTALL_END_OK,\n", ""},
    {UninstallVariant::Earlier, "LANGUAGE,English\nUNINSTALL_END,Gone\nUNINSTALL_END_OK,\n", "Gone"},
    {UninstallVariant::Earlier, "LANGUAGE,English\nUNINSTALL_END,Gone\n", "!!! MISSING STRING"},
  };
  for (const auto &c : cases)
  {
    FakeSystemScope scope;
    FakeSystem &fake = scope.fake;
    fake.AddFile(LogPath, "Vexa 2\n");
    RegisterProduct(fake);
    if (c.variant == UninstallVariant::Current)
      fake.SetCommandLine(CString(CSTR("x \"#@#")) + LogPath + CSTR("\""));
    else
      fake.SetCommandLine(CString(CSTR("x #@#")) + LogPath);
    LoadTable(c.table);
    RunUninstaller(c.variant);
    ASSERT_EQ(fake.Boxes().size(), 1u);
    EXPECT_EQ(fake.Boxes()[0].text.ToUtf8(), c.shown);
    EXPECT_EQ(fake.Boxes()[0].caption.ToUtf8(), "!!! MISSING STRING");
    EXPECT_EQ(fake.Boxes()[0].flags, 0x40u);
  }
}

// Without its string table (a product folder that lacks it, a table that
// cannot be read) the uninstaller speaks its built-in English; the earlier
// build shows the missing-key text as it always did.
TEST_F(UninstallRunTest, WithoutItsTableTheBoxesAreInEnglish)
{
  const struct
  {
    UninstallVariant variant;
    bool stageTwo;
    const char *text;
    const char *caption;
  } cases[] = {
    {UninstallVariant::Current, false, "Remove Vexa 2 and all of its parts?", "Vexa 2 Uninstall"},
    {UninstallVariant::Current, true, "Vexa 2 has been removed.", "Vexa 2 Uninstall"},
    {UninstallVariant::Earlier, false, "!!! MISSING STRING", "!!! MISSING STRING"},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.text);
    FakeSystemScope scope;
    FakeSystem &fake = scope.fake;
    fake.SetModulePath(Module);
    fake.AddFile(Module, "MZ program");
    fake.AddFile(LogPath, "Vexa 2\n");
    RegisterProduct(fake);
    ClearStringtables();
    CString command = CString(CSTR("\"")) + Module + CSTR("\"");
    if (c.stageTwo) command = CString(CSTR("x \"#@#")) + LogPath + CSTR("\"");
    fake.SetCommandLine(command);
    fake.QueueAnswer(SysConst::IdNo);
    RunUninstaller(c.variant);
    ASSERT_EQ(fake.Boxes().size(), 1u);
    EXPECT_EQ(fake.Boxes()[0].text.ToUtf8(), c.text);
    EXPECT_EQ(fake.Boxes()[0].caption.ToUtf8(), c.caption);
  }
  EXPECT_EQ(BuiltInUninstallText(UninstallEndKey).ToUtf8(),
            "%0 has been removed. Your profile and saved games are still there:%sDelete them too?");
}

TEST_F(UninstallRunTest, PathsAndCommandTails)
{
  const struct
  {
    const CStringChar *path;
    const CStringChar *csv;
  } paths[] = {
    {CSTR("C:\\Games\\Vexa 2\\UnInstall.exe"), CSTR("C:\\Games\\Vexa 2\\UnInstall.csv")},
    {CSTR("C:\\Games\\Vexa.2\\UnInstall"), CSTR("C:\\Games\\Vexa.2\\UnInstall.csv")},
    {CSTR("C:\\Temp\\STP1A.tmp"), CSTR("C:\\Temp\\STP1A.csv")},
    {CSTR("a.b.exe"), CSTR("a.b.csv")},
  };
  for (const auto &c : paths)
    EXPECT_EQ(ReplaceExtension(c.path, CSTR("csv")), CString(c.csv));
  const struct
  {
    const CStringChar *line;
    const CStringChar *tail;
  } tails[] = {
    {CSTR("\"C:\\A B\\u.exe\"  #@#C:\\x y.log"), CSTR("#@#C:\\x y.log")},
    {CSTR("u.exe #@#a.log"), CSTR("#@#a.log")},
    {CSTR("u.exe"), CSTR("")},
    {CSTR("\"unclosed"), CSTR("")},
    {CSTR(""), CSTR("")},
  };
  for (const auto &c : tails)
    EXPECT_EQ(CommandTail(c.line), CString(c.tail)) << CString(c.line).ToUtf8();
}
