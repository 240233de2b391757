// The DirectX and OpenAL installers, the run-after programs and the start
// of the main program, through the fake system.
#include "Setup/Setup/payload/setupCopyNotify.hpp"
#include "Setup/Setup/steps/setupSideInstallers.hpp"

#include "Setup/Platform/testing/fakeSystem.hpp"
#include "Setup/Platform/testing/forwardingSystem.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/payload/setupPayload.hpp"
#include "Setup/Setup/steps/setupSteps.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "Setup/Setup/ui/setupWizardRules.hpp"
#include "Setup/Setup/tests/setupTestHelpers.hpp"
#include "enginelib/DataSignatures/dsSha256.hpp"
#include "enginelib/QStream/bankWriter.hpp"
#include "enginelib/Stringtable/stringtable.hpp"
#include "foundation/testing/captureSink.hpp"

#include <atomic>
#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace
{
const char *const KTable = "LANGUAGE,English\n"
                           "SETUP_STR_OPEN_AL_REBOOT,SETUP_STR_OPEN_AL_REBOOT\n"
                           "SETUP_STR_OPEN_AL_ACCESS_DENIED,SETUP_STR_OPEN_AL_ACCESS_DENIED\n"
                           "SETUP_STR_OPEN_AL_ERROR_PATH,SETUP_STR_OPEN_AL_ERROR_PATH\n"
                           "SETUP_STR_OPEN_AL_ERROR,SETUP_STR_OPEN_AL_ERROR\n";

// The installers as a run that unpacked them into the folder has them
// (empty files, as the tests place them).
void MarkUnpacked(CSetupObject &setup, const CString &folder)
{
  setup._payloadFolder.path = folder;
  setup._trust.unpackedFiles[W("openalweax.exe")] = DSSha256::Of("", 0);
  setup._trust.unpackedFiles[W("directx\\dxsetup.exe")] = DSSha256::Of("", 0);
}

// Files of the start folder on a disc as a signed digest list names them
// (checked and held before the wizard).
void ListBesideTheProgram(CSetupObject &setup, std::initializer_list<const char *> paths)
{
  setup._trust.shippedDigestsRequired = true;
  for (const char *path : paths)
  {
    CString key = W(path);
    key.MakeLower();
    setup._trust.shippedTrusted.insert(key);
  }
}

class SideInstallers : public ::testing::Test
{
protected:
  SideInstallers()
  {
    GLanguage = RString("English");
    LoadTestTable(KTable);
    GAppName = W("Demo: Gold");
    _setup._installDir = W("C:\\Games\\Starfold");
    _setup._sourceDir = W("C:\\Setup\\");
    // This run's payload folder, with the installers unpacked into it.
    _payload = GetTempPayloadFolder(GAppName) + W(" 0123456789abcdef");
  }
  ~SideInstallers() override
  {
    _setup.JoinWorkers();
    ClearStringtables();
  }

  // Runs the run-after state until it moves on (bounded).
  void RunAppsToEnd()
  {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int next = StateRunApps;
    while (next == StateRunApps && std::chrono::steady_clock::now() < until) next = _setup.ExecuteState(StateRunApps);
    EXPECT_EQ(StateFinish, next);
  }
  void AddRunApp(const char *target, const char *arguments, const char *condition = "")
  {
    CSetupFileItem *item = new CSetupFileItem();
    item->_target = W(target);
    item->_arguments = W(arguments);
    item->_condition = W(condition);
    _setup._runApps.Add(item);
  }

  SetupGlobalsScope _globals;
  FakeSystem _fake;
  ScopedReplacement<ISystem> _system{SetSystem, &_fake};
  CString _payload;
  CSetupObject _setup;
};

TEST_F(SideInstallers, DirectXInstallerPrecedence)
{
  enum Where
  {
    Temp,
    Source,
    FoundRoot,
    DiscRoot,
    None
  };
  const CString paths[] = {_payload + W("\\DirectX\\DXSETUP.exe"), W("F:\\Setup\\DirectX\\DXSETUP.exe"),
                           W("E:\\Copied disc\\DirectX\\DXSETUP.exe"), W("D:\\DirectX\\DXSETUP.exe")};
  const struct
  {
    bool discFoundInFolder;
    bool present[4];
    Where runs;
  } cases[] = {
    {true, {true, true, true, true}, Temp},
    {true, {false, true, true, true}, Source},
    {true, {false, false, true, true}, FoundRoot},
    // A disc found in a folder is not looked for at the drive root.
    {true, {false, false, false, true}, None},
    {false, {false, false, false, true}, DiscRoot},
    {false, {false, false, true, false}, None},
    {false, {false, false, false, false}, None},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(int(&c - cases));
    FakeSystemScope fakeScope;
    FakeSystem &fake = fakeScope.fake;
    fake.AddDrive(W("D:\\"), SysConst::DriveCdRom, W("DISC1"));
    fake.AddDrive(W("E:\\"), SysConst::DriveRemovable, W("STICK"));
    fake.AddDrive(W("F:\\"), SysConst::DriveCdRom, W("SETUP"));
    CSetupObject setup;
    setup._sourceDir = W("F:\\Setup");
    ListBesideTheProgram(setup, {"F:\\Setup\\DirectX\\DXSETUP.exe"});
    // The later disc's installer, as the list names it (empty, as placed).
    setup._trust.discDigestsRequired = true;
    setup._trust.discDigests[W("disc1:directx\\dxsetup.exe")] = DSSha256::Of("", 0);
    setup._payloadFolder.state = 1;
    MarkUnpacked(setup, _payload);
    setup._directXNeeded = 1;
    CCdRom disc(W("DISC1"), W("disc1.txt"), W("data\\"));
    if (c.discFoundInFolder) disc._foundRoot = W("E:\\Copied disc\\");
    setup._currentDisc = &disc;
    setup._discRoot = W("D:\\");
    for (int i = 0; i < 4; ++i)
      if (c.present[i]) fake.AddFile(paths[i]);
    EXPECT_EQ(StateOpenAL, setup.ExecuteState(StateDirectX));
    setup._currentDisc = nullptr;

    auto started = fake.StartedProcesses();
    if (c.runs == None)
    {
      EXPECT_TRUE(started.empty());
      EXPECT_EQ(ResultDirectXError, setup._result);
      continue;
    }
    const std::string expected = U8(paths[c.runs]);
    ASSERT_EQ(1u, started.size());
    EXPECT_EQ(expected, U8(started[0].application));
    EXPECT_EQ("\"" + expected + "\" /silent", U8(started[0].commandLine));
    EXPECT_TRUE(started[0].inheritHandles);
    EXPECT_EQ(0u, started[0].creationFlags);
    EXPECT_EQ("", U8(started[0].currentFolder));
    EXPECT_EQ(ResultOk, setup._result);
    EXPECT_EQ(0, fake.OpenHandles());
    EXPECT_EQ(0, fake.EndlessWaits());
  }
}

TEST_F(SideInstallers, DirectXChoiceFailureAndResult)
{
  _fake.AddDrive(W("D:\\"), SysConst::DriveCdRom, W("DISC1"));
  _setup._sourceDir = W("D:\\Setup\\");
  _fake.AddFile(W("D:\\Setup\\DirectX\\DXSETUP.exe"));
  ListBesideTheProgram(_setup, {"D:\\Setup\\DirectX\\DXSETUP.exe"});
  // Run by the mode: silent always, dialog when chosen on the page, never with "no".
  const struct
  {
    int mode, needed;
    bool runs;
  } choices[] = {{1, 0, true}, {0, 1, true}, {0, 0, false}, {2, 1, false}};
  size_t starts = 0;
  for (const auto &c : choices)
  {
    _setup._directXMode = c.mode;
    _setup._directXNeeded = c.needed;
    EXPECT_EQ(StateOpenAL, _setup.ExecuteState(StateDirectX));
    if (c.runs) ++starts;
    EXPECT_EQ(starts, _fake.StartedProcesses().size()) << c.mode << c.needed;
  }
  EXPECT_EQ(ResultOk, _setup._result);

  // An installer that does not start is a DirectX failure; an earlier
  // failure of the run is kept, so it is never reported as a success.
  _setup._directXMode = 1;
  const struct
  {
    int before, after;
  } results[] = {{ResultOk, ResultDirectXError}, {ResultErrorNoRollback, ResultErrorNoRollback}};
  for (const auto &r : results)
  {
    FakeSystem::ProcessScript refused;
    refused.starts = false;
    refused.startError = SysConst::ErrorAccessDenied;
    _fake.QueueProcess(refused);
    _setup._result = r.before;
    _setup.ExecuteState(StateDirectX);
    EXPECT_EQ(r.after, _setup._result);
  }
  EXPECT_TRUE(_fake.Boxes().empty());

  // A temporary payload folder this run did not make is not searched.
  _fake.AddFile(_payload + W("\\DirectX\\DXSETUP.exe"));
  _setup._result = ResultOk;
  for (int state : {0, -1})
  {
    _setup._payloadFolder.state = state;
    MarkUnpacked(_setup, _payload);
    _setup.ExecuteState(StateDirectX);
    EXPECT_EQ("D:\\Setup\\DirectX\\DXSETUP.exe", U8(_fake.StartedProcesses().back().application));
  }
}

TEST_F(SideInstallers, OpenALExitCodes)
{
  const uint32_t crashed = 0xC0000005u;
  const struct
  {
    bool present;
    bool starts;
    uint32_t exitCodeOrError;
    const char *message; // null: none
  } cases[] = {
    {true, true, 0, nullptr},
    {true, true, 1, "SETUP_STR_OPEN_AL_REBOOT"},
    {true, true, 2, "SETUP_STR_OPEN_AL_ACCESS_DENIED"},
    {true, true, 7, "Unable to install OpenAL.\nReturned value was: 7"},
    {true, true, crashed, "SETUP_STR_OPEN_AL_ERROR"},
    {false, true, 0, "SETUP_STR_OPEN_AL_ERROR_PATH"},
    {true, false, SysConst::ErrorPathNotFound, "SETUP_STR_OPEN_AL_ERROR_PATH"},
    {true, false, SysConst::ErrorAccessDenied, "SETUP_STR_OPEN_AL_ERROR"},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.exitCodeOrError);
    FakeSystemScope fakeScope;
    FakeSystem &fake = fakeScope.fake;
    fake.AddDrive(W("D:\\"), SysConst::DriveCdRom, W("DISC1"));
    CSetupObject setup;
    setup._sourceDir = W("D:\\Setup\\");
    ListBesideTheProgram(setup, {"D:\\Setup\\OpenALwEAX.exe"});
    if (c.present) fake.AddFile(W("D:\\Setup\\OpenALwEAX.exe"));
    FakeSystem::ProcessScript script;
    script.starts = c.starts;
    if (c.starts)
      script.exitCode = c.exitCodeOrError;
    else
      script.startError = c.exitCodeOrError;
    fake.QueueProcess(script);
    EXPECT_EQ(StateFirewall, setup.ExecuteState(StateOpenAL));
    auto started = fake.StartedProcesses();
    // An installer that is not there is not started.
    ASSERT_EQ(c.present ? 1u : 0u, started.size());
    if (c.present)
    {
      EXPECT_EQ("D:\\Setup\\OpenALwEAX.exe", U8(started[0].application));
      EXPECT_EQ("\"D:\\Setup\\OpenALwEAX.exe\" /s /r", U8(started[0].commandLine));
    }
    auto boxes = fake.Boxes();
    ASSERT_EQ(c.message ? 1u : 0u, boxes.size());
    if (c.message)
    {
      EXPECT_EQ(c.message, U8(boxes[0].text));
      EXPECT_EQ(SysConst::MbIconWarning, boxes[0].flags & 0xF0);
    }
    EXPECT_EQ(ResultOk, setup._result);
    EXPECT_EQ(0, fake.OpenHandles());
  }
}

