/*
 * Runs WriteRegistration against an in-memory registry and compares both the keys and values it
 * leaves and the lines it puts into the uninstall logs. A test fills the lists of a CSetupObject,
 * takes a registry snapshot where it needs one, calls WriteRegistration, and in some cases calls
 * Rollback to see what those log lines let it undo. The central rule is ownership: a key that was
 * made by the run, or that holds no more than the script writes, is logged and later removed,
 * while a key shared with another program is left out. The last part covers the text expansion
 * that registry values go through, down to reading positions and number limits.
 */
#include "Setup/Setup/steps/setupRegistration.hpp"

#include "Setup/Platform/testing/fakeSystem.hpp"
#include "Setup/Common/registryRemoval.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/steps/setupRollback.hpp"
#include "Setup/Setup/tests/setupTestHelpers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
const RegRoot Hklm = RegRoot::LocalMachine;
const RegRoot Hkcr = RegRoot::ClassesRoot;
const RegRoot Hkcu = RegRoot::CurrentUser;

// Below HKEY_LOCAL_MACHINE. The registration name of a log is appended as the subkey, so the name
// "Vexa 2" gives the entry ...\Uninstall\Vexa 2.
const char *const UninstallBase = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// A setup object with one uninstall log, as the script's U and A lines
// make it, on a fake that has the keys every Windows has.
class Registration : public testing::Test
{
protected:
  Registration()
  {
    // Another program's entry makes the Uninstall key exist beforehand, with content the script
    // does not write. TheUninstallKeyIsNeverClaimed deletes it to get the opposite state.
    _fake.SeedString(Hklm, W(UninstallBase) + W("\\Other Game"), W("DisplayName"), W("Other Game"));
    _fake.SeedString(Hkcu, W("Software\\Microsoft\\Notepad"), W("fWrap"), W("1"));
    _fake.CreateRegKey(Hkcr, W(".txt"));
    _setup._installDir = W("C:\\Games\\Vexa 2");
    AddLog("UnInstall.exe", "Vexa 2", "Vexa 2: Tidewater");
    // Must equal the name AddLog derives from "UnInstall.exe", since log lines find their log by
    // exact name, letter case included.
    _setup._integrationLogs.Add(W("UnInstall.log"));
  }

  // The name joins _currentLogs before the item is built, so the item receives a list with itself
  // and the logs declared earlier. That is why a later log's uninstall key also shows up in an
  // earlier log. The returned pointer lets a test change fields, which has to happen before
  // WriteRegistration runs.
  CSetupLogFileItem *AddLog(const char *uninstaller, const char *name, const char *display)
  {
    CString program = W(uninstaller);
    // Cuts at the last dot: in "UnInstall.exe" it is at index 9, so the first 9 characters plus
    // ".log" give "UnInstall.log". The uninstaller names passed here need an extension.
    CString log = program.Left(program.ReverseFind('.')) + W(".log");
    _setup._currentLogs.Add(log);
    auto *item = new CSetupLogFileItem(_setup._currentLogs, log, program, W(name), W(display), true);
    _setup._uninstallLogs.Add(item);
    return item;
  }
  // The spec is name:type:root:key:data. The data may hold further colons, as in a %(REG:...)
  // reference.
  void AddValue(const char *spec)
  {
    CRegistryItem item;
    // A failed ASSERT leaves only this helper: the test is marked as failed but goes on without
    // the item.
    ASSERT_TRUE(item.Parse(W(spec))) << spec;
    _setup._registryItems.Add(item);
  }
  // Reads the lines held in memory, so no log file has to be written first. The order is the order
  // in which they were added.
  std::vector<std::string> Lines(int log = 0) const
  {
    std::vector<std::string> lines;
    const auto *item = static_cast<const CSetupLogFileItem *>(_setup._uninstallLogs[log]);
    for (int i = 0; i < item->_lines.GetSize(); i++) lines.push_back(U8(item->_lines[i]));
    return lines;
  }
  std::string String(RegRoot root, const char *key, const char *name)
  {
    CString text;
    uint32_t type = 0;
    if (_fake.QueryRegString(root, W(key), W(name), text, &type) != SysConst::ErrorSuccess) return "<none>";
    return (type == SysConst::RegSz ? "" : "<type>") + U8(text);
  }
  uint32_t Dword(RegRoot root, const char *key, const char *name)
  {
    // A start value that no test expects, so that a query which sets nothing is not mistaken for a
    // real version number.
    uint32_t value = 0xDEAD;
    _fake.QueryRegDword(root, W(key), W(name), value);
    return value;
  }
  bool Exists(RegRoot root, const char *key) { return _fake.OpenRegKey(root, W(key)) == SysConst::ErrorSuccess; }

