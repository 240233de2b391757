// The path rules and the folder-tree deletion, on the fake system.
#include "Setup/Common/paths.hpp"
#include "Setup/ClassLib/testing/textHelpers.hpp"
#include "Setup/Platform/testing/fakeSystem.hpp"

#include <gtest/gtest.h>

namespace
{
TEST(SetupPaths, TrailingSlashRules)
{
  // A backslash is added unless the text is empty or already ends in either slash. The other way,
  // one slash goes, and only from a text longer than three characters: "C:\" and "ab/" have three
  // and stay, "abc/" has four and becomes "abc". Of two slashes at the end one remains.
  struct Case
  {
    const char *in;
    const char *with;
    const char *without;
  } cases[] = {
    {"", "", ""},           {"C:", "C:\\", "C:"},       {"C:\\", "C:\\", "C:\\"},     {"C:\\A\\", "C:\\A\\", "C:\\A"},
    {"/", "/", "/"},        {"C:\\A", "C:\\A\\", "C:\\A"}, {"ab/", "ab/", "ab/"},      {"abc/", "abc/", "abc"},
    {"C:\\A\\\\", "C:\\A\\\\", "C:\\A\\"},
  };
  for (const Case &c : cases)
  {
    // Old content must be replaced, also when the input is empty. The second call starts from the
    // first one's result.
    CString out = W("stale");
    EXPECT_EQ(Narrow(AssignWithTrailingSlash(out, W(c.in))), c.with) << c.in;
    EXPECT_EQ(Narrow(AssignWithoutTrailingSlash(out, W(c.in))), c.without) << c.in;
  }
}

TEST(SetupFiles, ExistenceAndFolders)
{
  FakeSystemScope system;
  system.fake.AddFile(W("C:\\Game\\game.exe"), "x");
  system.fake.AddFolder(W("C:\\Game\\saves"));
  EXPECT_TRUE(FileExistsW(CSTR("C:\\Game\\game.exe")));
  EXPECT_TRUE(FileExists("C:\\GAME\\GAME.EXE"));
  EXPECT_FALSE(FileExistsW(CSTR("C:\\Game\\saves"))) << "a folder is no file";
  EXPECT_FALSE(FileExistsW(CSTR("C:\\Game\\missing.exe")));
  EXPECT_FALSE(FileExistsW(CSTR("")));
  // A file that another program holds open against reading does not count.
  system.fake.AddFile(W("C:\\Game\\held.dat"), "x");
  system.fake.DenyFileReading(W("C:\\Game\\held.dat"));
  EXPECT_FALSE(FileExistsW(CSTR("C:\\Game\\held.dat")));
  EXPECT_FALSE(FileExists("C:\\Game\\held.dat"));

  // The last part counts as a file's name: A and B are made, file.txt is not.
  CreateFolderPath("C:\\Game\\A\\B\\file.txt");
  EXPECT_EQ(system.fake.FileAttributes(W("C:\\Game\\A\\B")) & SysConst::FileAttributeDirectory,
            SysConst::FileAttributeDirectory);
  EXPECT_EQ(system.fake.FileAttributes(W("C:\\Game\\A\\B\\file.txt")), SysConst::InvalidFileAttributes);
}

TEST(SetupPaths, FindOneOf)
{
  // The result is an index into the whole text, not counted from start: "a:b|c" searched from 2
  // passes over the colon at 1 and gives 3. A start below zero or at the text's length gives -1,
  // as does an empty set of characters.
  struct Case
  {
    const char *text;
    const char *chars;
    int start;
    int expected;
  } cases[] = {
    {"a:b|c", ":|", 0, 1}, {"a:b|c", ":|", 2, 3}, {"a:b|c", "|", 4, -1}, {"abc", "c", 3, -1},
    {"abc", "a", -1, -1},  {"", "a", 0, -1},      {"abc", "", 0, -1},    {"abc", "c", 2, 2},
  };
  for (const Case &c : cases) EXPECT_EQ(FindOneOf(W(c.text), W(c.chars), c.start), c.expected) << c.text << c.start;
}

TEST(SetupFiles, DeleteDirectoryTree)
{
  FakeSystemScope system;
  FakeSystem &fake = system.fake;
  // The read-only attribute must not stop the deletion, neither at the top nor deeper down.
  fake.AddFile(W("C:\\Tree\\a.txt"), "a", SysConst::FileAttributeReadOnly);
  fake.AddFile(W("C:\\Tree\\sub\\deeper\\b.txt"), "b", SysConst::FileAttributeReadOnly | SysConst::FileAttributeHidden);
  fake.AddFile(W("C:\\Outside\\keep.txt"), "k");
  // Both links lead to the same outside folder, so a deletion that followed either one would take
  // keep.txt.
  fake.AddFolderLink(W("C:\\Tree\\link"), W("C:\\Outside"));
  fake.AddFolderLink(W("C:\\LinkRoot"), W("C:\\Outside"));

  DeleteDirectoryTree("C:\\Tree\\sub", false);
  EXPECT_TRUE(fake.Exists(W("C:\\Tree\\sub"))) << "the folder itself stays";
  EXPECT_FALSE(fake.Exists(W("C:\\Tree\\sub\\deeper")));

  DeleteDirectoryTree("C:\\Tree", true);
  EXPECT_FALSE(fake.Exists(W("C:\\Tree\\a.txt")));
  EXPECT_TRUE(fake.Exists(W("C:\\Tree\\link"))) << "a link stays in place";
  EXPECT_TRUE(fake.Exists(W("C:\\Tree"))) << "and so does the folder that holds it";
  EXPECT_TRUE(fake.Exists(W("C:\\Outside\\keep.txt")));

  // A link given as the root is neither followed nor removed, even when the flag asks for the
  // folder itself to go.
  DeleteDirectoryTree("C:\\LinkRoot", true);
  DeleteDirectoryTreeW(CSTR("C:\\LinkRoot\\"), false);
  EXPECT_TRUE(fake.Exists(W("C:\\LinkRoot")));
  EXPECT_TRUE(fake.Exists(W("C:\\Outside\\keep.txt")));

  // These calls must simply return, and a path that names a file must leave that file alone.
  DeleteDirectoryTree("", true);
  DeleteDirectoryTree(nullptr, true);
  DeleteDirectoryTree("C:\\Missing", true);
  DeleteDirectoryTree("C:\\Outside\\keep.txt", true);
  EXPECT_TRUE(fake.Exists(W("C:\\Outside\\keep.txt")));

  fake.AddFile(W("C:\\Plain\\x\\y.txt"));
  DeleteDirectoryTreeW(CSTR("C:\\Plain\\"), true);
  EXPECT_FALSE(fake.Exists(W("C:\\Plain")));
}
} // namespace