TEST_F(SideInstallers, OpenALFromTheTemporaryFolderFirstAndOnlyWhenChosen)
{
  _fake.AddDrive(W("D:\\"), SysConst::DriveRemovable, W("STICK"));
  _setup._sourceDir = W("D:\\Setup\\");
  _fake.AddFile(W("D:\\Setup\\OpenALwEAX.exe"));
  ListBesideTheProgram(_setup, {"D:\\Setup\\OpenALwEAX.exe"});
  _fake.AddFile(_payload + W("\\OpenALwEAX.exe"));
  _setup._runOpenAL = false;
  _setup.ExecuteState(StateOpenAL);
  EXPECT_TRUE(_fake.StartedProcesses().empty());
  _setup._runOpenAL = true;
  _setup._payloadFolder.state = 1;
  MarkUnpacked(_setup, _payload);
  _setup.ExecuteState(StateOpenAL);
  _fake.RemoveFile(_payload + W("\\OpenALwEAX.exe"));
  _setup.ExecuteState(StateOpenAL);
  auto started = _fake.StartedProcesses();
  ASSERT_EQ(2u, started.size());
  EXPECT_EQ(U8(_payload) + "\\OpenALwEAX.exe", U8(started[0].application));
  EXPECT_EQ("D:\\Setup\\OpenALwEAX.exe", U8(started[1].application));
  EXPECT_TRUE(_fake.Boxes().empty());
}

