// Shortcuts, Game Explorer entries and firewall exceptions on the real
// system (Windows, run under wine): links read back through the shell's
// link object, the stand-in Game Explorer library's call log, and wine's
// firewall objects.
#ifdef _WIN32
#include "Setup/Platform/system.hpp"
#include "Setup/Common/gameExplorerGuid.hpp"
#include "Setup/Setup/steps/setupGameExplorer.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/steps/setupShortcuts.hpp"
#include "Setup/Common/paths.hpp"
#include "Setup/Setup/tests/setupTestHelpers.hpp"

#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <fstream>
#include <sstream>

namespace
{
// The process id goes into the names of the scratch folder, the Start menu group and the escaping
// caption, so two runs at the same time do not meet in the real shell folders.
CString Pid() { return CString::FromUtf8(std::to_string(GetCurrentProcessId()).c_str()); }

// A link file as the shell's link object reads it back.
struct LinkRead
{
  // Stays false when the link object cannot be made or the file does not load. The other fields
  // then keep their defaults, so the tests assert this one before they compare the rest.
  bool loaded = false;
  std::string path, arguments, description, iconFile, workingFolder;
  int iconIndex = -1;
};

// Needs COM initialised on the calling thread, which the fixture's constructor does.
LinkRead ReadLink(const CString &file)
{
  LinkRead read;
  IShellLinkW *link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void **>(&link))))
    return read;
  // One object behind two interfaces: IPersistFile loads the file, and the getters of IShellLinkW
  // then return what was loaded. Each interface holds its own reference and is released
  // separately.
  IPersistFile *persist = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&persist))))
  {
    if (SUCCEEDED(persist->Load(file, STGM_READ)))
    {
      read.loaded = true;
      wchar_t text[1024];
      // The getter has already filled the buffer when this runs, because its HRESULT is the
      // argument. A failed getter gives "?", which keeps it apart from a field that is really
      // empty.
      auto take = [&](HRESULT hr) { return SUCCEEDED(hr) ? U8(CString(text)) : std::string("?"); };
      // Emptied before each getter, so one that succeeds without writing gives "" and not the text
      // of the field before.
      text[0] = 0;
      // SLGP_RAWPATH returns the path as the link stores it, with any environment variables left
      // unexpanded.
      read.path = take(link->GetPath(text, 1024, nullptr, SLGP_RAWPATH));
      text[0] = 0;
      read.arguments = take(link->GetArguments(text, 1024));
      text[0] = 0;
      read.description = take(link->GetDescription(text, 1024));
      text[0] = 0;
      read.workingFolder = take(link->GetWorkingDirectory(text, 1024));
      text[0] = 0;
      read.iconFile = take(link->GetIconLocation(text, 1024, &read.iconIndex));
    }
    persist->Release();
  }
  link->Release();
  return read;
}

// The cast is unchecked: the entry at this index must exist and be a CSetupLogFileItem. A line is
// a kind letter, a colon and the value, such as "F:" and a link's path, so callers skip two
// characters to reach the value.
std::vector<std::string> LogLines(const CSetupObject &setup, int log = 0)
{
  std::vector<std::string> lines;
  const CSetupLogFileItem *item = static_cast<const CSetupLogFileItem *>(setup._uninstallLogs[log]);
  for (int i = 0; i < item->_lines.GetSize(); i++) lines.push_back(U8(item->_lines[i]));
  return lines;
}

