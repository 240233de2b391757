/*
 * Checks, table by table, the text rules that decide which folders and files a removal may touch.
 * Each test walks its own rows, passes the paths to one function and compares the answer with the
 * row's last field. The rows share no state, and a mismatch is reported with its input while the
 * remaining rows still run, so a new case is just another row.
 */
#include "Setup/Common/removalGuards.hpp"
#include "Setup/ClassLib/testing/textHelpers.hpp"

#include <gtest/gtest.h>

// Case, slash direction, doubled slashes and a trailing slash must not make two spellings of one
// folder differ. A drive root is the exception: "C:\" keeps its backslash and "C:" gains none, so
// the two stay different texts. The "\\?\" prefix is dropped, and "\\?\UNC\" shrinks to the plain
// "\\" of a share.
TEST(RemovalGuards, NormalizesForComparison)
{
  const struct
  {
    const CStringChar *in;
    const CStringChar *out;
  } cases[] = {
    {CSTR("C:\\Games\\Prod\\"), CSTR("c:\\games\\prod")},
    {CSTR("c:/games//prod"), CSTR("c:\\games\\prod")},
    {CSTR("C:\\"), CSTR("c:\\")},
    {CSTR("C:"), CSTR("c:")},
    {CSTR("\\\\?\\C:\\Games"), CSTR("c:\\games")},
    {CSTR("\\\\Server\\Share\\Dir\\"), CSTR("\\\\server\\share\\dir")},
    {CSTR("\\\\?\\UNC\\Server\\Share"), CSTR("\\\\server\\share")},
    {CSTR(""), CSTR("")},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Narrow(NormalizeFolderForCompare(c.in)), Narrow(c.out)) << Narrow(c.in);
}

