#include "Setup/Common/privateFolder.hpp"

#include "Setup/Platform/testing/fakeSystem.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
// The private folders' parent (PrivateFoldersParent).
const CString Temp = CSTR("C:\\Windows\\Temp");
const CString Prefix = Temp + CSTR("\\Harbor Lights - Installer ");

size_t Records() { return RecordedPrivateFolders().size(); }

bool KeyExists(FakeSystem &fake)
{
  return fake.OpenRegKey(RegRoot::LocalMachine, PrivateFolderRecordKey) == SysConst::ErrorSuccess;
}

// The paths right in the parent whose name begins with the prefix's name.
std::vector<CString> FoldersOfTheForm(FakeSystem &fake, const CString &prefix)
{
  std::vector<CString> found;
  std::vector<FolderEntry> entries;
  const CString name = prefix.Mid(Temp.GetLength() + 1);
  if (fake.FindFiles(Temp + CSTR("\\*"), entries))
    for (const FolderEntry &entry : entries)
      if (entry.name.Left(name.GetLength()).CompareNoCase(name) == 0) found.push_back(Temp + CSTR("\\") + entry.name);
  return found;
}

// A folder that a killed run made: recorded, its pin gone with the run.
CString KilledRunsFolder(FakeSystem &fake, const CString &prefix = Prefix)
{
  SysHandle pin = 0;
  CString folder = MakePrivateFolder(prefix, CString(), pin);
  EXPECT_FALSE(folder.IsEmpty());
  fake.AddFile(folder + CSTR("\\dxsetup.exe"), "unpacked");
  fake.AddFile(folder + CSTR("\\pictures\\slide1.bmp"), "BM");
  fake.CloseSysHandle(pin);
  return folder;
}
} // namespace

// A private folder is recorded as it is made, tells itself from a folder
// put under its name, and its record goes with it, the key with the last
// record: the registry is as it was before.
TEST(PrivateFolder, RecordedWhileItLivesAndForgottenWithIt)
{
  FakeSystemScope scope;
  FakeSystem &fake = scope.fake;
  fake.CreateRegKey(RegRoot::LocalMachine, CSTR("SOFTWARE"));
  const std::string before = fake.RegistryText();
  SysHandle pin = 0, second = 0;
  const CString folder = MakePrivateFolder(Prefix, CString(), pin);
  const CString other = MakePrivateFolder(Temp + CSTR("\\STP"), CSTR(".tmp"), second);
  ASSERT_FALSE(folder.IsEmpty());
  ASSERT_FALSE(other.IsEmpty());
  EXPECT_EQ((std::vector<CString>{folder, other}).size(), Records());
  EXPECT_TRUE(IsRecordedPrivateFolder(folder));
  EXPECT_TRUE(IsRecordedPrivateFolder(other));
  EXPECT_FALSE(IsRecordedPrivateFolder(Temp)) << "a folder never recorded";

  fake.AddFile(folder + CSTR("\\setup.crc"), "list");
  EXPECT_TRUE(RemovePrivateFolder(folder, pin));
  EXPECT_EQ(0u, pin);
  EXPECT_FALSE(fake.Exists(folder));
  EXPECT_EQ(1u, Records());
  EXPECT_TRUE(KeyExists(fake)) << "it still holds the other record";

  // The other one moved aside (its pin closed) and a folder of the user's
  // put under its name: no longer the recorded one.
  fake.CloseSysHandle(second);
  ASSERT_TRUE(fake.RenameFile(other, Temp + CSTR("\\moved")));
  fake.AddFolder(other);
  EXPECT_FALSE(IsRecordedPrivateFolder(other));
  EXPECT_FALSE(IsRecordedPrivateFolder(Temp + CSTR("\\moved"))) << "recorded under its own path only";
  ForgetPrivateFolder(other);
  EXPECT_EQ(0u, Records());
  EXPECT_FALSE(KeyExists(fake));
  EXPECT_EQ(before, fake.RegistryText());
  EXPECT_EQ(0, fake.PinnedFolders());
}