// Works on the real shell folders, with everything else below one scratch folder. The steps under
// test write to the log in _setup, and the destructor reads that same log to find the links and
// folders it must remove.
class IntegrationWine : public ::testing::Test
{
protected:
  IntegrationWine()
  {
    CoInitialize(nullptr);
    CString temp;
    Sys().TempFolder(temp);
    // Appended without a separator, so the temporary folder has to come back with its trailing
    // backslash.
    _root = temp + CSTR("integration test ") + Pid();
    // Windows reuses process ids, so a run that was cut short may have left a folder of this very
    // name.
    DeleteDirectoryTreeW(_root, true);
    _install = _root + CSTR("\\Velmora Interactive\\Star fold");
    CreateFolderPathW(_install + CSTR("\\"));
    _setup._installDir = _install;
    CStringArray none;
    // The same log name is given three times: to the log itself, to the integration logs and,
    // through _logs, to the items of AddItem. It is the only log, so LogLines finds it at its
    // default index 0.
    _setup._uninstallLogs.Add(
      new CSetupLogFileItem(none, W("UnInstall.log"), W("UnInstall.exe"), W("Star fold"), W("Star fold"), true));
    _setup._integrationLogs.Add(W("UnInstall.log"));
    _logs.Add(W("UnInstall.log"));
    _savedCurrent = Sys().GetCurrentFolder();
  }
  ~IntegrationWine() override
  {
    // Comes before the tree is deleted: a test may have moved the current folder below _root, and
    // Windows does not remove a folder that is a process's current one.
    Sys().SetCurrentFolder(_savedCurrent);
    // The links and the folders this test made below the shell folders.
    std::vector<std::string> lines = LogLines(_setup);
    // Links go before folders, since RemoveDirectoryW only removes empty ones.
    for (const std::string &line : lines)
      if (line[0] == 'F') DeleteFileW(W(line.c_str() + 2));
    // Walked backwards so that a folder logged after its parent is removed before it. In the
    // shortcuts test the group name keeps the shell's own folders out of the removal.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
      if ((*it)[0] == 'D' && it->find(U8(_group)) != std::string::npos) RemoveDirectoryW(W(it->c_str() + 2));
    DeleteDirectoryTreeW(_root, true);
    for (const char *name : {"SETUP_GAMEUX_GUID", "SETUP_GAMEUX_RESULT", "SETUP_GAMEUX_LOG"})
      SetEnvironmentVariableA(name, nullptr);
    CoUninitialize();
  }