  FakeSystem _fake;
  // Keep this between _fake and _setup. Members are destroyed in reverse order, so the setup
  // object goes while the fake is still installed, and the replacement ends before the fake itself
  // is gone.
  ScopedReplacement<ISystem> _system{SetSystem, &_fake};
  CSetupObject _setup;
};
} // namespace

// The prefixes of the log lines tell the roots apart: K is a key in HKLM, C a key in HKCR, U a key
// in HKCU or, after a colon, one value in it. A stands for a shared file type, with the extension
// and the name in its AppsTable.
TEST_F(Registration, WritesTheKeysAndValuesAndLogsEveryKeyItMade)
{
  _setup._productKeys.Add(W("Software\\Velmora Interactive\\Vexa 2"));
  // The fields are extension, ProgID, program and icon index. The program is relative to the
  // install folder, so index 1 ends up as "C:\Games\Vexa 2\bin\game.exe,1" in DefaultIcon.
  _setup._fileTypes.Add(W(".vxr:Vexa.Replay:bin\\game.exe:1"));
  // Two more fields follow here: the name under AppsTable and the file version. The version is a
  // number that programs sharing the extension compete with.
  _setup._fileTypesEx.Add(W(".vxmap:Vexa.Map:bin\\editor.exe:2:Vexa Editor:3"));
  AddValue("Version:string:hklm:Software\\Velmora Interactive\\Vexa 2:1.2");
  AddValue("SavePath:string:hkcu:Software\\Velmora Interactive\\Vexa 2\\Settings:%(INSTALL_PATH)\\Saves");
  AddValue("FriendlyTypeName:string:hkcr:Vexa.Replay\\Details:Vexa replay");
  WriteRegistration(_setup);

  const std::string uninstall = std::string(UninstallBase) + "\\Vexa 2";
  const struct
  {
    RegRoot root;
    std::string key, name, text;
  } strings[] = {
    {Hklm, uninstall, "UninstallString", "\"C:\\Games\\Vexa 2\\UnInstall.exe\""},
    {Hklm, uninstall, "DisplayName", "Vexa 2: Tidewater"},
    // The engine's own value, through which the uninstaller trusts the log.
    {Hklm, uninstall, "InstallerEngineLog", "C:\\Games\\Vexa 2\\UnInstall.log"},
    {Hklm, "Software\\Velmora Interactive\\Vexa 2", "MAIN", "C:\\Games\\Vexa 2"},
    {Hklm, "Software\\Velmora Interactive\\Vexa 2", "Version", "1.2"},
    {Hkcr, ".vxr", "", "Vexa.Replay"},
    {Hkcr, "Vexa.Replay\\shell\\open\\command", "", "\"C:\\Games\\Vexa 2\\bin\\game.exe\" \"%1\""},
    {Hkcr, "Vexa.Replay\\DefaultIcon", "", "C:\\Games\\Vexa 2\\bin\\game.exe,1"},
    {Hkcr, ".vxmap", "", "Vexa.Map"},
    {Hkcr, ".vxmap\\AppsTable\\Vexa Editor", "", "C:\\Games\\Vexa 2\\bin\\editor.exe"},
    {Hkcr, ".vxmap\\AppsTable\\Vexa Editor", "defaultIcon", "C:\\Games\\Vexa 2\\bin\\editor.exe,2"},
    {Hkcr, "Vexa.Map\\shell\\open\\command", "", "\"C:\\Games\\Vexa 2\\bin\\editor.exe\" \"%1\""},
    {Hkcr, "Vexa.Map\\DefaultIcon", "", "C:\\Games\\Vexa 2\\bin\\editor.exe,2"},
    {Hkcu, "Software\\Velmora Interactive\\Vexa 2\\Settings", "SavePath", "C:\\Games\\Vexa 2\\Saves"},
    {Hkcr, "Vexa.Replay\\Details", "FriendlyTypeName", "Vexa replay"},
  };
  for (const auto &s : strings) EXPECT_EQ(s.text, String(s.root, s.key.c_str(), s.name.c_str())) << s.key << " " << s.name;
  EXPECT_EQ(3u, Dword(Hkcr, ".vxmap", "fileVersion"));
  // The version is stored twice: at the extension for the program that owns it now, and in each
  // AppsTable entry for the program listed there.
  EXPECT_EQ(3u, Dword(Hkcr, ".vxmap\\AppsTable\\Vexa Editor", "fileVersion"));

  // The order is part of the check: uninstall entry, product keys, plain file types, shared file
  // types, then single values, with a parent before its children. Version adds no line because its
  // key is already logged by the product key, and the shared type gives one A line instead of a
  // line for each of its keys.
  const std::vector<std::string> expected = {
    "K:" + uninstall,
    "K:Software\\Velmora Interactive",
    "K:Software\\Velmora Interactive\\Vexa 2",
    "C:.vxr",
    "C:Vexa.Replay",
    "C:Vexa.Replay\\shell",
    "C:Vexa.Replay\\shell\\open",
    "C:Vexa.Replay\\shell\\open\\command",
    "C:Vexa.Replay\\DefaultIcon",
    "A:.vxmap:Vexa Editor",
    "U:Software\\Velmora Interactive",
    "U:Software\\Velmora Interactive\\Vexa 2",
    "U:Software\\Velmora Interactive\\Vexa 2\\Settings",
    "U:Software\\Velmora Interactive\\Vexa 2\\Settings:SavePath",
    "C:Vexa.Replay\\Details",
  };
  EXPECT_EQ(expected, Lines());
}

