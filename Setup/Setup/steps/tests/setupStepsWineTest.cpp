// The steps that start programs and clean up, on the real system (Windows,
// run under wine): the upgrade through a stand-in uninstaller in a folder
// with blanks, the W, O and E finish actions through a recording program,
// the clean-up with the temporary payload folder, the DirectX and OpenAL
// installers and the run-after programs through the same program, the
// start of the main program, and the DirectX version from stand-ins of the
// DirectX setup library.
#ifdef _WIN32
#include "Setup/Platform/system.hpp"
#include "Setup/Platform/testing/forwardingSystem.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/payload/setupPayload.hpp"
#include "Setup/Setup/steps/setupSideInstallers.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "Setup/Common/paths.hpp"
#include "Setup/Setup/ui/setupWizardRules.hpp"
#include "Setup/Setup/tests/setupTestHelpers.hpp"
#include "enginelib/DataSignatures/dsSha256.hpp"
#include "enginelib/Stringtable/stringtable.hpp"

#include "Setup/Common/privateFolder.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace
{
// The real system, with message boxes answered OK without a window.
class QuietSystem : public ForwardingSystem
{
public:
  using ForwardingSystem::ForwardingSystem;
  // Pauses for real; the hook (when set) hears of each one first.
  void Pause(uint32_t milliseconds) override
  {
    if (_pauseHook) _pauseHook(++_pauses);
    _real.Pause(milliseconds);
  }
  int ShowMessageBox(const CString &text, const CString &, uint32_t) override
  {
    _boxes.push_back(U8(text));
    return SysConst::IdOk;
  }
  // With _onDisc every drive reads as a CD-ROM, so the start folder in the
  // temporary folder counts as a disc.
  uint32_t DriveType(const CString &root) override { return _onDisc ? SysConst::DriveCdRom : _real.DriveType(root); }
  // With _elevated the setup takes itself as elevated, so that it asks the
  // desktop shell to start the finish actions (the shell may not be there).
  bool IsElevated() override { return _elevated || _real.IsElevated(); }
  bool ShellOpenAsUser(const CString &path, const CString &parameters, const CString &folder, int show) override
  {
    ++_shellAsks;
    return _real.ShellOpenAsUser(path, parameters, folder, show);
  }
  // The hook (when set) hears of each program and library just before it is
  // started or loaded.
  bool StartProcess(const ProcessStart &start, SysHandle &process) override
  {
    if (_beforeStart) _beforeStart(start.application);
    return _real.StartProcess(start, process);
  }
  SysHandle LoadLibraryByPath(const CString &fullPath) override
  {
    if (_beforeStart) _beforeStart(fullPath);
    return _real.LoadLibraryByPath(fullPath);
  }

  std::vector<std::string> _boxes;
  std::function<void(int)> _pauseHook;
  std::function<void(const CString &)> _beforeStart;
  int _pauses = 0;
  bool _onDisc = false;
  bool _elevated = false;
  int _shellAsks = 0;
};

class SetupStepsWine : public ::testing::Test
{
protected:
  SetupStepsWine() : _quiet(Sys())
  {
    CString temp;
    Sys().TempFolder(temp);
    _root = temp + CSTR("steps test ") + CString::FromUtf8(std::to_string(GetCurrentProcessId()).c_str());
    DeleteDirectoryTreeW(_root, true);
    _install = _root + CSTR("\\Velmora Interactive\\Star fold");
    CreateFolderPathW(_install + CSTR("\\"));
    _setup._installDir = _install;
    _setup._sourceDir = _root + CSTR("\\");
    _savedCurrent = Sys().GetCurrentFolder();
  }
  ~SetupStepsWine() override
  {
    Sys().SetCurrentFolder(_savedCurrent);
    _setup.JoinWorkers();
    DeleteDirectoryTreeW(_root, true);
  }

  // Puts a program or library built beside the tests at the path (folders
  // made).
  void PlaceBuilt(const CStringChar *name, const CString &path)
  {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    CString built(self);
    built = built.Left(built.ReverseFind('\\') + 1) + name;
    CreateFolderPathW(path);
    ASSERT_TRUE(CopyFileW(built, path, FALSE)) << U8(built);
  }
  // Puts the recording program at the path.
  void PlaceRecorder(const CString &path) { PlaceBuilt(CSTR("setup_recording_program.exe"), path); }
  static std::string Record(const CString &program, int waitMs = 0)
  {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;)
    {
      std::ifstream file((U8(program) + ".record").c_str(), std::ios::binary);
      std::stringstream text;
      text << file.rdbuf();
      std::string record = text.str();
      if ((record.size() >= 4 && record.compare(record.size() - 4, 4, "end\n") == 0) ||
          std::chrono::steady_clock::now() > until)
        return record;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  void AddFinishAction(const CString &line) { _setup._finishActions.Add(new CString(line)); }
  void RunFinishActionsOnce();

  QuietSystem _quiet;
  ScopedReplacement<ISystem> _system{SetSystem, &_quiet};
  CString _root, _install, _savedCurrent;
  CSetupObject _setup;
};

TEST_F(SetupStepsWine, UpgradeRunsTheOldUninstallerInItsFolder)
{
  CString uninstaller = _install + CSTR("\\UnInstall.exe");
  // Its exit code is read: 0 removed the earlier version, which then loses
  // its uninstaller too; any other code keeps it and ends the run.
  for (const char *code : {"5", "0"})
  {
    SCOPED_TRACE(code);
    PlaceRecorder(uninstaller);
    std::ofstream(U8(_install + CSTR("\\uninstall.log")).c_str(), std::ios::binary) << "Star fold\r\n";
    DeleteFileW(uninstaller + CSTR(".record"));
    SetEnvironmentVariableW(L"SETUP_RECORDING_EXIT_CODE", CString::FromUtf8(code));
    _setup._upgrade.chosen = true;
    _setup._result = ResultOk;
    // Polled until it has ended: the record is complete as soon as the step
    // leads on.
    int state = StateUpgrade;
    for (int polls = 0; polls < 600 && state == StateUpgrade; ++polls) state = _setup.ExecuteState(StateUpgrade);
    SetEnvironmentVariableW(L"SETUP_RECORDING_EXIT_CODE", nullptr);
    EXPECT_EQ("cwd=" + U8(_install) + "\narg=" + U8(uninstaller) + "\narg=#@#uninstall.log\narg=-upgrade\nend\n",
              Record(uninstaller));
    const bool removed = std::string(code) == "0";
    EXPECT_EQ(removed ? StateCopyFiles : StateResult, state);
    EXPECT_EQ(removed, _setup._upgrade.earlierVersionRemoved);
    EXPECT_EQ(!removed, Sys().Exists(uninstaller));
    EXPECT_EQ(removed ? ResultOk : ResultError, _setup._result);
  }
}

// Each finish action's program starts, also where the setup asks the desktop
// shell first: through the shell when it takes it, else by itself.
TEST_F(SetupStepsWine, FinishActionsStartTheirPrograms)
{
  for (bool elevated : {false, true})
  {
    SCOPED_TRACE(elevated);
    _quiet._elevated = elevated;
    _quiet._shellAsks = 0;
    Sys().SetCurrentFolder(_savedCurrent);
    DeleteDirectoryTreeW(_install, false);
    for (int i = 0; i < _setup._finishActions.GetSize(); ++i) delete static_cast<CString *>(_setup._finishActions[i]);
    _setup._finishActions.RemoveAll();
    RunFinishActionsOnce();
    // The document and the program not waited for.
    if (elevated)
    {
      EXPECT_EQ(2, _quiet._shellAsks);
    }
  }
}

void SetupStepsWine::RunFinishActionsOnce()
{
  CString waited = _install + CSTR("\\tools\\wait probe.exe");
  CString opened = _install + CSTR("\\open probe.exe");
  CString started = _install + CSTR("\\bin\\runprobe.exe");
  PlaceRecorder(waited);
  PlaceRecorder(opened);
  PlaceRecorder(started);
  _setup._showResultOk = false;
  AddFinishAction(CSTR("W:+:D:tools\\wait probe.exe"));
  AddFinishAction(CSTR("O:+:d:open probe.exe"));
  AddFinishAction(CSTR("E:+:D:bin\\runprobe.exe -level \"two words\""));
  EXPECT_EQ(StateExit, _setup.ExecuteState(StateResult));

  EXPECT_EQ("cwd=" + U8(_savedCurrent) + "\narg=" + U8(waited) + "\nend\n", Record(waited));
  EXPECT_EQ("cwd=" + U8(_install) + "\narg=" + U8(opened) + "\nend\n", Record(opened, 20000));
  EXPECT_EQ("cwd=" + U8(_install) + "\narg=" + U8(started) + "\narg=-level\narg=two words\nend\n",
            Record(started, 20000));
  EXPECT_TRUE(_quiet._boxes.empty());
}

TEST_F(SetupStepsWine, CleanUpAfterSuccessAndFailure)
{
  SetupGlobalsScope globals;
  GAppName = CSTR("Star fold steps");
  for (int result : {ResultOk, ResultError})
  {
    SCOPED_TRACE(result);
    for (int made : {1, 0})
    {
      CSetupObject setup;
      setup._installDir = _install + CSTR("\\");
      setup._deleteFiles.Add(CSTR("old\\stale.dll"));
      setup._deleteFolders.Add(CSTR("old"));
      setup._deleteFolders.Add(CSTR("saves"));
      CreateFolderPathW(_install + CSTR("\\old\\"));
      CreateFolderPathW(_install + CSTR("\\saves\\"));
      std::ofstream((U8(_install) + "\\old\\stale.dll").c_str()) << "x";
      std::ofstream((U8(_install) + "\\saves\\slot1.sav").c_str()) << "x";
      CString plain = GetTempPayloadFolder(GAppName);
      ASSERT_FALSE(plain.IsEmpty());
      // This run's folder made and held as the run makes it; one of the
      // form that it did not make is never removed.
      CString payload = made == 1 ? MakePrivateFolder(plain + CSTR(" "), CString(), setup._payloadFolder.pin)
                                  : plain + CSTR(" 0123456789abcdef");
      ASSERT_FALSE(payload.IsEmpty());
      for (const CString &folder : {plain, payload})
      {
        CreateFolderPathW(folder + CSTR("\\sub\\"));
        std::ofstream((U8(folder) + "\\sub\\data.bin").c_str()) << "x";
      }
      setup._payloadFolder.state = made;
      if (made == 1) setup._payloadFolder.path = payload;
      setup._result = result;
      EXPECT_EQ(StateExit, setup.ExecuteState(StateResult));
      EXPECT_FALSE(Sys().Exists(_install + CSTR("\\old")));
      EXPECT_TRUE(Sys().Exists(_install + CSTR("\\saves\\slot1.sav")));
      // Only the folder this run made goes.
      EXPECT_EQ(made == 0, Sys().Exists(payload + CSTR("\\sub\\data.bin")));
      EXPECT_TRUE(Sys().Exists(plain + CSTR("\\sub\\data.bin")));
      DeleteDirectoryTreeW(payload, true);
      DeleteDirectoryTreeW(plain, true);
    }
  }
}
// The side installers run as the setup's own program texts name them; the
// recording program stands in for each.
class SideInstallersWine : public SetupStepsWine
{
protected:
  SideInstallersWine()
  {
    GAppName = CSTR("Sideinst Probe: Gold");
    _payload = GetTempPayloadFolder(GAppName);
    DeleteDirectoryTreeW(_payload, true);
    GLanguage = RString("English");
    LoadTestTable("LANGUAGE,English\n"
                  "SETUP_STR_OPEN_AL_REBOOT,Restart to finish OpenAL\n"
                  "SETUP_STR_OPEN_AL_ACCESS_DENIED,OpenAL needs more rights\n"
                  "SETUP_STR_OPEN_AL_ERROR_PATH,OpenAL installer not found\n"
                  "SETUP_STR_OPEN_AL_ERROR,OpenAL installer failed\n");
  }
  ~SideInstallersWine() override
  {
    SetEnvironmentVariableW(L"SETUP_RECORDING_EXIT_CODE", nullptr);
    ClearStringtables();
    DeleteDirectoryTreeW(_payload, true);
  }

  // The file of the payload folder as a run that unpacked it there has it,
  // with the digest of its bytes.
  void MarkUnpacked(const CStringChar *name)
  {
    std::ifstream file((U8(_payload) + "\\" + U8(name)).c_str(), std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    CString key(name);
    key.MakeLower();
    _setup._trust.unpackedFiles[key] = DSSha256::Of(bytes.str().data(), bytes.str().size());
  }

  // A program of the start folder on a disc as the signed digest list names
  // it (checked and held before the wizard): only such a one is taken.
  void ListBesideTheProgram(const CString &path)
  {
    CString key = path;
    key.MakeLower();
    _setup._trust.shippedDigestsRequired = true;
    _setup._trust.shippedTrusted.insert(key);
  }

  SetupGlobalsScope _globals;
  CString _payload;
};

// What is started or loaded from the payload folder is held from its check
// until it has been started or loaded: nobody may write, rename or delete
// it meanwhile, while the system starts and loads it as usual; afterwards
// it is let go.
TEST_F(SideInstallersWine, PayloadProgramsAreHeldUnchangedUntilStarted)
{
  const CString directX = _payload + CSTR("\\DirectX\\DXSETUP.exe");
  const CString openAL = _payload + CSTR("\\OpenALwEAX.exe");
  const CString library = _payload + CSTR("\\DirectX\\dsetup.dll");
  PlaceRecorder(directX);
  PlaceRecorder(openAL);
  PlaceBuilt(CSTR("setup_dsetup_standin.dll"), library);
  _setup._payloadFolder.state = 1;
  _setup._payloadFolder.path = _payload;
  for (const CStringChar *name : {CSTR("DirectX\\DXSETUP.exe"), CSTR("OpenALwEAX.exe"), CSTR("DirectX\\dsetup.dll")})
    MarkUnpacked(name);
  std::vector<std::string> seen;
  _quiet._beforeStart = [&](const CString &path) {
    HANDLE writer = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    const DWORD writeError = writer == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    const bool moved = MoveFileExW(path, (path + CSTR(".moved")), 0);
    if (moved) MoveFileExW((path + CSTR(".moved")), path, 0);
    const bool deleted = DeleteFileW(path);
    seen.push_back(U8(path.Mid(path.ReverseFind('\\') + 1)) + (writeError == ERROR_SHARING_VIOLATION ? " held" : " open") +
                   (moved ? " moved" : "") + (deleted ? " deleted" : ""));
  };

  DetectDirectX(_setup);
  RunDirectXSetup(_setup);
  RunOpenALSetup(_setup);
  _quiet._beforeStart = nullptr;
  EXPECT_EQ((std::vector<std::string>{"dsetup.dll held", "DXSETUP.exe held", "OpenALwEAX.exe held"}), seen);
  EXPECT_EQ(0x00040009u, _setup._directXVersion);
  EXPECT_EQ(0x388u, _setup._directXRevision);
  const std::string cwd = "cwd=" + U8(Sys().GetCurrentFolder()) + "\n";
  EXPECT_EQ(cwd + "arg=" + U8(directX) + "\narg=/silent\nend\n", Record(directX));
  EXPECT_EQ(cwd + "arg=" + U8(openAL) + "\narg=/s\narg=/r\nend\n", Record(openAL));
  EXPECT_EQ(ResultOk, _setup._result);
  EXPECT_TRUE(_quiet._boxes.empty());
  for (const CString &path : {directX, openAL, library})
  {
    HANDLE writer = CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, writer) << U8(path) << " let go";
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  }
}

TEST_F(SideInstallersWine, DirectXInstallerRunsSilentlyFromTheFirstFolderThatHasIt)
{
  const CString temp = _payload + CSTR("\\DirectX\\DXSETUP.exe");
  const CString source = _setup._sourceDir + CSTR("DirectX\\DXSETUP.exe");
  PlaceRecorder(temp);
  PlaceRecorder(source);
  ListBesideTheProgram(source);
  // As a run that unpacked the DirectX bank there has it.
  _setup._payloadFolder.state = 1;
  _setup._payloadFolder.path = _payload;
  MarkUnpacked(CSTR("DirectX\\DXSETUP.exe"));
  _quiet._onDisc = true;
  const std::string cwd = "cwd=" + U8(Sys().GetCurrentFolder()) + "\n";

  RunDirectXSetup(_setup);
  EXPECT_EQ(cwd + "arg=" + U8(temp) + "\narg=/silent\nend\n", Record(temp));
  EXPECT_EQ("", Record(source));
  EXPECT_EQ(ResultOk, _setup._result);

  ASSERT_TRUE(DeleteFileW(temp));
  RunDirectXSetup(_setup);
  EXPECT_EQ(cwd + "arg=" + U8(source) + "\narg=/silent\nend\n", Record(source));
  EXPECT_EQ(ResultOk, _setup._result);

  // The start folder on the fixed drive it is on: not taken.
  _quiet._onDisc = false;
  RunDirectXSetup(_setup);
  EXPECT_EQ(cwd + "arg=" + U8(source) + "\narg=/silent\nend\n", Record(source));
  EXPECT_EQ(ResultDirectXError, _setup._result);
  _setup._result = ResultOk;
  _quiet._onDisc = true;

  ASSERT_TRUE(DeleteFileW(source));
  RunDirectXSetup(_setup);
  EXPECT_EQ(ResultDirectXError, _setup._result);
  EXPECT_TRUE(_quiet._boxes.empty());
}

TEST_F(SideInstallersWine, OpenALInstallerExitCodes)
{
  const CString installer = _setup._sourceDir + CSTR("OpenALwEAX.exe");
  PlaceRecorder(installer);
  ListBesideTheProgram(installer);
  _quiet._onDisc = true;
  const struct
  {
    const wchar_t *exitCode;
    const char *message; // null: none
  } cases[] = {
    {L"0", nullptr},
    {L"1", "Restart to finish OpenAL"},
    {L"2", "OpenAL needs more rights"},
    {L"7", "Unable to install OpenAL.\nReturned value was: 7"},
    {L"3221225477", "OpenAL installer failed"},
  };
  std::string record;
  for (const auto &c : cases)
  {
    SCOPED_TRACE(U8(c.exitCode));
    _quiet._boxes.clear();
    SetEnvironmentVariableW(L"SETUP_RECORDING_EXIT_CODE", c.exitCode);
    RunOpenALSetup(_setup);
    EXPECT_EQ(c.message ? std::vector<std::string>{c.message} : std::vector<std::string>(), _quiet._boxes);
    record += "cwd=" + U8(Sys().GetCurrentFolder()) + "\narg=" + U8(installer) + "\narg=/s\narg=/r\nend\n";
    EXPECT_EQ(record, Record(installer));
  }
  // The start folder on the fixed drive it is on: as a missing installer.
  _quiet._onDisc = false;
  _quiet._boxes.clear();
  RunOpenALSetup(_setup);
  EXPECT_EQ(std::vector<std::string>{"OpenAL installer not found"}, _quiet._boxes);
  EXPECT_EQ(record, Record(installer));
  _quiet._onDisc = true;
  ASSERT_TRUE(DeleteFileW(installer));
  _quiet._boxes.clear();
  RunOpenALSetup(_setup);
  EXPECT_EQ(std::vector<std::string>{"OpenAL installer not found"}, _quiet._boxes);
  EXPECT_EQ(ResultOk, _setup._result);
}

TEST_F(SideInstallersWine, RunAfterProgramsRunAndAreDeletedOnceReleased)
{
  const CString probe = _install + CSTR("\\tools\\run probe.exe");
  const CString skipped = _install + CSTR("\\patch.exe");
  const CString held = _install + CSTR("\\held.exe");
  PlaceRecorder(probe);
  PlaceRecorder(skipped);
  std::ofstream((U8(held)).c_str()) << "held";
  std::ofstream((U8(_install) + "\\done.txt").c_str()) << "x";
  const struct
  {
    const CStringChar *target, *arguments, *condition;
  } items[] = {{CSTR("tools\\run probe.exe"), CSTR("-a \"two words\""), CSTR("")},
               {CSTR("patch.exe"), CSTR("/q"), CSTR("!done.txt")},
               {CSTR("held.exe"), CSTR(""), CSTR("!done.txt")}};
  for (const auto &i : items)
  {
    CSetupFileItem *item = new CSetupFileItem();
    item->_target = i.target;
    item->_arguments = i.arguments;
    item->_condition = i.condition;
    _setup._runApps.Add(item);
  }
  // Held open without delete sharing until the third pause of the retries.
  HANDLE handle = CreateFileW(held, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, handle);
  bool stayedWhileHeld = false;
  _quiet._pauseHook = [&](int count) {
    if (count == 1) stayedWhileHeld = Sys().Exists(held);
    if (count == 3) CloseHandle(handle);
  };

  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int next = StateRunApps;
  while (next == StateRunApps && std::chrono::steady_clock::now() < until) next = _setup.ExecuteState(StateRunApps);
  EXPECT_EQ(StateFinish, next);
  if (_quiet._pauses < 3) CloseHandle(handle);
  _quiet._pauseHook = nullptr;

  EXPECT_EQ("cwd=" + U8(_install) + "\narg=" + U8(probe) + "\narg=-a\narg=two words\nend\n", Record(probe));
  EXPECT_EQ("", Record(skipped));
  EXPECT_TRUE(stayedWhileHeld);
  EXPECT_EQ(3, _quiet._pauses);
  for (const CString &gone : {probe, skipped, held}) EXPECT_FALSE(Sys().Exists(gone)) << U8(gone);
  EXPECT_TRUE(_quiet._boxes.empty());
}

TEST_F(SideInstallersWine, MainProgramStartsInTheInstallFolder)
{
  const CString program = _install + CSTR("\\bin\\star probe.exe");
  PlaceRecorder(program);
  // As the main program starts after an updater run.
  EXPECT_TRUE(StartProcess(_setup._installDir, CSTR("bin\\star probe.exe")));
  EXPECT_EQ("cwd=" + U8(_install) + "\narg=" + U8(program) + "\nend\n", Record(program, 20000));
}

TEST_F(SideInstallersWine, DirectXVersionFromTheSetupLibrary)
{
  PlaceBuilt(CSTR("setup_dsetup_standin.dll"), _root + CSTR("\\with export\\DirectX\\dsetup.dll"));
  PlaceBuilt(CSTR("setup_dsetup_noexport.dll"), _root + CSTR("\\without\\DirectX\\dsetup.dll"));
  const struct
  {
    const CStringChar *source;
    uint32_t version, revision;
    const char *text;
  } cases[] = {
    {CSTR("\\with export\\"), 0x00040009, 0x388, "9.0"},
    {CSTR("\\without\\"), 0, 0, "No DirectX found"},
    {CSTR("\\none\\"), 0, 0, "No DirectX found"},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(U8(c.source));
    uint32_t version = 1, revision = 1;
    QueryDirectXVersion(_root + c.source + CSTR("DirectX\\dsetup.dll"), version, revision);
    EXPECT_EQ(c.version, version);
    EXPECT_EQ(c.revision, revision);
    EXPECT_EQ(c.text, U8(DirectXVersionText(version, revision, CSTR("No DirectX found"))));
  }
}
} // namespace
#endif
