// The payload resources and the temporary payload folder on Windows (run
// under wine): a resource-only module written by the payload builder's
// resource writer, loaded as data, and the folder's first unpacking in the
// real temporary folder.
#ifdef _WIN32
#include "Setup/Platform/system.hpp"
#include "Setup/Platform/testing/forwardingSystem.hpp"
#include "enginelib/QStream/testing/packers.hpp"
#include "Setup/Setup/setupCommandLine.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/setupPayload.hpp"
#include "Setup/Setup/setupTexts.hpp"
#include "enginelib/QStream/testing/bankWriter.hpp"
#include "tools/payloadBuilder/peResources.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace
{
// Runs the setup's payload code against real Windows files and resources: lookup in a module, the
// first unpacking, and copies out of banks. The helpers build each module or container from bytes
// in the temporary folder and nothing here deletes them, so a test has to cope with what an
// earlier run left. The fixture puts its answering system in front of the platform's, so a message
// box cannot stall a run and its text can be checked afterwards.
CString W(const std::string &text)
{
  return CString::FromUtf8(text);
}

// The system of the platform, with message boxes answered and counted.
class AnsweringSystem : public ForwardingSystem
{
public:
  using ForwardingSystem::ForwardingSystem;
  // Keeps the text only and answers OK at once; caption and flags are dropped.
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

// The path GetTempPathW gives ends in a backslash, so callers append a name directly.
std::string TempPath()
{
  wchar_t buffer[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  return CString(buffer, (int)n).ToUtf8();
}

// Writes a payload module with a data bank into the temporary folder.
std::string WriteModule(const std::string &name)
{
  // One stored entry, one packed entry in a subfolder, and one whose name climbs out of the target
  // folder, which the unpacking test looks for outside.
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
  // The system in force is wrapped first and replaced second; SetSystem hands back the old one,
  // kept for the destructor.
  WinePayloadTest() : answering(Sys()) { previous = SetSystem(&answering); }
  ~WinePayloadTest() override
  {
    // This has to happen here, while the answering member still exists: members are destroyed
    // after this body, and Sys() must not be left pointing at a dead object. GAppName is global
    // too, so a name set by one test is put back.
    SetSystem(previous);
    GAppName = W("Application");
  }
  AnsweringSystem answering;
  ISystem *previous;
  CSetupObject setup;
};
} // namespace

TEST_F(WinePayloadTest, AModuleLoadedAsDataByUpperAndLowerCaseNames)
{
  setup._modulePath = W(WriteModule("payloadModule.dll"));
  // The resource is stored once, in upper case, so the other two spellings are found only if the
  // lookup ignores case.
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
  // Moving away before the lookup shows that the name was made absolute while the command line was
  // read; a name still relative would now be sought in C:\.
  ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\"));
  EXPECT_EQ(TempPath() + "payloadRelative.dll", setup._modulePath.ToUtf8());
  uint32_t size = 0;
  const void *data = GetPayloadResource(setup, "DATA\\SUB\\X.BIN.GZ", size);
  // Restored ahead of the next ASSERT, which leaves the test at once on failure and would
  // otherwise keep later tests in C:\.
  SetCurrentDirectoryW(saved);
  ASSERT_NE(nullptr, data);
  EXPECT_EQ("nested", std::string((const char *)data, size));
}

TEST_F(WinePayloadTest, TheFirstUnpackingMakesTheFolderAnew)
{
  GAppName = W("Demo: Gold");
  // The colon, not allowed in a file name, becomes a space: "Demo: Gold" gives "Demo  Gold" with
  // two spaces.
  const std::string folder = TempPath() + "Demo  Gold - Installer";
  EXPECT_EQ(folder, GetTempPayloadFolder(GAppName).ToUtf8());
  // The result is ignored because the folder may remain from an earlier run; either way it exists
  // before the unpacking.
  CreateDirectoryW(W(folder), nullptr);
  {
    std::ofstream planted(W(folder + "\\planted.exe").GetString(), std::ios::binary);
    planted << "planted before the run";
  }
  setup._modulePath = W(WriteModule("payloadModule2.dll"));
  setup.ExtractDataBank();
  EXPECT_EQ(ResultOk, setup._result);
  EXPECT_FALSE(FileExists(folder + "\\planted.exe"));
  EXPECT_TRUE(FileExists(folder + "\\licence.txt"));
  EXPECT_TRUE(FileExists(folder + "\\pictures\\slide.bmp"));
  // "..\escape.txt" taken from the payload folder would land here, one level up.
  EXPECT_FALSE(FileExists(TempPath() + "escape.txt"));
  EXPECT_TRUE(answering.boxes.empty());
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
    // Checks the case against the code page in use: if it held the first name, or lost part of the
    // second, the test would stop here instead of passing without covering the difference.
    bool lossy = false;
    W(folder).ToAnsi(&lossy);
    ASSERT_EQ(!c.ansi, lossy);
    ASSERT_TRUE(CreateDirectoryW(W(folder), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    std::string bank = BankWriter().Stored("inside.txt", "from the container").Bytes();
    // The bank sits behind 600 filler bytes and is followed by a trailer. The trailer's last
    // number, 13, equals the bytes before it from "BANK" on: 4 + 1 + 4 + 4.
    WriteFile(folder + "\\setup.exe", std::string(600, 'P') + bank + "BANK" + std::string(1, '\0') + Le32Bytes(1) +
                                         Le32Bytes((uint32_t)bank.size()) + Le32Bytes(13));
    WriteFile(folder + "\\other.exe", std::string(600, 'P'));
    // This container carries no bank itself; its entry comes from other01.bin, matching part 1 set
    // on the item below.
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
      // The copy runs on a worker thread, so the file is read only once that has ended. The bound
      // of 20000 waits of at least 1 ms turns a hang into a failed check.
      for (int i = 0; i < 20000 && run.IsCopyWorkerRunning(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      CString error;
      EXPECT_FALSE(run.GetCopyError(error)) << error.ToUtf8();
      EXPECT_EQ(copy.content, ReadFile(target)) << copy.container;
      run.JoinWorkers();
    }
  }
  EXPECT_TRUE(answering.boxes.empty());
}

// Run by payloadLinks.sh with the temporary folder set to one where a link
// named like the payload folder was planted from Linux.
TEST_F(WinePayloadTest, PlantedLinkRedirectsNoWrite)
{
  const char *root = getenv("SETUP_PAYLOAD_TEMP");
  if (!root) GTEST_SKIP() << "run by payloadLinks.sh";
  // GetTempPathW looks at TMP before TEMP; setting both sends TempPath and the setup to the same
  // prepared folder.
  SetEnvironmentVariableW(L"TMP", W(root));
  SetEnvironmentVariableW(L"TEMP", W(root));
  GAppName = W("Demo: Gold");
  setup._modulePath = W(WriteModule("payloadModule3.dll"));
  setup.ExtractDataBank();
  EXPECT_EQ(ResultInternalError, setup._result);
  // ASSERT, since the next line reads the first box.
  ASSERT_EQ(1u, answering.boxes.size());
  EXPECT_NE(std::string::npos, answering.boxes[0].find("Demo  Gold - Installer"));
}
#endif