// An uninstaller named by its full path is registered as it is, and its log
// lies beside it: the entry names that log, never one below the install
// folder (whether or not the script's line names it relative to that
// folder).
TEST_F(Registration, AnUninstallerNamedByItsFullPathHasItsLogBesideIt)
{
  auto *log = static_cast<CSetupLogFileItem *>(_setup._uninstallLogs[0]);
  log->_name = W("C:\\Tools\\Vexa 2\\UnInstall.log");
  log->_uninstaller = W("C:\\Tools\\Vexa 2\\UnInstall.exe");
  const std::string uninstall = std::string(UninstallBase) + "\\Vexa 2";
  for (bool relative : {false, true})
  {
    SCOPED_TRACE(relative ? "relative to the install folder" : "as it is");
    log->_installDirRelative = relative;
    WriteRegistration(_setup);
    // The command is quoted because the path contains a space, while InstallerEngineLog holds the
    // bare path.
    EXPECT_EQ("\"C:\\Tools\\Vexa 2\\UnInstall.exe\"", String(Hklm, uninstall.c_str(), "UninstallString"));
    EXPECT_EQ("C:\\Tools\\Vexa 2\\UnInstall.log", String(Hklm, uninstall.c_str(), "InstallerEngineLog"));
  }
}

TEST_F(Registration, RollbackLeavesTheRegistryAsItWasAndForeignEntriesAlone)
{
  // Another program's value in a key the script shares, and another
  // program's shared file type that this one joins at a lower version.
  _fake.SeedString(Hkcu, W("Software\\Velmora Shared"), W("Theme"), W("Dusk"));
  _fake.SeedString(Hkcr, W(".vxsave"), CString(), W("Other.Save"));
  // 5 is above the 3 that this script's line brings, so the extension and the command of
  // Other.Save have to stay as they are.
  _fake.SeedDword(Hkcr, W(".vxsave"), W("fileVersion"), 5);
  _fake.SeedString(Hkcr, W(".vxsave\\AppsTable\\Other Tool"), CString(), W("C:\\Other\\tool.exe"));
  _fake.SeedDword(Hkcr, W(".vxsave\\AppsTable\\Other Tool"), W("fileVersion"), 5);
  _fake.SeedString(Hkcr, W(".vxsave\\AppsTable\\Other Tool"), W("defaultIcon"), W("C:\\Other\\tool.exe,0"));
  _fake.SeedString(Hkcr, W("Other.Save\\shell\\open\\command"), CString(), W("\"C:\\Other\\tool.exe\" \"%1\""));
  _fake.SeedString(Hkcr, W("Other.Save\\DefaultIcon"), CString(), W("C:\\Other\\tool.exe,0"));
  // Taken after the last seed and before the first write, so the comparison at the end covers the
  // whole registry, foreign entries included.
  const std::string before = _fake.RegistryText();

  _setup._productKeys.Add(W("Software\\Velmora Interactive\\Vexa 2"));
  _setup._fileTypes.Add(W(".vxr:Vexa.Replay:game.exe:0"));
  _setup._fileTypesEx.Add(W(".vxsave:Vexa.Save:game.exe:0:Vexa 2:3"));
  _setup._fileTypesEx.Add(W(".vxmap:Vexa.Map:editor.exe:0:Vexa Editor:1"));
  // The value refers to another value in the same key: Theme is "Dusk", so "Dusk English" is
  // written. The reference contains colons of its own, which must not split the spec any further.
  AddValue("Language:string:hkcu:Software\\Velmora Shared:%(REG:hkcu:Software\\Velmora Shared:Theme) English");
  AddValue("Build:string:hklm:Software\\Velmora Interactive\\Vexa 2\\Build:1042");
  WriteRegistration(_setup);
  EXPECT_EQ("Dusk English", String(Hkcu, "Software\\Velmora Shared", "Language"));
  EXPECT_EQ("Dusk", String(Hkcu, "Software\\Velmora Shared", "Theme"));
  // The higher version keeps the extension and its program.
  EXPECT_EQ("Other.Save", String(Hkcr, ".vxsave", ""));
  EXPECT_EQ(5u, Dword(Hkcr, ".vxsave", "fileVersion"));
  EXPECT_EQ("\"C:\\Other\\tool.exe\" \"%1\"", String(Hkcr, "Other.Save\\shell\\open\\command", ""));
  // Losing the extension to a higher version does not keep this program out of the table: it is
  // listed beside Other Tool.
  EXPECT_EQ("C:\\Games\\Vexa 2\\game.exe", String(Hkcr, ".vxsave\\AppsTable\\Vexa 2", ""));
  // The shared key is not claimed: only this program's value is logged.
  for (const std::string &line : Lines())
    if (line.rfind("U:Software\\Velmora Shared", 0) == 0)
    {
      // The prefix also matches a line for the key alone. Such a line would fail here, as it would
      // let removal take Theme along with Language.
      EXPECT_EQ("U:Software\\Velmora Shared:Language", line);
    }

  Rollback(_setup);
  EXPECT_EQ(before, _fake.RegistryText());
}

