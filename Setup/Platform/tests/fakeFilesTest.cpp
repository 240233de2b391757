// The fake's files on their own: what a path leads to, held folders, the
// class library's handles.
#include "Setup/Platform/testing/fakeFiles.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace SysConst;

namespace
{
// The counters stand before the files because members are built in the order they are declared,
// and the files are built from the counters.
struct FakeFilesPart : testing::Test
{
  FakeCounters counters;
  FakeFiles files{counters};

  void SetUp() override
  {
    files.AddDrive(CSTR("C:\\"), DriveFixed, CSTR("SYSTEM"), 1000, 2000);
    // Only the inner folder is named, yet C:\Games becomes the current folder below, so adding a
    // folder has to make its parents too.
    files.AddFolder(CSTR("C:\\Games\\Lantern"));
    // Relative names in the tests, such as Lantern\save.dat, are resolved against this folder.
    ASSERT_TRUE(files.SetCurrentFolder(CSTR("C:\\Games")));
  }
};
} // namespace

TEST_F(FakeFilesPart, APathLeadsToOneFileWhoseIdentityOutlivesWritesAndRenamesOnly)
{
  ASSERT_TRUE(files.WriteWholeFile(CSTR("Lantern\\save.dat"), "one"));
  files.AddFileLink(CSTR("C:\\Games\\current.dat"), CSTR("C:\\Games\\Lantern\\save.dat"));
  FakeFiles::Target file, throughLink;
  // Forward slashes and other letter case must lead to the same file. The key is the settled form
  // of the path: full, in lower case, with backslashes.
  ASSERT_TRUE(files.Find(CSTR("c:/games/lantern/SAVE.dat"), file));
  ASSERT_TRUE(files.Find(CSTR("current.dat"), throughLink));
  EXPECT_TRUE(file.exists);
  EXPECT_EQ(file.key.ToUtf8(), "c:\\games\\lantern\\save.dat");
  EXPECT_EQ(throughLink.key, file.key);
  // Key and identity are compared apart because they part ways later: the key follows the path,
  // the identity follows the file.
  EXPECT_EQ(throughLink.identity, file.identity);

  FakeFiles::Target again;
  ASSERT_TRUE(files.WriteWholeFile(CSTR("C:\\Games\\Lantern\\save.dat"), "two"));
  ASSERT_TRUE(files.Find(CSTR("C:\\Games\\Lantern\\save.dat"), again));
  EXPECT_EQ(again.identity, file.identity) << "a rewrite is the same file";

  ASSERT_TRUE(files.RenameFile(CSTR("C:\\Games\\Lantern\\save.dat"), CSTR("C:\\Games\\Lantern\\old.dat")));
  ASSERT_TRUE(files.Find(CSTR("C:\\Games\\Lantern\\old.dat"), again));
  EXPECT_EQ(again.identity, file.identity) << "a renamed file is the same file";
  // Find still succeeds for a free name. Its result tells whether the path can be resolved, and
  // exists tells whether something is there, so callers have to look at both.
  ASSERT_TRUE(files.Find(CSTR("C:\\Games\\Lantern\\save.dat"), again));
  EXPECT_FALSE(again.exists);

  // The old name is filled again by a copy while the renamed file still lives, so two files exist
  // here and need two identities.
  ASSERT_TRUE(files.CopyFileTo(CSTR("C:\\Games\\Lantern\\old.dat"), CSTR("C:\\Games\\Lantern\\save.dat"), true));
  ASSERT_TRUE(files.Find(CSTR("C:\\Games\\Lantern\\save.dat"), again));
  EXPECT_NE(again.identity, file.identity) << "a copy is a file of its own";
  // The file is removed first so that the name is free for WriteNewFile. An identity kept by name
  // would wrongly match afterwards.
  ASSERT_TRUE(files.RemoveFile(CSTR("C:\\Games\\Lantern\\old.dat")));
  ASSERT_TRUE(files.WriteNewFile(CSTR("C:\\Games\\Lantern\\old.dat"), "three"));
  ASSERT_TRUE(files.Find(CSTR("C:\\Games\\Lantern\\old.dat"), again));
  EXPECT_NE(again.identity, file.identity) << "a file made again under the name is another file";

  // Here Find itself fails, unlike for a missing file: a bar is not allowed in a Windows name, and
  // the fake resolves no network share.
  EXPECT_FALSE(files.Find(CSTR("C:\\Games\\bad|name"), again));
  EXPECT_FALSE(files.Find(CSTR("\\\\server\\share\\x"), again));
}