TEST_F(SideInstallers, RunAfterProgramsRunAndAreDeleted)
{
  _fake.AddFile(W("C:\\Games\\Starfold\\tools\\fix.exe"));
  _fake.AddFile(W("C:\\Games\\Starfold\\redist\\setup tool.exe"), "", SysConst::FileAttributeReadOnly);
  _fake.AddFile(W("C:\\Games\\Starfold\\patch.exe"));
  _fake.AddFile(W("C:\\Games\\Starfold\\done.txt"));
  _fake.AddFile(W("C:\\Games\\Starfold\\held.exe"));
  _fake.AddFile(W("C:\\Games\\Starfold\\stuck.exe"));
  AddRunApp("tools\\fix.exe", "-a \"two words\"");
  AddRunApp("redist\\setup tool.exe", "", "done.txt");
  AddRunApp("patch.exe", "/q", "!done.txt"); // condition fails: deleted, not run
  AddRunApp("held.exe", "", "!done.txt");
  AddRunApp("stuck.exe", "", "!done.txt");
  AddRunApp("missing.exe", "");
  // held.exe is released after the third pause; stuck.exe never is.
  _fake.LockFile(W("C:\\Games\\Starfold\\held.exe"));
  _fake.LockFile(W("C:\\Games\\Starfold\\stuck.exe"));
  _fake.SetPauseHook([](FakeSystem &fake, int count) {
    if (count == 3) fake.UnlockFile(W("C:\\Games\\Starfold\\held.exe"));
  });
  FakeSystem::ProcessScript first, second, third;
  third.starts = false;
  _fake.QueueProcess(first);
  _fake.QueueProcess(second);
  _fake.QueueProcess(third);
  RunAppsToEnd();

  auto started = _fake.StartedProcesses();
  ASSERT_EQ(3u, started.size());
  EXPECT_EQ("C:\\Games\\Starfold\\tools\\fix.exe", U8(started[0].application));
  EXPECT_EQ("\"C:\\Games\\Starfold\\tools\\fix.exe\" -a \"two words\"", U8(started[0].commandLine));
  EXPECT_EQ("C:\\Games\\Starfold\\", U8(started[0].currentFolder));
  EXPECT_EQ(0x0C000020u, started[0].creationFlags);
  EXPECT_FALSE(started[0].inheritHandles);
  EXPECT_EQ("\"C:\\Games\\Starfold\\redist\\setup tool.exe\" ", U8(started[1].commandLine));
  EXPECT_EQ("C:\\Games\\Starfold\\missing.exe", U8(started[2].application));
  EXPECT_EQ(0, _fake.OpenHandles());
  EXPECT_EQ(0, _fake.EndlessWaits());

  for (const char *gone : {"tools\\fix.exe", "redist\\setup tool.exe", "patch.exe", "held.exe"})
    EXPECT_FALSE(_fake.Exists(W("C:\\Games\\Starfold\\") + W(gone))) << gone;
  EXPECT_TRUE(_fake.Exists(W("C:\\Games\\Starfold\\stuck.exe")));
  // Three pauses for held.exe, nine between the ten tries on stuck.exe,
  // nine for the missing program, which cannot be deleted either.
  EXPECT_EQ(3 + 9 + 9, _fake.Pauses());
  EXPECT_FALSE(_setup._runAppBusy);
  EXPECT_FALSE(_setup._runAppThread.IsStarted());
  EXPECT_TRUE(_fake.Boxes().empty());
}

