// The fake's shell and user on their own, over the files they work on:
// shell folders, temporary files, links, boxes, bitmaps.
#include "Setup/Platform/testing/fakeShell.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace SysConst;

namespace
{
// The shell keeps its links and temporary files among the files, so the files are declared, and
// therefore built, before it.
struct FakeShellPart : testing::Test
{
  FakeCounters counters;
  FakeFiles files{counters};
  FakeShell shell{files, counters};

  void SetUp() override { files.AddDrive(CSTR("C:\\"), DriveFixed, CSTR("SYSTEM")); }
};

ShellLink LinkTo(const char *target)
{
  ShellLink link;
  link.target = CString::FromUtf8(target);
  link.description = CSTR("Lantern");
  return link;
}
} // namespace

TEST_F(FakeShellPart, ShellFoldersAndTemporaryFilesAreTheFilesFolders)
{
  const CString saves(CSTR("C:\\Users\\Wren\\Saved Games"));
  // This only records where the folder would be. Nothing is made among the files until a caller
  // asks with the create flag.
  shell.SetShellFolder(CsidlPersonal, saves);
  CString path;
  EXPECT_FALSE(shell.ShellFolder(CsidlPersonal, path)) << "the folder is not there yet";
  EXPECT_EQ(FakeCommon::LastError(), ErrorFileNotFound);
  // The flag is combined with the folder's number. The parents are missing as well at this point
  // and are made along with it.
  ASSERT_TRUE(shell.ShellFolder(CsidlPersonal | CsidlFlagCreate, path));
  EXPECT_EQ(path, saves);
  EXPECT_TRUE(files.IsFolder(saves)) << "made among the files";
  // No path was set for this folder, so there is nothing to report.
  EXPECT_FALSE(shell.ShellFolder(CsidlAppData, path));

  EXPECT_FALSE(shell.TempFolder(path)) << "no TEMP, no temporary folder";
  shell.SetEnvironment(CSTR("TEMP"), saves);
  ASSERT_TRUE(shell.TempFolder(path));
  // The path comes back with a closing backslash, as Windows gives it, so a file name can be added
  // directly.
  EXPECT_EQ(path, saves + CSTR("\\"));
  CString expanded;
  // Variable names match in any case, and an unknown one stays in the text, percent signs
  // included.
  ASSERT_TRUE(shell.ExpandEnvironment(CSTR("%temp%\\x %NONE%"), expanded));
  EXPECT_EQ(expanded, saves + CSTR("\\x %NONE%"));

  CString first, second;
  ASSERT_TRUE(shell.CreateTempFile(saves, CSTR("lantern"), first));
  ASSERT_TRUE(shell.CreateTempFile(saves, CSTR("lantern"), second));
  EXPECT_NE(first, second);
  EXPECT_TRUE(files.Exists(first));
  // Only three letters of the prefix are used, so lantern gives lan. The 4 covers the backslash
  // and those three letters.
  EXPECT_EQ(first.Left(saves.GetLength() + 4), saves + CSTR("\\lan"));
  EXPECT_FALSE(shell.CreateTempFile(CSTR("C:\\Missing"), CSTR("x"), first));
  EXPECT_EQ(FakeCommon::LastError(), ErrorDirectory);
}

TEST_F(FakeShellPart, ALinkIsKnownWhileTheFileItWasSavedAsIsThere)
{
  files.AddFolder(CSTR("C:\\Menu"));
  const CString at(CSTR("C:\\Menu\\Lantern.lnk"));
  EXPECT_FALSE(shell.CreateShellLink(at, LinkTo("C:\\Games\\lantern.exe"))) << "no COM on the thread";
  // From here the refusals have causes other than COM, such as the missing folder in the next
  // call.
  ASSERT_TRUE(shell.ComInitialize());
  EXPECT_FALSE(shell.CreateShellLink(CSTR("C:\\Nowhere\\x.lnk"), LinkTo("x")));
  EXPECT_EQ(FakeCommon::LastError(), ErrorPathNotFound);
  ASSERT_TRUE(shell.CreateShellLink(at, LinkTo("C:\\Games\\lantern.exe")));
  // The link is a real file whose content names the target, so tests of the files can see it as
  // well.
  EXPECT_NE(files.FileData(at).find("C:\\Games\\lantern.exe"), std::string::npos);
  ShellLink link;
  ASSERT_TRUE(shell.ShellLinkAt(CSTR("c:\\menu\\LANTERN.LNK"), link));
  EXPECT_EQ(link.target.ToUtf8(), "C:\\Games\\lantern.exe");

  ASSERT_TRUE(shell.CreateShellLink(at, LinkTo("C:\\Games\\other.exe")));
  ASSERT_TRUE(shell.ShellLinkAt(at, link));
  EXPECT_EQ(link.target.ToUtf8(), "C:\\Games\\other.exe") << "saved again over the same file";
  // The new content is no link at all, yet the link is still known: it is tied to the identity of
  // the file, not to its bytes.
  files.WriteWholeFile(at, "edited");
  EXPECT_TRUE(shell.ShellLinkAt(at, link)) << "the same file, written";

  ASSERT_TRUE(files.RemoveFile(at));
  EXPECT_FALSE(shell.ShellLinkAt(at, link));
  // Same name, new identity. A lookup by path alone would bring the old link back.
  files.AddFile(at, "another file under the name");
  EXPECT_FALSE(shell.ShellLinkAt(at, link)) << "a file made again under the name is no saved link";

  ASSERT_TRUE(shell.CreateShellLink(at, LinkTo("C:\\Games\\lantern.exe")));
  files.AddFile(CSTR("C:\\Menu\\new.lnk"), "other");
  // The moved file brings its own identity to the name, so the link saved just before no longer
  // matches, although the name was never free in between.
  ASSERT_TRUE(files.MoveFileOver(CSTR("C:\\Menu\\new.lnk"), at));
  EXPECT_FALSE(shell.ShellLinkAt(at, link)) << "replaced by another file";

  // COM is ready and the folder exists, so the refusal below can come only from this switch.
  shell.FailShellLinks(true);
  EXPECT_FALSE(shell.CreateShellLink(at, LinkTo("x")));
  EXPECT_EQ(FakeCommon::LastError(), ErrorAccessDenied);
  // The successful initialization is paired with one call here, and the two counters must agree at
  // the end.
  shell.ComUninitialize();
  EXPECT_EQ(shell.ComInitializations(), 1);
  EXPECT_EQ(shell.ComUninitializations(), 1);
}

