// Shortcuts through the fake system: link names, the three lists with all
// users on and off, what each records in the uninstall logs, and the walk's
// failures.
#include "Setup/Setup/steps/setupShortcuts.hpp"

#include "Setup/Platform/testing/fakeSystem.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/steps/setupSteps.hpp"
#include "Setup/Setup/tests/setupTestHelpers.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// Each replaced character becomes exactly one blank, so a link name is the caption's length plus
// four for ".lnk". "..." gives three blanks, and "\r\t" gives two. Slashes between parts survive
// as folder separators, while leading ones are blanked so that the name stays relative. A part
// made up only of dots and blanks is blanked; "a..b" and ".hidden" keep their dots. An extension
// in the caption is kept, with ".lnk" added after it.
TEST(ShortcutNames, ForbiddenCharactersAndEscapesBecomeBlanks)
{
  const struct
  {
    const char *caption, *link;
  } cases[] = {
    {"Demo: Gold", "Demo  Gold.lnk"},
    {"a*b?c\"d<e>f|g", "a b c d e f g.lnk"},
    {"Tools\\Map Editor", "Tools\\Map Editor.lnk"},
    {"Tools/Map Editor", "Tools/Map Editor.lnk"},
    {"Read me.txt", "Read me.txt.lnk"},
    {"..\\..\\Startup\\Starfold", "  \\  \\Startup\\Starfold.lnk"},
    {"a\\..\\..\\b", "a\\  \\  \\b.lnk"},
    {"a/./b", "a/ /b.lnk"},
    {".. \\x", "   \\x.lnk"},
    {"...", "   .lnk"},
    {"\\Windows\\evil", " Windows\\evil.lnk"},
    {"\\\\server\\share\\x", "  server\\share\\x.lnk"},
    {"C:\\Windows\\evil", "C \\Windows\\evil.lnk"},
    {"C:evil", "C evil.lnk"},
    {"a..b\\.hidden", "a..b\\.hidden.lnk"},
    {"", ".lnk"},
    {"Star\nfold\r\t2\x7F", "Star fold  2 .lnk"},
  };
  for (const auto &c : cases) EXPECT_EQ(U8(ShortcutLinkName(W(c.caption))), c.link) << c.caption;
}

// One setup object over a fresh fake with one uninstall log.
class Shortcuts : public ::testing::Test
{
protected:
  // The log name has to be the same in _uninstallLogs and in _logs: the first holds the log that
  // collects lines, the second is what Add hands to the items so that their lines reach it.
  Shortcuts()
  {
    _setup._installDir = W("C:\\Games\\Starfold");
    _setup._startMenuGroup = W("Velmora Interactive\\Starfold");
    _fake.AddFolder(_setup._installDir);
    CStringArray none;
    _setup._uninstallLogs.Add(
      new CSetupLogFileItem(none, W("UnInstall.log"), W("UnInstall.exe"), W("Starfold"), W("Starfold"), true));
    _logs.Add(W("UnInstall.log"));
    _setup._integrationLogs.Add(W("UnInstall.log"));
  }

