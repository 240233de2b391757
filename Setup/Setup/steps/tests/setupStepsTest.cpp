#include "Setup/Setup/steps/setupSteps.hpp"
#include "Setup/Setup/steps/setupUpgrade.hpp"

#include "Setup/Common/privateFolder.hpp"
#include "Setup/Platform/testing/fakeSystem.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "Setup/Setup/payload/setupPayload.hpp"
#include "Setup/Setup/base/setupSignature.hpp"
#include "Setup/Setup/tests/payloadResources.hpp"
#include "Setup/Setup/tests/setupTestHelpers.hpp"
#include "foundation/testing/captureSink.hpp"
#include "enginelib/QStream/bankWriter.hpp"
#include "enginelib/Stringtable/stringtable.hpp"

#include <gtest/gtest.h>

#include "Setup/Setup/tests/data/scriptFixtures.inc"

namespace
{
// Each message key's text is the key itself, so the boxes tell which was shown.
const char *const KTable = "LANGUAGE,English\n"
                           "SETUP_STR_NO_ACCESS,SETUP_STR_NO_ACCESS\n"
                           "SETUP_STR_RESULT_INTERERR,SETUP_STR_RESULT_INTERERR\n"
                           "SETUP_STR_RESULT_CANCELUSER,SETUP_STR_RESULT_CANCELUSER\n"
                           "SETUP_STR_RESULT_ERROR,SETUP_STR_RESULT_ERROR\n"
                           "SETUP_STR_RESULT_DIRECTX_ERROR,SETUP_STR_RESULT_DIRECTX_ERROR\n"
                           "SETUP_STR_RESULT_OK,SETUP_STR_RESULT_OK\n"
                           "SETUP_STR_UPGRADE,SETUP_STR_UPGRADE\n"
                           "SETUP_STR_ALREADY_INSTALLED,SETUP_STR_ALREADY_INSTALLED\n"
                           "SETUP_STR_ERR_FILE_NOT_FOUND,SETUP_STR_ERR_FILE_NOT_FOUND %1\n"
                           "SETUP_STR_UPGRADE_MISSING,SETUP_STR_UPGRADE_MISSING %1\n"
                           "SETUP_STR_UPGRADE_NOT_STARTED,SETUP_STR_UPGRADE_NOT_STARTED %1 %2\n"
                           "SETUP_STR_UPGRADE_REFUSED,SETUP_STR_UPGRADE_REFUSED %1\n";

class SetupSteps : public ::testing::Test
{
protected:
  SetupSteps()
  {
    GLanguage = RString("English");
    LoadTestTable(KTable);
    _setup._installDir = W("C:\\Games\\Starfold");
    _setup._sourceDir = W("C:\\Setup\\");
    _fake.CreateRegKey(RegRoot::LocalMachine, W("SOFTWARE"));
    _windows = SetSetupStepWindows(SetupStepWindows());
  }
  ~SetupSteps() override
  {
    SetSetupStepWindows(_windows);
    _setup.JoinWorkers();
    ClearStringtables();
  }

  void AddFinishAction(const char *line) { _setup._finishActions.Add(new CString(W(line))); }
  std::vector<std::string> BoxTexts() const
  {
    std::vector<std::string> texts;
    for (const auto &box : _fake.Boxes()) texts.push_back(U8(box.text));
    return texts;
  }