// Without a record there is no private folder: one that cannot be
// recorded is removed again, and the run gets none.
TEST(PrivateFolder, AFolderThatCannotBeRecordedIsNotMade)
{
  FakeSystemScope scope;
  FakeSystem &fake = scope.fake;
  fake.DenyRegistryWrite(RegRoot::LocalMachine, CSTR("SOFTWARE"));
  SysHandle pin = 0;
  EXPECT_TRUE(MakePrivateFolder(Prefix, CString(), pin).IsEmpty());
  EXPECT_EQ(0u, pin);
  EXPECT_EQ(0, fake.PinnedFolders());
  EXPECT_TRUE(FoldersOfTheForm(fake, Prefix).empty());
}

// The parent is found through the system's folder call, never through the
// environment: TEMP is the user's.
TEST(PrivateFolder, TheParentIsTheWindowsFoldersTempWhateverTempSays)
{
  FakeSystemScope scope;
  FakeSystem &fake = scope.fake;
  fake.AddFolderLink(CSTR("C:\\Users\\Tester\\Link"), CSTR("C:\\Users\\Tester\\Documents"));
  fake.SetEnvironment(CSTR("TEMP"), CSTR("C:\\Users\\Tester\\Link"));
  fake.SetEnvironment(CSTR("TMP"), CSTR("C:\\Users\\Tester\\Link"));
  EXPECT_EQ(Temp, PrivateFoldersParent());
  fake.AddFolder(CSTR("C:\\WINNT"));
  fake.SetShellFolder(SysConst::CsidlWindows, CSTR("C:\\WINNT\\"));
  EXPECT_EQ(CString(CSTR("C:\\WINNT\\Temp")), PrivateFoldersParent());
}

// The held folder must be where its path names it: one that a link on the
// way put elsewhere is removed again, through its handle, and not used.
TEST(PrivateFolder, AFolderThatALinkPutElsewhereIsNotUsed)
{
  FakeSystemScope scope;
  FakeSystem &fake = scope.fake;
  const CString documents = CSTR("C:\\Users\\Tester\\Documents");
  fake.AddFile(documents + CSTR("\\notes.txt"), "mine");
  fake.AddFolderLink(CSTR("C:\\Users\\Tester\\Link"), documents);
  const std::vector<CString> before = fake.TreeBelow(documents);
  SysHandle pin = 0;
  EXPECT_TRUE(MakePrivateFolder(CSTR("C:\\Users\\Tester\\Link\\Harbor Lights - Installer "), CString(), pin).IsEmpty());
  EXPECT_EQ(0u, pin);
  EXPECT_EQ(0, fake.PinnedFolders());
  EXPECT_EQ(before, fake.TreeBelow(documents));
  EXPECT_EQ(0u, Records());
}

// The end of the run deletes the folder's content through its pin: when
// the path leads elsewhere by then (a folder above renamed, a link of the
// same name put in its place), nothing there is touched, and the folder
// itself, wherever it is now, goes.
TEST(PrivateFolder, TheContentGoesThroughThePinNeverThroughThePath)
{
  FakeSystemScope scope;
  FakeSystem &fake = scope.fake;
  SysHandle pin = 0;
  const CString folder = MakePrivateFolder(Prefix, CString(), pin);
  ASSERT_FALSE(folder.IsEmpty());
  fake.AddFile(folder + CSTR("\\dxsetup.exe"), "unpacked");
  fake.AddFile(folder + CSTR("\\data\\licence.txt"), "unpacked", SysConst::FileAttributeReadOnly);
  // The victim holds a folder of the private folder's name.
  const CString victim = CSTR("C:\\victim");
  const CString name = folder.Mid(Temp.GetLength() + 1);
  fake.AddFile(victim + CSTR("\\") + name + CSTR("\\dxsetup.exe"), "precious");
  fake.AddFile(victim + CSTR("\\") + name + CSTR("\\data\\licence.txt"), "precious");
  const std::vector<CString> before = fake.TreeBelow(victim);
  ASSERT_TRUE(fake.RenameFile(Temp, Temp + CSTR(".old")));
  fake.AddFolderLink(Temp, victim);

  EXPECT_TRUE(RemovePrivateFolder(folder, pin));
  EXPECT_EQ(0u, pin);
  EXPECT_EQ(0, fake.PinnedFolders());
  EXPECT_EQ(before, fake.TreeBelow(victim));
  EXPECT_EQ("precious", fake.FileData(victim + CSTR("\\") + name + CSTR("\\dxsetup.exe")));
  EXPECT_EQ(std::vector<CString>(), fake.TreeBelow(Temp + CSTR(".old")));
}

