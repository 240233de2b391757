/*
 * Checks the setup object's path, condition and message helpers against a fake system, so that
 * files, environment, registry and message boxes are all made up by the test. Tests that need the
 * system create its scope first, seed it, and then call CSetupObject. Outcomes are read from
 * return values, from strings changed in place, from _result and from the list of recorded boxes.
 * The macro and condition tests share one fixture with a common environment. The message tests
 * also depend on two things outside the object, the loaded text table and GAppName, and put both
 * back at their end.
 */
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/script/setupTexts.hpp"
#include "Setup/Setup/ui/setupUiHelpers.hpp"
#include "Setup/Platform/testing/fakeSystem.hpp"
#include "Setup/Setup/tests/setupTestHelpers.hpp"
#include "foundation/testing/captureSink.hpp"

#include <gtest/gtest.h>

namespace
{
// Three joins are covered: a folder without a trailing backslash, a drive root that has one
// already, and an empty path, which must not turn into "\Velmora Interactive", a path from the
// root of the current drive.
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

// Availability here means that the path exists. The second argument decides whether a miss is also
// recorded in _result: false leaves ResultOk, true sets ResultInternalError.
TEST(SetupFiles, Availability)
{
  FakeSystemScope system;
  system.fake.AddFolder(W("C:\\Game\\saves"));
  system.fake.AddFile(W("C:\\Game\\held.dat"), "x");
  system.fake.DenyFileReading(W("C:\\Game\\held.dat"));

  CSetupObject setup;
  EXPECT_TRUE(setup.IsFileAvailable(CSTR("C:\\Game\\saves"), true));
  EXPECT_TRUE(setup.IsFileAvailable(CSTR("C:\\Game\\held.dat"), true)) << "existence only";
  EXPECT_TRUE(system.fake.Boxes().empty());
  EXPECT_FALSE(setup.IsFileAvailable(CSTR("C:\\Game\\missing.exe"), false));
  EXPECT_EQ(setup._result, ResultOk);
  EXPECT_FALSE(setup.IsFileAvailable(CSTR("C:\\Game\\missing.exe"), true));
  EXPECT_EQ(setup._result, ResultInternalError);
  // One box in total for the two missing-file calls above, and none from the two calls that
  // succeeded.
  ASSERT_EQ(system.fake.Boxes().size(), 1u);
  EXPECT_EQ(system.fake.Boxes()[0].flags, SysConst::MbIconError);
}

// The test framework builds a new fixture object for each test, so what one test seeds in _system
// is set up afresh for the next.
class MacroTest : public testing::Test
{
protected:
  void SetUp() override
  {
    // ProgramFiles(x86) is not set here, so the first macro table runs without it; PathMacros adds
    // it before the second table.
    FakeSystem &fake = _system.fake;
    fake.SetEnvironment(W("userprofile"), W("C:\\Users\\Ada"));
    fake.SetEnvironment(W("ALLUSERSPROFILE"), W("C:\\ProgramData"));
    fake.SetEnvironment(W("temp"), W("C:\\Users\\Ada\\Temp"));
    fake.SetEnvironment(W("ProgramFiles"), W("C:\\Program Files"));
    fake.SetEnvironment(W("GAMEDRIVE"), W("G:"));
    // No shared documents folder: its fallback applies.
    fake.SetShellFolder(SysConst::CsidlCommonDocuments, CString());
  }
  FakeSystemScope _system;
};

// Both tables go through the same setup object, so a folder must be looked up again at each call:
// "documents" gives a path under C:\Users\Ada first and one under D:\Docs after the registry is
// seeded.
TEST_F(MacroTest, PathMacros)
{
  const CString shellFolders = W("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");
  // The rows fix several rules. Macro names ignore case, and a folder macro's result has no
  // trailing backslash, whether the relative part is "Frostvale\" or empty. "N" expands variables
  // and keeps the trailing backslash, giving "G:\Games\", while an unknown variable stays as
  // written. A macro that is not recognised, such as "other", returns the relative part untouched,
  // with its variables unexpanded.
  struct Case
  {
    const char *macro;
    const char *relative;
    const char *expected;
  } cases[] = {
    {"documents", "Frostvale", "C:\\Users\\Ada\\My Documents\\Frostvale"},
    {"DOCUMENTS", "Frostvale\\", "C:\\Users\\Ada\\My Documents\\Frostvale"},
    {"desktop", "", "C:\\Users\\Ada\\Desktop"},
    {"allusersdocuments", "Shared", "C:\\ProgramData\\My Documents\\Shared"},
    {"temp", "x", "C:\\Users\\Ada\\Temp\\x"},
    {"tmp", "", "C:\\Users\\Ada\\Temp"},
    {"S", "Velmora\\Frostvale", "C:\\Program Files\\Velmora\\Frostvale"},
    {"programfiles", "a", "C:\\Program Files\\a"},
    {"Sx86", "a", "C:\\Program Files\\a"},
    {"N", "%GAMEDRIVE%\\Games\\", "G:\\Games\\"},
    {"other", "%GAMEDRIVE%\\Games", "%GAMEDRIVE%\\Games"},
    {"N", "%UNKNOWN%\\x", "%UNKNOWN%\\x"},
  };
  CSetupObject setup;
  for (const Case &c : cases)
    EXPECT_EQ(U8(setup.ExpandPathMacro(W(c.macro), W(c.relative))), c.expected) << c.macro << " " << c.relative;

  // Overridden: the registry's shell folders, the shared documents folder and
  // the 32-bit program folder.
  _system.fake.SeedString(RegRoot::CurrentUser, shellFolders, W("Personal"), W("D:\\Docs\\"));
  // A registry folder may itself hold a variable: %userprofile% is expanded to C:\Users\Ada before
  // "a" is joined on. The "Personal" value above ends in a backslash instead, which must not be
  // doubled.
  _system.fake.SeedString(RegRoot::CurrentUser, shellFolders, W("Desktop"), W("%userprofile%\\Work Desk"));
  // Replaces the empty folder from SetUp, so the path no longer comes from ALLUSERSPROFILE and no
  // "My Documents" is added to it.
  _system.fake.SetShellFolder(SysConst::CsidlCommonDocuments, W("C:\\Users\\Public\\Documents"));
  _system.fake.SetEnvironment(W("ProgramFiles(x86)"), W("C:\\Program Files (x86)"));
  struct Case2
  {
    const char *macro;
    const char *relative;
    const char *expected;
  } overridden[] = {
    {"documents", "Frostvale", "D:\\Docs\\Frostvale"},
    {"desktop", "a", "C:\\Users\\Ada\\Work Desk\\a"},
    {"allusersdocuments", "Shared", "C:\\Users\\Public\\Documents\\Shared"},
    {"programfiles(x86)", "a", "C:\\Program Files (x86)\\a"},
    {"programs(x86)", "a", "C:\\Program Files (x86)\\a"},
  };
  for (const Case2 &c : overridden)
    EXPECT_EQ(U8(setup.ExpandPathMacro(W(c.macro), W(c.relative))), c.expected) << c.macro;

  // Too long once expanded: no path, not a cut one.
  CaptureSink sink;
  // A marker that tells an untouched string from an emptied one. On failure the form with an
  // output argument returns false and leaves it alone; the form that returns the path gives an
  // empty string.
  CString result = W("unchanged");
  EXPECT_FALSE(setup.ExpandPathMacro(W("documents"), W(std::string(255, 'x').c_str()), result));
  EXPECT_EQ(U8(result), "unchanged");
  // Expanded, this is C:\Users\Ada with 12 characters, a backslash and 250 more, 263 in all.
  EXPECT_EQ(U8(setup.ExpandPathMacro(W("N"), W(("%userprofile%\\" + std::string(250, 'y')).c_str()))), "");
  // A registry value too long to be a folder counts as absent.
  _system.fake.SeedString(RegRoot::CurrentUser, shellFolders, W("Personal"), W(std::string(300, 'z').c_str()));
  // The seeded 300 characters have replaced D:\Docs\, so the result is again the one from the user
  // profile, as in the first table.
  EXPECT_EQ(U8(setup.ExpandPathMacro(W("documents"), W("F"))), "C:\\Users\\Ada\\My Documents\\F");
}

TEST_F(MacroTest, CheckCondition)
{
  _system.fake.AddFile(W("C:\\Game\\present.txt"));
  _system.fake.AddFolder(W("C:\\Game\\folder"));
  _system.fake.AddFile(W("D:\\Base\\other.txt"));
  CSetupObject setup;
  // The base for rows whose second field is empty. A row with its own base looks only there:
  // present.txt exists in C:\Game but fails under D:\Base.
  setup._installDir = W("C:\\Game");
  // A condition is a file name, and a leading "!" turns the answer round. A folder does not count
  // as a file, so "folder" is false and "!folder" true. Both "" and a lone "!" hold, so "!" is not
  // simply the opposite of the empty condition.
  struct Case
  {
    const char *condition;
    const char *base;
    bool expected;
  } cases[] = {
    {"", "", true},
    {"present.txt", "", true},
    {"!present.txt", "", false},
    {"missing.txt", "", false},
    {"!missing.txt", "", true},
    {"folder", "", false},
    {"!folder", "", true},
    {"other.txt", "D:\\Base", true},
    {"other.txt", "D:\\Base\\", true},
    {"present.txt", "D:\\Base", false},
    {"!", "", true},
  };
  for (const Case &c : cases)
    EXPECT_EQ(setup.CheckCondition(W(c.condition), W(c.base)), c.expected) << c.condition << " in " << c.base;
}

TEST(SetupMessages, ShowMessageAndReports)
{
  FakeSystemScope system;
  LoadTestTable("LANGUAGE,English\n"
                "SETUP_STR_ERR_FILE_READ,Cannot read %1 for %0.\n"
                "SETUP_STR_ERR_FILE_NOT_FOUND,Missing: %1\n");
  // GAppName outlives the test, so its value is kept here and written back at the end.
  CString saved = GAppName;
  GAppName = W("Demo");
  CSetupObject setup;
  // Only the first box gets a prepared answer, and only its return value is checked.
  system.fake.QueueAnswer(SysConst::IdRetry);
  CString text = W("%0 and %0, not %1");
  EXPECT_EQ(setup.ShowMessage(text, SysConst::MbAbortRetryIgnore | SysConst::MbIconError), SysConst::IdRetry);
  EXPECT_EQ(U8(text), "Demo and Demo, not %1") << "the caller's text is changed";

  // The path holds "%0" on purpose: filling in the name after the path would turn it into
  // C:\Demo\setup.dat.
  setup.ReportFileReadError(CSTR("C:\\%0\\setup.dat"), false);
  EXPECT_EQ(setup._result, ResultOk);
  setup.ReportFileNotFound(CSTR("x.bin"), true);
  EXPECT_EQ(setup._result, ResultInternalError);
  setup.ShowMessageText(CSTR("plain"), SysConst::MbOk);
  std::vector<FakeSystem::MessageBoxCall> boxes = system.fake.Boxes();
  // Four calls, four boxes: the size must be right before the fixed indexes below are used.
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(U8(boxes[0].caption), "Demo") << "without an application object the name is the caption";
  EXPECT_EQ(boxes[0].flags, SysConst::MbAbortRetryIgnore | SysConst::MbIconError);
  // The path goes in as it is: its "%0" is not read again.
  EXPECT_EQ(U8(boxes[1].text), "Cannot read C:\\%0\\setup.dat for Demo.");
  EXPECT_EQ(boxes[1].flags, SysConst::MbIconError);
  EXPECT_EQ(U8(boxes[2].text), "Missing: x.bin");
  EXPECT_EQ(U8(boxes[3].text), "plain");
  GAppName = saved;
  ClearTestTables();
}

// A box of the program's own string resource: its text as the resource has
// it, "%0" expanded as in any box; a number without a string shows an
// empty text.
TEST(SetupMessages, ResourceMessageTakesTheProgramsString)
{
  FakeSystemScope system;
  LoadTestTable("LANGUAGE,English\n");
  CString saved = GAppName;
  GAppName = W("Demo");
  // Only number 101 gets a string, so the later call with 102 takes the path without one.
  system.fake.SetProgramString(101, W("%0 needs a newer system."));
  system.fake.QueueAnswer(SysConst::IdOk);
  CSetupObject setup;
  EXPECT_EQ(setup.ShowResourceMessage(101, SysConst::MbOk | SysConst::MbIconError), SysConst::IdOk);
  setup.ShowResourceMessage(102, SysConst::MbOk);
  std::vector<FakeSystem::MessageBoxCall> boxes = system.fake.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(U8(boxes[0].text), "Demo needs a newer system.");
  EXPECT_EQ(boxes[0].flags, SysConst::MbOk | SysConst::MbIconError);
  EXPECT_EQ(U8(boxes[1].text), "");
  GAppName = saved;
  ClearTestTables();
}
} // namespace
