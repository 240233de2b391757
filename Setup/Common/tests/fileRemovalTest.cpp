/*
 * Checks what the removal functions take away and what they leave, on a fake system that stands in
 * for the real one during each test. A test lays out files, folders, links or libraries in the
 * fake, calls the functions, then compares results and what still exists. For the Game Explorer,
 * stub functions exported by fake libraries note their calls in globals.
 */
#include "Setup/Platform/testing/fakeSystem.hpp"
#include "Setup/Common/fileRemoval.hpp"
#include "Setup/Common/gameExplorerGuid.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
class FileRemoval : public testing::Test
{
protected:

  // Declared before _system and so destroyed after it: the pointer given to the replacement stays
  // valid as long as the replacement exists.
  FakeSystem _fake;
  ScopedReplacement<ISystem> _system{SetSystem, &_fake};
};
} // namespace

TEST_F(FileRemoval, FoldersOnlyWhenEmptyAndNeverTheProtectedOnes)
{
  _fake.AddFolder(CSTR("C:\\Games\\Vexa 2\\Empty"));
  // Seen from C:\, where the test is expected to end up, the relative path in the table names this
  // folder, so its refusal must come from the form of the path.
  _fake.AddFolder(CSTR("C:\\Games\\Vexa 2\\Relative"));
  _fake.SetCurrentFolder(CSTR("C:\\Games\\Vexa 2"));
  _fake.AddFile(CSTR("C:\\Games\\Vexa 2\\Full\\save.dat"), "x");
  _fake.AddFolder(CSTR("C:\\Games\\Vexa 2\\Nested\\Inner"));
  _fake.AddFolder(CSTR("C:\\Elsewhere\\Target"));
  _fake.AddFolderLink(CSTR("C:\\Games\\Vexa 2\\Link"), CSTR("C:\\Elsewhere\\Target"));
  _fake.AddFolder(CSTR("C:\\Users\\Tester\\Desktop"));
  _fake.AddFolder(CSTR("C:\\Program Files"));
  std::vector<CString> protectedFolders = ProtectedShellFolders();
  // With an empty list IsProtectedFolderPath refuses only drive roots, and the Desktop rows would
  // have nothing to rest on.
  ASSERT_FALSE(protectedFolders.empty());

  const struct
  {
    const CStringChar *folder;
    bool checkEmpty;
    bool removed;
  } cases[] = {
    {CSTR("C:\\Games\\Vexa 2\\Empty"), true, true},
    {CSTR("C:\\Games\\Vexa 2\\Full"), true, false},
    {CSTR("C:\\Games\\Vexa 2\\Full"), false, false}, // the system refuses a full folder
    {CSTR("C:\\Games\\Vexa 2\\Nested"), true, false},
    {CSTR("C:\\Games\\Vexa 2\\Link"), true, false},   // a link is never removed
    {CSTR("C:\\Users\\Tester\\Desktop"), true, false}, // empty, but a shell folder
    {CSTR("C:\\Users\\Tester\\Desktop"), false, false},
    {CSTR("C:\\Games\\..\\Users\\Tester\\Desktop\\"), true, false},
    {CSTR("c:/users/tester/DESKTOP"), true, false},
    {CSTR("C:\\Program Files"), true, false},
    {CSTR("C:\\"), true, false},
    {CSTR("C:"), true, false},
    {CSTR("C:\\Games\\Vexa 2\\Missing"), true, false},
    {CSTR("Games\\Vexa 2\\Relative"), true, false}, // not a full path: never taken from the current folder
    {CSTR(""), true, false},
  };
  for (const auto &c : cases)
  {
    // Taken before the call, since a row such as the missing folder has nothing that could survive
    // it.
    bool existed = _fake.Exists(c.folder);
    EXPECT_EQ(RemoveEmptyDirectory(c.folder, protectedFolders, c.checkEmpty), c.removed) << CString(c.folder).ToUtf8();
    if (existed && !c.removed)
    {
      EXPECT_TRUE(_fake.Exists(c.folder)) << CString(c.folder).ToUtf8();
    }
  }
  EXPECT_FALSE(_fake.Exists(CSTR("C:\\Games\\Vexa 2\\Empty")));
  EXPECT_TRUE(_fake.Exists(CSTR("C:\\Elsewhere\\Target")));
  // The test began in C:\Games\Vexa 2, so a removal call has moved it; Windows does not remove a
  // folder that is a process's current one.
  EXPECT_EQ(_fake.GetCurrentFolder().CompareNoCase(CSTR("C:\\")), 0) << "the current folder is the drive root";
}