// A folder that cannot be removed whole keeps its record, so that a later
// sweep tries again.
TEST(PrivateFolder, AFolderLeftInPartKeepsItsRecord)
{
  FakeSystemScope scope;
  FakeSystem &fake = scope.fake;
  SysHandle pin = 0;
  const CString folder = MakePrivateFolder(Prefix, CString(), pin);
  fake.AddFile(folder + CSTR("\\oalinst.exe"), "running");
  fake.AddFile(folder + CSTR("\\licence.txt"), "text");
  fake.LockFile(folder + CSTR("\\oalinst.exe"));
  EXPECT_FALSE(RemovePrivateFolder(folder, pin));
  EXPECT_EQ(0, fake.PinnedFolders());
  EXPECT_FALSE(fake.Exists(folder + CSTR("\\licence.txt")));
  EXPECT_TRUE(IsRecordedPrivateFolder(folder));
  EXPECT_GT(fake.Pauses(), 0);

  // A program that lets go of its file a moment after it has ended: the
  // folder goes, with its record.
  SysHandle again = 0;
  const CString second = MakePrivateFolder(Prefix, CString(), again);
  fake.AddFile(second + CSTR("\\directx\\dxsetup.exe"), "just ended");
  fake.LockFile(second + CSTR("\\directx\\dxsetup.exe"));
  fake.SetPauseHook([second](FakeSystem &f, int) { f.UnlockFile(second + CSTR("\\directx\\dxsetup.exe")); });
  EXPECT_TRUE(RemovePrivateFolder(second, again));
  EXPECT_FALSE(fake.Exists(second));
  EXPECT_EQ(std::vector<CString>{folder}, RecordedPrivateFolders());
}