  // First in, last out: the process-wide texts as a run starts with them,
  // and as they were once the test has ended.
  SetupGlobalsScope _globals;
  FakeSystem _fake;
  ScopedReplacement<ISystem> _system{SetSystem, &_fake};
  SetupStepWindows _windows;
  CSetupObject _setup;
};

TEST_F(SetupSteps, StateTable)
{
  const struct
  {
    int state, next;
  } cases[] = {
    {StateCopyInit, StateCopyFiles},  {StateCopyFiles, StateCopyWait},  {StateCopyWait, StateDirectX},
    {StateDirectX, StateOpenAL},      {StateOpenAL, StateFirewall},     {StateFirewall, StateShortcuts},
    {StateShortcuts, StateRegister},  {StateRegister, StateGameExplorer}, {StateGameExplorer, StateRunApps},
    {StateFinish, StateResult},       {StateWizard, StateResult},
    {StateResult, StateExit},         {StateExit, StateExit},           {3, StateResult},
    {101, StateResult},               {1000, StateResult},              {-1, StateResult},
    {998, StateResult},               {0x7fffffff, StateResult},
  };
  for (const auto &c : cases)
  {
    _setup._result = ResultOk;
    _setup._copiedBytes = 77;
    EXPECT_EQ(c.next, _setup.ExecuteState(c.state)) << c.state;
    if (c.state == StateCopyInit)
    {
      EXPECT_EQ(0, _setup._copiedBytes);
    }
  }
}

TEST_F(SetupSteps, ResultMatrix)
{
  const struct
  {
    int result;
    const char *message;
    bool finishActionsRun;
    int resultAfter;
    int exitCode;
  } cases[] = {
    {ResultOk, nullptr, true, ResultOk, 0},
    {ResultInternalError, "SETUP_STR_RESULT_INTERERR", false, ResultInternalError, 1},
    {ResultCancelled, "SETUP_STR_RESULT_CANCELUSER", false, ResultCancelled, 2},
    {ResultError, "SETUP_STR_RESULT_ERROR", false, ResultError, 3},
    {ResultErrorNoRollback, "SETUP_STR_RESULT_ERROR", false, ResultErrorNoRollback, 4},
    {ResultDirectXError, "SETUP_STR_RESULT_DIRECTX_ERROR", true, ResultOk, 0},
    {7, nullptr, true, 7, 0},
    {-1, nullptr, true, -1, 0},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.result);
    FakeSystemScope fakeScope;
    FakeSystem &fake = fakeScope.fake;
    CSetupObject setup;
    setup._installDir = W("C:\\Games\\Starfold");
    setup._showResultOk = false;
    setup._finishActions.Add(new CString(W("O:+:A:C:\\Docs\\readme.txt")));
    setup._result = c.result;
    EXPECT_EQ(StateExit, setup.ExecuteState(StateResult));
    auto boxes = fake.Boxes();
    ASSERT_EQ(c.message ? 1u : 0u, boxes.size());
    if (c.message)
    {
      EXPECT_EQ(c.message, U8(boxes[0].text));
      EXPECT_EQ(SysConst::MbIconWarning, boxes[0].flags & 0xF0);
    }
    EXPECT_EQ(c.finishActionsRun ? 1u : 0u, fake.ShellOpens().size());
    EXPECT_EQ(c.resultAfter, setup._result);
    EXPECT_EQ(c.exitCode, ExitCode(setup));
  }
}

TEST_F(SetupSteps, RightsDeniedEndsTheRun)
{
  CString programFiles;
  ASSERT_TRUE(_fake.ShellFolder(SysConst::CsidlProgramFiles, programFiles));
  EXPECT_TRUE(HasInstallRights());

  _fake.DenyRegistryWrite(RegRoot::LocalMachine, W("SOFTWARE"));
  EXPECT_FALSE(HasInstallRights());
  {
    FakeSystemScope folderDeniedScope;
    FakeSystem &folderDenied = folderDeniedScope.fake;
    folderDenied.CreateRegKey(RegRoot::LocalMachine, W("SOFTWARE"));
    EXPECT_TRUE(HasInstallRights());
    folderDenied.DenyFolderAccess(programFiles);
    EXPECT_FALSE(HasInstallRights());
  }

  EXPECT_EQ(StateResult, _setup.ExecuteState(StateCheck));
  EXPECT_EQ(ResultError, _setup._result);
  EXPECT_EQ(ExitNoInstallRights, ExitCode(_setup));
  ASSERT_EQ(1u, _fake.Boxes().size());
  EXPECT_EQ("SETUP_STR_NO_ACCESS", U8(_fake.Boxes()[0].text));
  EXPECT_EQ(SysConst::MbIconError, _fake.Boxes()[0].flags & 0xF0);
}

// The temporary payload folder cannot be made (here: the Windows folder's
// Temp is a link to the user's TEMP, so the folder made would not be where
// its path names it): its box, and the run ends before the wizard with
// ResultInternalError; nothing is left in the user's TEMP.
TEST_F(SetupSteps, ARefusedPayloadFolderEndsTheRunBeforeTheWizard)
{
  const ScriptKey trusted = {TrustedKeyBlob, sizeof(TrustedKeyBlob)};
  SetScriptKey(&trusted);
  AddPayloadResource(_fake, "setup.dat", std::string((const char *)SignedScript, sizeof SignedScript));
  AddPayloadResource(_fake, "setup.dat.qzsign", std::string((const char *)PayloadSignatureV2, sizeof PayloadSignatureV2));
  AddPayloadResource(_fake, "SETUP_3RD_PARTY_AND_DATA", BankWriter().Stored("licence.txt", "the licence").Bytes());
  const CString userTemp = W("C:\\Users\\Tester\\AppData\\Local\\Temp");
  const std::vector<CString> userTempBefore = _fake.TreeBelow(userTemp);
  _fake.RemoveFolder(W("C:\\Windows\\Temp"));
  _fake.AddFolderLink(W("C:\\Windows\\Temp"), userTemp);
  static int wizards;
  wizards = 0;
  SetSetupStepWindows({[](CSetupObject &) { return ++wizards, true; }, nullptr});
  EXPECT_EQ(StateResult, _setup.ExecuteState(StateCheck));
  EXPECT_EQ(ResultInternalError, _setup._result);
  // The preparation shows the wait cursor and ends it on its failed return.
  EXPECT_EQ(1, _fake.WaitCursorShows());
  EXPECT_FALSE(_fake.WaitCursorShown());
  std::vector<std::string> boxes = BoxTexts();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_NE(std::string::npos, boxes[0].find("Frostvale - Installer")) << boxes[0];
  EXPECT_EQ(0, wizards);
  EXPECT_EQ(userTempBefore, _fake.TreeBelow(userTemp));
  EXPECT_EQ(0, _fake.PinnedFolders());
  // That box named what is wrong: the result adds none of its own.
  EXPECT_EQ(StateExit, _setup.ExecuteState(StateResult));
  EXPECT_EQ(1u, BoxTexts().size());
  EXPECT_EQ(ExitInternalError, ExitCode(_setup));
  SetScriptKey(nullptr);
}

