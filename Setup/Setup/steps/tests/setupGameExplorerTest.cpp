// Firewall exceptions through the in-memory firewall, and the Game Explorer
// registration through a library of the fake system whose entry points
// record their calls.
#include "Setup/Setup/steps/setupGameExplorer.hpp"

#include "Setup/Platform/testing/fakeSystem.hpp"
#include "Setup/Common/removalGuards.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/steps/setupSteps.hpp"
#include "Setup/Setup/tests/setupTestHelpers.hpp"
#include "enginelib/WindowsFirewall/testing/fakeFirewall.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Fixture with one setup object whose two uninstall logs are both named as integration logs, so a
// step that records an entry has to write it to each of them. The tests read the logs back through
// Lines and compare whole vectors, which also catches an extra or a repeated line.
class IntegrationEntries : public ::testing::Test
{
protected:
  IntegrationEntries()
  {
    _setup._installDir = W("C:\\Games\\Starfold");
    CStringArray none;
    for (const char *name : {"UnInstall.log", "UnTools.log"})
    {
      // The item and the integration entry carry the same name, in the same order: index 0 is
      // UnInstall.log and index 1 UnTools.log, which is what the argument of Lines selects.
      _setup._uninstallLogs.Add(new CSetupLogFileItem(none, W(name), W("UnInstall.exe"), W("Starfold"), W("Starfold"), true));
      _setup._integrationLogs.Add(W(name));
    }
  }
  std::vector<std::string> Lines(int log = 0) const
  {
    std::vector<std::string> lines;
    // The cast is unchecked; it holds because the constructor puts nothing but CSetupLogFileItem
    // objects into _uninstallLogs.
    const CSetupLogFileItem *item = static_cast<const CSetupLogFileItem *>(_setup._uninstallLogs[log]);
    for (int i = 0; i < item->_lines.GetSize(); i++) lines.push_back(U8(item->_lines[i]));
    return lines;
  }

  // The order of these members matters: _fake refers into _scope, and _setup is constructed after
  // the fake system and destroyed before it.
  FakeSystemScope _scope;
  FakeSystem &_fake = _scope.fake;
  CSetupObject _setup;
};

TEST_F(IntegrationEntries, FirewallExceptionsAreRecordedOnlyWhenAdded)
{
  FakeFirewall firewall;
  _setup._firewallEntries.Add(W("Starfold:starfold.exe"));
  _setup._firewallEntries.Add(W("no colon here"));
  _setup._firewallEntries.Add(W(":nameless.exe")); // an empty name adds nothing
  // The third field, the arguments, stays joined to the full path by a colon, both in the
  // firewall's key and in the W line of the log.
  _setup._firewallEntries.Add(W("Starfold Server:bin\\server.exe:-port 7000"));
  EXPECT_EQ(_setup.ExecuteState(StateFirewall), StateShortcuts);

  ASSERT_EQ(firewall.entries.size(), 2u);
  EXPECT_EQ(firewall.entries[u"C:\\Games\\Starfold\\starfold.exe"].name, u"Starfold");
  EXPECT_EQ(firewall.entries[u"C:\\Games\\Starfold\\bin\\server.exe:-port 7000"].name, u"Starfold Server");
  const std::vector<std::string> expected = {"W:C:\\Games\\Starfold\\starfold.exe",
                                             "W:C:\\Games\\Starfold\\bin\\server.exe:-port 7000"};
  EXPECT_EQ(Lines(0), expected);
  EXPECT_EQ(Lines(1), expected);
  EXPECT_TRUE(firewall.AllReleased());

  // A firewall that refuses: nothing is recorded and the install goes on.
  FakeFirewall refusing;
  // This is the result the second firewall gives when an entry is added. The first firewall's
  // entries are cleared from the setup next, so the editor is the only one tried.
  refusing.add = FwCom::ResultInvalidArg;
  _setup._firewallEntries.RemoveAll();
  _setup._firewallEntries.Add(W("Editor:editor.exe"));
  AddFirewallExceptions(_setup);
  // The logs still hold the two lines of the first run: the refused editor entry added no W line,
  // and the check below shows that the refusal did not turn the run into an error.
  EXPECT_EQ(Lines(0), expected);
  EXPECT_EQ(_setup._result, ResultOk);
}

// What the library's entry points were called with.
struct GameExplorerCalls
{
  // One text per call, in call order, with the arguments separated by bars, so that a single
  // comparison checks the arguments, the order and the number of calls.
  std::vector<std::string> calls;
  // Several fields have leading zeros on purpose: a formatter that did not pad would write 12 for
  // 0x0012 or F for 0x0F, and the expected texts would not match.
  GameExplorerGuid handOut = {0x00ABCDEF, 0x0012, 0x0A0B, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x0F}};
  int32_t addResult = 0;
};
// Global because the entry points are plain functions without a context argument. It outlives a
// test, so the fixture and the tests assign a fresh value before they count calls.
GameExplorerCalls GCalls;