// The comparison must go by whole path parts. "C:\Users\Mira" is refused because a listed folder
// lies below it, while "Desk" and "Desktop2" merely share letters with "Desktop" and pass. Folders
// inside a listed one pass too, and "\\server\share" counts as a root where "\\server\share\Games"
// does not.
TEST(RemovalGuards, RefusesRootsShellFoldersAndTheirAncestors)
{
  // The last entry is spelled "users" on purpose: the row "C:\USERS\PUBLIC" is refused only if
  // case is ignored in the list as well.
  std::vector<CString> shell = {CSTR("C:\\Users\\Mira\\Desktop"), CSTR("C:\\Users\\Mira\\Documents"), CSTR("C:\\Program Files"),
                                       CSTR("C:\\users\\Public\\Desktop")};
  const struct
  {
    const CStringChar *folder;
    bool refused;
  } cases[] = {
    {CSTR("C:"), true},
    {CSTR("C:\\"), true},
    {CSTR("D:/"), true},
    {CSTR("\\"), true},
    {CSTR(""), true},
    {CSTR("\\\\server\\share"), true},
    {CSTR("\\\\server\\share\\"), true},
    {CSTR("C:\\Users\\Mira\\Desktop"), true},
    {CSTR("c:\\users\\mira\\desktop\\"), true},
    {CSTR("C:/Users/Mira/Desktop"), true},
    {CSTR("C:\\Users\\Mira"), true},
    {CSTR("C:\\Users"), true},
    {CSTR("C:\\Program Files"), true},
    {CSTR("C:\\USERS\\PUBLIC"), true},
    {CSTR("C:\\Users\\Mira\\Desktop\\Vexa Shortcuts"), false},
    {CSTR("C:\\Users\\Mira\\Desk"), false},
    {CSTR("C:\\Users\\Mira\\Desktop2"), false},
    {CSTR("C:\\Program Files\\Velmora\\Vexa 2"), false},
    {CSTR("C:\\Games"), false},
    {CSTR("\\\\server\\share\\Games"), false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(IsProtectedFolderPath(c.folder, shell), c.refused) << Narrow(c.folder);
}

// The library must lie directly in the log's folder and bear exactly the expected file name, in
// any case. "Uninstallx" guards against a bare prefix comparison, "Sub" against accepting deeper
// folders.
TEST(RemovalGuards, GameExplorerLibraryOnlyBesideTheLog)
{
  const struct
  {
    // An empty log folder allows nothing, although a bare file name has an equally empty folder
    // part.
    const CStringChar *logFolder;
    const CStringChar *library;
    bool allowed;
  } cases[] = {
    {CSTR("C:\\Games\\Vexa 2\\Uninstall"), CSTR("C:\\Games\\Vexa 2\\Uninstall\\GameuxInstallHelper.dll"), true},
    {CSTR("C:\\Games\\Vexa 2\\Uninstall"), CSTR("c:/games/vexa 2/uninstall//gameuxinstallhelper.DLL"), true},
    {CSTR("C:\\Games\\Vexa 2\\Uninstall\\"), CSTR("C:\\Games\\Vexa 2\\Uninstall\\GameuxInstallHelper.dll"), true},
    // Folders above the log's are not the product's.
    {CSTR("C:\\Games\\Vexa 2\\Uninstall"), CSTR("C:\\Games\\Vexa 2\\GameuxInstallHelper.dll"), false},
    {CSTR("C:\\Games\\Vexa 2\\Uninstall"), CSTR("C:\\Games\\GameuxInstallHelper.dll"), false},
    {CSTR("C:\\Games\\Vexa 2\\Uninstall"), CSTR("C:\\GameuxInstallHelper.dll"), false},
    {CSTR("C:\\Games\\Vexa 2\\Uninstall"), CSTR("C:\\Games\\Vexa 2\\Uninstall\\Sub\\GameuxInstallHelper.dll"), false},
    {CSTR("C:\\Games\\Vexa 2\\Uninstall"), CSTR("C:\\Games\\Vexa 2\\Uninstallx\\GameuxInstallHelper.dll"), false},
    {CSTR("C:\\Games\\Vexa 2\\Uninstall"), CSTR("C:\\Games\\Other\\GameuxInstallHelper.dll"), false},
    {CSTR("C:\\Games\\Vexa 2\\Uninstall"), CSTR("C:\\Games\\Vexa 2\\Uninstall\\evil.dll"), false},
    {CSTR("C:\\Games\\Vexa 2\\Uninstall"), CSTR("C:\\Games\\Vexa 2\\Uninstall\\GameuxInstallHelper.dll.exe"), false},
    {CSTR("C:\\Games\\Vexa 2\\Uninstall"), CSTR("\\\\attacker\\share\\GameuxInstallHelper.dll"), false},
    {CSTR("C:\\Games\\Vexa 2\\Uninstall"), CSTR("GameuxInstallHelper.dll"), false},
    {CSTR("C:\\Games\\Vexa 2\\Uninstall"), CSTR("Uninstall\\GameuxInstallHelper.dll"), false},
    {CSTR("C:\\Games\\Vexa 2\\Uninstall"), CSTR(""), false},
    {CSTR(""), CSTR("GameuxInstallHelper.dll"), false},
    // A log in a network folder: its own folder only, never the share or
    // the server above it, nor another share.
    {CSTR("\\\\server\\share\\Games\\Vexa 2"), CSTR("\\\\server\\share\\Games\\Vexa 2\\GameuxInstallHelper.dll"), true},
    {CSTR("\\\\server\\share\\Games\\Vexa 2"), CSTR("\\\\SERVER\\Share\\games\\vexa 2\\GameuxInstallHelper.dll"), true},
    {CSTR("\\\\server\\share\\Games\\Vexa 2"), CSTR("\\\\server\\share\\Games\\GameuxInstallHelper.dll"), false},
    {CSTR("\\\\server\\share\\Games\\Vexa 2"), CSTR("\\\\server\\share\\GameuxInstallHelper.dll"), false},
    {CSTR("\\\\server\\share\\Games\\Vexa 2"), CSTR("\\\\server\\GameuxInstallHelper.dll"), false},
    {CSTR("\\\\server\\share\\Games\\Vexa 2"), CSTR("\\\\GameuxInstallHelper.dll"), false},
    {CSTR("\\\\server\\share\\Games\\Vexa 2"), CSTR("\\\\server\\other\\Games\\Vexa 2\\GameuxInstallHelper.dll"), false},
    {CSTR("\\\\server\\share\\Games\\Vexa 2"), CSTR("C:\\Games\\Vexa 2\\GameuxInstallHelper.dll"), false},
  };
  // The call takes the library first, the reverse of the row's order.
  for (const auto &c : cases)
    EXPECT_EQ(IsAllowedGameExplorerLibrary(c.library, c.logFolder), c.allowed)
      << Narrow(c.logFolder) << " " << Narrow(c.library);
}

// A full path means the same whatever the current folder is. "C:games" depends on the current
// folder of drive C and "\games" on the current drive, so both are refused.
TEST(RemovalGuards, FullPathsOnly)
{
  const struct
  {
    const CStringChar *path;
    bool full;
  } cases[] = {
    {CSTR("C:\\Games\\a.pbo"), true}, {CSTR("c:/games"), true},     {CSTR("C:\\"), true},
    {CSTR("\\\\server\\share\\x"), true}, {CSTR("\\\\?\\C:\\x"), true}, {CSTR("C:games"), false},
    {CSTR("games\\a.pbo"), false}, {CSTR("\\games"), false},      {CSTR(""), false},
    {CSTR("..\\x"), false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(IsFullPath(c.path), c.full) << Narrow(c.path);
}