  // The caption goes into _source and becomes the link's name and description. An empty condition
  // means the link is made without a check, "x.exe" asks for that file in the install folder, and
  // "!x.exe" asks for its absence. With logged false the item gets a null log list, so its link
  // leaves no line.
  CSetupFileItem *Add(CObArray &list, const char *caption, const char *target, const char *arguments = "",
                      const char *icon = "", int index = -1, const char *condition = "", bool logged = true)
  {
    CSetupFileItem *item = new CSetupFileItem(logged ? &_logs : nullptr);
    item->_source = W(caption);
    item->_target = W(target);
    item->_arguments = W(arguments);
    item->_icon = W(icon);
    item->_iconIndex = index;
    item->_condition = W(condition);
    list.Add(item);
    return item;
  }
  CString Folder(int csidl)
  {
    CString folder;
    // EXPECT and not ASSERT, because ASSERT returns without a value and works only in void
    // functions. After a failure the caller goes on with whatever the string holds.
    EXPECT_TRUE(_fake.ShellFolder(csidl, folder));
    return folder;
  }
  // Reads the first log only, oldest line first, so back() on the result is the line recorded
  // last.
  std::vector<std::string> Lines() const
  {
    std::vector<std::string> lines;
    const CSetupLogFileItem *log = static_cast<const CSetupLogFileItem *>(_setup._uninstallLogs[0]);
    for (int i = 0; i < log->_lines.GetSize(); i++) lines.push_back(U8(log->_lines[i]));
    return lines;
  }
  // The D lines of every folder of the path below the drive root.
  static std::vector<std::string> FolderLines(const std::string &folder)
  {
    std::vector<std::string> lines;
    // The search starts at index 3, just past "C:\", so the drive root gets no line. For
    // "C:\Users\Tester" the loop finds the backslash at 8 and adds "D:C:\Users"; the full path
    // follows after the loop. The folder must come without a trailing backslash, or it would be
    // listed twice.
    for (size_t at = folder.find('\\', 3); at != std::string::npos; at = folder.find('\\', at + 1))
      lines.push_back("D:" + folder.substr(0, at));
    lines.push_back("D:" + folder);
    return lines;
  }
  ShellLink LinkAt(const CString &path)
  {
    ShellLink link;
    EXPECT_TRUE(_fake.ShellLinkAt(path, link)) << U8(path);
    return link;
  }

  // Declaration order matters: _fake refers to a member of _scope, so _scope has to be built
  // first. Being declared later, _setup is also destroyed before the fake system it worked on.
  FakeSystemScope _scope;
  FakeSystem &_fake = _scope.fake;
  CSetupObject _setup;
  CStringArray _logs;
};

TEST_F(Shortcuts, StartMenuLinksBelowTheGroupForTheUserAndForAllUsers)
{
  for (int allUsers = 0; allUsers <= 1; allUsers++)
  {
    SCOPED_TRACE(allUsers);
    // Each round has its own fake and setup in place of the fixture's, so the log lines and the
    // COM counts start from zero and can be compared exactly.
    FakeSystemScope scope;
    FakeSystem &fake = scope.fake;
    CSetupObject setup;
    // Unlike the fixture's folder this one ends in a backslash; the targets expected below still
    // have a single separator.
    setup._installDir = W("C:\\Games\\Starfold\\");
    setup._startMenuGroup = W("Velmora Interactive\\Starfold");
    setup._installForAllUsers = allUsers;
    CStringArray none;
    setup._uninstallLogs.Add(
      new CSetupLogFileItem(none, W("UnInstall.log"), W("UnInstall.exe"), W("Starfold"), W("Starfold"), true));
    // Only this file exists, which decides the conditions below: "starfold.exe" holds,
    // "editor.exe" fails and "!editor.exe" holds. Targets are not checked themselves: bin\gold.exe
    // and readme.txt are absent and still get links.
    fake.AddFile(W("C:\\Games\\Starfold\\starfold.exe"));
    CObArray &list = setup._startMenuShortcuts;
    Add(list, "Starfold", "starfold.exe", "-window -lang:en", "starfold.ico", -3, "starfold.exe");
    Add(list, "Map Editor", "editor.exe", "", "", 2, "editor.exe"); // not installed: skipped
    Add(list, "Demo: Gold", "bin\\gold.exe", "", "", 4, "!editor.exe");
    Add(list, "Tools\\Read me", "readme.txt");

    CreateStartMenuShortcuts(setup);

    CString programs;
    ASSERT_TRUE(fake.ShellFolder(allUsers ? SysConst::CsidlCommonPrograms : SysConst::CsidlPrograms, programs));
    EXPECT_EQ(U8(programs), allUsers ? "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"
                                     : "C:\\Users\\Tester\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs");
    const CString group = programs + W("\\Velmora Interactive\\Starfold\\");
    ShellLink link;
    ASSERT_TRUE(fake.ShellLinkAt(group + W("Starfold.lnk"), link));
    EXPECT_EQ(U8(link.target), "C:\\Games\\Starfold\\starfold.exe");
    EXPECT_EQ(U8(link.arguments), "-window -lang:en");
    EXPECT_EQ(U8(link.description), "Starfold");
    EXPECT_EQ(U8(link.iconFile), "C:\\Games\\Starfold\\starfold.ico");
    EXPECT_EQ(link.iconIndex, 0); // a negative index is written as 0
    EXPECT_EQ(U8(link.workingFolder), "C:\\Games\\Starfold");
    // The forbidden colon is blanked in the link's file name only; the description keeps the
    // caption as written. The working folder is the target's own folder, here bin, and not the
    // install folder.
    ASSERT_TRUE(fake.ShellLinkAt(group + W("Demo  Gold.lnk"), link));
    EXPECT_EQ(U8(link.target), "C:\\Games\\Starfold\\bin\\gold.exe");
    EXPECT_EQ(U8(link.iconFile), ""); // no icon file: no icon location
    EXPECT_EQ(U8(link.workingFolder), "C:\\Games\\Starfold\\bin");
    EXPECT_EQ(U8(link.description), "Demo: Gold");
    EXPECT_FALSE(fake.Exists(group + W("Map Editor.lnk")));
    ASSERT_TRUE(fake.ShellLinkAt(group + W("Tools\\Read me.lnk"), link));

    // The folder lines start at the top of the drive, so the shell folder's parents are listed as
    // well: ten D lines for the user's menu, seven for all users. They come once, ahead of the
    // first link, although the links share the group folder.
    std::vector<std::string> expected = FolderLines(U8(group.Left(group.GetLength() - 1)));
    expected.push_back("F:" + U8(group) + "Starfold.lnk");
    expected.push_back("F:" + U8(group) + "Demo  Gold.lnk");
    // A subfolder is recorded when the first link that needs it is reached, hence after the two
    // links before it.
    expected.push_back("D:" + U8(group) + "Tools");
    expected.push_back("F:" + U8(group) + "Tools\\Read me.lnk");
    const CSetupLogFileItem *log = static_cast<const CSetupLogFileItem *>(setup._uninstallLogs[0]);
    std::vector<std::string> lines;
    for (int i = 0; i < log->_lines.GetSize(); i++) lines.push_back(U8(log->_lines[i]));
    // Comparing the whole list also proves that the skipped Map Editor left no line and that no
    // folder was recorded twice.
    EXPECT_EQ(lines, expected);
    // One walk sets COM up once, however many links it makes.
    EXPECT_EQ(fake.ComInitializations(), 1);
    EXPECT_EQ(fake.ComUninitializations(), 1);
  }
}