TEST_F(Registration, KeysOfOthersAreNotClaimedAndAnEarlierVersionsAre)
{
  // A shared key with another program's value, a file-type key with more
  // than this script writes, a key whose content cannot be read, an empty
  // key that was there, and the keys an earlier version of the product left
  // (only what this script writes).
  _fake.SeedString(Hklm, W("Software\\Velmora Shared"), W("Registered"), W("Other Tool"));
  // The script writes only the default value of .vxr, so this extra value marks the key as shared
  // and no "C:.vxr" line is expected.
  _fake.SeedString(Hkcr, W(".vxr"), W("Content Type"), W("application/x-other"));
  _fake.SeedString(Hklm, W("Software\\Unreadable"), W("Build"), W("1"));
  // When the content of a key cannot be determined, it counts as belonging to someone else.
  _fake.FailKeyInfo(Hklm, W("Software\\Unreadable"));
  // An empty key that existed before is not claimed either: with no content, nothing shows that
  // this product made it.
  _fake.CreateRegKey(Hklm, W("Software\\Empty Tool"));
  _fake.SeedString(Hklm, W("Software\\Velmora Interactive\\Vexa 2"), W("MAIN"), W("C:\\Games\\Vexa 2"));
  // The data differs from what the script writes, 1 against 2, and the key is claimed all the
  // same. What counts is which values are there, not what they contain.
  _fake.SeedString(Hklm, W("Software\\Velmora Interactive\\Vexa 2\\Patch"), W("Level"), W("1"));
  _fake.SeedString(Hkcr, W("Vexa.Replay\\DefaultIcon"), CString(), W("C:\\Games\\Vexa 2\\game.exe,0"));
  _setup._productKeys.Add(W("Software\\Velmora Interactive\\Vexa 2"));
  _setup._fileTypes.Add(W(".vxr:Vexa.Replay:game.exe:0"));
  AddValue("Vexa:string:hklm:Software\\Velmora Shared:installed");
  AddValue("Build:string:hklm:Software\\Unreadable:2");
  AddValue("Vexa:string:hklm:Software\\Empty Tool:installed");
  AddValue("Level:string:hklm:Software\\Velmora Interactive\\Vexa 2\\Patch:2");
  WriteRegistration(_setup);

  // The values are written all the same.
  EXPECT_EQ("installed", String(Hklm, "Software\\Velmora Shared", "Vexa"));
  EXPECT_EQ("2", String(Hklm, "Software\\Unreadable", "Build"));
  // The four unclaimed keys are missing altogether. In HKLM and HKCR a value written into a shared
  // key gets no line of its own, unlike the key:value lines of HKCU.
  const std::vector<std::string> expected = {
    "K:" + std::string(UninstallBase) + "\\Vexa 2",
    "K:Software\\Velmora Interactive",
    "K:Software\\Velmora Interactive\\Vexa 2",
    "C:Vexa.Replay",
    "C:Vexa.Replay\\shell",
    "C:Vexa.Replay\\shell\\open",
    "C:Vexa.Replay\\shell\\open\\command",
    "C:Vexa.Replay\\DefaultIcon",
    "K:Software\\Velmora Interactive\\Vexa 2\\Patch",
  };
  EXPECT_EQ(expected, Lines());

  // Removal leaves the shared and the unreadable key, and this program's
  // value in the shared key with them.
  Rollback(_setup);
  EXPECT_EQ("Other Tool", String(Hklm, "Software\\Velmora Shared", "Registered"));
  // No log line names this value, so Rollback has nothing to remove it by.
  EXPECT_EQ("installed", String(Hklm, "Software\\Velmora Shared", "Vexa"));
  EXPECT_TRUE(Exists(Hklm, "Software\\Unreadable"));
  EXPECT_EQ("installed", String(Hklm, "Software\\Empty Tool", "Vexa"));
  EXPECT_EQ("application/x-other", String(Hkcr, ".vxr", "Content Type"));
  // This key was there before the run but held only what the script writes, so it was claimed and
  // goes, parent included. Here Rollback does not return to the earlier state.
  EXPECT_FALSE(Exists(Hklm, "Software\\Velmora Interactive"));
  EXPECT_FALSE(Exists(Hkcr, "Vexa.Replay"));
}