TEST_F(FakeFilesPart, AHeldFolderStaysUntilItsPinCloses)
{
  SysHandle pin = 0;
  // The pin is an open handle on the new folder. While it is open the folder can be neither
  // removed nor renamed, which the calls below try in turn.
  ASSERT_TRUE(files.CreateSecuredFolder(CSTR("C:\\Games\\Held"), CSTR("D:P(A;;FA;;;SY)"), &pin));
  EXPECT_NE(pin, 0u);
  EXPECT_EQ(files.PinnedFolders(), 1);
  EXPECT_FALSE(files.RemoveFolder(CSTR("C:\\Games\\Held")));
  EXPECT_EQ(FakeCommon::LastError(), ErrorSharingViolation);
  EXPECT_FALSE(files.RenameFile(CSTR("C:\\Games\\Held"), CSTR("C:\\Games\\Moved")));
  // A number that is no open pin is refused and must leave the real pin open, as the next line
  // needs it.
  EXPECT_FALSE(files.ClosePin(pin + 1));
  EXPECT_TRUE(files.ClosePin(pin));
  EXPECT_FALSE(files.ClosePin(pin)) << "a pin closes once";
  EXPECT_TRUE(files.RemoveFolder(CSTR("C:\\Games\\Held")));
  // The security descriptor goes with the folder, so a later folder of that name would not inherit
  // it.
  EXPECT_TRUE(files.FolderDescriptor(CSTR("C:\\Games\\Held")).IsEmpty());
}

TEST_F(FakeFilesPart, RefusalsCarryTheSystemsErrors)
{
  files.AddFile(CSTR("C:\\Games\\Lantern\\readme.txt"), "r", FileAttributeReadOnly);
  files.AddFile(CSTR("C:\\Games\\Lantern\\game.exe"), "MZ");
  // The lock holds for the whole table. Creating over this file or renaming onto it still reports
  // the name as taken, so that check comes before the one for the lock.
  files.LockFile(CSTR("C:\\Games\\Lantern\\game.exe"));
  std::string data;
  uint64_t freeBytes = 0, totalBytes = 0;
  const CString folder(CSTR("C:\\Games\\Lantern")), readme(CSTR("C:\\Games\\Lantern\\readme.txt")),
    game(CSTR("C:\\Games\\Lantern\\game.exe"));
  // The calls are kept as lambdas so that they run one by one in the loop below, after the last
  // error was reset. A refused call must change nothing, because later cases use the same files
  // and folders.
  const struct
  {
    const char *what;
    std::function<bool()> call;
    uint32_t expected;
  } cases[] = {
    {"a file in a missing folder", [&] { return files.WriteWholeFile(CSTR("C:\\Games\\None\\x.txt"), "x"); },
     ErrorPathNotFound},
    {"a read-only file removed", [&] { return files.RemoveFile(readme); }, ErrorAccessDenied},
    {"a locked file removed", [&] { return files.RemoveFile(game); }, ErrorSharingViolation},
    {"a locked file written", [&] { return files.WriteWholeFile(game, "x"); }, ErrorSharingViolation},
    {"a folder that is not empty", [&] { return files.RemoveFolder(folder); }, ErrorDirNotEmpty},
    {"a drive's root", [&] { return files.RemoveFolder(CSTR("C:\\")); }, ErrorAccessDenied},
    {"a folder read as a file", [&] { return files.ReadWholeFile(folder, data); }, ErrorAccessDenied},
    {"a new file over one", [&] { return files.WriteNewFile(game, "x"); }, ErrorFileExists},
    {"a rename onto a name in use", [&] { return files.RenameFile(readme, game); }, ErrorAlreadyExists},
    {"a folder made twice", [&] { return files.CreateFolder(folder); }, ErrorAlreadyExists},
    {"a folder into itself", [&] { return files.RenameFile(CSTR("C:\\Games"), CSTR("C:\\Games\\Lantern\\In")); },
     ErrorInvalidParameter},
    {"free space of a missing folder", [&] { return files.DiskFreeSpace(CSTR("C:\\None"), freeBytes, totalBytes); },
     ErrorPathNotFound},
  };
  for (const auto &c : cases)
  {
    // Two neighbouring cases expect the same sharing violation. Without this reset, the code left
    // by the first would let the second pass even if it set no error.
    FakeCommon::Fail(ErrorSuccess);
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(FakeCommon::LastError(), c.expected) << c.what;
  }
  // No drive D: was added, so its type says that the root does not exist.
  EXPECT_EQ(files.DriveType(CSTR("D:\\")), DriveNoRootDir);
}

