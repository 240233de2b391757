// The script's path macros and file conditions.
#include "Setup/Platform/testing/fakeSystem.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/tests/setupTestHelpers.hpp"
#include "foundation/testing/captureSink.hpp"

#include <gtest/gtest.h>

namespace
{
// Gives each test its own fake system with a fixed environment, so the expected paths do not
// depend on the machine.
class MacroTest : public testing::Test
{
protected:
  void SetUp() override
  {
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

// The first table runs without registry values, so documents and desktop are built from
// userprofile, and Sx86 falls back to ProgramFiles. Macro names ignore case. N expands environment
// variables and leaves an unknown one as written, while an unknown macro returns its path
// unexpanded.
TEST_F(MacroTest, PathMacros)
{
  const CString shellFolders = W("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");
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
  // A registry folder may hold a variable itself: this one expands to C:\Users\Ada\Work Desk
  // before a is appended.
  _system.fake.SeedString(RegRoot::CurrentUser, shellFolders, W("Desktop"), W("%userprofile%\\Work Desk"));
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
  CString result = W("unchanged");
  EXPECT_FALSE(setup.ExpandPathMacro(W("documents"), W(std::string(255, 'x').c_str()), result));
  EXPECT_EQ(U8(result), "unchanged");
  EXPECT_EQ(U8(setup.ExpandPathMacro(W("N"), W(("%userprofile%\\" + std::string(250, 'y')).c_str()))), "");
  // A registry value too long to be a folder counts as absent.
  _system.fake.SeedString(RegRoot::CurrentUser, shellFolders, W("Personal"), W(std::string(300, 'z').c_str()));
  // The new value has replaced D:\Docs\, so the path is built from userprofile again.
  EXPECT_EQ(U8(setup.ExpandPathMacro(W("documents"), W("F"))), "C:\\Users\\Ada\\My Documents\\F");
}

// An empty condition holds, a leading ! inverts the test, and only a file counts as present, not a
// folder. A bare ! holds as well. The base folder, with or without a final backslash, takes the
// place of the install folder when it is given.
TEST_F(MacroTest, CheckCondition)
{
  _system.fake.AddFile(W("C:\\Game\\present.txt"));
  _system.fake.AddFolder(W("C:\\Game\\folder"));
  _system.fake.AddFile(W("D:\\Base\\other.txt"));
  CSetupObject setup;
  // Used by the rows whose base is empty.
  setup._installDir = W("C:\\Game");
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
} // namespace