TEST_F(FakeShellPart, BoxesTakeQueuedAnswersAndBitmapsAreFiles)
{
  shell.QueueAnswer(IdYes);
  EXPECT_EQ(shell.ShowMessageBox(CSTR("Replace?"), CSTR("Lantern"), MbYesNo), IdYes);
  // The one queued answer is used up. A box without an answer returns 0 instead of waiting, but it
  // is still recorded and counted as unanswered.
  EXPECT_EQ(shell.ShowMessageBox(CSTR("Again?"), CSTR("Lantern"), MbYesNo), 0);
  ASSERT_EQ(shell.Boxes().size(), 2u);
  EXPECT_EQ(shell.Boxes()[1].text.ToUtf8(), "Again?");
  EXPECT_EQ(shell.UnansweredBoxes(), 1);

  files.AddFile(CSTR("C:\\Setup\\side.bmp"), "BM...");
  files.AddFile(CSTR("C:\\Setup\\side.txt"), "text");
  EXPECT_NE(shell.LoadBitmapFile(CSTR("C:\\Setup\\side.bmp")), nullptr);
  // A file that is there but is no bitmap gives invalid data, while a missing one gives file not
  // found, so callers can tell them apart.
  EXPECT_EQ(shell.LoadBitmapFile(CSTR("C:\\Setup\\side.txt")), nullptr);
  EXPECT_EQ(FakeCommon::LastError(), ErrorInvalidData);
  EXPECT_EQ(shell.LoadBitmapFile(CSTR("C:\\Setup\\none.bmp")), nullptr);
  EXPECT_EQ(FakeCommon::LastError(), ErrorFileNotFound);
  // Three loads were tried, and only the one that succeeded is listed.
  EXPECT_EQ(shell.LoadedBitmaps().size(), 1u);

  void *arrow = shell.ShowWaitCursor();
  EXPECT_TRUE(shell.WaitCursorShown());
  // The cursor from ShowWaitCursor has to be handed back here. Restoring hides the wait cursor but
  // does not lower the count of times it was shown.
  shell.RestoreCursor(arrow);
  EXPECT_FALSE(shell.WaitCursorShown());
  EXPECT_EQ(shell.WaitCursorShows(), 1);
}

// Links and temporary files made on one thread while another changes the
// same folder through the files: no call waits for ever, and every file
// made is there (under the thread sanitizer, no race either).
TEST_F(FakeShellPart, SafeBesideTheFilesOnAnotherThread)
{
  files.AddFolder(CSTR("C:\\Menu"));
  ASSERT_TRUE(shell.ComInitialize());
  // These names begin with f and the links with l, so the threads share the folder but never a
  // link's file. Each file is removed in the same round and leaves nothing to count.
  std::thread other([this] {
    for (int i = 0; i < 200; ++i)
    {
      const CString name = CSTR("C:\\Menu\\f") + CString::FromInt(i);
      files.WriteWholeFile(name, "x");
      files.RemoveFile(name);
    }
  });
  for (int i = 0; i < 200; ++i)
  {
    CString temp;
    // Expectations and not assertions: an ASSERT would leave the test with the other thread still
    // joinable, and its destructor would end the program. The links are made on this thread
    // because it is the one that initialized COM.
    EXPECT_TRUE(shell.CreateShellLink(CSTR("C:\\Menu\\l") + CString::FromInt(i) + CSTR(".lnk"), LinkTo("x")));
    EXPECT_TRUE(shell.CreateTempFile(CSTR("C:\\Menu"), CSTR("tmp"), temp));
  }
  // Joined before the count, so that the other thread's last file is gone.
  other.join();
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(files.FindFiles(CSTR("C:\\Menu\\*"), entries));
  // 200 links and 200 temporary files. A lower number would mean that two temporary files got the
  // same name or that a file was lost.
  EXPECT_EQ(entries.size(), 400u);
}
