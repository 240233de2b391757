// Run by userDataLinks.sh under wine, over a link it planted from Linux;
// skipped elsewhere.
#include "Setup/Platform/system.hpp"
#include "Setup/UnInstall/userData.hpp"

#include <cstdlib>
#include <gtest/gtest.h>

#ifdef _WIN32
namespace
{
// The system's own calls, with the shell folders in the scratch folder.
class ScratchShellFolders : public ISystem
{
public:
  ScratchShellFolders(ISystem &real, const CString &root) : _real(real), _root(root) {}
  bool ShellFolder(int csidl, CString &path) override
  {
    int folder = csidl & ~SysConst::CsidlFlagCreate;
    if (folder == SysConst::CsidlLocalAppData) path = _root + CSTR("\\local");
    else if (folder == SysConst::CsidlPersonal) path = _root + CSTR("\\docs");
    else return false;
    return true;
  }
  uint32_t FileAttributes(const CString &path) override { return _real.FileAttributes(path); }
  bool ChangeFileAttributes(const CString &path, uint32_t attributes) override
  {
    return _real.ChangeFileAttributes(path, attributes);
  }
  bool RemoveFolder(const CString &path) override { return _real.RemoveFolder(path); }
  bool RemoveFile(const CString &path) override { return _real.RemoveFile(path); }
  bool FindFiles(const CString &pattern, std::vector<FolderEntry> &entries) override
  {
    return _real.FindFiles(pattern, entries);
  }
  bool FullPath(const CString &path, CString &full) override { return _real.FullPath(path, full); }

private:
  ISystem &_real;
  CString _root;
};

TEST(WineUserDataLinks, ALinkedFolderInASaveFolderKeepsItsTarget)
{
  const char *root = getenv("USERDATA_LINK_ROOT");
  if (!root) GTEST_SKIP() << "run by userDataLinks.sh";
  ScratchShellFolders scratch(Sys(), CString::FromUtf8(root));
  ISystem *previous = SetSystem(&scratch);
  UserDataRecords records;
  records._localFolderName = RString("Orrin Saves");
  records._entryValues.Add(RString("Orrin Profiles"));
  records._entryValues.Add(RString("..\\outside"));
  RString list = ListUserDataFolders(records);
  DeleteUserDataFolders(records);
  SetSystem(previous);
  std::string expected = std::string("\n") + root + "\\local\\Orrin Saves\n" + root + "\\docs\\Orrin Profiles\n";
  EXPECT_EQ(std::string(list.Data()), expected);
}
} // namespace
#endif
