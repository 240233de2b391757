/*
 * Checks, through tables of paths, the guards that decide what a removal may touch. One test fixes
 * the common form in which folders are compared; the other two check which folders are refused and
 * which helper library is accepted, with mixed case and slashes among their inputs.
 */
#include "Setup/Setup/removalGuards.hpp"

#include <gtest/gtest.h>

namespace
{
std::string Narrow(const std::u16string &text)
{
  // Cuts each UTF-16 unit to one char, which is right only for ASCII such as these tables hold.
  return std::string(text.begin(), text.end());
}
} // namespace

TEST(RemovalGuards, NormalizesForComparison)
{
  const struct
  {
    const char16_t *in;
    const char16_t *out;
  } cases[] = {
    {u"C:\\Games\\Prod\\", u"c:\\games\\prod"},
    {u"c:/games//prod", u"c:\\games\\prod"},
    {u"C:\\", u"c:\\"},
    {u"C:", u"c:"},
    {u"\\\\?\\C:\\Games", u"c:\\games"},
    {u"\\\\Server\\Share\\Dir\\", u"\\\\server\\share\\dir"},
    {u"\\\\?\\UNC\\Server\\Share", u"\\\\server\\share"},
    {u"", u""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Narrow(NormalizeFolderForCompare(c.in)), Narrow(c.out)) << Narrow(c.in);
}

TEST(RemovalGuards, RefusesRootsShellFoldersAndTheirAncestors)
{
  // A folder is refused when it equals an entry here or lies above one: C:\Users holds Mira's
  // Desktop. The match has to end at a backslash, so Desktop2 and Desk pass, as do folders below
  // an entry.
  std::vector<std::u16string> shell = {u"C:\\Users\\Mira\\Desktop", u"C:\\Users\\Mira\\Documents", u"C:\\Program Files",
                                       u"C:\\users\\Public\\Desktop"};
  const struct
  {
    const char16_t *folder;
    bool refused;
  } cases[] = {
    {u"C:", true},
    {u"C:\\", true},
    {u"D:/", true},
    {u"\\", true},
    {u"", true},
    {u"\\\\server\\share", true},
    {u"\\\\server\\share\\", true},
    {u"C:\\Users\\Mira\\Desktop", true},
    {u"c:\\users\\mira\\desktop\\", true},
    {u"C:/Users/Mira/Desktop", true},
    {u"C:\\Users\\Mira", true},
    {u"C:\\Users", true},
    {u"C:\\Program Files", true},
    {u"C:\\USERS\\PUBLIC", true},
    {u"C:\\Users\\Mira\\Desktop\\Vexa Shortcuts", false},
    {u"C:\\Users\\Mira\\Desk", false},
    {u"C:\\Users\\Mira\\Desktop2", false},
    {u"C:\\Program Files\\Velmora\\Vexa 2", false},
    {u"C:\\Games", false},
    {u"\\\\server\\share\\Games", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(IsProtectedFolderPath(c.folder, shell), c.refused) << Narrow(c.folder);
}

TEST(RemovalGuards, GameExplorerLibraryOnlyBesideOrAboveTheLog)
{
  const std::u16string logFolder = u"C:\\Games\\Vexa 2\\Uninstall";
  const struct
  {
    const char16_t *library;
    bool allowed;
  } cases[] = {
    {u"C:\\Games\\Vexa 2\\Uninstall\\GameuxInstallHelper.dll", true},
    {u"C:\\Games\\Vexa 2\\GameuxInstallHelper.dll", true},
    {u"c:/games/vexa 2/gameuxinstallhelper.DLL", true},
    {u"C:\\GameuxInstallHelper.dll", true},
    {u"C:\\Games\\Vexa 2\\Uninstall\\Sub\\GameuxInstallHelper.dll", false},
    {u"C:\\Games\\Other\\GameuxInstallHelper.dll", false},
    {u"C:\\Games\\Vexa 2\\evil.dll", false},
    {u"C:\\Games\\Vexa 2\\GameuxInstallHelper.dll.exe", false},
    {u"\\\\attacker\\share\\GameuxInstallHelper.dll", false},
    {u"GameuxInstallHelper.dll", false},
    {u"Vexa 2\\GameuxInstallHelper.dll", false},
    {u"", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(IsAllowedGameExplorerLibrary(c.library, logFolder), c.allowed) << Narrow(c.library);
}