// A script whose plain file has no setup.crc beside the setup to check it
// against: the parse refuses it with the box naming the list, and the run
// ends with that one box and the exit code of a damaged setup.
TEST_F(SetupSteps, ARefusalOfTheParseIsOneBoxAndTheDamagedSetupsCode)
{
  const ScriptKey trusted = {TrustedKeyBlob, sizeof(TrustedKeyBlob)};
  SetScriptKey(&trusted);
  AddPayloadResource(_fake, "setup.dat", std::string((const char *)SignedScript, sizeof SignedScript));
  AddPayloadResource(_fake, "setup.dat.qzsign", std::string((const char *)PayloadSignatureV2, sizeof PayloadSignatureV2));
  AddPayloadResource(_fake, "SETUP_3RD_PARTY_AND_DATA", BankWriter().Stored("licence.txt", "the licence").Bytes());
  EXPECT_EQ(StateResult, _setup.ExecuteState(StateCheck));
  std::vector<std::string> boxes = BoxTexts();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_NE(std::string::npos, boxes[0].find("setup.crc")) << boxes[0];
  EXPECT_EQ(StateExit, _setup.ExecuteState(StateResult));
  EXPECT_EQ(1u, BoxTexts().size()) << BoxTexts().back();
  EXPECT_EQ(ExitInternalError, ExitCode(_setup));
  SetScriptKey(nullptr);
}

TEST_F(SetupSteps, WizardFinishedOrCancelled)
{
  static int runs;
  runs = 0;
  SetSetupStepWindows({[](CSetupObject &) { return ++runs, true; }, nullptr});
  _setup._result = ResultErrorNoRollback;
  EXPECT_EQ(StateResult, _setup.ExecuteState(StateWizard));
  EXPECT_EQ(ResultErrorNoRollback, _setup._result);
  SetSetupStepWindows({[](CSetupObject &) { return ++runs, false; }, nullptr});
  EXPECT_EQ(StateResult, _setup.ExecuteState(StateWizard));
  EXPECT_EQ(ResultCancelled, _setup._result);
  EXPECT_EQ(2, runs);
}

// The earlier version is removed when the copy starts (a Yes to the upgrade
// question only chooses the upgrade), so that a cancel in the wizard leaves
// it; once removed, it is not removed again.
TEST_F(SetupSteps, TheUpgradeComesWithTheCopy)
{
  const struct
  {
    bool chosen, removed;
    int next;
  } cases[] = {{true, false, StateUpgrade}, {false, false, StateCopyFiles}, {true, true, StateCopyFiles}};
  for (const auto &c : cases)
  {
    _setup._upgrade.chosen = c.chosen;
    _setup._upgrade.earlierVersionRemoved = c.removed;
    EXPECT_EQ(c.next, _setup.ExecuteState(StateCopyInit)) << c.chosen << c.removed;
  }
  EXPECT_TRUE(_fake.StartedProcesses().empty());
}