std::string GuidText(const GameExplorerGuid *guid) { return FormatGameExplorerGuid(*guid); }

int32_t GAME_EXPLORER_CALL FakeAddToGameExplorer(const char *gdfPath, const char *installPath, int32_t scope,
                                                 GameExplorerGuid *guid)
{
  // The GUID is recorded before it is overwritten below, so the expected "add" text shows what the
  // caller passed in: all zeros.
  GCalls.calls.push_back(std::string("add ") + gdfPath + "|" + installPath + "|" + std::to_string(scope) + "|" +
                         GuidText(guid));
  // A negative result means failure, as with an HRESULT; the caller's GUID is then left untouched.
  if (GCalls.addResult >= 0) *guid = GCalls.handOut;
  return GCalls.addResult;
}

int32_t GAME_EXPLORER_CALL FakeCreateTask(int32_t scope, GameExplorerGuid *guid, int32_t supportTask, int32_t index,
                                          const char *name, const char *launchPath, const char *arguments)
{
  GCalls.calls.push_back("task " + std::to_string(scope) + "|" + GuidText(guid) + "|" + std::to_string(supportTask) +
                         "|" + std::to_string(index) + "|" + name + "|" + launchPath + "|" + arguments);
  // Every task call reports a failure, so a test that expects further tasks and ResultOk also
  // shows that a failed task stops nothing.
  return (int32_t)0x80004005; // ignored
}

const char *const KLibrary = "C:\\Games\\Starfold\\GameuxInstallHelper.dll";

class GameExplorer : public IntegrationEntries
{
protected:
  GameExplorer()
  {
    GCalls = GameExplorerCalls();
    // Relative to the install folder: the library is expected to get
    // C:\Games\Starfold\data\starfold.gdf.dll.
    _setup._gameExplorer = W("data\\starfold.gdf.dll");
  }
  void AddLibrary(bool withAdd = true, bool withTask = true, const char *path = KLibrary)
  {
    std::map<std::string, void *> exports;
    if (withAdd) exports["AddToGameExplorerA"] = reinterpret_cast<void *>(&FakeAddToGameExplorer);
    if (withTask) exports["CreateTaskA"] = reinterpret_cast<void *>(&FakeCreateTask);
    // The library is put in place twice, as a file on the fake disk and as a loadable module with
    // its exports. An export left out of the map stands for a library without that entry point.
    _fake.AddFile(W(path), "MZ");
    _fake.AddLibrary(W(path), exports);
  }
};

TEST_F(GameExplorer, RegistersWithTasksAndRecordsTheGuidZeroPadded)
{
  AddLibrary();
  _setup._gePlayTasks.Add(W("Play:starfold.exe:-window -config:high"));
  // An entry without a colon is skipped but keeps its position: "Play" gets index 0 and "Play
  // safe" index 2, not 1. Support tasks count from 0 again and are told apart by the 1 before the
  // index.
  _setup._gePlayTasks.Add(W("not a task"));
  _setup._gePlayTasks.Add(W("Play safe:starfold.exe"));
  _setup._geSupportTasks.Add(W("Manual:docs\\manual.pdf"));
  // Both turns use the same setup and the same logs, so the second registration finds the first
  // one's line already there. The scope handed over is 2 for the current user and 3 for all users.
  for (int allUsers = 0; allUsers <= 1; allUsers++)
  {
    SCOPED_TRACE(allUsers);
    // Only the calls are cleared: handOut stays, so both turns get the same GUID and must produce
    // the same log line.
    GCalls.calls.clear();
    _setup._installForAllUsers = allUsers;
    EXPECT_EQ(_setup.ExecuteState(StateGameExplorer), StateRunApps);
    const std::string scope = allUsers ? "3" : "2";
    const std::string guid = "{00ABCDEF-0012-0A0B-0102-03040506070F}";
    const std::vector<std::string> expected = {
      "add C:\\Games\\Starfold\\data\\starfold.gdf.dll|C:\\Games\\Starfold|" + scope +
        "|{00000000-0000-0000-0000-000000000000}",
      "task " + scope + "|" + guid + "|0|0|Play|C:\\Games\\Starfold\\starfold.exe|-window -config:high",
      "task " + scope + "|" + guid + "|0|2|Play safe|C:\\Games\\Starfold\\starfold.exe|",
      "task " + scope + "|" + guid + "|1|0|Manual|C:\\Games\\Starfold\\docs\\manual.pdf|",
    };
    EXPECT_EQ(GCalls.calls, expected);
    EXPECT_EQ(_setup._result, ResultOk);
    EXPECT_EQ(_fake.LoadedLibraries(), 0);
  }
  // One line in every integration log, the same both times; the shared
  // reader gets the GUID back.
  const std::string line = std::string("G:{00ABCDEF-0012-0A0B-0102-03040506070F}:") + KLibrary;
  EXPECT_EQ(Lines(0), std::vector<std::string>{line});
  EXPECT_EQ(Lines(1), std::vector<std::string>{line});
  GameExplorerGuid read = {};
  // The offset 2 skips "G:". The library's path still follows the closing brace, so the parser has
  // to accept text after the GUID.
  ASSERT_TRUE(ParseGameExplorerGuid(line.c_str() + 2, read));
  EXPECT_EQ(FormatGameExplorerGuid(read), FormatGameExplorerGuid(GCalls.handOut));
  EXPECT_EQ(read._data1, 0x00ABCDEFu);
  EXPECT_EQ(read._data4[7], 0x0F);
}

