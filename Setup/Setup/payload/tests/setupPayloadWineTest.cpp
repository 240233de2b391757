// The payload resources and the temporary payload folder on Windows (run
// under wine): a resource-only module written by the payload builder's
// resource writer, loaded as data, and the folder's first unpacking in the
// real temporary folder.
#ifdef _WIN32
#include "Setup/Platform/system.hpp"
#include "Setup/Platform/testing/forwardingSystem.hpp"
#include "enginelib/QStream/packers.hpp"
#include "Setup/Common/privateFolder.hpp"
#include "Setup/Setup/script/setupCommandLine.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/payload/setupShippedFiles.hpp"
#include "Setup/Setup/tests/setupTestHelpers.hpp"
#include "Setup/Setup/payload/setupPayload.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "enginelib/QStream/bankWriter.hpp"
#include "tools/payloadBuilder/peResources.hpp"
#include "Setup/ClassLib/testing/textHelpers.hpp"

#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The system of the platform, with message boxes answered and counted.
class AnsweringSystem : public ForwardingSystem
{
public:
  using ForwardingSystem::ForwardingSystem;
  int ShowMessageBox(const CString &text, const CString &, uint32_t) override
  {
    boxes.push_back(text.ToUtf8());
    return SysConst::IdOk;
  }
  std::vector<std::string> boxes;
};

PeResources::Resource RcData(const std::string &name, const std::string &data)
{
  PeResources::Resource r;
  r.type = PeResources::Key::Number(PeResources::TypeRcData);
  r.name = PeResources::Key::Text(name);
  r.data = data;
  return r;
}

std::string TempPath()
{
  wchar_t buffer[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  return CString(buffer, (int)n).ToUtf8();
}

// The private folders' parent: the Windows folder's Temp, with a final
// backslash.
std::string PrivateParentPath()
{
  wchar_t buffer[MAX_PATH + 1];
  UINT n = GetWindowsDirectoryW(buffer, MAX_PATH + 1);
  return CString(buffer, (int)n).ToUtf8() + "\\Temp\\";
}

// Writes a payload module with a data bank into the temporary folder.
std::string WriteModule(const std::string &name)
{
  std::string bank = BankWriter()
                       .Stored("licence.txt", "the licence")
                       .Packed("pictures\\slide.bmp", std::string(3000, 'b'))
                       .Stored("..\\escape.txt", "outside")
                       .Bytes();
  std::string module = PeResources::BuildResourceModule({RcData("SETUP.CSV", "LANGUAGE,English\r\n"),
                                                         RcData("DATA\\SUB\\X.BIN.GZ", "nested"),
                                                         RcData("SETUP_3RD_PARTY_AND_DATA", bank)});
  std::string path = TempPath() + name;
  std::ofstream out(W(path).GetString(), std::ios::binary);
  out.write(module.data(), (std::streamsize)module.size());
  return path;
}

void WriteFile(const std::string &path, const std::string &bytes)
{
  std::ofstream out(W(path).GetString(), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), (std::streamsize)bytes.size());
}

