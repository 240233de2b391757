// Run by tools/wine-links (userdata) under wine, over a link it planted from
// Linux; skipped elsewhere.
#include "Setup/Platform/system.hpp"
#include "Setup/Platform/testing/forwardingSystem.hpp"
#include "Setup/Common/paths.hpp"
#include "Setup/UnInstall/userData.hpp"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iostream>

#ifdef _WIN32
namespace
{
// The system's own calls, with the shell folders in the scratch folder.
class ScratchShellFolders : public ForwardingSystem
{
public:
  ScratchShellFolders(ISystem &real, const CString &root) : ForwardingSystem(real), _root(root) {}
  bool ShellFolder(int csidl, CString &path) override
  {
    int folder = csidl & ~SysConst::CsidlFlagCreate;
    if (folder == SysConst::CsidlLocalAppData) path = _root + CSTR("\\local");
    else if (folder == SysConst::CsidlPersonal) path = _root + CSTR("\\docs");
    else return false;
    return true;
  }

private:
  CString _root;
};

TEST(WineUserDataLinks, ALinkedFolderInASaveFolderKeepsItsTarget)
{
  const char *root = getenv("USERDATA_LINK_ROOT");
  if (!root) GTEST_SKIP() << "run by tools/wine-links userdata";
  ScratchShellFolders scratch(Sys(), CString::FromUtf8(root));
  RString list;
  {
    ScopedReplacement<ISystem> inPlace(SetSystem, &scratch);
    UserDataRecords records;
    records._localFolderName = RString("Orrin Saves");
    records._entryValues.Add(RString("Orrin Profiles"));
    records._entryValues.Add(RString("..\\outside"));
    list = ListUserDataFolders(records);
    DeleteUserDataFolders(records);
  }
  std::string expected = std::string("\n") + root + "\\local\\Orrin Saves\n" + root + "\\docs\\Orrin Profiles\n";
  EXPECT_EQ(std::string(list.Data()), expected);
}

// The system's own calls, with the shell folders below a profile whose user
// name the ANSI code page cannot hold.
class ProfileShellFolders : public ForwardingSystem
{
public:
  ProfileShellFolders(ISystem &real, const CString &profile) : ForwardingSystem(real), _profile(profile) {}
  bool ShellFolder(int csidl, CString &path) override
  {
    int folder = csidl & ~SysConst::CsidlFlagCreate;
    if (folder == SysConst::CsidlLocalAppData) path = _profile + CSTR("\\AppData\\Local");
    else if (folder == SysConst::CsidlPersonal) path = _profile + CSTR("\\Documents");
    else return false;
    return true;
  }

private:
  CString _profile;
};

// A user named in Cyrillic letters: the folders are offered by their short
// forms (no question marks) and deleted.
TEST(WineUserData, AProfileOutsideTheCodePageIsOfferedByItsShortForm)
{
  CString temp;
  ASSERT_TRUE(Sys().TempFolder(temp));
  const CString profile = temp + CString::FromUtf8("\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82\xD0\xB5\xD1\x80 user data");
  const CString local = profile + CSTR("\\AppData\\Local\\Orrin Saves");
  const CString docs = profile + CSTR("\\Documents\\Orrin Profiles");
  DeleteDirectoryTreeW(profile, true);
  CreateFolderPathW(local + CSTR("\\"));
  CreateFolderPathW(docs + CSTR("\\"));
  ASSERT_TRUE(Sys().WriteWholeFile(docs + CSTR("\\profile.cfg"), "name=1;"));
  bool lossy = false;
  profile.ToAnsi(&lossy);
  ASSERT_TRUE(lossy) << "the name must lie outside the ANSI code page";
  CString shortProfile;
  ASSERT_TRUE(Sys().ShortPath(profile, shortProfile));
  const std::string shortAnsi = shortProfile.ToAnsi(&lossy);
  ASSERT_FALSE(lossy) << shortProfile.ToUtf8();

  ProfileShellFolders folders(Sys(), profile);
  RString list;
  {
    ScopedReplacement<ISystem> inPlace(SetSystem, &folders);
    UserDataRecords records;
    records.AddRecord(CSTR("A:Orrin Saves"));
    records._entryValues.Add(RString("Orrin Profiles"));
    list = ListUserDataFolders(records);
    DeleteUserDataFolders(records);
  }
  EXPECT_EQ(std::string(list.Data()), "\n" + shortAnsi + "\\AppData\\Local\\Orrin Saves\n" + shortAnsi +
                                          "\\Documents\\Orrin Profiles\n");
  EXPECT_FALSE(Sys().Exists(local));
  EXPECT_FALSE(Sys().Exists(docs));
  EXPECT_TRUE(Sys().Exists(profile + CSTR("\\Documents")));
  DeleteDirectoryTreeW(profile, true);
}

// Run by userDataProfile.sh in a prefix whose user is named in Cyrillic
// letters: the real shell folders, the real file system.
TEST(WineUserDataProfile, TheUsersOwnFoldersAreOfferedAndDeleted)
{
  if (!getenv("USERDATA_PROFILE_TEST")) GTEST_SKIP() << "run by userDataProfile.sh";
  CString local, docs;
  ASSERT_TRUE(Sys().ShellFolder(SysConst::CsidlLocalAppData | SysConst::CsidlFlagCreate, local));
  ASSERT_TRUE(Sys().ShellFolder(SysConst::CsidlPersonal | SysConst::CsidlFlagCreate, docs));
  bool lossy = false;
  local.ToAnsi(&lossy);
  ASSERT_TRUE(lossy) << "the profile must lie outside the ANSI code page: " << local.ToUtf8();
  const CString saves = local + CSTR("\\Orrin Saves"), profiles = docs + CSTR("\\Orrin Profiles");
  CreateFolderPathW(saves + CSTR("\\slots\\"));
  CreateFolderPathW(profiles + CSTR("\\"));
  ASSERT_TRUE(Sys().WriteWholeFile(saves + CSTR("\\slots\\slot1.sav"), "s"));
  ASSERT_TRUE(Sys().WriteWholeFile(profiles + CSTR("\\player.cfg"), "p"));
  UserDataRecords records;
  records.AddRecord(CSTR("A:Orrin Saves"));
  records._entryValues.Add(RString("Orrin Profiles"));
  const std::string list = ListUserDataFolders(records).Data();
  std::cout << "offered:" << list;
  EXPECT_EQ(list.find('?'), std::string::npos);
  ASSERT_EQ(std::count(list.begin(), list.end(), '\n'), 3) << list;
  EXPECT_NE(list.find("\\Orrin Saves\n"), std::string::npos);
  EXPECT_NE(list.find("\\Orrin Profiles\n"), std::string::npos);
  DeleteUserDataFolders(records);
  EXPECT_FALSE(Sys().Exists(saves));
  EXPECT_FALSE(Sys().Exists(profiles));
  EXPECT_TRUE(Sys().Exists(docs));
}
} // namespace
#endif
