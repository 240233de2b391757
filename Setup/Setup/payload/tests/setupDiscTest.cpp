/*
 * Checks how a disc is searched for and how the request to insert it is worded. Each search runs
 * over a fake system whose drives and files the test arranges first, then three results are
 * compared: the returned bool, the root written to the caller's string, and the disc's own
 * _foundRoot. A hit on a drive leaves _foundRoot empty, a hit in a folder sets it to the same path
 * as the root, and a failed search changes neither. The wording test needs no fake system.
 */
#include "Setup/Setup/payload/setupDisc.hpp"

#include "Setup/Platform/testing/fakeSystem.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "Setup/Setup/tests/setupTestHelpers.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using SysConst::DriveCdRom;
using SysConst::DriveFixed;
using SysConst::DriveRemovable;

// Where FindDisc finds the disc "DISC2" (marker "disc2.id") of a setup in
// C:\Setup\, over the fake's drives (C: "SYSTEM" first, then those added).
TEST(FindDisc, DrivesAndFoldersBesideTheSetup)
{
  const struct Case
  {
    const char *what;
    bool testLabel;
    std::function<void(FakeSystem &)> arrange;
    bool found;
    const char *root;      // also what root keeps when nothing is found
    const char *foundRoot; // the disc's _foundRoot afterwards
  } cases[] = {
    {"label in another case", true,
     [](FakeSystem &f) {
       f.AddDrive(W("D:\\"), DriveCdRom, W("disc2"));
       f.AddFile(W("D:\\disc2.id"));
     },
     true, "D:\\", ""},
    {"another label", true,
     [](FakeSystem &f) {
       f.AddDrive(W("D:\\"), DriveCdRom, W("DISC1"));
       // The marker is present, so the label alone makes this search fail.
       f.AddFile(W("D:\\disc2.id"));
     },
     false, "<unchanged>", "<before>"},
    {"the marker missing", true,
     [](FakeSystem &f) {
       f.AddDrive(W("D:\\"), DriveCdRom, W("DISC2"));
       f.AddFile(W("D:\\readme.txt"));
     },
     false, "<unchanged>", "<before>"},
    {"a drive without a disc", true, [](FakeSystem &f) { f.AddDrive(W("D:\\"), DriveCdRom, W("")); }, false,
     "<unchanged>", "<before>"},
    {"the first of two drives", true,
     [](FakeSystem &f) {
       f.AddDrive(W("E:\\"), DriveCdRom, W("DISC2"));
       f.AddFile(W("E:\\disc2.id"));
       f.AddDrive(W("F:\\"), DriveRemovable, W("Disc2"));
       // Both drives match, as case is ignored in "Disc2"; E: wins because it comes first.
       f.AddFile(W("F:\\disc2.id"));
     },
     true, "E:\\", ""},
    {"label test off: the first drive with the marker", false,
     [](FakeSystem &f) {
       // D: has the right label but no marker, so it is passed over. E: is then taken although it
       // is a fixed drive labelled BACKUP, and F:, which matches in both, is never the answer.
       f.AddDrive(W("D:\\"), DriveCdRom, W("DISC2"));
       f.AddDrive(W("E:\\"), DriveFixed, W("BACKUP"));
       f.AddFile(W("E:\\disc2.id"));
       f.AddDrive(W("F:\\"), DriveCdRom, W("DISC2"));
       f.AddFile(W("F:\\disc2.id"));
     },
     true, "E:\\", ""},
    {"label test off: the system drive counts too", false, [](FakeSystem &f) { f.AddFile(W("C:\\disc2.id")); },
     true, "C:\\", ""},
    {"a folder beside the setup", true, [](FakeSystem &f) { f.AddFile(W("C:\\Setup\\Disc2\\disc2.id")); }, true,
     "C:\\Setup\\DISC2\\", "C:\\Setup\\DISC2\\"},
    {"a folder beside the setup's folder", true, [](FakeSystem &f) { f.AddFile(W("C:\\DISC2\\disc2.id")); }, true,
     "C:\\Setup\\..\\DISC2\\", "C:\\Setup\\..\\DISC2\\"},
    {"beside the setup before its parent", true,
     [](FakeSystem &f) {
       // The parent's copy is added first, so the expected root can't come from the order in which
       // the files were added.
       f.AddFile(W("C:\\DISC2\\disc2.id"));
       f.AddFile(W("C:\\Setup\\DISC2\\disc2.id"));
     },
     true, "C:\\Setup\\DISC2\\", "C:\\Setup\\DISC2\\"},
    {"a folder without the marker", true, [](FakeSystem &f) { f.AddFile(W("C:\\Setup\\DISC2\\other.id")); }, false,
     "<unchanged>", "<before>"},
    {"a file named like the label", true, [](FakeSystem &f) { f.AddFile(W("C:\\Setup\\DISC2")); }, false,
     "<unchanged>", "<before>"},
    {"a drive before a folder; the folder's root is forgotten", true,
     [](FakeSystem &f) {
       f.AddFile(W("C:\\Setup\\DISC2\\disc2.id"));
       f.AddDrive(W("D:\\"), DriveCdRom, W("DISC2"));
       f.AddFile(W("D:\\disc2.id"));
     },
     true, "D:\\", ""},
  };
  SetupGlobalsScope globals;
  for (const Case &c : cases)
  {
    // A new fake for each case keeps the drives and files of one case out of the next.
    FakeSystemScope scope;
    c.arrange(scope.fake);
    // This is a global, so each case sets it anew and can't inherit the value of the case before.
    GTestVolumeLabel = c.testLabel;
    // The data folder is not part of the result: a hit on D: gives "D:\", not "D:\data\", and the
    // marker lies outside that folder.
    CCdRom disc(W("DISC2"), W("disc2.id"), W("data\\"));
    // A non-empty start value tells a cleared field from an untouched one: a drive hit must give
    // "", a failed search must keep "<before>".
    disc._foundRoot = W("<before>");
    CString root = W("<unchanged>");
    EXPECT_EQ(c.found, FindDisc(disc, root, W("C:\\Setup\\"))) << c.what;
    EXPECT_EQ(c.root, U8(root)) << c.what;
    EXPECT_EQ(c.foundRoot, U8(disc._foundRoot)) << c.what;
  }
}