TEST_F(Registration, EntriesWithEmptyNamesAreSkipped)
{
  // With an empty name the path would end at the Uninstall key itself, and the values would land
  // beside the entries of other programs.
  static_cast<CSetupLogFileItem *>(_setup._uninstallLogs[0])->_registrationName.Empty();
  _setup._productKeys.Add(CString());
  // An empty part in the middle of a path counts as an empty name as well.
  _setup._productKeys.Add(W("Software\\\\Vexa"));
  _setup._fileTypes.Add(W(":Vexa.Replay:game.exe:0"));
  _setup._fileTypes.Add(W(".vxr::game.exe:0"));
  _setup._fileTypes.Add(W(".vxr"));
  _setup._fileTypesEx.Add(W(":Vexa.Map:editor.exe:0:Editor:1"));
  // Only the AppsTable name is empty, yet the whole line is skipped: not even the extension or the
  // ProgID is written.
  _setup._fileTypesEx.Add(W(".vxmap:Vexa.Map:editor.exe:0::1"));
  // An empty key path would mean the root itself. Parse accepts such a spec, since AddValue
  // asserts that it does, so it is WriteRegistration that has to skip it.
  AddValue("Name:string:hkcu::data");
  AddValue("Name:string:hklm::data");
  const std::string before = _fake.RegistryText();
  WriteRegistration(_setup);
  EXPECT_EQ(before, _fake.RegistryText());
  EXPECT_TRUE(Lines().empty());
}

TEST_F(Registration, RelativeUninstallerGetsOneSeparatorAndAnAbsoluteOneStays)
{
  auto *second = AddLog("C:\\Tools\\Remove Vexa.exe", "Vexa 2 Tools", "Vexa 2 tools");
  second->_installDirRelative = false;
  // The install folder with and without a trailing backslash must give the same path. Both passes
  // use the same logs, and since a repeated line is not added, the expected lists below hold each
  // key once.
  for (const char *folder : {"C:\\Games\\Vexa 2", "C:\\Games\\Vexa 2\\"})
  {
    _setup._installDir = W(folder);
    WriteRegistration(_setup);
    EXPECT_EQ("\"C:\\Games\\Vexa 2\\UnInstall.exe\"",
              String(Hklm, (std::string(UninstallBase) + "\\Vexa 2").c_str(), "UninstallString"));
    EXPECT_EQ("\"C:\\Tools\\Remove Vexa.exe\"",
              String(Hklm, (std::string(UninstallBase) + "\\Vexa 2 Tools").c_str(), "UninstallString"));
  }
  // Each log records its own uninstall key; the first log also records the
  // second's, since it was open when the second was declared.
  EXPECT_EQ(std::vector<std::string>({"K:" + std::string(UninstallBase) + "\\Vexa 2",
                                      "K:" + std::string(UninstallBase) + "\\Vexa 2 Tools"}),
            Lines(0));
  EXPECT_EQ(std::vector<std::string>({"K:" + std::string(UninstallBase) + "\\Vexa 2 Tools"}), Lines(1));
}