TEST_F(Shortcuts, DesktopAndSendToWithAllUsersOnAndOff)
{
  Add(_setup._desktopShortcuts, "Starfold", "starfold.exe", "-fast");
  Add(_setup._desktopShortcuts, "Editor", "editor.exe", "", "", -1, "editor.exe"); // skipped
  Add(_setup._sendToShortcuts, "Starfold Viewer", "viewer.exe", "", "", -1, "viewer.exe"); // conditions ignored
  // Both rounds use the same setup object, so the log keeps growing; the checks in the loop
  // therefore search for a line and don't look at the last one.
  for (int allUsers = 0; allUsers <= 1; allUsers++)
  {
    SCOPED_TRACE(allUsers);
    _setup._installForAllUsers = allUsers;
    CreateDesktopShortcuts(_setup);
    CreateSendToShortcuts(_setup);
    // Only the desktop folder depends on the all-users setting; the send-to folder is the user's
    // in both rounds.
    const CString desktop = Folder(allUsers ? SysConst::CsidlCommonDesktopDirectory : SysConst::CsidlDesktopDirectory);
    const CString sendTo = Folder(SysConst::CsidlSendTo);
    EXPECT_EQ(U8(LinkAt(desktop + W("\\Starfold.lnk")).arguments), "-fast");
    EXPECT_FALSE(_fake.Exists(desktop + W("\\Editor.lnk")));
    EXPECT_EQ(U8(LinkAt(sendTo + W("\\Starfold Viewer.lnk")).target), "C:\\Games\\Starfold\\viewer.exe");
    std::vector<std::string> lines = Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "F:" + U8(desktop) + "\\Starfold.lnk"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "F:" + U8(sendTo) + "\\Starfold Viewer.lnk"), lines.end());
  }
  EXPECT_EQ(U8(Folder(SysConst::CsidlCommonDesktopDirectory)), "C:\\Users\\Public\\Desktop");
  // The user's send-to folder both times: one link there, recorded once.
  std::vector<std::string> lines = Lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string &l) { return l.find("Viewer") != l.npos; }),
            1);
  // Two rounds with two walks each give four.
  EXPECT_EQ(_fake.ComInitializations(), 4);
  EXPECT_EQ(_fake.ComUninitializations(), 4);
}