std::string ReadFile(const std::string &path)
{
  std::ifstream in(W(path).GetString(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string &path)
{
  return GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES;
}

class WinePayloadTest : public ::testing::Test
{
protected:
  WinePayloadTest() : answering(Sys()) {}
  SetupGlobalsScope globals;
  AnsweringSystem answering;
  ScopedReplacement<ISystem> inPlace{SetSystem, &answering};
  CSetupObject setup;
};
} // namespace

TEST_F(WinePayloadTest, AModuleLoadedAsDataByUpperAndLowerCaseNames)
{
  setup._modulePath = W(WriteModule("payloadModule.dll"));
  for (const char *name : {"DATA\\SUB\\X.BIN.GZ", "data\\sub\\x.bin.gz", "Data\\Sub\\X.Bin.Gz"})
  {
    uint32_t size = 0;
    const void *data = GetPayloadResource(setup, name, size);
    ASSERT_NE(nullptr, data) << name;
    EXPECT_EQ("nested", std::string((const char *)data, size)) << name;
  }
  uint32_t size = 0;
  EXPECT_EQ(nullptr, GetPayloadResource(setup, "SETUP.DAT", size));
  // The test program itself has no payload.
  CSetupObject own;
  EXPECT_EQ(nullptr, GetPayloadResource(own, "SETUP.CSV", size));
}

// "setup.exe patch.dll" started in the module's folder: the module is
// found there, also once the current directory has moved on.
TEST_F(WinePayloadTest, ARelativeModuleNameIsTakenFromTheStartFolder)
{
  WriteModule("payloadRelative.dll");
  wchar_t saved[MAX_PATH + 1];
  DWORD n = GetCurrentDirectoryW(MAX_PATH + 1, saved);
  ASSERT_TRUE(n > 0 && n <= MAX_PATH);
  ASSERT_TRUE(SetCurrentDirectoryW(W(TempPath())));
  const CString program = W("setup.exe"), module = W("payloadRelative.dll");
  const CStringChar *argv[] = {program, module};
  ReadCommandLine(setup, 2, argv);
  ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\"));
  EXPECT_EQ(TempPath() + "payloadRelative.dll", setup._modulePath.ToUtf8());
  uint32_t size = 0;
  const void *data = GetPayloadResource(setup, "DATA\\SUB\\X.BIN.GZ", size);
  SetCurrentDirectoryW(saved);
  ASSERT_NE(nullptr, data);
  EXPECT_EQ("nested", std::string((const char *)data, size));
}

// A private folder's descriptor: a protected DACL of two entries, full
// access for SYSTEM and for the Administrators group, each inherited by
// files and folders made in it.
void ExpectPrivateDescriptor(PSECURITY_DESCRIPTOR descriptor)
{
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED) << "nothing inherited from the folder above";
  BOOL present = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted));
  ASSERT_TRUE(present && acl);
  ASSERT_EQ(2u, (unsigned)acl->AceCount);
  std::vector<std::string> who;
  for (DWORD i = 0; i < acl->AceCount; i++)
  {
    ACCESS_ALLOWED_ACE *ace = nullptr;
    ASSERT_TRUE(GetAce(acl, i, (void **)&ace));
    EXPECT_EQ(ACCESS_ALLOWED_ACE_TYPE, ace->Header.AceType);
    EXPECT_EQ((BYTE)(OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE), ace->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE));
    EXPECT_EQ((DWORD)FILE_ALL_ACCESS, ace->Mask);
    PSID sid = &ace->SidStart;
    std::string text = std::to_string(GetSidIdentifierAuthority(sid)->Value[5]);
    for (UCHAR k = 0; k < *GetSidSubAuthorityCount(sid); k++) text += "-" + std::to_string(*GetSidSubAuthority(sid, k));
    who.push_back(text);
  }
  EXPECT_EQ((std::vector<std::string>{"5-18", "5-32-544"}), who);
}

// The descriptor the setup asks for, as the system reads its text form,
// and the one the folder has, where the system keeps descriptors (wine 8
// keeps none: it answers from the file's Unix owner and mode, without
// protection, so there only the request can be shown).
void ExpectPrivateFolder(const std::string &folder)
{
  PSECURITY_DESCRIPTOR asked = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(PrivateFolderDescriptor, SDDL_REVISION_1, &asked,
                                                                   nullptr));
  ExpectPrivateDescriptor(asked);
  LocalFree(asked);
  DWORD needed = 0;
  GetFileSecurityW(W(folder), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
  ASSERT_GT(needed, 0u) << folder;
  std::string buffer(needed, '\0');
  PSECURITY_DESCRIPTOR kept = &buffer[0];
  ASSERT_TRUE(GetFileSecurityW(W(folder), DACL_SECURITY_INFORMATION, kept, needed, &needed));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(kept, &control, &revision));
  if (control & SE_DACL_PROTECTED)
    ExpectPrivateDescriptor(kept);
  else
    printf("note: this system keeps no descriptor for %s; the one asked for is checked\n", folder.c_str());
}