// The line's version is compared with the one at the extension. If it is equal or higher, the
// program takes over by rewriting the command of the ProgID already there, Other.Save, and raising
// the version; the extension is not pointed at Vexa.Save. Its own ProgID is used only when the
// extension has no default value. "x7" counts as 0, which loses against 5.
TEST_F(Registration, SharedFileTypeOwnership)
{
  const struct
  {
    const char *title;
    int ownerVersion;     // -1: no extension key; -2: a key without a default value
    const char *entry;    // this program's filetypeex line
    std::string progId;   // default of the extension afterwards
    uint32_t version;     // its fileVersion afterwards
    const char *command;  // the command of Other.Save afterwards
    bool written;         // this program's AppsTable entry
  } cases[] = {
    {"a higher version owns it", 5, ".vxs:Vexa.Save:game.exe:0:Vexa:3", "Other.Save", 5, "\"C:\\Other\\tool.exe\" \"%1\"",
     true},
    {"a lower version owns it", 2, ".vxs:Vexa.Save:game.exe:0:Vexa:3", "Other.Save", 3,
     "\"C:\\Games\\Vexa 2\\game.exe\" \"%1\"", true},
    {"the same version", 3, ".vxs:Vexa.Save:game.exe:0:Vexa:3", "Other.Save", 3,
     "\"C:\\Games\\Vexa 2\\game.exe\" \"%1\"", true},
    {"no extension yet", -1, ".vxs:Vexa.Save:game.exe:0:Vexa:3", "Vexa.Save", 3, nullptr, true},
    {"a key without a default value", -2, ".vxs:Vexa.Save:game.exe:0:Vexa:3", "Vexa.Save", 3, nullptr, true},
    {"a version that is no number", 5, ".vxs:Vexa.Save:game.exe:0:Vexa:x7", "Other.Save", 5,
     "\"C:\\Other\\tool.exe\" \"%1\"", true},
    {"a condition that holds", 2, ".vxs:Vexa.Save:game.exe:0:Vexa:3:game.exe", "Other.Save", 3,
     "\"C:\\Games\\Vexa 2\\game.exe\" \"%1\"", true},
    {"a condition that does not hold", 2, ".vxs:Vexa.Save:game.exe:0:Vexa:3:!game.exe", "Other.Save", 2,
     "\"C:\\Other\\tool.exe\" \"%1\"", false},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.title);
    // Each case gets a fresh registry and file system in place of the fixture's, so no case sees
    // what another one wrote.
    FakeSystemScope fakeScope;
    FakeSystem &fake = fakeScope.fake;
    // The file exists so that the condition "game.exe" in the seventh field holds and "!game.exe"
    // does not.
    fake.AddFile(W("C:\\Games\\Vexa 2\\game.exe"));
    if (c.ownerVersion >= 0)
    {
      fake.SeedString(Hkcr, W(".vxs"), CString(), W("Other.Save"));
      fake.SeedDword(Hkcr, W(".vxs"), W("fileVersion"), (uint32_t)c.ownerVersion);
    }
    else if (c.ownerVersion == -2)
      fake.CreateRegKey(Hkcr, W(".vxs"));
    // Seeded in every case, also where no extension refers to it. Those cases have a null command
    // and skip the check.
    fake.SeedString(Hkcr, W("Other.Save\\shell\\open\\command"), CString(), W("\"C:\\Other\\tool.exe\" \"%1\""));
    CSetupObject setup;
    setup._installDir = W("C:\\Games\\Vexa 2");
    setup._fileTypesEx.Add(W(c.entry));
    WriteRegistration(setup);
    CString text;
    fake.QueryRegString(Hkcr, W(".vxs"), CString(), text);
    EXPECT_EQ(c.progId, U8(text));
    uint32_t version = 0;
    fake.QueryRegDword(Hkcr, W(".vxs"), W("fileVersion"), version);
    EXPECT_EQ(c.version, version);
    fake.QueryRegString(Hkcr, W("Other.Save\\shell\\open\\command"), CString(), text);
    if (c.command)
    {
      EXPECT_EQ(c.command, U8(text));
    }
    // The table entry depends only on the condition, not on who wins the extension.
    EXPECT_EQ(c.written, fake.OpenRegKey(Hkcr, W(".vxs\\AppsTable\\Vexa")) == SysConst::ErrorSuccess);
  }
}