// A marker in a sub-folder of the disc, and a source folder given without
// its separator.
TEST(FindDisc, MarkerInAFolderAndSourceWithoutSeparator)
{
  FakeSystemScope scope;
  scope.fake.AddFile(W("C:\\Setup\\Install Disc 2\\data\\maps\\check.dat"));
  CCdRom disc(W("Install Disc 2"), W("data\\maps\\check.dat"), W(""));
  CString root;
  // The root must still come out with a separator between the source folder and the label, and one
  // at the end.
  ASSERT_TRUE(FindDisc(disc, root, W("C:\\Setup")));
  EXPECT_EQ("C:\\Setup\\Install Disc 2\\", U8(root));

  // The same disc put in a drive later: the drive is taken.
  scope.fake.AddDrive(W("G:\\"), DriveCdRom, W("INSTALL DISC 2"));
  scope.fake.AddFile(W("G:\\data\\maps\\check.dat"));
  // The folder copy still exists and the disc object is reused, so this shows that a drive goes
  // first and that the earlier folder result is dropped.
  ASSERT_TRUE(FindDisc(disc, root, W("C:\\Setup")));
  EXPECT_EQ("G:\\", U8(root));
  EXPECT_EQ("", U8(disc._foundRoot));
}

// The disc dialog's text: the label where the table's text puts "%1",
// otherwise after the text, quoted, with the full stop.
TEST(InsertDiscText, LabelInPlaceOrAfterTheText)
{
  const struct Case
  {
    const char *text, *shown;
  } cases[] = {
    {"Please insert the disc %1 of Harbor Lights.", "Please insert the disc HARBOR2 of Harbor Lights."},
    {"Please insert the Harbor Lights disc", "Please insert the Harbor Lights disc \"HARBOR2\"."},
    {"%1: %1", "HARBOR2: HARBOR2"},
    {"Insert 100%", "Insert 100% \"HARBOR2\"."},
    {"", " \"HARBOR2\"."},
  };
  // Every "%1" is replaced, while the lone "%" of "Insert 100%" is kept and counts as no
  // placeholder. An empty text still gets the space, the quoted label and the full stop.
  for (const Case &c : cases) EXPECT_EQ(c.shown, InsertDiscText(W(c.text), W("HARBOR2")).ToUtf8()) << c.text;
}
} // namespace