TEST_F(SideInstallers, StepsWhileTheWorkerRunsStartNothing)
{
  _fake.AddFile(W("C:\\Games\\Starfold\\slow.exe"));
  AddRunApp("slow.exe", "");
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> running;
  FakeSystem::ProcessScript slow;
  slow.effect = [&](FakeSystem &, const ProcessStart &) {
    running.set_value();
    released.wait();
  };
  _fake.QueueProcess(slow);
  // The window that waits is told when the worker has ended, once.
  static std::atomic<int> told{0};
  told = 0;
  SetCopyFileEndedHook([] { ++told; });
  _setup._steps.inWizard = true;
  EXPECT_EQ(StateRunApps, _setup.ExecuteState(StateRunApps));
  running.get_future().wait();
  EXPECT_EQ(StateRunApps, _setup.ExecuteState(StateRunApps));
  EXPECT_EQ(StateRunApps, _setup.ExecuteState(StateRunApps));
  EXPECT_TRUE(_setup._runAppThread.IsStarted());
  EXPECT_EQ(0, told.load());
  release.set_value();
  RunAppsToEnd();
  SetCopyFileEndedHook(nullptr);
  EXPECT_EQ(1, told.load());
  EXPECT_EQ(1u, _fake.StartedProcesses().size());
  EXPECT_FALSE(_fake.Exists(W("C:\\Games\\Starfold\\slow.exe")));
}

