#include "Setup/Setup/steps/setupRollback.hpp"

#include "Setup/Platform/testing/fakeSystem.hpp"
#include "Setup/Common/fileRemoval.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/tests/setupTestHelpers.hpp"
#include "enginelib/WindowsFirewall/firewallCom.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
const RegRoot Hkcu = RegRoot::CurrentUser;
const RegRoot Hklm = RegRoot::LocalMachine;

// A firewall that counts the calls that reach it and has no objects.
class CountingFirewall : public FirewallComFunctions
{
public:
  FwCom::HResult CoInitializeEx(void *, uint32_t) override
  {
    ++initializations;
    return FwCom::ResultOk;
  }
  void CoUninitialize() override {}
  FwCom::HResult CoCreateInstance(const FwCom::Guid &, void *, uint32_t, const FwCom::Guid &, void **object) override
  {
    *object = nullptr;
    return FwCom::ResultClassNotRegistered;
  }
  int initializations = 0;
};

class Rollback : public testing::Test
{
protected:
  Rollback()
  {
    _setup._installDir = W("C:\\Games\\Vexa 2");
    _setup._currentLogs.Add(W("UnInstall.log"));
    _setup._uninstallLogs.Add(new CSetupLogFileItem(_setup._currentLogs, W("UnInstall.log"), W("UnInstall.exe"),
                                                    W("Vexa 2"), W("Vexa 2"), true));
    // Another game's folder keeps the common parent.
    _fake.AddFile(W("C:\\Games\\Other Game\\save.dat"), "other");
  }

  // What the copy does for one file: its folders and then its line.
  void Copy(const char *path, const char *line = nullptr)
  {
    ASSERT_TRUE(_setup.CreateTargetPath(CSTR("UnInstall.log"), W(path), true)) << path;
    if (line)
    {
      CString text = W(line);
      _setup.AddLogEntry(CSTR("UnInstall.log"), (char)text[0], text.Mid(2));
    }
    else
      _setup.AddLogEntry(CSTR("UnInstall.log"), 'F', W(path));
    _fake.AddFile(W(path), "payload");
  }
  void Log(const char *line)
  {
    CString text = W(line);
    _setup.AddLogEntry(CSTR("UnInstall.log"), (char)text[0], text.Mid(2));
  }
  std::vector<std::string> Tree(const char *folder) const
  {
    std::vector<std::string> paths;
    for (const CString &path : _fake.TreeBelow(W(folder))) paths.push_back(U8(path));
    return paths;
  }

  FakeSystem _fake;
  ScopedReplacement<ISystem> _system{SetSystem, &_fake};
  CountingFirewall _firewall;
  ScopedReplacement<FirewallComFunctions> _firewallInPlace{GFirewallComFunctions, &_firewall};
  CSetupObject _setup;
};
} // namespace

