#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/script/setupParse.hpp"
#include "Setup/Setup/steps/setupLogs.hpp"

#include "Setup/Platform/testing/fakeSystem.hpp"
#include "foundation/testing/captureSink.hpp"
#include "Setup/ClassLib/testing/textHelpers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::string U8(const CString &text)
{
  return text.ToUtf8();
}

std::vector<std::string> Lines(const CSetupLogFileItem &log)
{
  std::vector<std::string> lines;
  for (int i = 0; i < log._lines.GetSize(); i++) lines.push_back(U8(log._lines[i]));
  return lines;
}

class SetupLogsTest : public ::testing::Test
{
protected:
  SetupLogsTest()
  {
    setup._installDir = W("C:\\Games\\Prod");
    setup._sourceDir = W("C:\\Setup\\");
    scope.fake.AddFolder(W("C:\\Setup"));
    CStringArray none;
    first = new CSetupLogFileItem(none, W("UnInstall.log"), W("UnInstall.exe"), W("Prod Demo"), W("Prod Demo"), true);
    CStringArray current;
    current.Add(W("UnInstall.log"));
    second = new CSetupLogFileItem(current, W("UnTools.log"), W("UnTools.exe"), W(""), W("Prod Tools"), true);
    setup._uninstallLogs.Add(first);
    setup._uninstallLogs.Add(second);
    setup._integrationLogs.Add(W("UnInstall.log"));
  }

  FakeSystemScope scope;
  CSetupObject setup;
  CSetupLogFileItem *first;
  CSetupLogFileItem *second;
};
} // namespace

TEST_F(SetupLogsTest, FoldersOutermostFirstEachLineOnce)
{
  ASSERT_TRUE(setup.CreateTargetPath(CSTR("UnInstall.log"), W("C:\\Games\\Prod\\data\\a.pbo"), true));
  setup.AddLogEntry(CSTR("UnInstall.log"), 'F', W("C:\\Games\\Prod\\data\\a.pbo"));
  ASSERT_TRUE(setup.CreateTargetPath(CSTR("UnInstall.log"), W("C:\\Games\\Prod\\data\\b.pbo"), true));
  setup.AddLogEntry(CSTR("UnInstall.log"), 'F', W("C:\\Games\\Prod\\data\\b.pbo"));
  setup.AddLogEntry(CSTR("UnInstall.log"), 'F', W("C:\\Games\\Prod\\data\\b.pbo"));
  setup.AddLogEntry(CSTR("UnInstall.log"), 'F', W("C:\\Games\\Prod\\data\\B.pbo"));
  // A name no log bears, and the empty one, change nothing.
  setup.AddLogEntry(CSTR("uninstall.log"), 'F', W("C:\\elsewhere"));
  setup.AddLogEntry(CSTR(""), 'F', W("C:\\elsewhere"));
  EXPECT_EQ((std::vector<std::string>{"D:C:\\Games", "D:C:\\Games\\Prod", "D:C:\\Games\\Prod\\data",
                                      "F:C:\\Games\\Prod\\data\\a.pbo", "F:C:\\Games\\Prod\\data\\b.pbo",
                                      "F:C:\\Games\\Prod\\data\\B.pbo"}),
            Lines(*first));
  EXPECT_TRUE(scope.fake.IsFolder(W("C:\\Games\\Prod\\data")));

  // A file in a drive root records the drive; a folder path records its
  // last folder too; a missing drive fails and records nothing.
  ASSERT_TRUE(setup.CreateTargetPath(CSTR("UnTools.log"), W("C:\\x.txt"), true));
  ASSERT_TRUE(setup.CreateTargetPath(CSTR("UnTools.log"), W("C:\\Games\\Extra"), false));
  EXPECT_FALSE(setup.CreateTargetPath(CSTR("UnTools.log"), W("Q:\\Games\\y.txt"), true));
  EXPECT_EQ((std::vector<std::string>{"D:C:", "D:C:\\Games", "D:C:\\Games\\Extra"}), Lines(*second));
  // No log name: folders only.
  ASSERT_TRUE(setup.CreateTargetPath(CSTR(""), W("C:\\Other\\z.txt"), true));
  EXPECT_TRUE(scope.fake.IsFolder(W("C:\\Other")));
}

