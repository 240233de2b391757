// The setup's message boxes and file reports, and the product folder and
// file checks beside them.
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "Setup/Common/paths.hpp"
#include "Setup/Platform/testing/fakeSystem.hpp"
#include "Setup/Setup/tests/setupTestHelpers.hpp"

#include <gtest/gtest.h>

namespace
{
// The path is edited in place and joined with exactly one backslash: "D:\Games" gains one, the
// root "D:\" already ends in one and gets no second, and an empty path becomes the bare product
// name with no backslash before it.
TEST(SetupPaths, ProductFolder)
{
  CSetupObject setup;
  struct Folder
  {
    const char *in;
    const char *out;
  } folders[] = {{"D:\\Games", "D:\\Games\\Velmora Interactive"}, {"D:\\", "D:\\Velmora Interactive"},
                 {"", "Velmora Interactive"}};
  for (const Folder &f : folders)
  {
    CString path = W(f.in);
    setup.AppendProductFolder(path);
    EXPECT_EQ(U8(path), f.out);
  }
}

TEST(SetupFiles, Availability)
{
  FakeSystemScope system;
  system.fake.AddFolder(W("C:\\Game\\saves"));
  system.fake.AddFile(W("C:\\Game\\held.dat"), "x");
  system.fake.DenyFileReading(W("C:\\Game\\held.dat"));

  CSetupObject setup;
  // A folder passes, and so does a file that refuses reading, so a true result is no promise that
  // the path can be opened as a file.
  EXPECT_TRUE(setup.IsFileAvailable(CSTR("C:\\Game\\saves"), true));
  EXPECT_TRUE(setup.IsFileAvailable(CSTR("C:\\Game\\held.dat"), true)) << "existence only";
  EXPECT_TRUE(system.fake.Boxes().empty());
  // The quiet call comes first, while _result still holds ResultOk; the same miss with true then
  // moves it to ResultInternalError.
  EXPECT_FALSE(setup.IsFileAvailable(CSTR("C:\\Game\\missing.exe"), false));
  EXPECT_EQ(setup._result, ResultOk);
  EXPECT_FALSE(setup.IsFileAvailable(CSTR("C:\\Game\\missing.exe"), true));
  EXPECT_EQ(setup._result, ResultInternalError);
  // The count covers both misses, as the boxes are not cleared between them: two misses, one box.
  // The ASSERT also ends the test before index 0 could be read from an empty list.
  ASSERT_EQ(system.fake.Boxes().size(), 1u);
  EXPECT_EQ(system.fake.Boxes()[0].flags, SysConst::MbIconError);
}

TEST(SetupMessages, ShowMessageAndReports)
{
  FakeSystemScope system;
  LoadTestTable("LANGUAGE,English\n"
                "SETUP_STR_ERR_FILE_READ,Cannot read %1 for %0.\n"
                "SETUP_STR_ERR_FILE_NOT_FOUND,Missing: %1\n");
  SetupGlobalsScope globals;
  GAppName = W("Demo");
  CSetupObject setup;
  // The answer has to wait in the queue before the box is shown, since ShowMessage returns it at
  // once.
  system.fake.QueueAnswer(SysConst::IdRetry);
  // ShowMessage fills in the name only: both "%0" become "Demo", while "%1" stays because no
  // second value is given.
  CString text = W("%0 and %0, not %1");
  EXPECT_EQ(setup.ShowMessage(text, SysConst::MbAbortRetryIgnore | SysConst::MbIconError), SysConst::IdRetry);
  EXPECT_EQ(U8(text), "Demo and Demo, not %1") << "the caller's text is changed";

  // Even with false a box is shown, as boxes[1] proves below; the flag decides only about _result.
  setup.ReportFileReadError(CSTR("C:\\%0\\setup.dat"), false);
  EXPECT_EQ(setup._result, ResultOk);
  setup.ReportFileNotFound(CSTR("x.bin"), true);
  EXPECT_EQ(setup._result, ResultInternalError);
  setup.ShowMessageText(CSTR("plain"), SysConst::MbOk);
  // Boxes are kept in call order: 0 from ShowMessage, 1 from the read error, 2 from the missing
  // file, 3 from the plain text.
  std::vector<FakeSystem::MessageBoxCall> boxes = system.fake.Boxes();
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(U8(boxes[0].caption), "Demo") << "without an application object the name is the caption";
  EXPECT_EQ(boxes[0].flags, SysConst::MbAbortRetryIgnore | SysConst::MbIconError);
  // The path goes in as it is: its "%0" is not read again.
  EXPECT_EQ(U8(boxes[1].text), "Cannot read C:\\%0\\setup.dat for Demo.");
  EXPECT_EQ(boxes[1].flags, SysConst::MbIconError);
  EXPECT_EQ(U8(boxes[2].text), "Missing: x.bin");
  EXPECT_EQ(U8(boxes[3].text), "plain");
  ClearTestTables();
}

// A box of the program's own string resource: its text as the resource has
// it, "%0" expanded as in any box; a number without a string shows an
// empty text.
TEST(SetupMessages, ResourceMessageTakesTheProgramsString)
{
  FakeSystemScope system;
  LoadTestTable("LANGUAGE,English\n");
  SetupGlobalsScope globals;
  GAppName = W("Demo");
  system.fake.SetProgramString(101, W("%0 needs a newer system."));
  system.fake.QueueAnswer(SysConst::IdOk);
  CSetupObject setup;
  EXPECT_EQ(setup.ShowResourceMessage(101, SysConst::MbOk | SysConst::MbIconError), SysConst::IdOk);
  // Number 102 was given no string, yet its box is still counted.
  setup.ShowResourceMessage(102, SysConst::MbOk);
  std::vector<FakeSystem::MessageBoxCall> boxes = system.fake.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(U8(boxes[0].text), "Demo needs a newer system.");
  EXPECT_EQ(boxes[0].flags, SysConst::MbOk | SysConst::MbIconError);
  EXPECT_EQ(U8(boxes[1].text), "");
  ClearTestTables();
}
} // namespace