TEST_F(Rollback, CancelledCopyTakesBackItsFilesAndFoldersAndKeepsWhatIsNotItsOwn)
{
  Copy("C:\\Games\\Vexa 2\\game.exe");
  Copy("C:\\Games\\Vexa 2\\data\\maps\\harbour.pbo");
  Copy("C:\\Games\\Vexa 2\\data\\voices.pbo");
  Copy("C:\\Games\\Vexa 2\\config.cfg", "E:!config.cfg:C:\\Games\\Vexa 2\\config.cfg");
  // The user's own file in one of the folders, put there while the setup ran.
  _fake.AddFile(W("C:\\Games\\Vexa 2\\data\\notes.txt"), "mine");
  // A start-menu shortcut: its group folder goes, the shell folders above it
  // stay even when they are empty.
  CString programs;
  ASSERT_TRUE(_fake.ShellFolder(SysConst::CsidlPrograms, programs));
  std::string shortcut = U8(programs) + "\\Vexa 2\\Vexa 2.lnk";
  Copy(shortcut.c_str());
  ASSERT_TRUE(_fake.TreeBelow(programs).size() == 2u);
  // A run-after program extracted into the install folder (no log line).
  _fake.AddFile(W("C:\\Games\\Vexa 2\\redist\\helper.exe"));
  auto *helper = new CSetupFileItem();
  helper->_target = W("redist\\helper.exe");
  _setup._runApps.Add(helper);
  // A firewall exception, a value of the current user's in another
  // program's key, a key of the current user's that this run made.
  Log("W:C:\\Games\\Vexa 2\\game.exe");
  _fake.SeedString(Hkcu, W("Software\\Velmora Shared"), W("Theme"), W("Dusk"));
  _fake.SeedString(Hkcu, W("Software\\Velmora Shared"), W("Language"), W("English"));
  Log("U:Software\\Velmora Shared:Language");
  _fake.SeedString(Hkcu, W("Software\\Vexa 2\\Settings"), W("Volume"), W("7"));
  Log("U:Software\\Vexa 2");
  Log("U:Software\\Vexa 2\\Settings");
  Log("U:Software\\Vexa 2\\Settings:Volume");

  _setup._result = ResultCancelled;
  EXPECT_EQ(StateExit, _setup.ExecuteState(StateResult));

  EXPECT_EQ(std::vector<std::string>({"C:\\Games\\Other Game", "C:\\Games\\Other Game\\save.dat", "C:\\Games\\Vexa 2",
                                      "C:\\Games\\Vexa 2\\data", "C:\\Games\\Vexa 2\\data\\notes.txt",
                                      "C:\\Games\\Vexa 2\\redist"}),
            Tree("C:\\Games"));
  EXPECT_TRUE(_fake.TreeBelow(programs).empty());
  EXPECT_TRUE(_fake.IsFolder(programs));
  EXPECT_EQ(1, _firewall.initializations);
  CString text;
  EXPECT_EQ(SysConst::ErrorSuccess, _fake.QueryRegString(Hkcu, W("Software\\Velmora Shared"), W("Theme"), text));
  EXPECT_NE(SysConst::ErrorSuccess, _fake.QueryRegString(Hkcu, W("Software\\Velmora Shared"), W("Language"), text));
  EXPECT_NE(SysConst::ErrorSuccess, _fake.OpenRegKey(Hkcu, W("Software\\Vexa 2")));
}

// The folders a cancelled run made go with it; an empty folder that was
// there before it (the player's own, chosen as the install folder) stays.
TEST_F(Rollback, AFolderThatWasThereBeforeTheRunStays)
{
  _fake.AddFolder(W("C:\\Games\\Vexa 2"));
  Copy("C:\\Games\\Vexa 2\\data\\maps\\harbour.pbo");
  Copy("C:\\Games\\Vexa 2\\game.exe");

  _setup._result = ResultCancelled;
  EXPECT_EQ(StateExit, _setup.ExecuteState(StateResult));

  EXPECT_EQ(std::vector<std::string>({"C:\\Games\\Other Game", "C:\\Games\\Other Game\\save.dat", "C:\\Games\\Vexa 2"}),
            Tree("C:\\Games"));
}

TEST_F(Rollback, OnlyAfterAnErrorACancelOrAnInternalError)
{
  const struct
  {
    int result;
    bool rolledBack;
  } cases[] = {
    {ResultOk, false},   {ResultInternalError, true},    {ResultCancelled, true},
    {ResultError, true}, {ResultErrorNoRollback, false}, {ResultDirectXError, false},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.result);
    _fake.AddFile(W("C:\\Games\\Vexa 2\\game.exe"));
    Log("F:C:\\Games\\Vexa 2\\game.exe");
    _setup._showResultOk = true;
    _setup._result = c.result;
    EXPECT_EQ(StateExit, _setup.ExecuteState(StateResult));
    EXPECT_EQ(!c.rolledBack, _fake.Exists(W("C:\\Games\\Vexa 2\\game.exe")));
  }
}