// The next run sweeps what killed runs of its application left: a folder
// that is still the recorded one and that nothing holds. Everything else
// of that name, of another name, or behind a link stays.
TEST(PrivateFolder, TheSweepTakesOnlyStaleFoldersItCanProveItsOwn)
{
  const CString windowsFile = CSTR("C:\\Windows\\win.ini");
  const CString saves = CSTR("C:\\Users\\Tester\\Documents\\Saves");
  struct Case
  {
    const char *what;
    // Makes the case; returns the folder that must stay as it is (empty:
    // none).
    std::function<CString(FakeSystem &)> arrange;
    size_t recordsAfter;
    // Folders of the payload form in TEMP after the sweep.
    size_t leftOfTheForm;
  } cases[] = {
    {"a stale recorded folder", [](FakeSystem &fake) { KilledRunsFolder(fake); return CString(); }, 0, 0},
    {"two of them", [](FakeSystem &fake) { KilledRunsFolder(fake); KilledRunsFolder(fake); return CString(); }, 0, 0},
    {"held by a running setup",
     [](FakeSystem &fake) {
       SysHandle pin = 0;
       const CString folder = MakePrivateFolder(Prefix, CString(), pin);
       fake.AddFile(folder + CSTR("\\licence.txt"), "in use");
       return folder;
     },
     1, 1},
    {"a folder of the name never recorded",
     [](FakeSystem &fake) {
       const CString planted = Prefix + CSTR("0123456789abcdef");
       fake.AddFile(planted + CSTR("\\mine.txt"), "the user's");
       return planted;
     },
     0, 1},
    {"the recorded name with another folder under it",
     [](FakeSystem &fake) {
       const CString folder = KilledRunsFolder(fake);
       fake.RenameFile(folder, Temp + CSTR("\\aside"));
       fake.AddFile(folder + CSTR("\\mine.txt"), "the user's");
       return folder;
     },
     0, 1},
    {"the recorded name with a link under it",
     [saves](FakeSystem &fake) {
       const CString folder = KilledRunsFolder(fake);
       fake.RenameFile(folder, Temp + CSTR("\\aside"));
       fake.AddFolderLink(folder, saves);
       return saves;
     },
     0, 1},
    {"another application's folder",
     [](FakeSystem &fake) { return KilledRunsFolder(fake, Temp + CSTR("\\Other Game - Installer ")); }, 1, 0},
    {"a longer name of the form", [](FakeSystem &fake) { return KilledRunsFolder(fake, Prefix + CSTR("0")); }, 1, 1},
    {"a recorded folder that is gone",
     [](FakeSystem &fake) {
       const CString folder = KilledRunsFolder(fake);
       fake.RenameFile(folder, Temp + CSTR("\\aside"));
       return Temp + CSTR("\\aside");
     },
     0, 0},
    {"a recorded folder with a link inside",
     [windowsFile](FakeSystem &fake) {
       const CString folder = KilledRunsFolder(fake);
       fake.AddFileLink(folder + CSTR("\\win.ini"), windowsFile);
       return CString();
     },
     1, 1},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    FakeSystemScope scope;
    FakeSystem &fake = scope.fake;
    fake.AddFile(windowsFile, "system");
    fake.AddFile(saves + CSTR("\\slot1.sav"), "saved");
    const CString kept = c.arrange(fake);
    const std::vector<CString> treeKept = kept.IsEmpty() ? std::vector<CString>() : fake.TreeBelow(kept);

    SweepStalePrivateFolders(Prefix, CString());

    EXPECT_EQ(c.recordsAfter, Records());
    EXPECT_EQ(c.recordsAfter > 0, KeyExists(fake));
    EXPECT_EQ("system", fake.FileData(windowsFile));
    EXPECT_EQ("saved", fake.FileData(saves + CSTR("\\slot1.sav")));
    if (!kept.IsEmpty())
    {
      EXPECT_TRUE(fake.Exists(kept));
      EXPECT_EQ(treeKept, fake.TreeBelow(kept));
    }
    const std::vector<CString> left = FoldersOfTheForm(fake, Prefix);
    EXPECT_EQ(c.leftOfTheForm, left.size());
    // A folder with a link in it keeps the link and loses the rest.
    for (const CString &folder : left)
    {
      if (!fake.Exists(folder + CSTR("\\win.ini"))) continue;
      EXPECT_EQ(std::vector<CString>{folder + CSTR("\\win.ini")}, fake.TreeBelow(folder));
    }
    // What stays recorded is a folder that is there and still the
    // recorded one.
    for (const CString &path : RecordedPrivateFolders()) EXPECT_TRUE(IsRecordedPrivateFolder(path)) << path.ToUtf8();
  }
}

#ifdef _WIN32
// The same on the system's own files and registry: a killed run's folder
// goes, a held one stays.
TEST(PrivateFolderWin32, TheSweepOnTheSystem)
{
  CString temp;
  ASSERT_TRUE(Sys().TempFolder(temp));
  const CString prefix = temp + CSTR("Quillfeather Sweep - Installer ");
  SysHandle stalePin = 0, heldPin = 0;
  const CString stale = MakePrivateFolder(prefix, CString(), stalePin);
  const CString held = MakePrivateFolder(prefix, CString(), heldPin);
  ASSERT_FALSE(stale.IsEmpty());
  ASSERT_FALSE(held.IsEmpty());
  ASSERT_TRUE(Sys().WriteNewFile(stale + CSTR("\\licence.txt"), "text"));
  ASSERT_TRUE(Sys().CreateFolder(stale + CSTR("\\data")));
  ASSERT_TRUE(Sys().WriteNewFile(stale + CSTR("\\data\\info.txt"), "text"));
  Sys().CloseSysHandle(stalePin);
  EXPECT_TRUE(IsRecordedPrivateFolder(stale));

  SweepStalePrivateFolders(prefix, CString());
  EXPECT_FALSE(Sys().Exists(stale));
  EXPECT_TRUE(Sys().Exists(held));
  EXPECT_TRUE(IsRecordedPrivateFolder(held));
  EXPECT_EQ(std::vector<CString>{held}, RecordedPrivateFolders());
  EXPECT_TRUE(RemovePrivateFolder(held, heldPin));
  EXPECT_TRUE(RecordedPrivateFolders().empty());
}
#endif