// The current directory ends in the deepest folder of the path that was
// there before the call, whether all of the path was there or only a part.
TEST_F(SetupLogsTest, CurrentDirectoryEndsInTheDeepestFolderThatWasThere)
{
  scope.fake.AddFolder(W("C:\\Games\\Prod\\data"));
  ASSERT_TRUE(setup.CreateTargetPath(CSTR("UnInstall.log"), W("C:\\Games\\Prod\\data\\a.pbo"), true));
  EXPECT_EQ("C:\\Games\\Prod\\data", U8(scope.fake.GetCurrentFolder()));
  ASSERT_TRUE(setup.CreateTargetPath(CSTR("UnInstall.log"), W("C:\\Games\\Prod\\maps\\deep\\b.pbo"), true));
  EXPECT_EQ("C:\\Games\\Prod", U8(scope.fake.GetCurrentFolder()));
  EXPECT_TRUE(scope.fake.IsFolder(W("C:\\Games\\Prod\\maps\\deep")));
  EXPECT_EQ((std::vector<std::string>{"D:C:\\Games", "D:C:\\Games\\Prod", "D:C:\\Games\\Prod\\data",
                                      "D:C:\\Games\\Prod\\maps", "D:C:\\Games\\Prod\\maps\\deep"}),
            Lines(*first));
}

TEST_F(SetupLogsTest, GoldenLogFilesAndTheSecondWriting)
{
  setup.CreateTargetPath(CSTR("UnInstall.log"), W("C:\\Games\\Prod\\data\\a.pbo"), true);
  setup.AddLogEntry(CSTR("UnInstall.log"), 'F', W("C:\\Games\\Prod\\data\\a.pbo"));
  setup.AddLogEntry(CSTR("UnInstall.log"), 'E', W("!data\\old.pbo:C:\\Games\\Prod\\data\\new.pbo"));
  setup.CreateTargetPath(CSTR("UnTools.log"), W("C:\\x.txt"), true);
  setup.AddLogEntry(CSTR("UnTools.log"), 'F', W("C:\\x.txt"));
  setup._userDataRecords.Add(W("P:Velmora\\Prod"));
  setup._userDataRecords.Add(W("D:Prod Saves"));
  AddUserDataRecords(setup);
  setup.WriteUninstallLogs();
  const std::string log1 = "Prod Demo\r\n"
                           "D:C:\\Games\r\n"
                           "D:C:\\Games\\Prod\r\n"
                           "D:C:\\Games\\Prod\\data\r\n"
                           "F:C:\\Games\\Prod\\data\\a.pbo\r\n"
                           "E:!data\\old.pbo:C:\\Games\\Prod\\data\\new.pbo\r\n"
                           "P:P:Velmora\\Prod\r\n"
                           "P:M:C:\\Games\\Prod\r\n"
                           "P:D:Prod Saves\r\n"
                           "F:C:\\Games\\Prod\\UnInstall.log\r\n"
                           "F:C:\\Games\\Prod\\UnTools.log\r\n";
  // An empty uninstall name still gives the first line.
  const std::string log2 = "\r\n"
                           "D:C:\r\n"
                           "F:C:\\x.txt\r\n"
                           "F:C:\\Games\\Prod\\UnTools.log\r\n";
  EXPECT_EQ(log1, scope.fake.FileData(W("C:\\Games\\Prod\\UnInstall.log")));
  EXPECT_EQ(log2, scope.fake.FileData(W("C:\\Games\\Prod\\UnTools.log")));

  // A desktop shortcut from the result dialog, then the logs once more: the
  // shortcut's lines come last, the logs' own lines keep their place.
  setup.CreateTargetPath(CSTR("UnInstall.log"), W("C:\\Users\\Tester\\Desktop\\Prod.lnk"), true);
  setup.AddLogEntry(CSTR("UnInstall.log"), 'F', W("C:\\Users\\Tester\\Desktop\\Prod.lnk"));
  setup.WriteUninstallLogs();
  EXPECT_EQ(log1 +
              "D:C:\\Users\r\n"
              "D:C:\\Users\\Tester\r\n"
              "D:C:\\Users\\Tester\\Desktop\r\n"
              "F:C:\\Users\\Tester\\Desktop\\Prod.lnk\r\n",
            scope.fake.FileData(W("C:\\Games\\Prod\\UnInstall.log")));
  EXPECT_EQ(log2, scope.fake.FileData(W("C:\\Games\\Prod\\UnTools.log")));
}