TEST_F(Rollback, UndoLogLineTable)
{
  const std::vector<CString> protectedFolders = ProtectedShellFolders();
  const struct
  {
    const char *line;
    bool fileStays;
  } cases[] = {
    {"F:C:\\Games\\Vexa 2\\a.txt", false},
    {"f:C:\\Games\\Vexa 2\\a.txt", false},
    {"E::C:\\Games\\Vexa 2\\a.txt", false},
    // The condition ends at the drive's colon: no full path follows.
    {"E:C:\\Games\\Vexa 2\\a.txt", true},
    {"F:Vexa 2\\a.txt", true},            // not a full path
    {"P:C:\\Games\\Vexa 2\\a.txt", true},
    {"X:C:\\Games\\Vexa 2\\a.txt", true},
    {"F-C:\\Games\\Vexa 2\\a.txt", true},
    {"F:", true},
    {"", true},
  };
  for (const auto &c : cases)
  {
    _fake.AddFile(W("C:\\Games\\Vexa 2\\a.txt"));
    _fake.SetCurrentFolder(W("C:\\Games"));
    UndoLogLine(W(c.line), _setup._installDir, protectedFolders);
    EXPECT_EQ(c.fileStays, _fake.Exists(W("C:\\Games\\Vexa 2\\a.txt"))) << c.line;
  }

  // Keys go only when they have no subkeys, and never when their subkeys
  // cannot be counted; a value of the current user's goes alone.
  _fake.SeedString(Hklm, W("Software\\Vexa\\Patch"), W("Level"), W("1"));
  _fake.SeedString(Hklm, W("Software\\Locked"), W("Level"), W("1"));
  _fake.FailKeyInfo(Hklm, W("Software\\Locked"));
  _fake.SeedString(Hkcu, W("Software\\Vexa"), W("Volume"), W("7"));
  _fake.SeedString(Hkcu, W("Software\\Vexa"), W("Theme"), W("Dusk"));
  for (const char *line : {"K:Software\\Vexa", "K:Software\\Locked", "k:Software\\Vexa\\Patch:Level",
                           "U:Software\\Vexa:Volume", "U::Theme"})
    UndoLogLine(W(line), _setup._installDir, protectedFolders);
  EXPECT_EQ(SysConst::ErrorSuccess, _fake.OpenRegKey(Hklm, W("Software\\Vexa\\Patch")));
  EXPECT_EQ(SysConst::ErrorSuccess, _fake.OpenRegKey(Hklm, W("Software\\Locked")));
  CString text;
  EXPECT_NE(SysConst::ErrorSuccess, _fake.QueryRegString(Hkcu, W("Software\\Vexa"), W("Volume"), text));
  EXPECT_EQ(SysConst::ErrorSuccess, _fake.QueryRegString(Hkcu, W("Software\\Vexa"), W("Theme"), text));
  UndoLogLine(W("U:Software\\Vexa"), _setup._installDir, protectedFolders);
  EXPECT_NE(SysConst::ErrorSuccess, _fake.OpenRegKey(Hkcu, W("Software\\Vexa")));
  UndoLogLine(W("K:Software\\Vexa\\Patch"), _setup._installDir, protectedFolders);
  UndoLogLine(W("K:Software\\Vexa"), _setup._installDir, protectedFolders);
  EXPECT_NE(SysConst::ErrorSuccess, _fake.OpenRegKey(Hklm, W("Software\\Vexa")));
}