TEST_F(GameExplorer, FailuresOfTheLibrary)
{
  const struct
  {
    // Columns of a case: whether the library exists and which entry points it has, what the add
    // call returns, the install folder, then the expected result and number of calls. The last
    // member has a default, so only the final row names a definition file of its own.
    const char *name;
    bool library, withAdd, withTask;
    int32_t addResult;
    const char *installDir;
    int result;
    size_t calls;
    const char *gdf = "starfold.gdf.dll";
  } cases[] = {
    {"no library", false, true, true, 0, "C:\\Games\\Starfold", ResultError, 0},
    {"no AddToGameExplorerA", true, false, true, 0, "C:\\Games\\Starfold", ResultError, 0},
    {"no CreateTaskA", true, true, false, 0, "C:\\Games\\Starfold", ResultOk, 0},
    {"registration fails", true, true, true, (int32_t)0x80070005, "C:\\Games\\Starfold", ResultError, 1},
    {"install folder not a full path", true, true, true, 0, "Games\\Starfold", ResultError, 0},
    // The library's texts are ANSI: a path that the code page cannot hold is
    // not handed over mangled.
    {"install folder outside the code page", true, true, true, 0, "C:\\Games\\\xD0\x97\xD0\xB2\xD0\xB5\xD0\xB7\xD0\xB4\xD0\xB0",
     ResultError, 0},
    {"definition file outside the code page", true, true, true, 0, "C:\\Games\\Starfold", ResultError, 0,
     "\xE6\x98\x9F.gdf.dll"},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    // A fake system and a setup of its own for each case, in place of the fixture's, so that no
    // library, result or log line carries over to the next one.
    FakeSystemScope scope;
    CSetupObject setup;
    CStringArray none;
    setup._uninstallLogs.Add(new CSetupLogFileItem(none, W("UnInstall.log"), W("UnInstall.exe"), W("S"), W("S"), true));
    setup._integrationLogs.Add(W("UnInstall.log"));
    setup._installDir = W(c.installDir);
    setup._gameExplorer = W(c.gdf);
    setup._gePlayTasks.Add(W("Play:starfold.exe"));
    // From the current folder C:\ a relative install folder would find the
    // library: it must not be looked for there.
    scope.fake.SetCurrentFolder(W("C:\\"));
    if (c.library)
    {
      std::map<std::string, void *> exports;
      if (c.withAdd) exports["AddToGameExplorerA"] = reinterpret_cast<void *>(&FakeAddToGameExplorer);
      if (c.withTask) exports["CreateTaskA"] = reinterpret_cast<void *>(&FakeCreateTask);
      // The library where the install folder is (a relative one: where
      // it would be found from the current folder).
      CString library = W(KLibrary);
      if (IsFullPath(setup._installDir)) library = setup._installDir + W("\\GameuxInstallHelper.dll");
      scope.fake.AddFile(library, "MZ");
      scope.fake.AddLibrary(library, exports);
    }
    GCalls = GameExplorerCalls();
    GCalls.addResult = c.addResult;
    RegisterGameExplorer(setup);
    EXPECT_EQ(setup._result, c.result);
    EXPECT_EQ(GCalls.calls.size(), c.calls); // never a task
    // A refused registration leaves no G line either, although in that case the add call was made.
    EXPECT_EQ(static_cast<const CSetupLogFileItem *>(setup._uninstallLogs[0])->_lines.GetSize(), 0);
    EXPECT_EQ(scope.fake.LoadedLibraries(), 0);
  }
}