TEST_F(SideInstallers, ProcessStartsWithoutWaiting)
{
  _fake.AddFile(W("C:\\Games\\Starfold\\bin\\Star fold.exe"));
  FakeSystem::ProcessScript runsOn;
  runsOn.finishes = false;
  _fake.QueueProcess(runsOn);
  // The main program after an updater run starts so, with the install
  // folder and the script's program.
  EXPECT_TRUE(StartProcess(W("C:\\Games\\Starfold\\"), W("bin\\..\\bin\\Star fold.exe")));
  auto started = _fake.StartedProcesses();
  ASSERT_EQ(1u, started.size());
  EXPECT_EQ("C:\\Games\\Starfold\\bin\\Star fold.exe", U8(started[0].application));
  EXPECT_EQ("\"C:\\Games\\Starfold\\bin\\Star fold.exe\"", U8(started[0].commandLine));
  EXPECT_EQ("C:\\Games\\Starfold\\", U8(started[0].currentFolder));
  EXPECT_EQ(0x0C000020u, started[0].creationFlags);
  EXPECT_EQ(0, _fake.OpenHandles());
  EXPECT_EQ(0, _fake.EndlessWaits());

  EXPECT_FALSE(StartProcess(W("C:\\Games\\Starfold"), W("gone.exe")));
  EXPECT_EQ("C:\\Games\\Starfold\\gone.exe", U8(_fake.StartedProcesses().back().application));
}

int SETUP_DSETUP_CALL FixedVersion(uint32_t *version, uint32_t *revision)
{
  *version = 0x00040009;
  *revision = 0x00000388;
  return 1;
}