TEST_F(FakeFilesPart, TheClassLibrarysHandlesWriteThroughAndRenameAsAMove)
{
  CFileHandle handle = 0;
  const CString partial(CSTR("C:\\Games\\Lantern\\data.pak.part"));
  // The rename mode is what later permits Rename and RemoveOnClose on this handle. The handle
  // opened near the end lacks it and is refused both.
  ASSERT_EQ(files.Open(partial.GetString(), CFile::modeCreate | CFile::modeWrite | CFile::modeRename, handle), ErrorSuccess);
  uint32_t done = 0;
  ASSERT_EQ(files.Write(handle, "abcdef", 6, done), ErrorSuccess);
  EXPECT_EQ(done, 6u);
  EXPECT_EQ(files.FileData(partial), "abcdef") << "a write lands in the file at once";
  uint64_t position = 0;
  // The file holds 6 bytes, so 7 back from the end would be position -1.
  EXPECT_EQ(files.Seek(handle, -7, CFile::end, position), CFileOsError::NegativeSeek);
  // Position 8 lies two bytes past the end, which is allowed. The next write makes the file 9
  // bytes long: six letters, two zeros and the g.
  ASSERT_EQ(files.Seek(handle, 8, CFile::begin, position), ErrorSuccess);
  ASSERT_EQ(files.Write(handle, "g", 1, done), ErrorSuccess);
  // The length is given because a string built from the literal alone would stop at the first
  // zero.
  EXPECT_EQ(files.FileData(partial), std::string("abcdef\0\0g", 9)) << "the gap reads as zeros";

  // The target exists on purpose: renaming through a handle replaces it, whereas RenameFile
  // refuses a name in use.
  files.AddFile(CSTR("C:\\Games\\Lantern\\data.pak"), "old");
  ASSERT_EQ(files.Rename(handle, CSTR("C:\\Games\\Lantern\\data.pak")), ErrorSuccess);
  EXPECT_FALSE(files.Exists(partial));
  // The handle follows the file to its new name, so the mark lands on data.pak. The file stays
  // until the handle closes, as the count of open files shows.
  ASSERT_EQ(files.RemoveOnClose(handle, true), ErrorSuccess);
  EXPECT_TRUE(files.RemovedOnClose(CSTR("c:\\games\\lantern\\DATA.PAK")));
  EXPECT_EQ(files.OpenFiles(), 1);
  ASSERT_EQ(files.Close(handle), ErrorSuccess);
  EXPECT_FALSE(files.Exists(CSTR("C:\\Games\\Lantern\\data.pak"))) << "removed as it closed";
  // The handle is dead after the first close, and a second one must not lower the count of open
  // files below zero.
  EXPECT_EQ(files.Close(handle), ErrorInvalidHandle);
  EXPECT_EQ(files.OpenFiles(), 0);

  // A handle opened without the rename right neither moves nor is removed.
  files.AddFile(CSTR("C:\\Games\\Lantern\\notes.txt"), "n");
  ASSERT_EQ(files.Open(CSTR("C:\\Games\\Lantern\\notes.txt"), CFile::modeRead, handle), ErrorSuccess);
  EXPECT_EQ(files.Rename(handle, CSTR("C:\\Games\\Lantern\\other.txt")), ErrorAccessDenied);
  EXPECT_EQ(files.RemoveOnClose(handle, true), ErrorAccessDenied);
  char buffer[4] = {};
  // Four bytes are asked for and the file has one. A short read is a success, and done tells how
  // much arrived.
  ASSERT_EQ(files.Read(handle, buffer, sizeof buffer, done), ErrorSuccess);
  EXPECT_EQ(done, 1u);
  EXPECT_EQ(files.Close(handle), ErrorSuccess);
  EXPECT_EQ(files.Open(CSTR("C:\\Games\\Lantern\\missing.txt"), CFile::modeRead, handle), ErrorFileNotFound);
}