TEST_F(Shortcuts, ANameThatWouldEscapeItsFolderStaysInside)
{
  Add(_setup._startMenuShortcuts, "..\\..\\..\\Startup\\Starfold", "starfold.exe");
  Add(_setup._startMenuShortcuts, "C:\\Windows\\Starfold", "starfold.exe");
  Add(_setup._startMenuShortcuts, "\\\\server\\share\\Starfold", "starfold.exe");
  // The group name is cleaned like a caption: this one becomes two blank folders and "Start up",
  // with the line break turned into a blank.
  _setup._startMenuGroup = W("..\\..\\Start\nup");
  CreateStartMenuShortcuts(_setup);
  const CString programs = Folder(SysConst::CsidlPrograms);
  const std::string inside = U8(programs) + "\\";
  int links = 0;
  for (const std::string &line : Lines())
  {
    EXPECT_EQ(line.find(".."), std::string::npos) << line;
    // D lines are left out of the prefix check because they rightly name folders above the
    // programs folder, such as C:\Users.
    if (line[0] != 'F') continue;
    links++;
    // Position 2 skips the "F:" in front of the path.
    EXPECT_EQ(line.compare(2, inside.size(), inside), 0) << line;
  }
  EXPECT_EQ(links, 3);
  EXPECT_TRUE(_fake.Exists(programs + W("\\  \\  \\Start up\\  \\  \\  \\Startup\\Starfold.lnk")));
  EXPECT_TRUE(_fake.Exists(programs + W("\\  \\  \\Start up\\C \\Windows\\Starfold.lnk")));
  EXPECT_TRUE(_fake.Exists(programs + W("\\  \\  \\Start up\\  server\\share\\Starfold.lnk")));
  EXPECT_FALSE(_fake.Exists(W("C:\\Users\\Tester\\AppData\\Roaming\\Microsoft\\Windows\\Startup")));
}

TEST_F(Shortcuts, AnItemWithoutLogsStillGetsItsFoldersAndEachLogItsLines)
{
  CStringArray none;
  _setup._uninstallLogs.Add(
    new CSetupLogFileItem(none, W("UnTools.log"), W("UnTools.exe"), W("Tools"), W("Tools"), true));
  Add(_setup._startMenuShortcuts, "Quiet\\Starfold", "starfold.exe", "", "", -1, "", false);
  // The second name goes in before the next item is built, so that item belongs to both logs.
  _logs.Add(W("UnTools.log"));
  Add(_setup._startMenuShortcuts, "Starfold", "starfold.exe");
  CreateStartMenuShortcuts(_setup);
  const CString group = Folder(SysConst::CsidlPrograms) + W("\\Velmora Interactive\\Starfold\\");
  EXPECT_TRUE(_fake.IsFolder(group + W("Quiet")));
  EXPECT_EQ(U8(LinkAt(group + W("Quiet\\Starfold.lnk")).target), "C:\\Games\\Starfold\\starfold.exe");
  for (int i = 0; i < 2; i++)
  {
    const CSetupLogFileItem *log = static_cast<const CSetupLogFileItem *>(_setup._uninstallLogs[i]);
    // ASSERT, since an empty log would make the index on the next line -1.
    ASSERT_GT(log->_lines.GetSize(), 0);
    EXPECT_EQ(U8(log->_lines[log->_lines.GetSize() - 1]), "F:" + U8(group) + "Starfold.lnk");
    for (int j = 0; j < log->_lines.GetSize(); j++) EXPECT_EQ(U8(log->_lines[j]).find("Quiet"), std::string::npos);
  }
}