// The fake system, where another program of the user's changes a file of
// the payload folder each time the setup looks for it there while it holds
// the bytes that were unpacked: after its unpacking, before its start.
class ChangingSystem : public ForwardingSystem
{
public:
  explicit ChangingSystem(FakeSystem &fake) : ForwardingSystem(fake), _fake(fake) {}
  uint32_t FileAttributes(const CString &path) override
  {
    Change(path);
    return _real.FileAttributes(path);
  }
  bool OpensForReading(const CString &path) override
  {
    Change(path);
    return _real.OpensForReading(path);
  }

  // The file whose path ends in the name, and its bytes before and after.
  CString _name;
  std::string _unpacked, _changed;
  int _changes = 0;

private:
  void Change(const CString &path)
  {
    if (_name.IsEmpty() || path.GetLength() < _name.GetLength() ||
        path.Right(_name.GetLength()).CompareNoCase(_name) != 0 || _fake.FileData(path) != _unpacked)
      return;
    _fake.WriteWholeFile(path, _changed);
    ++_changes;
  }
  FakeSystem &_fake;
};

// The programs and the library that the setup starts or loads from the
// payload folder must still be as this run unpacked them: one changed in
// between is never started or loaded (the side installer's failure), while
// the others go on.
TEST_F(SideInstallers, PayloadProgramsChangedAfterUnpackingAreNotStarted)
{
  const std::string directX = "the payload's DirectX installer", openAL = "the payload's OpenAL installer";
  // Registered as a library, the fake's file holds "MZ".
  const std::string library = "MZ";
  const struct
  {
    const char *name; // null: nothing changes
    std::string changed;
  } cases[] = {
    {nullptr, ""},
    {"DirectX\\DXSETUP.exe", "the payload's DirectX installeR"},
    {"DirectX\\DXSETUP.exe", directX + "!"},
    {"DirectX\\DXSETUP.exe", ""},
    {"OpenALwEAX.exe", "The payload's OpenAL installer"},
    {"OpenALwEAX.exe", openAL.substr(0, 5)},
    {"DirectX\\dsetup.dll", "MY"},
    {"DirectX\\dsetup.dll", "MZ\x90"},
  };
  for (const auto &c : cases)
  {
    const std::string name = c.name ? c.name : "";
    SCOPED_TRACE(name + " -> " + c.changed);
    FakeSystemScope fakeScope;
    FakeSystem &fake = fakeScope.fake;
    fake.SetEnvironment(W("TEMP"), W("C:\\Users\\Tester\\AppData\\Local\\Temp"));
    fake.AddFolder(W("C:\\Users\\Tester\\AppData\\Local\\Temp\\"));
    fake.AddResource(CString(), W("DIRECTX_INSTALLER"),
                     BankWriter().Stored("DirectX\\DXSETUP.exe", directX).Stored("DirectX\\dsetup.dll", library).Bytes());
    fake.AddResource(CString(), W("SETUP_3RD_PARTY_AND_DATA"), BankWriter().Stored("OpenALwEAX.exe", openAL).Bytes());
    CSetupObject setup;
    setup._sourceDir = W("C:\\Setup\\");
    setup.ExtractDirectXBank();
    fake.AddLibrary(UnpackedPayloadFile(setup, CSTR("DirectX\\dsetup.dll")),
                    {{"DirectXSetupGetVersion", reinterpret_cast<void *>(&FixedVersion)}});
    // Held from the check to the start.
    std::vector<int> openAtStart;
    FakeSystem::ProcessScript script;
    script.effect = [&](FakeSystem &system, const ProcessStart &) { openAtStart.push_back(system.OpenFiles()); };
    fake.QueueProcess(script);
    fake.QueueProcess(script);

    ChangingSystem changing(fake);
    ScopedReplacement<ISystem> system{SetSystem, &changing};
    changing._name = W(name.c_str());
    changing._unpacked = name == "OpenALwEAX.exe" ? openAL : name == "DirectX\\dsetup.dll" ? library : directX;
    changing._changed = c.changed;
    CaptureSink sink;
    DetectDirectX(setup);
    RunDirectXSetup(setup);
    RunOpenALSetup(setup);
    EXPECT_EQ(c.name ? 1 : 0, changing._changes ? 1 : 0);

    const bool directXChanged = name == "DirectX\\DXSETUP.exe", openALChanged = name == "OpenALwEAX.exe";
    std::vector<std::string> started;
    for (const ProcessStart &start : fake.StartedProcesses())
      started.push_back(U8(start.application.Mid(start.application.ReverseFind('\\') + 1)));
    std::vector<std::string> expected;
    if (!directXChanged) expected.push_back("DXSETUP.exe");
    if (!openALChanged) expected.push_back("OpenALwEAX.exe");
    EXPECT_EQ(expected, started);
    EXPECT_EQ(std::vector<int>(expected.size(), 1), openAtStart);
    EXPECT_EQ(directXChanged ? ResultDirectXError : ResultOk, setup._result);
    EXPECT_EQ(directXChanged, sink.Contains("The DirectX installer"));
    auto boxes = fake.Boxes();
    EXPECT_EQ(openALChanged ? 1u : 0u, boxes.size());
    if (openALChanged && !boxes.empty())
    {
      EXPECT_EQ("SETUP_STR_OPEN_AL_ERROR", U8(boxes[0].text));
    }
    const bool libraryChanged = name == "DirectX\\dsetup.dll";
    EXPECT_EQ(libraryChanged ? 0u : 0x00040009u, setup._directXVersion);
    EXPECT_EQ(libraryChanged, sink.Contains("The DirectX library"));
    EXPECT_EQ(0, fake.OpenFiles());
    EXPECT_EQ(0, fake.LoadedLibraries());
  }
}