// An install folder that the code page cannot hold goes to the library by
// its short form, the tasks' programs too; the log keeps the real path.
TEST_F(GameExplorer, AFolderOutsideTheCodePageGoesByItsShortForm)
{
  FakeSystemScope scope;
  CSetupObject setup;
  CStringArray none;
  setup._uninstallLogs.Add(new CSetupLogFileItem(none, W("UnInstall.log"), W("UnInstall.exe"), W("S"), W("S"), true));
  setup._integrationLogs.Add(W("UnInstall.log"));
  const std::string folder = "C:\\Games\\\xD0\x97\xD0\xB2\xD0\xB5\xD0\xB7\xD0\xB4\xD0\xB0";
  setup._installDir = W(folder.c_str());
  setup._gameExplorer = W("starfold.gdf.dll");
  setup._gePlayTasks.Add(W("Play:starfold.exe"));
  std::map<std::string, void *> exports = {{"AddToGameExplorerA", reinterpret_cast<void *>(&FakeAddToGameExplorer)},
                                           {"CreateTaskA", reinterpret_cast<void *>(&FakeCreateTask)}};
  const CString library = W((folder + "\\GameuxInstallHelper.dll").c_str());
  scope.fake.AddFile(library, "MZ");
  scope.fake.AddLibrary(library, exports);
  scope.fake.AddFile(W((folder + "\\starfold.gdf.dll").c_str()), "MZ");
  scope.fake.AddFile(W((folder + "\\starfold.exe").c_str()), "MZ");

  // Without a short form that fits, nothing is handed over.
  GCalls = GameExplorerCalls();
  // No short path is set yet, so this run has to fail before the first call.
  RegisterGameExplorer(setup);
  EXPECT_EQ(setup._result, ResultError);
  EXPECT_TRUE(GCalls.calls.empty());

  // The first run left ResultError behind; without this reset the check after the second run would
  // say nothing about that run.
  setup._result = ResultOk;
  // Only the folder gets a short form. The definition file and the task's program are expected
  // under it with their own names unchanged.
  scope.fake.SetShortPath(W(folder.c_str()), W("C:\\Games\\ZVEZDA~1"));
  GCalls = GameExplorerCalls();
  RegisterGameExplorer(setup);
  EXPECT_EQ(setup._result, ResultOk);
  const std::vector<std::string> expected = {
    "add C:\\Games\\ZVEZDA~1\\starfold.gdf.dll|C:\\Games\\ZVEZDA~1|2|{00000000-0000-0000-0000-000000000000}",
    "task 2|{00ABCDEF-0012-0A0B-0102-03040506070F}|0|0|Play|C:\\Games\\ZVEZDA~1\\starfold.exe|",
  };
  EXPECT_EQ(GCalls.calls, expected);
  const CSetupLogFileItem *log = static_cast<const CSetupLogFileItem *>(setup._uninstallLogs[0]);
  // A single line after two runs: the failed one recorded nothing.
  ASSERT_EQ(log->_lines.GetSize(), 1);
  EXPECT_EQ(log->_lines[0].ToUtf8(), "G:{00ABCDEF-0012-0A0B-0102-03040506070F}:" + folder + "\\GameuxInstallHelper.dll");
  EXPECT_EQ(scope.fake.LoadedLibraries(), 0);
}

TEST_F(GameExplorer, TaskTextsOutsideTheCodePageSkipTheTask)
{
  AddLibrary();
  // The first three tasks each have one text that does not fit the code page, in turn the name,
  // the program and the arguments, and each loses only its own task.
  _setup._gePlayTasks.Add(W("\xE6\x98\x9F:starfold.exe"));
  _setup._gePlayTasks.Add(W("Play:\xE6\x98\x9F.exe"));
  _setup._gePlayTasks.Add(W("Play:starfold.exe:-name \xE6\x98\x9F"));
  // This name fits: its é, two bytes in UTF-8, reaches the library as the single byte E9. The
  // three skipped tasks before it still count, so its index is 3.
  _setup._gePlayTasks.Add(W("Play caf\xC3\xA9:starfold.exe"));
  RegisterGameExplorer(_setup);
  const std::string guid = "{00ABCDEF-0012-0A0B-0102-03040506070F}";
  const std::vector<std::string> expected = {
    "add C:\\Games\\Starfold\\data\\starfold.gdf.dll|C:\\Games\\Starfold|2|{00000000-0000-0000-0000-000000000000}",
    "task 2|" + guid + "|0|3|Play caf\xE9|C:\\Games\\Starfold\\starfold.exe|",
  };
  EXPECT_EQ(GCalls.calls, expected);
  EXPECT_EQ(_setup._result, ResultOk);
  EXPECT_EQ(Lines().size(), 1u);
}

TEST_F(GameExplorer, NoValueLoadsNothing)
{
  // The library is complete and a task is waiting, so the empty _gameExplorer alone accounts for
  // the missing calls. An empty value is no error and leaves no log line.
  AddLibrary();
  _setup._gameExplorer.Empty();
  _setup._gePlayTasks.Add(W("Play:starfold.exe"));
  RegisterGameExplorer(_setup);
  EXPECT_TRUE(GCalls.calls.empty());
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(_setup._result, ResultOk);
}
} // namespace