TEST_F(WinePayloadTest, TheUnpackingMakesAPrivateFolderOfItsOwn)
{
  GAppName = W("Demo: Gold");
  // In the Windows folder's Temp, not in the user's TEMP.
  const std::string plain = PrivateParentPath() + "Demo  Gold - Installer";
  EXPECT_EQ(0, GetTempPayloadFolder(GAppName).CompareNoCase(W(plain))) << GetTempPayloadFolder(GAppName).ToUtf8();
  CreateDirectoryW(W(plain), nullptr);
  WriteFile(plain + "\\planted.exe", "planted before the run");
  setup._modulePath = W(WriteModule("payloadModule2.dll"));
  setup.ExtractDataBank();
  EXPECT_EQ(ResultOk, setup._result);
  const std::string folder = PayloadFolder(setup).ToUtf8();
  ASSERT_EQ(plain.size() + 17, folder.size()) << folder;
  EXPECT_EQ(plain + " ", folder.substr(0, plain.size() + 1));
  EXPECT_TRUE(FileExists(folder + "\\licence.txt"));
  EXPECT_TRUE(FileExists(folder + "\\pictures\\slide.bmp"));
  EXPECT_FALSE(FileExists(folder + "\\planted.exe"));
  EXPECT_EQ("planted before the run", ReadFile(plain + "\\planted.exe"));
  EXPECT_FALSE(FileExists(TempPath() + "escape.txt"));
  ExpectPrivateFolder(folder);
  // Held for the run: it cannot be renamed, so nobody can put another
  // folder in its place.
  EXPECT_FALSE(MoveFileW(W(folder), W(PrivateParentPath() + "swapped")));
  EXPECT_TRUE(answering.boxes.empty());
  RemovePayloadFolder(setup);
  EXPECT_FALSE(FileExists(folder));
  EXPECT_TRUE(FileExists(plain + "\\planted.exe"));
  DeleteFileW(W(plain + "\\planted.exe"));
  RemoveDirectoryW(W(plain));
}