TEST_F(SetupSteps, UpgradeRunsTheOldUninstallerAndPollsIt)
{
  const CString folder = W("C:\\Program Files\\Velmora Interactive\\Starfold\\");
  _setup._installDir = W("C:\\Program Files\\Velmora Interactive\\Starfold");
  _fake.AddFile(folder + W("UnInstall.exe"));
  _setup._upgrade.chosen = true;
  for (bool inWizard : {true, false})
  {
    SCOPED_TRACE(inWizard);
    FakeSystemScope scope;
    FakeSystem &fake = scope.fake;
    fake.AddFile(folder + W("UnInstall.exe"));
    fake.AddFile(folder + W("uninstall.log"), "Starfold\r\n");
    _setup._steps.inWizard = inWizard;
    _setup._upgrade.earlierVersionRemoved = false;
    _setup._upgrade.chosen = true;
    FakeSystem::ProcessScript running;
    running.finishes = false;
    fake.QueueProcess(running);
    size_t startedBefore = fake.StartedProcesses().size();
    EXPECT_EQ(StateUpgrade, _setup.ExecuteState(StateCopyInit));
    EXPECT_EQ(StateUpgrade, _setup.ExecuteState(StateUpgrade));
    EXPECT_EQ(StateUpgrade, _setup.ExecuteState(StateUpgrade));
    auto started = fake.StartedProcesses();
    ASSERT_EQ(startedBefore + 1, started.size());
    EXPECT_EQ(U8(folder) + "UnInstall.exe", U8(started.back().application));
    EXPECT_EQ("\"" + U8(folder) + "UnInstall.exe\" #@#uninstall.log -upgrade", U8(started.back().commandLine));
    EXPECT_EQ(U8(folder), U8(started.back().currentFolder));
    EXPECT_EQ(0x04000020u, started.back().creationFlags);
    EXPECT_FALSE(started.back().inheritHandles);
    // Not removed while its uninstaller runs: only its end tells.
    EXPECT_FALSE(_setup._upgrade.earlierVersionRemoved);
    // Polled, never waited for without end while the page is up.
    EXPECT_EQ(0, fake.EndlessWaits());
    // A cancel meanwhile: the result waits for it first.
    _setup._result = ResultOk;
    AwaitUpgradeRun(_setup);
    EXPECT_EQ(1, fake.EndlessWaits());
    EXPECT_EQ(0, fake.OpenHandles());
  }

  // An uninstaller that ends: the copy follows.
  _setup._upgrade.earlierVersionRemoved = false;
  _setup._upgrade.chosen = true;
  _fake.AddFile(folder + W("uninstall.log"), "Starfold\r\n");
  _fake.QueueProcess(FakeSystem::ProcessScript());
  EXPECT_EQ(StateUpgrade, _setup.ExecuteState(StateCopyInit));
  EXPECT_EQ(StateCopyFiles, _setup.ExecuteState(StateUpgrade));
  EXPECT_EQ(0, _fake.OpenHandles());
  EXPECT_TRUE(_setup._upgrade.earlierVersionRemoved);
  EXPECT_EQ(StateCopyFiles, _setup.ExecuteState(StateCopyInit));
}

// The earlier version's uninstaller runs in the folder where the upgrade
// question found it, whatever folder the folder page then chose; only its
// exit code 0 counts as the earlier version's removal. Any other code, an
// uninstaller that does not start, or one whose program or log is missing
// ends the run before the copy with one box: the earlier version, its
// registration included, stays as it was (exit code 7).
TEST_F(SetupSteps, TheEarlierVersionGoesFromItsOwnFolderAndOnlyOnZero)
{
  const CString folder = W("C:\\Program Files\\Velmora Interactive\\Starfold\\");
  const CString uninstallKey = W("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Starfold");
  const struct
  {
    const char *name;
    bool program, log, starts;
    uint32_t exitCode;
    const char *box; // null: removed, the copy follows
  } cases[] = {
    {"removed", true, true, true, 0, nullptr},
    {"log refused", true, true, true, 5, "SETUP_STR_UPGRADE_REFUSED 5"},
    {"log unreadable", true, true, true, 3, "SETUP_STR_UPGRADE_REFUSED 3"},
    {"no uninstaller", false, true, true, 0, "SETUP_STR_UPGRADE_MISSING C:\\Program Files\\Velmora Interactive\\Starfold\\UnInstall.exe"},
    {"no log", true, false, true, 0, "SETUP_STR_UPGRADE_MISSING C:\\Program Files\\Velmora Interactive\\Starfold\\uninstall.log"},
    {"not started", true, true, false, 0,
     "SETUP_STR_UPGRADE_NOT_STARTED C:\\Program Files\\Velmora Interactive\\Starfold\\UnInstall.exe error 2: the fake's text"},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    FakeSystemScope scope;
    FakeSystem &fake = scope.fake;
    CaptureSink sink;
    if (c.program) fake.AddFile(folder + W("UnInstall.exe"));
    if (c.log)
      fake.AddFile(folder + W("uninstall.log"), "Starfold\r\nK:Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Starfold\r\n");
    fake.SeedString(RegRoot::LocalMachine, uninstallKey, W("DisplayName"), W("Starfold"));
    FakeSystem::ProcessScript process;
    process.starts = c.starts;
    process.exitCode = c.exitCode;
    fake.QueueProcess(process);
    CSetupObject setup;
    setup._installDir = folder;
    setup._steps.inWizard = true;
    // The upgrade question, then the folder page moves this version.
    setup._productKeys.Add(W("Software\\Velmora Interactive\\Starfold"));
    setup._upgrade.earlierVersionFolder = folder;
    setup._upgrade.chosen = true;
    setup._installDir = W("D:\\Games\\Starfold");

    ASSERT_EQ(StateUpgrade, setup.ExecuteState(StateCopyInit));
    int next = setup.ExecuteState(StateUpgrade);
    if (c.program && c.log)
    {
      ASSERT_EQ(1u, fake.StartedProcesses().size());
      EXPECT_EQ(U8(folder) + "UnInstall.exe", U8(fake.StartedProcesses()[0].application));
      EXPECT_EQ(U8(folder), U8(fake.StartedProcesses()[0].currentFolder));
    }
    else
      EXPECT_TRUE(fake.StartedProcesses().empty());
    EXPECT_EQ(0, fake.OpenHandles());
    if (!c.box)
    {
      EXPECT_EQ(StateCopyFiles, next);
      EXPECT_TRUE(setup._upgrade.earlierVersionRemoved);
      EXPECT_TRUE(fake.Boxes().empty());
      continue;
    }
    EXPECT_EQ(StateResult, next);
    EXPECT_FALSE(setup._upgrade.earlierVersionRemoved);
    // The copy does not start again: the run ends.
    EXPECT_EQ(StateCopyFiles, setup.ExecuteState(StateCopyInit));
    EXPECT_EQ(StateExit, setup.ExecuteState(StateResult));
    ASSERT_EQ(1u, fake.Boxes().size());
    EXPECT_EQ(c.box, U8(fake.Boxes()[0].text));
    EXPECT_EQ(SysConst::MbIconError, fake.Boxes()[0].flags & 0xF0);
    EXPECT_EQ(ExitEarlierVersionKept, ExitCode(setup));
    EXPECT_EQ(SysConst::ErrorSuccess, fake.OpenRegKey(RegRoot::LocalMachine, uninstallKey));
    EXPECT_EQ(c.program, fake.Exists(folder + W("UnInstall.exe")));
    if (!c.starts)
    {
      EXPECT_TRUE(sink.Contains("Error: error 2: the fake's text")) << ::testing::PrintToString(sink.Texts());
    }
  }
}