TEST_F(FileRemoval, FilesAndEmptinessChecks)
{
  _fake.AddFile(CSTR("C:\\Games\\a.pbo"), "data");
  _fake.AddFile(CSTR("C:\\Games\\locked.pbo"), "data");
  _fake.LockFile(CSTR("C:\\Games\\locked.pbo"));
  EXPECT_TRUE(DeleteFileIfExists(CSTR("C:\\Games\\a.pbo")));
  EXPECT_FALSE(_fake.Exists(CSTR("C:\\Games\\a.pbo")));
  EXPECT_FALSE(DeleteFileIfExists(CSTR("C:\\Games\\a.pbo")));
  EXPECT_FALSE(DeleteFileIfExists(CSTR("C:\\Games\\locked.pbo")));
  EXPECT_TRUE(_fake.Exists(CSTR("C:\\Games\\locked.pbo")));
  EXPECT_FALSE(DeleteFileIfExists(CString()));
  _fake.AddFile(CSTR("C:\\Games\\b.pbo"), "data");
  // From here "b.pbo" would lead to the file just added, so the refusal below is due to the name
  // not being a full path.
  _fake.SetCurrentFolder(CSTR("C:\\Games"));
  EXPECT_FALSE(DeleteFileIfExists(CSTR("b.pbo")));
  EXPECT_TRUE(_fake.Exists(CSTR("C:\\Games\\b.pbo")));
  EXPECT_TRUE(IsDirectoryEmpty(CString()));
  EXPECT_FALSE(IsDirectoryEmpty(CSTR("C:\\Games")));
  _fake.AddFolder(CSTR("C:\\Games\\Empty"));
  EXPECT_TRUE(IsDirectoryEmpty(CSTR("C:\\Games\\Empty")));
}

namespace
{
// The exports take no context argument, so the stubs report through globals. Both raise GCalls:
// one complete removal counts 2.
GameExplorerGuid GRemoved, GTasks;
int GCalls;
long GAME_EXPLORER_CALL RemoveFromGameExplorerStub(GameExplorerGuid *guid)
{
  GRemoved = *guid;
  ++GCalls;
  return 0;
}
long GAME_EXPLORER_CALL RemoveTasksStub(GameExplorerGuid *guid)
{
  GTasks = *guid;
  ++GCalls;
  return 0;
}
} // namespace

TEST_F(FileRemoval, GameExplorerEntryOnlyThroughTheProductsOwnLibrary)
{
  const CString folder = CSTR("C:\\Games\\Vexa 2");
  const std::map<std::string, void *> exports = {{"RemoveFromGameExplorer", (void *)&RemoveFromGameExplorerStub},
                                                 {"RemoveTasks", (void *)&RemoveTasksStub}};
  // All four libraries export the same stubs, so loading and using a wrong one would show in
  // GCalls.
  _fake.AddLibrary(folder + CSTR("\\GameuxInstallHelper.dll"), exports);
  _fake.AddLibrary(CSTR("C:\\Games\\Other\\GameuxInstallHelper.dll"), exports);
  _fake.AddLibrary(CSTR("C:\\Games\\GameuxInstallHelper.dll"), exports);
  _fake.AddLibrary(folder + CSTR("\\evil.dll"), exports);
  const CStringChar *guid = CSTR("{00ABCDEF-0012-BEEF-0A00-FF01109C0005}");
  const struct
  {
    // The ".." rows lead to libraries that exist: from C:\Games\Vexa 2, "\Sub\..\..\Other" comes
    // out at C:\Games\Other.
    CString argument;
    int calls;
  } cases[] = {
    {CString(guid) + CSTR(":") + folder + CSTR("\\GameuxInstallHelper.dll"), 2},
    {CString(guid) + CSTR(":C:\\Games\\Other\\GameuxInstallHelper.dll"), 0},
    // The folder above the log's is not the product's.
    {CString(guid) + CSTR(":C:\\Games\\GameuxInstallHelper.dll"), 0},
    {CString(guid) + CSTR(":") + folder + CSTR("\\..\\GameuxInstallHelper.dll"), 0},
    {CString(guid) + CSTR(":") + folder + CSTR("\\evil.dll"), 0},
    {CString(guid) + CSTR(":") + folder + CSTR("\\Sub\\..\\..\\Other\\GameuxInstallHelper.dll"), 0},
    {CString(guid) + CSTR(":GameuxInstallHelper.dll"), 0},
    {CString(CSTR("{nonsense}:")) + folder + CSTR("\\GameuxInstallHelper.dll"), 0},
    {CString(guid), 0},
  };
  for (const auto &c : cases)
  {
    GCalls = 0;
    memset(&GRemoved, 0, sizeof GRemoved);
    RemoveGameExplorerEntry(c.argument, folder);
    EXPECT_EQ(GCalls, c.calls) << c.argument.ToUtf8();
    EXPECT_EQ(_fake.LoadedLibraries(), 0) << "freed again";
  }
  // The refused rows left GRemoved zeroed, so one more accepted call fills it. Fields such as 0012
  // and 0A00 show that leading zeros survive parsing and formatting.
  RemoveGameExplorerEntry(CString(guid) + CSTR(":") + folder + CSTR("\\GameuxInstallHelper.dll"), folder);
  EXPECT_EQ(FormatGameExplorerGuid(GRemoved), "{00ABCDEF-0012-BEEF-0A00-FF01109C0005}");
  EXPECT_EQ(FormatGameExplorerGuid(GTasks), "{00ABCDEF-0012-BEEF-0A00-FF01109C0005}");
}