TEST_F(SetupLogsTest, ALogThatCannotBeWrittenIsReportedAndTheOthersAreWritten)
{
  setup.CreateTargetPath(CSTR("UnTools.log"), W("C:\\x.txt"), true);
  scope.fake.AddFile(W("C:\\Games\\Prod\\UnInstall.log"), "kept", SysConst::FileAttributeReadOnly);
  CaptureSink sink;
  setup.WriteUninstallLogs();
  EXPECT_TRUE(sink.Contains("UnInstall.log")) << ::testing::PrintToString(sink.Texts());
  EXPECT_EQ("kept", scope.fake.FileData(W("C:\\Games\\Prod\\UnInstall.log")));
  EXPECT_EQ("\r\nD:C:\r\nF:C:\\Games\\Prod\\UnTools.log\r\n", scope.fake.FileData(W("C:\\Games\\Prod\\UnTools.log")));
}

// A log is written beside its uninstaller: a name that is a full path (an
// uninstaller named by its full path) is the log's path, never a name below
// the install folder; any other name lies in the install folder.
TEST_F(SetupLogsTest, ALogNamedByAFullPathIsWrittenThere)
{
  const struct
  {
    const char *name;
    const char *path;
  } cases[] = {
    {"C:\\Tools\\Prod\\UnInstall.log", "C:\\Tools\\Prod\\UnInstall.log"},
    {"D:/Tools/UnInstall.log", "D:/Tools/UnInstall.log"},
    {"bin\\UnInstall.log", "C:\\Games\\Prod\\bin\\UnInstall.log"},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    FakeSystemScope local;
    local.fake.AddFolder(W("C:\\Tools\\Prod"));
    local.fake.AddFolder(W("D:\\Tools"));
    local.fake.AddFolder(W("C:\\Games\\Prod\\bin"));
    CSetupObject one;
    one._installDir = W("C:\\Games\\Prod");
    CStringArray none;
    one._uninstallLogs.Add(new CSetupLogFileItem(none, W(c.name), W("UnInstall.exe"), W("Prod"), W("Prod"), false));
    one.WriteUninstallLogs();
    EXPECT_EQ("Prod\r\nF:" + std::string(c.path) + "\r\n", local.fake.FileData(W(c.path)));
  }
}

TEST_F(SetupLogsTest, InstalledFilesList)
{
  setup.AddInstalledFile(W("C:\\Games\\Prod\\data\\a.pbo"), 1234567);
  setup.AddInstalledFile(W("C:\\Games\\Prod\\empty.txt"), 0);
  setup._installedFiles.Add(CString());
  setup.WriteInstalledFilesList();
  EXPECT_EQ("C:\\Games\\Prod\\data\\a.pbo?1234567\r\nC:\\Games\\Prod\\empty.txt?0\r\n",
            scope.fake.FileData(W("C:\\Setup\\checkFileList.lst")));
  setup._installedListName = W("files\u00e9.lst");
  setup.WriteInstalledFilesList();
  EXPECT_FALSE(scope.fake.FileData(W("C:\\Setup\\files\u00e9.lst")).empty());
}

// The start folder is the user's to write: a link planted under the list's
// name is replaced, never written through, and nothing else is left there.
TEST_F(SetupLogsTest, TheInstalledFilesListIsNeverWrittenThroughALink)
{
  scope.fake.AddFile(W("C:\\Windows\\system.ini"), "system settings");
  scope.fake.AddFileLink(W("C:\\Setup\\checkFileList.lst"), W("C:\\Windows\\system.ini"));
  const std::vector<CString> before = scope.fake.TreeBelow(W("C:\\Setup"));
  setup.AddInstalledFile(W("C:\\Games\\Prod\\a.pbo"), 12);
  setup.WriteInstalledFilesList();
  EXPECT_EQ("system settings", scope.fake.FileData(W("C:\\Windows\\system.ini")));
  EXPECT_EQ("C:\\Games\\Prod\\a.pbo?12\r\n", scope.fake.FileData(W("C:\\Setup\\checkFileList.lst")));
  EXPECT_EQ(0u, scope.fake.FileAttributes(W("C:\\Setup\\checkFileList.lst")) & SysConst::FileAttributeReparsePoint);
  EXPECT_EQ(before, scope.fake.TreeBelow(W("C:\\Setup")));

  // A link to a folder under the name is not replaced: reported, and the
  // new file goes again.
  scope.fake.AddFolder(W("C:\\Windows\\System32"));
  scope.fake.RemoveFile(W("C:\\Setup\\checkFileList.lst"));
  scope.fake.AddFolderLink(W("C:\\Setup\\checkFileList.lst"), W("C:\\Windows\\System32"));
  CaptureSink sink;
  setup.WriteInstalledFilesList();
  EXPECT_TRUE(sink.Contains("checkFileList.lst")) << ::testing::PrintToString(sink.Texts());
  EXPECT_EQ(before, scope.fake.TreeBelow(W("C:\\Setup")));
  EXPECT_EQ((std::vector<CString>{}), scope.fake.TreeBelow(W("C:\\Windows\\System32")));
}