// What the earlier version's removal frees: the files its log names, each
// once, as far as they are there.
TEST_F(SetupSteps, TheEarlierVersionsBytesAreThoseOfItsLoggedFiles)
{
  const CString folder = W("C:\\Games\\Starfold\\");
  _fake.AddFile(folder + W("game.exe"), std::string(1000, 'g'));
  _fake.AddFile(folder + W("data.pbo"), std::string(234, 'd'));
  _fake.AddFolder(folder + W("maps"));
  _fake.AddFile(W("C:\\Setup\\relative.pbo"), std::string(50, 'r'));
  _fake.AddFile(folder + W("uninstall.log"), "\xEF\xBB\xBF" "Starfold\r\nD:C:\\Games\\Starfold\r\nF:" + U8(folder) +
                                                 "game.exe\r\nF:" + U8(folder) + "GAME.exe\r\nF:" + U8(folder) +
                                                 "data.pbo\r\nF:" + U8(folder) + "gone.pbo\r\nF:" + U8(folder) +
                                                 "maps\r\nF:relative.pbo\r\nK:Software\\Starfold\r\n");
  EXPECT_EQ(1234u, EarlierVersionBytes(folder + W("uninstall.log")));
  EXPECT_EQ(0u, EarlierVersionBytes(folder + W("none.log")));
}

// Once the earlier version has gone, its uninstaller (which could not
// delete its own running file) goes too, with the folders of its log that
// are then empty: its product folder and the maker's folder above it. A
// folder that holds anything else, or one the log names elsewhere, stays.
TEST_F(SetupSteps, TheRemovalsLeftoversGoOnceItHasEnded)
{
  const CString maker = W("C:\\Program Files\\Velmora Interactive");
  const CString folder = maker + W("\\Starfold\\");
  for (bool otherGame : {false, true})
  {
    SCOPED_TRACE(otherGame);
    FakeSystemScope scope;
    FakeSystem &fake = scope.fake;
    fake.AddFile(folder + W("UnInstall.exe"));
    fake.AddFile(folder + W("uninstall.log"), "Starfold\r\nD:C:\\Program Files\r\nD:" + U8(maker) +
                                                 "\r\nD:" + U8(maker) + "\\Starfold\r\nD:C:\\Saves\r\n"
                                                 "F:" + U8(folder) + "game.exe\r\n");
    fake.AddFolder(W("C:\\Saves"));
    if (otherGame) fake.AddFile(maker + W("\\Brightmoor\\game.exe"));
    // The uninstaller deletes what it can: all but its own running file.
    FakeSystem::ProcessScript process;
    process.effect = [&](FakeSystem &system, const ProcessStart &) { system.RemoveFile(folder + W("uninstall.log")); };
    fake.QueueProcess(process);
    CSetupObject setup;
    setup._upgrade.earlierVersionFolder = folder;
    setup._installDir = W("D:\\Games\\Starfold");
    setup._upgrade.chosen = true;
    ASSERT_EQ(StateUpgrade, setup.ExecuteState(StateCopyInit));
    ASSERT_EQ(StateCopyFiles, setup.ExecuteState(StateUpgrade));
    EXPECT_FALSE(fake.Exists(folder + W("UnInstall.exe")));
    EXPECT_FALSE(fake.Exists(folder));
    EXPECT_EQ(otherGame, fake.Exists(maker));
    EXPECT_TRUE(fake.Exists(W("C:\\Program Files")));
    EXPECT_TRUE(fake.Exists(W("C:\\Saves")));
  }
}