int SETUP_DSETUP_CALL FailingVersion(uint32_t *version, uint32_t *revision)
{
  *version = 5;
  *revision = 6;
  return 0;
}

TEST_F(SideInstallers, DirectXVersionQuery)
{
  const CString library = W("C:\\Setup\\DirectX\\dsetup.dll");
  const struct
  {
    bool file;
    void *exported; // null: the library lacks the export
    bool library;
    uint32_t version, revision;
  } cases[] = {
    {true, reinterpret_cast<void *>(&FixedVersion), true, 0x00040009, 0x388},
    {true, reinterpret_cast<void *>(&FailingVersion), true, 0, 0},
    {true, nullptr, true, 0, 0},
    {true, nullptr, false, 0, 0}, // does not load
    {false, reinterpret_cast<void *>(&FixedVersion), true, 0, 0}, // not there
  };
  for (const auto &c : cases)
  {
    FakeSystemScope fakeScope;
    FakeSystem &fake = fakeScope.fake;
    if (c.file) fake.AddFile(library);
    std::map<std::string, void *> exports;
    if (c.exported) exports["DirectXSetupGetVersion"] = c.exported;
    if (c.library) fake.AddLibrary(library, exports);
    if (!c.file) fake.RemoveFile(library);
    uint32_t version = 1, revision = 1;
    QueryDirectXVersion(library, version, revision);
    EXPECT_EQ(c.version, version);
    EXPECT_EQ(c.revision, revision);
    EXPECT_EQ(0, fake.LoadedLibraries());
  }
  EXPECT_EQ("9.0", U8(DirectXVersionText(0x00040009, 0x388, W("none"))));
}

TEST_F(SideInstallers, OnlyACdRomOrARemovableDriveIsADisc)
{
  _fake.AddDrive(W("D:\\"), SysConst::DriveCdRom, W("DISC1"));
  _fake.AddDrive(W("E:\\"), SysConst::DriveRemovable, W("STICK"));
  _fake.AddDrive(W("F:\\"), SysConst::DriveRemote, W("SHARE"));
  _fake.AddDrive(W("G:\\"), SysConst::DriveRamDisk, W("RAM"));
  const struct
  {
    const char *folder;
    bool disc;
  } cases[] = {
    {"D:\\Setup\\", true},
    {"d:\\", true},
    {"D:", true},
    {"E:\\Games\\Setup", true},
    {"C:\\Users\\Tester\\Downloads\\", false},
    {"F:\\Setup\\", false},
    {"G:\\Setup\\", false},
    {"H:\\Setup\\", false}, // no such drive
    {"\\\\server\\share\\Setup\\", false},
    {"\\\\?\\D:\\Setup\\", false},
    {"Setup\\", false},
    {"", false},
  };
  for (const auto &c : cases) EXPECT_EQ(c.disc, IsOnRemovableMedium(W(c.folder))) << c.folder;
}