TEST_F(Shortcuts, AFolderThatCannotBeMadeEndsTheWalkAndFailedLinksStayRecorded)
{
  const CString group = Folder(SysConst::CsidlPrograms) + W("\\Velmora Interactive\\Starfold\\");
  _fake.AddFile(group + W("Tools")); // a file where a folder should go
  Add(_setup._startMenuShortcuts, "Starfold", "starfold.exe");
  Add(_setup._startMenuShortcuts, "Tools\\Editor\\Run", "editor.exe");
  Add(_setup._startMenuShortcuts, "Help", "help.exe");
  CreateStartMenuShortcuts(_setup);
  EXPECT_TRUE(_fake.Exists(group + W("Starfold.lnk")));
  EXPECT_FALSE(_fake.Exists(group + W("Help.lnk")));
  std::vector<std::string> lines = Lines();
  // The line for a folder is written before the attempt to make it, so Tools is recorded although
  // a file blocks it. Tools\Editor and Help are not reached.
  EXPECT_EQ(lines.back(), "D:" + U8(group) + "Tools"); // then the walk stopped
  EXPECT_EQ(_fake.ComUninitializations(), 1);

  // A link that cannot be saved is still recorded.
  _fake.FailShellLinks(true);
  // Takes out the item that would stop the walk again, so that Help is reached this time. RemoveAt
  // only drops the pointer, so the item is deleted first, while index 1 still leads to it.
  delete _setup._startMenuShortcuts[1];
  _setup._startMenuShortcuts.RemoveAt(1);
  CreateStartMenuShortcuts(_setup);
  EXPECT_FALSE(_fake.Exists(group + W("Help.lnk")));
  EXPECT_EQ(Lines().back(), "F:" + U8(group) + "Help.lnk");
}

TEST_F(Shortcuts, COMIsUndoneExactlyWhenItWasSetUp)
{
  Add(_setup._desktopShortcuts, "Starfold", "starfold.exe");
  // No desktop folder: nothing is made, and COM is undone all the same.
  _fake.SetShellFolder(SysConst::CsidlDesktopDirectory, W("C:\\Nowhere\\Desktop"));
  CreateDesktopShortcuts(_setup);
  // A missing desktop folder is not created, and not even a D line is recorded for it.
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(_fake.ComInitializations(), 1);
  EXPECT_EQ(_fake.ComUninitializations(), 1);
  // COM that does not initialise is not undone; the walk still records.
  _fake.SetShellFolder(SysConst::CsidlDesktopDirectory, W("C:\\Users\\Tester\\Desktop"));
  _fake.SetComAvailable(false);
  CreateDesktopShortcuts(_setup);
  // Still 1 from the first walk: the failed set-up added no undo.
  EXPECT_EQ(_fake.ComUninitializations(), 1);
  EXPECT_EQ(Lines().back(), "F:C:\\Users\\Tester\\Desktop\\Starfold.lnk");
}

TEST_F(Shortcuts, TheStepAndTheFinishActionsMakeTheirLinks)
{
  Add(_setup._startMenuShortcuts, "Starfold", "starfold.exe");
  Add(_setup._desktopShortcuts, "Starfold", "starfold.exe");
  Add(_setup._sendToShortcuts, "Starfold", "starfold.exe");
  EXPECT_EQ(_setup.ExecuteState(StateShortcuts), StateRegister);
  EXPECT_TRUE(_fake.Exists(Folder(SysConst::CsidlPrograms) + W("\\Velmora Interactive\\Starfold\\Starfold.lnk")));
  // The step makes the start-menu links only; desktop and send-to links wait for the finish
  // actions.
  EXPECT_FALSE(_fake.Exists(W("C:\\Users\\Tester\\Desktop\\Starfold.lnk")));

  _setup._showResultOk = false; // every finish action counts as checked
  // The two action names differ in their capitals on purpose of the check: both spellings have to
  // be recognised.
  _setup._finishActions.Add(new CString(W("E:+:A:createdesktop")));
  _setup._finishActions.Add(new CString(W("E:+:A:CreateSendTo")));
  RunFinishActions(_setup);
  EXPECT_TRUE(_fake.Exists(W("C:\\Users\\Tester\\Desktop\\Starfold.lnk")));
  const CString sendTo = Folder(SysConst::CsidlSendTo) + W("\\Starfold.lnk");
  EXPECT_TRUE(_fake.Exists(sendTo));
  // The actions run in list order, so the send-to link is the last one recorded.
  EXPECT_EQ(Lines().back(), "F:" + U8(sendTo));
}
} // namespace