// A run that removed the earlier version and ends without this one says so,
// and takes the earlier version's registration (which its upgrade run
// leaves in place) with it; a run that had not removed it leaves it.
TEST_F(SetupSteps, ACancelAfterTheUpgradeRemovesTheEarlierRegistration)
{
  const CString folder = W("C:\\Program Files\\Velmora Interactive\\Starfold\\");
  const CString uninstallKey = W("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Starfold");
  const struct
  {
    int result;
    bool removed;
  } cases[] = {{ResultCancelled, true}, {ResultError, true}, {ResultCancelled, false}, {ResultError, false}};
  for (const auto &c : cases)
  {
    const int result = c.result;
    const bool removed = c.removed;
    SCOPED_TRACE(result);
    SCOPED_TRACE(removed);
    FakeSystemScope scope;
    FakeSystem &fake = scope.fake;
    fake.AddFile(folder + W("UnInstall.exe"));
    fake.AddFile(folder + W("UnInstall.log"),
                 "\xEF\xBB\xBFStarfold\r\nF:C:\\Program Files\\Velmora Interactive\\Starfold\\game.exe\r\n"
                 "K:Software\\Velmora Interactive\\Starfold\r\n"
                 "K:Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Starfold\r\n"
                 "U:Software\\Velmora Interactive\\Starfold:volume\r\nk\r\n");
    fake.SeedString(RegRoot::LocalMachine, uninstallKey, W("DisplayName"), W("Starfold"));
    fake.SeedString(RegRoot::LocalMachine, W("Software\\Velmora Interactive\\Starfold"), W("MAIN"), folder);
    fake.SeedString(RegRoot::CurrentUser, W("Software\\Velmora Interactive\\Starfold"), W("volume"), W("7"));
    fake.SeedString(RegRoot::CurrentUser, W("Software\\Velmora Interactive\\Starfold"), W("other"), W("8"));
    CSetupObject setup;
    setup._installDir = folder;
    setup._upgrade.chosen = true;
    if (removed)
    {
      ASSERT_EQ(StateUpgrade, setup.ExecuteState(StateCopyInit));
      ASSERT_EQ(StateCopyFiles, setup.ExecuteState(StateUpgrade));
    }
    setup._result = result;
    EXPECT_EQ(StateExit, setup.ExecuteState(StateResult));
    ASSERT_EQ(1u, fake.Boxes().size());
    std::string box = result == ResultCancelled ? "SETUP_STR_RESULT_CANCELUSER" : "SETUP_STR_RESULT_ERROR";
    if (removed) box += "_REMOVED";
    // The key this test's table lacks has its English text.
    if (removed)
      EXPECT_NE(std::string::npos, U8(fake.Boxes()[0].text).find("earlier version")) << U8(fake.Boxes()[0].text);
    else
      EXPECT_EQ(box, U8(fake.Boxes()[0].text));
    EXPECT_EQ(removed ? SysConst::ErrorFileNotFound : SysConst::ErrorSuccess,
              fake.OpenRegKey(RegRoot::LocalMachine, uninstallKey));
    EXPECT_EQ(removed ? SysConst::ErrorFileNotFound : SysConst::ErrorSuccess,
              fake.OpenRegKey(RegRoot::LocalMachine, W("Software\\Velmora Interactive\\Starfold")));
    uint32_t type = 0;
    std::string data;
    EXPECT_EQ(removed ? SysConst::ErrorFileNotFound : SysConst::ErrorSuccess,
              fake.QueryRegValue(RegRoot::CurrentUser, W("Software\\Velmora Interactive\\Starfold"), W("volume"), type, data));
    EXPECT_EQ(SysConst::ErrorSuccess,
              fake.QueryRegValue(RegRoot::CurrentUser, W("Software\\Velmora Interactive\\Starfold"), W("other"), type, data));
    // The files are the uninstaller's: the setup only reads its log.
    EXPECT_TRUE(fake.Exists(folder + W("UnInstall.log")));
  }
}