// A setup downloaded to a fixed or a network drive lies in a folder that the
// user's own programs can write: the start folder's installers and DirectX
// library are taken only when it is on a disc.
// The start folder's installers and library: only from a CD-ROM or a
// removable drive, and (any user can mount an image of their own, or use a
// stick) only when the signed digest list names them with their digests.
TEST_F(SideInstallers, StartFolderProgramsOnlyFromADisc)
{
  enum Listed
  {
    All,
    None,
    NoList
  };
  const struct
  {
    uint32_t type; // of drive D:, where the setup starts
    Listed listed;
    bool taken;
  } cases[] = {
    {SysConst::DriveCdRom, All, true},      {SysConst::DriveRemovable, All, true}, {SysConst::DriveFixed, All, false},
    {SysConst::DriveRemote, All, false},    {SysConst::DriveRamDisk, All, false},  {SysConst::DriveUnknown, All, false},
    {SysConst::DriveCdRom, None, false},    {SysConst::DriveRemovable, None, false},
    {SysConst::DriveCdRom, NoList, false},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(std::to_string(c.type) + " listed " + std::to_string(c.listed));
    FakeSystemScope fakeScope;
    FakeSystem &fake = fakeScope.fake;
    fake.AddDrive(W("D:\\"), c.type, W("DISC1"));
    fake.AddFile(W("D:\\Setup\\DirectX\\DXSETUP.exe"));
    fake.AddFile(W("D:\\Setup\\OpenALwEAX.exe"));
    fake.AddLibrary(W("D:\\Setup\\DirectX\\dsetup.dll"),
                    {{"DirectXSetupGetVersion", reinterpret_cast<void *>(&FixedVersion)}});
    CSetupObject setup;
    setup._sourceDir = W("D:\\Setup\\");
    if (c.listed == All)
      ListBesideTheProgram(setup, {"D:\\Setup\\DirectX\\DXSETUP.exe", "D:\\Setup\\DirectX\\dsetup.dll",
                                   "D:\\Setup\\OpenALwEAX.exe"});
    else if (c.listed == None)
      ListBesideTheProgram(setup, {"D:\\Setup\\readme.txt"});
    DetectDirectX(setup);
    EXPECT_EQ(c.taken ? 0x00040009u : 0u, setup._directXVersion);
    EXPECT_EQ(c.taken ? 0x388u : 0u, setup._directXRevision);
    EXPECT_EQ(1, setup._directXNeeded);
    EXPECT_EQ(0, fake.LoadedLibraries());

    setup._directXMode = 1;
    setup.ExecuteState(StateDirectX);
    setup._runOpenAL = true;
    setup.ExecuteState(StateOpenAL);
    auto started = fake.StartedProcesses();
    if (c.taken)
    {
      ASSERT_EQ(2u, started.size());
      EXPECT_EQ("D:\\Setup\\DirectX\\DXSETUP.exe", U8(started[0].application));
      EXPECT_EQ("D:\\Setup\\OpenALwEAX.exe", U8(started[1].application));
      EXPECT_EQ(ResultOk, setup._result);
      EXPECT_TRUE(fake.Boxes().empty());
    }
    else
    {
      // As when the payload lacks them: a DirectX failure, and the box of a
      // missing OpenAL installer.
      EXPECT_TRUE(started.empty());
      EXPECT_EQ(ResultDirectXError, setup._result);
      ASSERT_EQ(1u, fake.Boxes().size());
      EXPECT_EQ("SETUP_STR_OPEN_AL_ERROR_PATH", U8(fake.Boxes()[0].text));
    }
  }
}

} // namespace