TEST_F(Registration, ExpandRegistryTextTable)
{
  _fake.SeedString(Hkcu, W("Software\\Velmora"), W("Lang"), W("Deutsch"));
  _fake.SeedString(Hkcu, W("Software\\Velmora"), CString(), W("default"));
  _fake.SeedDword(Hkcu, W("Software\\Velmora"), W("Count"), 7);
  // The text comes back as stored: %ProgramFiles% is not replaced, and percent signs inside an
  // inserted value are not read as references again.
  _fake.SetRegString(Hkcu, W("Software\\Velmora"), W("Path"), W("%ProgramFiles%\\Vexa"), SysConst::RegExpandSz);
  _fake.SeedString(Hklm, W("Software\\Velmora"), W("Lang"), W("Polski"));
  _fake.SeedString(Hkcr, W(".vxr"), CString(), W("Vexa.Replay"));
  // 1024 characters without a terminator fill the 2048 bytes exactly; one
  // more character does not fit.
  std::string full, over;
  // The length 2 is needed, because a string built from the literal alone would stop at the zero
  // byte. Each pair is one UTF-16 character, so 1024 of them make 2048 bytes.
  for (int i = 0; i < 1024; i++) full += std::string("x\0", 2);
  over = full + std::string("y\0", 2);
  _fake.SetRegValue(Hkcu, W("Software\\Velmora"), W("Full"), SysConst::RegSz, full);
  _fake.SetRegValue(Hkcu, W("Software\\Velmora"), W("Over"), SysConst::RegSz, over);
  // A terminated value of 1024 characters is 2050 bytes: too long.
  _fake.SeedString(Hkcu, W("Software\\Velmora"), W("Terminated"), CString((CStringChar)'z', 1024));

  // "%%" gives one percent sign, and a single "%" without a parenthesis is dropped while the text
  // after it stays. A reference that cannot be resolved becomes empty, and one without a closing
  // parenthesis takes the rest of the text with it. One trailing backslash of the install folder
  // is removed, so "C:\" twice gives "C:C:", but a trailing slash stays. REG needs all its fields:
  // an empty last one means the default value, a missing one gives nothing.
  const struct
  {
    const char *text, *installDir;
    std::string expected;
  } cases[] = {
    {"100%% sure", "C:\\Games\\Vexa", "100% sure"},
    {"%(INSTALL_PATH)\\Saves", "C:\\Games\\Vexa\\", "C:\\Games\\Vexa\\Saves"},
    {"%(INSTALL_PATH)\\Saves", "C:\\Games\\Vexa", "C:\\Games\\Vexa\\Saves"},
    {"%(install_path)", "C:\\Games\\Vexa/", "C:\\Games\\Vexa/"},
    {"%(REG:hkcu:Software\\Velmora:Lang)", "", "Deutsch"},
    {"%(reg:HKLM:Software\\Velmora:Lang)", "", "Polski"},
    {"%(REG:hkcr:.vxr:)", "", "Vexa.Replay"},
    {"%(REG:hkcu:Software\\Velmora:)", "", "default"},
    {"%(REG:hkcu:Software\\Velmora:Path)", "", "%ProgramFiles%\\Vexa"},
    {"[%(REG:hkcu:Software\\Velmora:Missing)]", "", "[]"},
    {"[%(REG:hkcu:Software\\Nobody:Lang)]", "", "[]"},
    {"[%(REG:hkcu:Software\\Velmora:Count)]", "", "[]"},
    {"[%(REG:hkcu:Software\\Velmora)]", "", "[]"},
    {"[%(REG:hkxx:Software\\Velmora:Lang)]", "", "[]"},
    {"%(REG:hkcu:Software\\Velmora:Full)", "", std::string(1024, 'x')},
    {"[%(REG:hkcu:Software\\Velmora:Over)]", "", "[]"},
    {"[%(REG:hkcu:Software\\Velmora:Terminated)]", "", "[]"},
    {"[%(VERSION)]", "C:\\Games", "[]"},
    {"a%bc", "", "abc"},
    {"end%", "", "end"},
    {"%%(INSTALL_PATH)", "C:\\Games", "%(INSTALL_PATH)"},
    {"keep %(INSTALL_PATH unclosed", "C:\\Games", "keep "},
    {"%(INSTALL_PATH)%(INSTALL_PATH)", "C:\\", "C:C:"},
    {"no references", "C:\\Games", "no references"},
    {"", "C:\\Games", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.expected, U8(ExpandRegistryText(W(c.text), W(c.installDir)))) << c.text;
  // Wide text all the way: a name outside the ANSI code page survives.
  _fake.SeedString(Hkcu, W("Software\\Velmora"), W("Name"), W("\xd0\x92\xd0\xb5\xd0\xba\xd1\x81\xd0\xb0 \xe2\x84\x96 2"));
  EXPECT_EQ("\xd0\x92\xd0\xb5\xd0\xba\xd1\x81\xd0\xb0 \xe2\x84\x96 2 in C:\\\xe6\xb8\xb8\xe6\x88\x8f",
            U8(ExpandRegistryText(W("%(REG:hkcu:Software\\Velmora:Name) in %(INSTALL_PATH)"),
                                  W("C:\\\xe6\xb8\xb8\xe6\x88\x8f\\"))));

  // On entry the position is the index just after the percent sign; on return it is where the
  // caller goes on reading. With no "(" there, it does not move.
  int position = 1;
  EXPECT_EQ("", U8(EvaluateExpression(W("C:\\G"), W("%x"), position)));
  EXPECT_EQ(1, position);
  position = 1;
  EXPECT_EQ("C:\\G", U8(EvaluateExpression(W("C:\\G\\"), W("%(INSTALL_PATH)rest"), position)));
  // "(" is at index 1, INSTALL_PATH takes 2 to 13 and ")" is at 14, so reading goes on at 15 with
  // "rest".
  EXPECT_EQ(15, position);
  position = 1;
  EXPECT_EQ("", U8(EvaluateExpression(W("C:\\G"), W("%(open"), position)));
  // The closing parenthesis is missing, so the position goes to the end of the text, whose length
  // is 6.
  EXPECT_EQ(6, position);

  EXPECT_EQ(0, TextToInt(W("")));
  // Leading spaces are skipped and reading stops at the first character that is no digit. Text
  // that does not start with a number gives 0, and values out of range are held at the limits of
  // int.
  EXPECT_EQ(12, TextToInt(W("  12abc")));
  EXPECT_EQ(-4, TextToInt(W("-4")));
  EXPECT_EQ(0, TextToInt(W("v3")));
  EXPECT_EQ(2147483647, TextToInt(W("99999999999")));
  // Written as a subtraction because 2147483648 does not fit an int, so its negation would not be
  // an int constant.
  EXPECT_EQ(-2147483647 - 1, TextToInt(W("-99999999999")));
}

TEST_F(Registration, TheUninstallKeyIsNeverClaimed)
{
  // A new system whose Uninstall key holds only the entry that an earlier
  // version of the product left (an upgrade keeps the registry).
  ASSERT_EQ(SysConst::ErrorSuccess, _fake.DeleteRegKey(Hklm, W(UninstallBase) + W("\\Other Game")));
  // The Uninstall key now holds nothing but this product's entry, which would be enough to claim
  // any other key. It is the exception, because every other program registers below it too.
  _fake.SeedString(Hklm, W(UninstallBase) + W("\\Vexa 2"), W("UninstallString"), W("C:\\Games\\Vexa 2\\UnInstall.exe"));
  WriteRegistration(_setup);
  const std::vector<std::string> expected = {"K:" + std::string(UninstallBase) + "\\Vexa 2"};
  EXPECT_EQ(expected, Lines());
  Rollback(_setup);
  EXPECT_TRUE(Exists(Hklm, UninstallBase));
  EXPECT_FALSE(Exists(Hklm, (std::string(UninstallBase) + "\\Vexa 2").c_str()));
}

// A deep ProgID registered twice, over what an earlier version of the
// product left: every key of its path that holds only what the script
// writes is claimed, however far the path goes on below it.
TEST_F(Registration, ADeepFileTypeThatAnEarlierVersionLeftIsClaimedWhole)
{
  std::string progId = "Vexa.Deep";
  // Backslashes in a ProgID make nested keys: one hundred levels below Vexa.Deep, with shell and
  // DefaultIcon under the last.
  for (int i = 0; i < 100; i++) progId += "\\k";
  const std::string program = "C:\\Games\\Vexa 2\\game.exe";
  _fake.SeedString(Hkcr, W(progId + "\\shell\\open\\command"), CString(), W("\"" + program + "\" \"%1\""));
  _fake.SeedString(Hkcr, W(progId + "\\DefaultIcon"), CString(), W(program + ",0"));
  const std::string line = ".vxd:" + progId + ":game.exe:0";
  _setup._fileTypes.Add(W(line));
  // On the second pass every key already exists, partly through the first pass, and must still
  // count as this program's.
  _setup._fileTypes.Add(W(line));
  WriteRegistration(_setup);

  std::vector<std::string> lines = Lines();
  std::string key = "Vexa.Deep";
  for (int i = 0; i <= 100; i++)
  {
    // Checks 101 keys, Vexa.Deep and the hundred below it. The failure message gives only the
    // length of the key, 9 for the first and 2 more for each level, since the path itself gets
    // long.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "C:" + key), lines.end()) << key.size();
    key += "\\k";
  }
  Rollback(_setup);
  EXPECT_FALSE(Exists(Hkcr, "Vexa.Deep"));
  // This key was not seeded, so it goes as one the run made, while Vexa.Deep goes as one it
  // claimed.
  EXPECT_FALSE(Exists(Hkcr, ".vxd"));
}