  // The target is relative to the install folder. The item is given the address of _logs, not a
  // copy of the names.
  void AddItem(CObArray &list, const CString &caption, const char *target, const char *arguments = "",
               const char *icon = "", int index = -1)
  {
    CSetupFileItem *item = new CSetupFileItem(&_logs);
    item->_source = caption;
    item->_target = W(target);
    item->_arguments = W(arguments);
    item->_icon = W(icon);
    item->_iconIndex = index;
    list.Add(item);
  }
  static CString ShellFolderPath(int csidl)
  {
    CString folder;
    // EXPECT and not ASSERT, because gtest's fatal assertions return without a value and so only
    // compile in void functions.
    EXPECT_TRUE(Sys().ShellFolder(csidl, folder));
    return folder;
  }
  // Puts a stand-in Game Explorer library (gameux/<variant>/ beside this
  // program) into the folder.
  static void PlaceLibrary(const char *variant, const CString &folder)
  {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    CString from(self);
    // Keeps the program's path up to its last backslash: C:\t\tests.exe with "full" gives
    // C:\t\gameux\full\GameuxInstallHelper.dll.
    from = from.Left(from.ReverseFind('\\') + 1) + CSTR("gameux\\") + W(variant) + CSTR("\\GameuxInstallHelper.dll");
    CreateFolderPathW(folder + CSTR("\\"));
    // A failure leaves only this function and the calling test goes on. FALSE lets the copy
    // replace a library that is already there.
    ASSERT_TRUE(CopyFileW(from, folder + CSTR("\\GameuxInstallHelper.dll"), FALSE)) << U8(from);
  }
  // A missing file gives no lines, which is how a case without any library call reads.
  std::vector<std::string> CallLog() const
  {
    std::ifstream file(U8(_root + CSTR("\\calls.log")).c_str(), std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }
  void UseCallLog() const { SetEnvironmentVariableW(L"SETUP_GAMEUX_LOG", _root + CSTR("\\calls.log")); }

  CString _root, _install, _savedCurrent;
  CString _group;
  // Declared before _setup and therefore destroyed after it, so the address that AddItem hands out
  // outlives the setup object.
  CStringArray _logs;
  CSetupObject _setup;
};

TEST_F(IntegrationWine, LinksReadBackForStartMenuDesktopAndSendTo)
{
  _group = CSTR("Velmora Test ") + Pid();
  _setup._startMenuGroup = _group + CSTR("\\Star fold");
  // The temporary stream is closed at the end of the statement, so the file is complete before any
  // link is made.
  std::ofstream(U8(_install + CSTR("\\starfold.exe")).c_str()) << "stand-in";
  CreateFolderPathW(_install + CSTR("\\bin\\"));
  std::ofstream(U8(_install + CSTR("\\bin\\gold.exe")).c_str()) << "stand-in";
  AddItem(_setup._startMenuShortcuts, CSTR("Star fold"), "starfold.exe", "-window -lang:en", "starfold.exe", -3);
  AddItem(_setup._startMenuShortcuts, CSTR("Demo: Gold"), "bin\\gold.exe", "", "", 2);
  AddItem(_setup._startMenuShortcuts, CSTR("..\\..\\..\\Escape ") + Pid(), "starfold.exe");
  AddItem(_setup._desktopShortcuts, _group + CSTR(" Desktop"), "starfold.exe", "-fast", "bin\\gold.exe", 1);
  AddItem(_setup._sendToShortcuts, _group + CSTR(" Send"), "bin\\gold.exe");

  // Both passes share one setup object, so its log keeps growing. The checks below therefore
  // search for their lines instead of comparing the whole log.
  for (int allUsers = 0; allUsers <= 1; allUsers++)
  {
    SCOPED_TRACE(allUsers);
    _setup._installForAllUsers = allUsers;
    CreateStartMenuShortcuts(_setup);
    CreateDesktopShortcuts(_setup);
    CreateSendToShortcuts(_setup);

    const CString programs = ShellFolderPath(allUsers ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS);
    const CString desktop = ShellFolderPath(allUsers ? CSIDL_COMMON_DESKTOPDIRECTORY : CSIDL_DESKTOPDIRECTORY);
    // Send To exists per user only, so both passes use the same folder and the second writes the
    // same link again.
    const CString sendTo = ShellFolderPath(CSIDL_SENDTO);
    const CString group = programs + CSTR("\\") + _group + CSTR("\\Star fold\\");

    LinkRead star = ReadLink(group + CSTR("Star fold.lnk"));
    ASSERT_TRUE(star.loaded) << U8(group);
    EXPECT_EQ(star.path, U8(_install) + "\\starfold.exe");
    EXPECT_EQ(star.arguments, "-window -lang:en");
    EXPECT_EQ(star.description, "Star fold");
    EXPECT_EQ(star.workingFolder, U8(_install));
    EXPECT_EQ(star.iconFile, U8(_install) + "\\starfold.exe");
    // The item asked for index -3; a negative index ends up as 0, while the desktop link's 1 is
    // kept.
    EXPECT_EQ(star.iconIndex, 0);

    // The colon cannot stand in a file name and becomes a space, hence two spaces here. The
    // description keeps the caption unchanged.
    LinkRead gold = ReadLink(group + CSTR("Demo  Gold.lnk"));
    ASSERT_TRUE(gold.loaded);
    EXPECT_EQ(gold.path, U8(_install) + "\\bin\\gold.exe");
    EXPECT_EQ(gold.description, "Demo: Gold");
    // The working folder is the target's own folder, not the install folder.
    EXPECT_EQ(gold.workingFolder, U8(_install) + "\\bin");
    EXPECT_EQ(gold.arguments, "");
    EXPECT_EQ(gold.iconFile, ""); // no icon file: no icon location

    LinkRead onDesktop = ReadLink(desktop + CSTR("\\") + _group + CSTR(" Desktop.lnk"));
    ASSERT_TRUE(onDesktop.loaded) << U8(desktop);
    EXPECT_EQ(onDesktop.path, U8(_install) + "\\starfold.exe");
    EXPECT_EQ(onDesktop.arguments, "-fast");
    EXPECT_EQ(onDesktop.iconFile, U8(_install) + "\\bin\\gold.exe");
    EXPECT_EQ(onDesktop.iconIndex, 1);

    LinkRead send = ReadLink(sendTo + CSTR("\\") + _group + CSTR(" Send.lnk"));
    ASSERT_TRUE(send.loaded) << U8(sendTo);
    EXPECT_EQ(send.path, U8(_install) + "\\bin\\gold.exe");
    EXPECT_EQ(send.workingFolder, U8(_install) + "\\bin");

    // The escaping caption stayed below the group: nothing of that name
    // above it.
    const CString escape = CSTR("Escape ") + Pid() + CSTR(".lnk");
    // The places that one, two and three steps up from the group's inner folder would reach:
    // _group, the programs folder and its parent.
    for (const CString &outside : {programs + CSTR("\\") + escape, programs + CSTR("\\..\\") + escape,
                                   programs + CSTR("\\") + _group + CSTR("\\") + escape})
      EXPECT_EQ(GetFileAttributesW(outside), INVALID_FILE_ATTRIBUTES) << U8(outside);

    // What the uninstaller removes: the links and every folder of their
    // paths.
    std::vector<std::string> lines = LogLines(_setup);
    // In the escaping caption each dot becomes a space and the backslashes stay, so
    // "..\..\..\Escape" turns into three nested folders named with two spaces, below the group.
    for (const std::string &expected :
         {"F:" + U8(group) + "Star fold.lnk", "F:" + U8(group) + "Demo  Gold.lnk",
          "F:" + U8(group) + "  \\  \\  \\" + U8(escape), "D:" + U8(programs) + "\\" + U8(_group),
          "D:" + U8(group.Left(group.GetLength() - 1)), "F:" + U8(desktop) + "\\" + U8(_group) + " Desktop.lnk",
          "F:" + U8(sendTo) + "\\" + U8(_group) + " Send.lnk"})
      EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    if (allUsers) std::cout << "log lines:\n";
    if (allUsers)
      for (const std::string &line : lines) std::cout << "  " << line << "\n";
  }
}

TEST_F(IntegrationWine, GameExplorerThroughTheStandInLibrary)
{
  PlaceLibrary("full", _install);
  UseCallLog();
  SetEnvironmentVariableA("SETUP_GAMEUX_GUID", "{0000ABCD-000E-0A0B-0001-02030405060F}");
  _setup._gameExplorer = W("data\\starfold.gdf.dll");
  // Split at the first two colons only: name "Play", program "starfold.exe", and "-window
  // -config:high" as arguments with its own colon intact.
  _setup._gePlayTasks.Add(W("Play:starfold.exe:-window -config:high"));
  // Skipped, but it still uses up its position: the next task is expected with number 2, not 1.
  _setup._gePlayTasks.Add(W("no colon"));
  _setup._gePlayTasks.Add(W("Play safe:starfold.exe"));
  _setup._geSupportTasks.Add(W("Manual:docs\\manual.pdf"));
  // Shows up as the 3 in the logged calls; the next test leaves this unset and expects 2.
  _setup._installForAllUsers = 1;
  EXPECT_EQ(_setup.ExecuteState(StateGameExplorer), StateRunApps);
  EXPECT_EQ(_setup._result, ResultOk);

  const std::string library = U8(_install) + "\\GameuxInstallHelper.dll";
  const std::vector<std::string> lines = LogLines(_setup);
  ASSERT_EQ(lines, std::vector<std::string>{"G:{0000ABCD-000E-0A0B-0001-02030405060F}:" + library});
  // The shared reader gives back the GUID the library handed out.
  GameExplorerGuid guid = {};
  // The text passed on still has a colon and the library's path behind the GUID, so the reader
  // must stop at the closing brace.
  ASSERT_TRUE(ParseGameExplorerGuid(lines[0].c_str() + 2, guid));
  EXPECT_EQ(guid._data1, 0x0000ABCDu);
  EXPECT_EQ(guid._data2, 0x000E);
  EXPECT_EQ(guid._data3, 0x0A0B);
  EXPECT_EQ(guid._data4[0], 0x00);
  EXPECT_EQ(guid._data4[1], 0x01);
  EXPECT_EQ(guid._data4[7], 0x0F);
  // The same GUID without braces and dashes, its first three fields written as numbers and not in
  // their byte order in memory.
  const std::string digits = "0000ABCD000E0A0B000102030405060F";
  const std::string install = U8(_install);
  std::vector<std::string> expected = {
    "AddToGameExplorerA|" + install + "\\data\\starfold.gdf.dll|" + install + "|3|00000000000000000000000000000000|0",
    "CreateTaskA|3|" + digits + "|0|0|Play|" + install + "\\starfold.exe|-window -config:high",
    "CreateTaskA|3|" + digits + "|0|2|Play safe|" + install + "\\starfold.exe|",
    "CreateTaskA|3|" + digits + "|1|0|Manual|" + install + "\\docs\\manual.pdf|",
  };
  EXPECT_EQ(CallLog(), expected);

  // The removal the uninstaller and the rollback share finds the same GUID.
  RemoveGameExplorerEntry(CString::FromUtf8(lines[0].c_str() + 2), _install);
  // The call log is appended to, so the removal adds two lines after the four above: first the
  // entry, then its tasks.
  expected.push_back("RemoveFromGameExplorer|" + digits);
  expected.push_back("RemoveTasks|" + digits);
  EXPECT_EQ(CallLog(), expected);
  for (const std::string &line : CallLog()) std::cout << "  " << line << "\n";
}

// An install folder named in Cyrillic letters, which the ANSI code page
// cannot hold: the library gets its short form, the log the real path.
TEST_F(IntegrationWine, GameExplorerWithAFolderOutsideTheCodePage)
{
  // UTF-8 bytes. The space after the last escape also ends it; a hex digit there would be read as
  // part of the escape.
  const CString install = _root + CString::FromUtf8("\\\xD0\x97\xD0\xB2\xD0\xB5\xD0\xB7\xD0\xB4\xD0\xB0 game");
  PlaceLibrary("full", install);
  // The files are really created here because Windows gives a short form only for a path that
  // exists.
  ASSERT_TRUE(Sys().WriteWholeFile(install + CSTR("\\starfold.gdf.dll"), "MZ"));
  ASSERT_TRUE(Sys().WriteWholeFile(install + CSTR("\\starfold.exe"), "MZ"));
  bool lossy = false;
  install.ToAnsi(&lossy);
  ASSERT_TRUE(lossy) << "the name must lie outside the ANSI code page";
  CString shortInstall;
  ASSERT_TRUE(Sys().ShortPath(install, shortInstall));
  // The short form must fit the code page without loss, or the expected calls below could not be
  // spelled out.
  const std::string shortAnsi = shortInstall.ToAnsi(&lossy);
  ASSERT_FALSE(lossy) << U8(shortInstall);
  UseCallLog();
  SetEnvironmentVariableA("SETUP_GAMEUX_GUID", "{0000ABCD-000E-0A0B-0001-02030405060F}");
  _setup._installDir = install;
  _setup._gameExplorer = W("starfold.gdf.dll");
  _setup._gePlayTasks.Add(W("Play:starfold.exe"));
  RegisterGameExplorer(_setup);
  EXPECT_EQ(_setup._result, ResultOk);
  const std::string digits = "0000ABCD000E0A0B000102030405060F";
  const std::vector<std::string> expected = {
    "AddToGameExplorerA|" + shortAnsi + "\\starfold.gdf.dll|" + shortAnsi + "|2|00000000000000000000000000000000|0",
    "CreateTaskA|2|" + digits + "|0|0|Play|" + shortAnsi + "\\starfold.exe|",
  };
  EXPECT_EQ(CallLog(), expected);
  EXPECT_EQ(LogLines(_setup),
            std::vector<std::string>{"G:{0000ABCD-000E-0A0B-0001-02030405060F}:" + U8(install) + "\\GameuxInstallHelper.dll"});
}

TEST_F(IntegrationWine, GameExplorerVariantsAndFailures)
{
  // The last number counts registration calls only; a registration that succeeds is followed by
  // one more call for the play task.
  const struct
  {
    const char *variant, *resultEnvironment;
    int result;
    size_t calls;
  } cases[] = {
    {"notask", nullptr, ResultOk, 0},       // nothing registered, no error
    {"noadd", nullptr, ResultError, 0},     // no registration function
    {"fail", nullptr, ResultError, 1},      // the registration fails
    {"full", "80070005", ResultError, 1},   // told to fail
    {"fail", "0", ResultOk, 1},             // told to succeed
    {nullptr, nullptr, ResultError, 0},     // no library in the install folder
  };
  int n = 0;
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.variant ? c.variant : "none");
    CSetupObject setup;
    CStringArray none;
    setup._uninstallLogs.Add(new CSetupLogFileItem(none, W("UnInstall.log"), W("UnInstall.exe"), W("S"), W("S"), true));
    setup._integrationLogs.Add(W("UnInstall.log"));
    // A folder for each case, so the last one cannot find a library left by an earlier one.
    setup._installDir = _root + CSTR("\\case ") + CString::FromInt(n++);
    setup._gameExplorer = W("starfold.gdf.dll");
    setup._gePlayTasks.Add(W("Play:starfold.exe"));
    CreateFolderPathW(setup._installDir + CSTR("\\"));
    if (c.variant)
      PlaceLibrary(c.variant, setup._installDir);
    else
    {
      // One in the current folder is never taken.
      PlaceLibrary("full", _root + CSTR("\\current"));
      Sys().SetCurrentFolder(_root + CSTR("\\current"));
    }
    // Removed so that the calls are counted for this case alone.
    DeleteFileW(_root + CSTR("\\calls.log"));
    UseCallLog();
    // A null result deletes the variable, so the code set for one case does not reach the next.
    SetEnvironmentVariableA("SETUP_GAMEUX_RESULT", c.resultEnvironment);
    RegisterGameExplorer(setup);
    EXPECT_EQ(setup._result, c.result);
    std::vector<std::string> calls = CallLog();
    // {"fail", "0"} has 1 registration that succeeds, so 2 calls; {"full", "80070005"} stops after
    // its 1 call; "notask" succeeds with 0.
    EXPECT_EQ(calls.size(), c.result == ResultOk && c.calls ? 2u : c.calls);
    for (const std::string &line : calls) std::cout << "  " << (c.variant ? c.variant : "none") << ": " << line << "\n";
    std::vector<std::string> lines = LogLines(setup);
    // Only a registration that was made is logged, so "notask" leaves the log empty although its
    // result is ResultOk.
    EXPECT_EQ(lines.size(), c.result == ResultOk && c.calls ? 1u : 0u);
  }
}

TEST_F(IntegrationWine, FirewallExceptionsAgainstWinesObjects)
{
  _setup._firewallEntries.Add(W("Star fold:starfold.exe"));
  _setup._firewallEntries.Add(W("no colon"));
  _setup._firewallEntries.Add(W("Star fold Server:bin\\server.exe"));
  EXPECT_EQ(_setup.ExecuteState(StateFirewall), StateShortcuts);
  const std::vector<std::string> expected = {"W:" + U8(_install) + "\\starfold.exe",
                                             "W:" + U8(_install) + "\\bin\\server.exe"};
  // Compares the whole log: the entry without a colon adds nothing, the order is kept, and the
  // lines hold the full program path without the display name.
  EXPECT_EQ(LogLines(_setup), expected);
  for (const std::string &line : LogLines(_setup)) std::cout << "  " << line << "\n";
}
} // namespace
#endif