// Many lines cost the same per line: a log of many thousand unique lines
// keeps them all in order, and a repeat of any is not added.
TEST_F(SetupLogsTest, LongLogsKeepOrderAndUniqueness)
{
  for (int i = 0; i < 20000; i++) setup.AddLogEntry(CSTR("UnInstall.log"), 'F', CString::FromInt(i));
  for (int i = 0; i < 20000; i += 7) setup.AddLogEntry(CSTR("UnInstall.log"), 'F', CString::FromInt(i));
  ASSERT_EQ(20000, first->_lines.GetSize());
  EXPECT_EQ("F:19999", U8(first->_lines[19999]));
  // Lines of any length.
  CString longText(CStringChar('x'), 70000);
  setup.AddLogEntry(CSTR("UnTools.log"), 'K', longText);
  EXPECT_EQ(70002, second->_lines[0].GetLength());
}

// A log takes its name from the uninstaller's file name: a "." in a folder
// name is no extension.
// The line goes into the first log of its name, also when logs are declared
// after lines were added; a second log of the same name gets none.
TEST_F(SetupLogsTest, TheFirstLogOfANameTakesTheLine)
{
  setup.AddLogEntry(CSTR("UnTools.log"), 'F', W("C:\\Games\\Prod\\one.txt"));
  CStringArray none;
  auto *again = new CSetupLogFileItem(none, W("UnTools.log"), W("UnTools.exe"), W(""), W("Again"), true);
  auto *late = new CSetupLogFileItem(none, W("Late.log"), W("Late.exe"), W(""), W("Late"), true);
  setup._uninstallLogs.Add(again);
  setup.AddLogEntry(CSTR("Late.log"), 'F', W("C:\\Games\\Prod\\early.txt"));
  setup._uninstallLogs.Add(late);
  setup.AddLogEntry(CSTR("UnTools.log"), 'F', W("C:\\Games\\Prod\\two.txt"));
  setup.AddLogEntry(CSTR("Late.log"), 'F', W("C:\\Games\\Prod\\late.txt"));
  EXPECT_EQ((std::vector<std::string>{"F:C:\\Games\\Prod\\one.txt", "F:C:\\Games\\Prod\\two.txt"}), Lines(*second));
  EXPECT_TRUE(Lines(*again).empty());
  EXPECT_EQ((std::vector<std::string>{"F:C:\\Games\\Prod\\late.txt"}), Lines(*late));
}

TEST(SetupLogNames, FromTheUninstallersFileName)
{
  const std::pair<const char *, const char *> cases[] = {
    {"UnInstall.exe", "UnInstall.log"},
    {"Tools.v2\\UnInstall", "Tools.v2\\UnInstall.log"},
    {"Tools.v2\\UnInstall.exe", "Tools.v2\\UnInstall.log"},
    {"bin/un.old.exe", "bin/un.old.log"},
    {".uninstall", ".uninstall.log"},
    {"C:un", "C:un.log"},
  };
  for (const auto &c : cases)
  {
    CSetupObject setup;
    TokenLine line;
    for (const char *field : {"U", "D", c.first, "Prod", "Prod Demo"}) line.Add(W(field));
    ScriptReadState state;
    std::vector<ScriptDiagnostic> diagnostics;
    ResolveScriptLine(setup, ReadScriptLine(line, 1, state, diagnostics));
    ASSERT_EQ(1, setup._uninstallLogs.GetSize()) << c.first;
    EXPECT_EQ(c.second, U8(static_cast<CSetupLogFileItem *>(setup._uninstallLogs[0])->_name)) << c.first;
  }
}