TEST_F(SetupSteps, FinishActions)
{
  _fake.AddFile(W("C:\\Games\\Starfold\\tools\\probe.exe"));
  _fake.AddFile(W("C:\\Games\\Starfold\\guide.german.pdf"));
  _fake.AddFile(W("C:\\Games\\Starfold\\notes.txt"));
  GLanguageSuffix = W(".german");
  _setup._showResultOk = false;
  AddFinishAction("W:+:D:tools\\probe.exe|Probe");
  AddFinishAction("O:+:D:guide%L.pdf");
  AddFinishAction("o:+:d:notes%L.txt");
  AddFinishAction("O:+:A:C:\\Docs\\%L.txt");
  AddFinishAction("E:+:D:tools\\probe.exe -fast  two");
  AddFinishAction("E:+:S:probe.exe");
  AddFinishAction("E:+:A:createdesktop");
  AddFinishAction("E:+:D:createdesktop");
  AddFinishAction("X:+:D:tools\\probe.exe");
  AddFinishAction("W:+");
  EXPECT_EQ(StateExit, _setup.ExecuteState(StateResult));

  auto started = _fake.StartedProcesses();
  ASSERT_EQ(4u, started.size());
  EXPECT_EQ("C:\\Games\\Starfold\\tools\\probe.exe", U8(started[0].application));
  EXPECT_EQ("", U8(started[0].commandLine));
  EXPECT_EQ(0x0C000020u, started[0].creationFlags);
  EXPECT_EQ("C:\\Games\\Starfold\\tools\\probe.exe", U8(started[1].application));
  EXPECT_EQ("\"C:\\Games\\Starfold\\tools\\probe.exe\" -fast  two", U8(started[1].commandLine));
  EXPECT_EQ("C:\\Games\\Starfold\\", U8(started[1].currentFolder));
  EXPECT_EQ("C:\\Setup\\probe.exe", U8(started[2].application));
  EXPECT_EQ("", U8(started[2].commandLine));
  EXPECT_EQ("C:\\Games\\Starfold\\createdesktop", U8(started[3].application));
  EXPECT_EQ(0, _fake.OpenHandles());

  auto opens = _fake.ShellOpens();
  ASSERT_EQ(3u, opens.size());
  EXPECT_EQ("C:\\Games\\Starfold\\guide.german.pdf", U8(opens[0].path));
  EXPECT_EQ("C:\\Games\\Starfold\\", U8(opens[0].folder));
  EXPECT_EQ(SysConst::SwShowNormal, opens[0].show);
  EXPECT_EQ("C:\\Games\\Starfold\\notes.txt", U8(opens[1].path));
  EXPECT_EQ("C:\\Docs\\%L.txt", U8(opens[2].path));
  EXPECT_EQ("", U8(opens[2].folder));
  // The W program ran, but the result box is only shown with showresultok.
  EXPECT_TRUE(_fake.Boxes().empty());
}

// While the setup runs elevated, the programs and documents of the finish
// actions are handed to the desktop shell, which starts them as the
// signed-in user without the setup's rights; not elevated, or without a
// shell, the setup starts them itself. A program that the setup waits for
// (W) it always starts itself, and so a file that is not there.
TEST_F(SetupSteps, FinishActionsRunAsTheSignedInUser)
{
  const struct
  {
    bool elevated, shell, byShell;
  } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
  for (const auto &c : cases)
  {
    SCOPED_TRACE(std::to_string(c.elevated) + std::to_string(c.shell));
    FakeSystemScope fakeScope;
    FakeSystem &fake = fakeScope.fake;
    fake.SetElevated(c.elevated);
    fake.SetDesktopShell(c.shell);
    for (const char *file : {"game.exe", "readme.txt", "tools\\probe.exe"})
      fake.AddFile(W("C:\\Games\\Starfold\\") + W(file));
    CSetupObject setup;
    setup._installDir = W("C:\\Games\\Starfold");
    setup._showResultOk = false;
    for (const char *line : {"E:+:D:game.exe -window  two", "O:+:D:readme.txt", "W:+:D:tools\\probe.exe", "E:+:D:gone.exe"})
      setup._finishActions.Add(new CString(W(line)));
    EXPECT_EQ(StateExit, setup.ExecuteState(StateResult));

    std::vector<std::string> byShell, started, opened;
    for (const auto &open : fake.ShellUserOpens())
    {
      byShell.push_back(U8(open.path) + "|" + U8(open.parameters) + "|" + U8(open.folder));
      EXPECT_EQ(SysConst::SwShowNormal, open.show);
    }
    for (const auto &start : fake.StartedProcesses()) started.push_back(U8(start.application));
    for (const auto &open : fake.ShellOpens()) opened.push_back(U8(open.path));
    const std::string folder = "C:\\Games\\Starfold\\";
    if (c.byShell)
    {
      EXPECT_EQ((std::vector<std::string>{folder + "game.exe|-window  two|" + folder, folder + "readme.txt||" + folder}),
                byShell);
      EXPECT_EQ((std::vector<std::string>{folder + "tools\\probe.exe", folder + "gone.exe"}), started);
      EXPECT_TRUE(opened.empty());
    }
    else
    {
      EXPECT_TRUE(byShell.empty());
      EXPECT_EQ((std::vector<std::string>{folder + "game.exe", folder + "tools\\probe.exe", folder + "gone.exe"}),
                started);
      EXPECT_EQ(std::vector<std::string>{folder + "readme.txt"}, opened);
    }
    EXPECT_EQ(0, fake.OpenHandles());
  }
}