TEST_F(Rollback, ALockedRunAfterProgramIsRetriedAndLeft)
{
  _fake.AddFile(W("C:\\Games\\Vexa 2\\helper.exe"));
  _fake.LockFile(W("C:\\Games\\Vexa 2\\helper.exe"));
  auto *helper = new CSetupFileItem();
  helper->_target = W("helper.exe");
  _setup._runApps.Add(helper);
  ::Rollback(_setup);
  EXPECT_TRUE(_fake.Exists(W("C:\\Games\\Vexa 2\\helper.exe")));
  EXPECT_EQ(RollbackDeleteTries, _fake.Pauses());

  // Released at the third pause of this rollback: its fourth try deletes it.
  _fake.SetPauseHook([](FakeSystem &fake, int pauses) {
    if (pauses == RollbackDeleteTries + 3) fake.UnlockFile(W("C:\\Games\\Vexa 2\\helper.exe"));
  });
  ::Rollback(_setup);
  EXPECT_FALSE(_fake.Exists(W("C:\\Games\\Vexa 2\\helper.exe")));
  EXPECT_EQ(RollbackDeleteTries + 3, _fake.Pauses());
}

TEST_F(Rollback, RunAfterProgramsAndMarkedFilesGoBeforeTheFoldersSoNothingStays)
{
  Copy("C:\\Games\\Vexa 2\\game.exe");
  Copy("C:\\Games\\Vexa 2\\data\\voices.pbo");
  // In no log: a run-after program, a file and a folder the script marks
  // for deletion at the end (copied without a log line).
  _fake.AddFile(W("C:\\Games\\Vexa 2\\helper.exe"));
  auto *helper = new CSetupFileItem();
  helper->_target = W("helper.exe");
  _setup._runApps.Add(helper);
  _fake.AddFile(W("C:\\Games\\Vexa 2\\notes.txt"));
  _fake.AddFile(W("C:\\Games\\Vexa 2\\scratch\\work.txt"));
  _setup._deleteFiles.Add(W("notes.txt"));
  _setup._deleteFiles.Add(W("scratch\\work.txt"));
  _setup._deleteFolders.Add(W("scratch"));

  _setup._result = ResultError;
  EXPECT_EQ(StateExit, _setup.ExecuteState(StateResult));
  EXPECT_EQ(std::vector<std::string>({"C:\\Games\\Other Game", "C:\\Games\\Other Game\\save.dat"}),
            Tree("C:\\Games"));
}

TEST_F(Rollback, UndoRunTellsItsProgressToTheEndAndTheResultStepDoesNotUndoAgain)
{
  Copy("C:\\Games\\Vexa 2\\game.exe");
  Copy("C:\\Games\\Vexa 2\\data\\voices.pbo");
  // A held run-after program: the progress is heard between its tries too.
  _fake.AddFile(W("C:\\Games\\Vexa 2\\helper.exe"));
  _fake.LockFile(W("C:\\Games\\Vexa 2\\helper.exe"));
  auto *helper = new CSetupFileItem();
  helper->_target = W("helper.exe");
  _setup._runApps.Add(helper);
  const int lines = static_cast<const CSetupLogFileItem *>(_setup._uninstallLogs[0])->_lines.GetSize();

  std::vector<std::pair<int, int>> heard;
  UndoRun(_setup, [&](int done, int total) { heard.emplace_back(done, total); });
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(std::make_pair(1 + lines, 1 + lines), heard.back());
  for (size_t i = 1; i < heard.size(); i++)
  {
    EXPECT_LE(heard[i - 1].first, heard[i].first);
    EXPECT_EQ(1 + lines, heard[i].second);
  }
  EXPECT_EQ(size_t(RollbackDeleteTries + 1 + lines), heard.size());
  EXPECT_FALSE(_fake.Exists(W("C:\\Games\\Vexa 2\\game.exe")));

  // Undone while the wizard showed it: the result step after the cancel
  // does not undo again, and a file the person puts back where a logged
  // one was stays.
  _setup._steps.undoneInWizard = true;
  _fake.AddFile(W("C:\\Games\\Vexa 2\\game.exe"), "mine");
  _setup._result = ResultCancelled;
  EXPECT_EQ(StateExit, _setup.ExecuteState(StateResult));
  EXPECT_TRUE(_fake.Exists(W("C:\\Games\\Vexa 2\\game.exe")));
}
