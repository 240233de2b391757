// The steps that start programs and clean up, on the real system (Windows,
// run under wine): the upgrade through a stand-in uninstaller in a folder
// with blanks, the W, O and E finish actions through a recording program,
// and the clean-up with the temporary payload folder.
#ifdef _WIN32
#include "Setup/Platform/system.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/setupPayload.hpp"
#include "Setup/Setup/setupTexts.hpp"
#include "Setup/Setup/setupUi.hpp"
#include "Setup/Setup/tests/setupTestHelpers.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace
{
// The real system, with message boxes answered OK without a window.
class QuietSystem : public ISystem
{
public:
  // Keeps only a reference, so the real system must outlive this wrapper.
  explicit QuietSystem(ISystem &real) : _real(real) {}
  uint32_t LastError() override { return _real.LastError(); }
  uint32_t FileAttributes(const CString &path) override { return _real.FileAttributes(path); }
  bool ChangeFileAttributes(const CString &path, uint32_t attributes) override
  {
    return _real.ChangeFileAttributes(path, attributes);
  }
  bool CreateFolder(const CString &path) override { return _real.CreateFolder(path); }
  bool RemoveFolder(const CString &path) override { return _real.RemoveFolder(path); }
  bool RemoveFile(const CString &path) override { return _real.RemoveFile(path); }
  bool FindFiles(const CString &pattern, std::vector<FolderEntry> &entries) override
  {
    return _real.FindFiles(pattern, entries);
  }
  CString GetCurrentFolder() override { return _real.GetCurrentFolder(); }
  bool SetCurrentFolder(const CString &path) override { return _real.SetCurrentFolder(path); }
  bool ShellFolder(int csidl, CString &path) override { return _real.ShellFolder(csidl, path); }
  bool ExpandEnvironment(const CString &text, CString &expanded) override
  {
    return _real.ExpandEnvironment(text, expanded);
  }
  bool TempFolder(CString &path) override { return _real.TempFolder(path); }
  bool StartProcess(const ProcessStart &start, SysHandle &process) override
  {
    return _real.StartProcess(start, process);
  }
  bool ShellOpen(const CString &path, const CString &parameters, const CString &folder, int show) override
  {
    return _real.ShellOpen(path, parameters, folder, show);
  }
  WaitResult WaitForProcess(SysHandle process, uint32_t milliseconds) override
  {
    return _real.WaitForProcess(process, milliseconds);
  }
  bool GetExitCode(SysHandle process, uint32_t &code) override { return _real.GetExitCode(process, code); }
  void CloseSysHandle(SysHandle handle) override { _real.CloseSysHandle(handle); }
  // Keeps the text, drops caption and flags, and answers OK at once, so a step that shows a box
  // goes on with nobody there.
  int ShowMessageBox(const CString &text, const CString &, uint32_t) override
  {
    _boxes.push_back(U8(text));
    return SysConst::IdOk;
  }

  std::vector<std::string> _boxes;

private:
  ISystem &_real;
};

class SetupStepsWine : public ::testing::Test
{
protected:
  // The order matters: _quiet must take the real system from Sys() before SetSystem puts _quiet in
  // its place, or it would wrap itself and forwarded calls would recurse without end. Declaring
  // _quiet before _previous gives this order. _setup comes last, so it is made with the quiet
  // system in place.
  SetupStepsWine() : _quiet(Sys()), _previous(SetSystem(&_quiet))
  {
    CString temp;
    Sys().TempFolder(temp);
    _root = temp + CSTR("steps test ") + CString::FromUtf8(std::to_string(GetCurrentProcessId()).c_str());
    DeleteDirectoryTreeW(_root, true);
    _install = _root + CSTR("\\Velmora Interactive\\Star fold");
    // CreateFolderPathW makes the folders up to the last backslash, so a folder path needs one at
    // its end; PlaceRecorder passes a file path and gets only the folders above it.
    CreateFolderPathW(_install + CSTR("\\"));
    _setup._installDir = _install;
    _setup._sourceDir = _root + CSTR("\\");
    _savedCurrent = Sys().GetCurrentFolder();
  }
  ~SetupStepsWine() override
  {
    // Leaves the test folder first, because Windows does not remove a folder that is a process's
    // current one. The workers are joined while _quiet is still the system, so none is left using
    // it after the switch.
    Sys().SetCurrentFolder(_savedCurrent);
    _setup.JoinWorkers();
    SetSystem(_previous);
    DeleteDirectoryTreeW(_root, true);
  }

  // Puts the recording program at the path (folders made).
  void PlaceRecorder(const CString &path)
  {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    CString recorder(self);
    recorder = recorder.Left(recorder.ReverseFind('\\') + 1) + CSTR("setup_recording_program.exe");
    CreateFolderPathW(path);
    ASSERT_TRUE(CopyFileW(recorder, path, FALSE)) << U8(recorder);
  }
  // Reads the record again and again until it ends with the end line or waitMs has passed, and
  // returns what it read last, so a timeout shows up as a failed comparison.
  static std::string Record(const CString &program, int waitMs = 0)
  {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;)
    {
      std::ifstream file((U8(program) + ".record").c_str(), std::ios::binary);
      std::stringstream text;
      text << file.rdbuf();
      std::string record = text.str();
      // The size is tested first: for a text under four characters, size() - 4 would wrap round
      // and compare would throw.
      if ((record.size() >= 4 && record.compare(record.size() - 4, 4, "end\n") == 0) ||
          std::chrono::steady_clock::now() > until)
        return record;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  void AddFinishAction(const CString &line) { _setup._finishActions.Add(new CString(line)); }

  QuietSystem _quiet;
  ISystem *_previous;
  CString _root, _install, _savedCurrent;
  CSetupObject _setup;
};

// The first argument expected is the uninstaller's full path. It holds blanks, so it arrives as
// one argument only if the command line quotes it.
TEST_F(SetupStepsWine, UpgradeRunsTheOldUninstallerInItsFolder)
{
  CString uninstaller = _install + CSTR("\\UnInstall.exe");
  PlaceRecorder(uninstaller);
  EXPECT_EQ(StateWizard, _setup.ExecuteState(StateUpgrade));
  // Waited for: the record is complete as soon as the step returns.
  EXPECT_EQ("cwd=" + U8(_install) + "\narg=" + U8(uninstaller) + "\narg=#@#uninstall.log\narg=-upgrade\nend\n",
            Record(uninstaller));
}

// D: and d: both stand for the install folder. W waits for its program and leaves it the current
// folder, so its record is read without delay; O and E use the install folder, and their records
// get up to 20 seconds to appear. E also takes arguments: -level and the quoted two words arrive
// as two.
TEST_F(SetupStepsWine, FinishActionsStartTheirPrograms)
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

// Four rounds: success and failure, each with the payload folder marked as made by this run (1) or
// not (0). The folder old goes because its only file is on the delete list; saves is listed too
// but stays, as slot1.sav is not listed and keeps it from being empty.
TEST_F(SetupStepsWine, CleanUpAfterSuccessAndFailure)
{
  CString savedName = GAppName;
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
      CString payload = GetTempPayloadFolder(GAppName);
      // With an empty path the folders below would be made at the root of the drive.
      ASSERT_FALSE(payload.IsEmpty());
      CreateFolderPathW(payload + CSTR("\\sub\\"));
      std::ofstream((U8(payload) + "\\sub\\data.bin").c_str()) << "x";
      setup._payloadFolderState = made;
      setup._result = result;
      EXPECT_EQ(StateExit, setup.ExecuteState(StateResult));
      EXPECT_FALSE(Sys().Exists(_install + CSTR("\\old")));
      EXPECT_TRUE(Sys().Exists(_install + CSTR("\\saves\\slot1.sav")));
      // Only a folder this run made goes.
      EXPECT_EQ(made == 0, Sys().Exists(payload + CSTR("\\sub\\data.bin")));
      // Clears what a round with 0 leaves behind, so the next one starts without it.
      DeleteDirectoryTreeW(payload, true);
    }
  }
  GAppName = savedName;
}
} // namespace
#endif