// The container's appended banks and the part files beside a container
// open by their wide paths: in a folder whose name the ANSI code page cannot
// hold as in one that it can.
TEST_F(WinePayloadTest, BanksInFoldersOfAnyName)
{
  const struct
  {
    const char *folder;
    bool ansi;
  } cases[] = {
    {"\xD0\xA3\xD1\x81\xD1\x82\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xBA\xD0\xB0 \xE6\x97\xA5\xE6\x9C\xAC", false},
    {"Caf\xC3\xA9 D\xC3\xA9mo", true},
  };
  for (const auto &c : cases)
  {
    const std::string folder = TempPath() + c.folder;
    SCOPED_TRACE(folder);
    bool lossy = false;
    W(folder).ToAnsi(&lossy);
    ASSERT_EQ(!c.ansi, lossy);
    ASSERT_TRUE(CreateDirectoryW(W(folder), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    std::string bank = BankWriter().Stored("inside.txt", "from the container").Bytes();
    WriteFile(folder + "\\setup.exe", std::string(600, 'P') + bank + "BANK" + std::string(1, '\0') + Le32Bytes(1) +
                                         Le32Bytes((uint32_t)bank.size()) + Le32Bytes(13));
    WriteFile(folder + "\\other.exe", std::string(600, 'P'));
    WriteFile(folder + "\\other01.bin", BankWriter().Packed("beside.txt", std::string(5000, 'b')).Bytes());
    const struct
    {
      const char *container, *entry;
      std::string content;
    } copies[] = {{"setup.exe", "inside.txt", "from the container"}, {"other.exe", "beside.txt", std::string(5000, 'b')}};
    for (const auto &copy : copies)
    {
      CSetupObject run;
      run._modulePath = W(folder + "\\" + copy.container);
      CSetupFileItem item;
      item._part = 1;
      item._source = W(copy.entry);
      const std::string target = folder + "\\out\\" + copy.entry;
      ASSERT_TRUE(run.BeginCopyFile(W(target), W(copy.entry), item));
      for (int i = 0; i < 20000 && run.IsCopyWorkerRunning(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      CString error;
      EXPECT_FALSE(run.GetCopyError(error)) << error.ToUtf8();
      EXPECT_EQ(copy.content, ReadFile(target)) << copy.container;
      run.JoinWorkers();
    }
  }
  EXPECT_TRUE(answering.boxes.empty());
}

// Run by tools/wine-links (payload) with the temporary folder set to one
// where a link named like the payload folder was planted from Linux.
TEST_F(WinePayloadTest, PlantedLinkRedirectsNoWrite)
{
  const char *root = getenv("SETUP_PAYLOAD_TEMP");
  if (!root) GTEST_SKIP() << "run by tools/wine-links payload";
  SetEnvironmentVariableW(L"TMP", W(root));
  SetEnvironmentVariableW(L"TEMP", W(root));
  GAppName = W("Demo: Gold");
  setup._modulePath = W(WriteModule("payloadModule3.dll"));
  setup.ExtractDataBank();
  // The link is not used: the run unpacks into a folder of its own.
  EXPECT_EQ(ResultOk, setup._result);
  EXPECT_TRUE(answering.boxes.empty());
  const std::string folder = PayloadFolder(setup).ToUtf8();
  EXPECT_NE(std::string(root) + "\\Demo  Gold - Installer", folder);
  EXPECT_TRUE(FileExists(folder + "\\licence.txt"));
  RemovePayloadFolder(setup);
}

// Run by tools/wine-links (payload) with SETUP_LIST_FOLDER set to a folder
// where a link named like the installed-files list was planted from Linux.
TEST_F(WinePayloadTest, InstalledFilesListReplacesAPlantedLink)
{
  const char *folder = getenv("SETUP_LIST_FOLDER");
  if (!folder) GTEST_SKIP() << "run by tools/wine-links payload";
  setup._sourceDir = W(std::string(folder) + "\\");
  setup.AddInstalledFile(W("C:\\Games\\Demo\\a.pbo"), 42);
  setup.WriteInstalledFilesList();
  EXPECT_EQ("C:\\Games\\Demo\\a.pbo?42\r\n", ReadFile(std::string(folder) + "\\checkFileList.lst"));
  EXPECT_TRUE(answering.boxes.empty());
}

// The payload container is held from its check to the end of the run:
// neither the running program nor a payload module that the run loaded
// (both of which Windows lets one rename while they run or are loaded) can
// be renamed aside and replaced by a file of the person's own.
TEST_F(WinePayloadTest, TheContainerCannotBeRenamedAsideOnceHeld)
{
  wchar_t self[MAX_PATH + 1] = {};
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  const std::string module = WriteModule("heldModule.dll");
  const struct
  {
    const char *what;
    std::string modulePath;
    std::string path;
  } cases[] = {{"the running program", "", CString(self).ToUtf8()}, {"a loaded payload module", module, module}};
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.what);
    CSetupObject held;
    held._modulePath = W(c.modulePath);
    uint32_t size = 0;
    if (!c.modulePath.empty())
    {
      ASSERT_NE(nullptr, GetPayloadResource(held, "SETUP.CSV", size));
    }
    ASSERT_TRUE(HoldPayloadContainer(held));
    const std::string aside = c.path + ".aside";
    const bool moved = MoveFileW(W(c.path), W(aside)) != 0;
    if (moved) MoveFileW(W(aside), W(c.path));
    EXPECT_FALSE(moved);
    EXPECT_EQ(W(c.path), held.PayloadContainerPath());
  }
}
#endif