TEST_F(SetupSteps, FinishActionsWithTheResultDialog)
{
  static int dialogs;
  dialogs = 0;
  SetSetupStepWindows({nullptr, [](CSetupObject &setup) {
                         ++dialogs;
                         setup._finishActionChecked[1] = 1;
                       }});
  // No finish action: no dialog and no message.
  EXPECT_EQ(StateExit, _setup.ExecuteState(StateResult));
  EXPECT_EQ(0, dialogs);
  EXPECT_TRUE(_fake.Boxes().empty());

  _fake.AddFile(W("C:\\Games\\Starfold\\a.exe"));
  _fake.AddFile(W("C:\\Games\\Starfold\\b.exe"));
  AddFinishAction("W:+:D:a.exe");
  AddFinishAction("W:-:D:b.exe");
  EXPECT_EQ(StateExit, _setup.ExecuteState(StateResult));
  EXPECT_EQ(1, dialogs);
  ASSERT_EQ(1u, _fake.StartedProcesses().size());
  EXPECT_EQ("C:\\Games\\Starfold\\b.exe", U8(_fake.StartedProcesses()[0].application));
  EXPECT_EQ(std::vector<std::string>{"SETUP_STR_RESULT_OK"}, BoxTexts());
}

TEST_F(SetupSteps, CleanUpOnEveryResult)
{
  for (int result : {ResultOk, ResultError})
    for (int made : {1, 0, -1})
    {
      SCOPED_TRACE(result * 10 + made);
      FakeSystemScope fakeScope;
      FakeSystem &fake = fakeScope.fake;
      CSetupObject setup;
      setup._installDir = W("C:\\Games\\Starfold");
      setup._deleteFiles.Add(W("old\\stale.dll"));
      setup._deleteFiles.Add(W("missing.txt"));
      setup._deleteFolders.Add(W("old"));
      setup._deleteFolders.Add(W("full"));
      fake.AddFile(W("C:\\Games\\Starfold\\old\\stale.dll"));
      fake.AddFile(W("C:\\Games\\Starfold\\full\\keep.txt"));
      CString plain = GetTempPayloadFolder(GAppName);
      ASSERT_FALSE(plain.IsEmpty());
      // This run's folder is made and held as the run makes it; one of the
      // form that it did not make is never removed.
      CString own = made == 1 ? MakePrivateFolder(plain + W(" "), CString(), setup._payloadFolder.pin)
                              : plain + W(" 0123456789abcdef");
      fake.AddFile(plain + W("\\sub\\data.bin"));
      fake.AddFile(own + W("\\sub\\data.bin"));
      setup._payloadFolder.state = made;
      if (made == 1) setup._payloadFolder.path = own;
      setup._result = result;
      EXPECT_EQ(StateExit, setup.ExecuteState(StateResult));
      EXPECT_FALSE(fake.Exists(W("C:\\Games\\Starfold\\old")));
      EXPECT_TRUE(fake.Exists(W("C:\\Games\\Starfold\\full\\keep.txt")));
      // Only the folder this run made is removed.
      EXPECT_EQ(made != 1, fake.Exists(own));
      EXPECT_TRUE(fake.Exists(plain)) << "a folder of the plain name is never this run's";
    }
}

TEST_F(SetupSteps, CopyErrors)
{
  const struct
  {
    bool retryAllowed;
    int answer;
    int next, result;
    uint32_t buttons;
  } cases[] = {
    {false, SysConst::IdOk, StateResult, ResultError, SysConst::MbOk},
    {true, SysConst::IdAbort, StateResult, ResultError, SysConst::MbAbortRetryIgnore},
    {true, SysConst::IdIgnore, StateCopyWait, ResultErrorNoRollback, SysConst::MbAbortRetryIgnore},
  };
  for (const auto &c : cases)
  {
    FakeSystemScope fakeScope;
    FakeSystem &fake = fakeScope.fake;
    CSetupObject setup;
    setup._copyError = W("Cannot write C:\\Games\\Starfold\\data.pak");
    setup._copyRetryAllowed = c.retryAllowed;
    fake.QueueAnswer(c.answer);
    int next = setup.ExecuteState(StateCopyFiles);
    if (next == StateCopyFiles) next = setup.ExecuteState(StateCopyFiles);
    EXPECT_EQ(c.next, next);
    EXPECT_EQ(c.result, setup._result);
    ASSERT_EQ(1u, fake.Boxes().size());
    EXPECT_EQ("Cannot write C:\\Games\\Starfold\\data.pak", U8(fake.Boxes()[0].text));
    EXPECT_EQ(c.buttons | SysConst::MbIconError, fake.Boxes()[0].flags & 0xFF);
  }
}
} // namespace
