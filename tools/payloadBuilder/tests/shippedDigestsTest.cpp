// The files a built setup ships beside its program are tied to its signed
// script: the setup's own check accepts them as built, and refuses each
// one with a single byte changed, a changed digest list, and a missing
// setup.crc or part file, with the box that names the file.
#include "tools/payloadBuilder/payloadBuild.hpp"

#include "Setup/Platform/testing/fakeSystem.hpp"
#include "Setup/Setup/payload/setupPayload.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/base/setupSignature.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "Setup/Setup/payload/setupShippedFiles.hpp"
#include "Setup/Setup/payload/setupCopyNotify.hpp"
#include "enginelib/QStream/bankWriter.hpp"
#include "enginelib/Stringtable/stringtable.hpp"
#include "foundation/testing/scratchFolder.hpp"
#include "tools/payloadBuilder/peResources.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace
{
#include "enginelib/DataSignatures/tests/data/signedFixtures.inc"

// The whole check: the part before the wizard and the answer of the check
// thread that it leaves running.
bool CheckedWhole(CSetupObject &setup)
{
  return CheckShippedFiles(setup) && AwaitPayloadCheck(setup, 60000) > 0;
}

class ShippedDigestsTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The program carries the script key, as a built setup.exe does.
    std::string keyBlob(reinterpret_cast<const char *>(TestKeyBlob), sizeof TestKeyBlob);
    folder.Write("setup.exe", PeResources::BuildResourceModule(
                                {PeResources::Resource{PeResources::Key::Number(24), PeResources::Key::Number(1), 0, "m"},
                                 PeResources::Resource{PeResources::Key::Number(10), PeResources::Key::Number(7), 0, keyBlob}}));
    folder.Write("setup.dat", "A:Demo\r\nL:1\r\nQ:openAL:no\r\nQ:directx:no\r\nF:readme.txt:readme.txt\r\nF:manual.txt:manual.txt\r\n");
    folder.Write("SETUP.CSV", "LANGUAGE,English\r\n");
    std::filesystem::create_directories(folder.Path("product"));
    folder.Write("product/readme.txt", std::string(3000, 'r'));
    folder.Write("product/manual.txt", std::string(2000, 'm'));
    // Two dots inside a name are no step up.
    folder.Write("product/notes..v2.txt", "notes");
    options.program = folder.Path("setup.exe");
    options.script = folder.Path("setup.dat");
    options.strings = folder.Path("SETUP.CSV");
    options.key = PAYLOAD_TEST_KEY;
    options.product = folder.Path("product");
    options.out = folder.Path("out");
    options.partFiles = true;
    options.places = {{"manual.txt", -1}, {"notes*", -1}};
    // A product of tests: no uninstaller, no texts.
    options.testProduct = true;
    std::ostringstream report;
    std::string error;
    ASSERT_TRUE(BuildPayload(options, report, error)) << error;
    EXPECT_NE(std::string::npos, report.str().find("digests of 4 files")) << report.str();
    SetScriptKey(&key);
  }
  void TearDown() override { SetScriptKey(nullptr); }

  using Change = std::function<void(std::map<std::string, std::string> &files,
                                     std::map<std::string, std::string> &resources)>;

  // The built setup in a fake system: its resources as the program's, the
  // files beside it in C:\Setup, with one change applied.
  void Install(FakeSystem &fake, const Change &change)
  {
    std::vector<PeResources::Resource> read;
    std::string error;
    EXPECT_TRUE(PeResources::Read(folder.Read(out + "/setup.exe"), read, error)) << error;
    std::map<std::string, std::string> resources, files;
    for (const auto &r : read)
      if (r.type.isNumber && r.type.number == PeResources::TypeRcData && !r.name.isNumber)
        resources[std::string(r.name.text.begin(), r.name.text.end())] = r.data;
    for (const auto &entry : std::filesystem::directory_iterator(folder.Path(out)))
      files[entry.path().filename().string()] = folder.Read(out + "/" + entry.path().filename().string());
    change(files, resources);
    for (const auto &r : resources) fake.AddResource(CString(), CString::FromUtf8(r.first.c_str()), r.second);
    for (const auto &f : files) fake.AddFile(CString::FromUtf8(("C:\\Setup\\" + f.first).c_str()), f.second);
  }

  bool Check(FakeSystem &fake, const Change &change)
  {
    std::map<std::string, std::string> files;
    Install(fake, [&](std::map<std::string, std::string> &f, std::map<std::string, std::string> &r) {
      change(f, r);
      files = f;
    });
    CSetupObject setup;
    setup._sourceDir = CSTR("C:\\Setup\\");
    bool ok = CheckedWhole(setup);
    if (ok)
    {
      for (const auto &f : files)
      {
        if (f.first == "setup.exe") continue;
        EXPECT_TRUE(IsShippedFileTrusted(setup, CString::FromUtf8(("C:\\Setup\\" + f.first).c_str()))) << f.first;
      }
      EXPECT_FALSE(IsShippedFileTrusted(setup, CSTR("C:\\Setup\\planted.txt")));
      // The wizard's pictures and sound beside the program: a planted one is
      // never opened, one the list names is.
      fake.AddFile(CSTR("C:\\Setup\\data\\setup.wav"), "planted sound");
      EXPECT_TRUE(WizardFileBesideProgram(setup, CSTR("data\\setup.wav")).IsEmpty());
      EXPECT_TRUE(WizardFileBesideProgram(setup, CSTR("setup.bmp")).IsEmpty());
      if (files.count("manual.txt"))
      {
        EXPECT_EQ(WizardFileBesideProgram(setup, CSTR("manual.txt")), CSTR("C:\\Setup\\manual.txt"));
      }
      EXPECT_TRUE(fake.Boxes().empty());
    }
    return ok;
  }

  ScratchFolder folder{"shippeddigests"};
  PayloadBuildOptions options;
  // The output folder that Install takes.
  std::string out = "out";
  ScriptKey key = {TestKeyBlob, sizeof TestKeyBlob};
};
} // namespace

TEST_F(ShippedDigestsTest, TheFilesAsBuiltAreTaken)
{
  FakeSystemScope scope;
  EXPECT_TRUE(Check(scope.fake, [](std::map<std::string, std::string> &f, std::map<std::string, std::string> &) {
    EXPECT_TRUE(f.count("setup01.bin") && f.count("manual.txt") && f.count("notes..v2.txt") && f.count("setup.crc"));
  }));
  // A plain file that is not there is left to the copy to report.
  FakeSystemScope again;
  EXPECT_TRUE(Check(again.fake, [](std::map<std::string, std::string> &f, std::map<std::string, std::string> &) {
    f.erase("manual.txt");
  }));
}

TEST_F(ShippedDigestsTest, OneChangedByteOrAMissingPartIsRefused)
{
  const std::string table = "LANGUAGE,English\nSETUP_STR_ERR_FILE_CRC,The file %1 is damaged.\n"
                            "SETUP_STR_BIN_FILE_NOT_FOUND,The part file %1 is missing.\n"
                            "SETUP_STR_ERR_FILE_NOT_FOUND,The file %1 was not found.\n";
  ClearStringtables();
  ASSERT_TRUE(LoadSetupTableFromMemory(table.data(), (uint32_t)table.size()));
  using Files = std::map<std::string, std::string>;
  const struct
  {
    const char *what;
    std::function<void(Files &, Files &)> change;
    const char *box;
  } cases[] = {
    {"part file", [](Files &f, Files &) { f["setup01.bin"][40] ^= 1; }, "The file C:\\Setup\\setup01.bin is damaged."},
    {"plain file", [](Files &f, Files &) { f["manual.txt"][1999] ^= 0x20; }, "The file C:\\Setup\\manual.txt is damaged."},
    {"setup.crc", [](Files &f, Files &) { f["setup.crc"][0] ^= 1; }, "The file C:\\Setup\\setup.crc is damaged."},
    {"a byte more", [](Files &f, Files &) { f["manual.txt"] += "x"; }, "The file C:\\Setup\\manual.txt is damaged."},
    {"setup.crc missing", [](Files &f, Files &) { f.erase("setup.crc"); }, "The file C:\\Setup\\setup.crc was not found."},
    {"part file missing", [](Files &f, Files &) { f.erase("setup01.bin"); }, "The part file C:\\Setup\\setup01.bin is missing."},
    {"digest list changed", [](Files &, Files &r) { r["SETUP_DIGESTS"][3] ^= 1; }, "The file C:\\Setup\\setup.exe is damaged."},
    {"digest list unsigned", [](Files &, Files &r) { r.erase("SETUP_DIGESTS.QZSIGN"); }, "The file C:\\Setup\\setup.exe is damaged."},
    // The record's last length cut off: all the check uses is still there,
    // but the writer never writes such a record.
    {"digest list's signature record cut",
     [](Files &, Files &r) {
       std::string &record = r["SETUP_DIGESTS.QZSIGN"];
       record.resize(record.size() - 4);
     },
     "The file C:\\Setup\\setup.exe is damaged."},
  };
  for (const auto &c : cases)
  {
    FakeSystemScope scope;
    scope.fake.QueueAnswer(SysConst::IdOk);
    EXPECT_FALSE(Check(scope.fake, c.change)) << c.what;
    std::vector<FakeSystem::MessageBoxCall> boxes = scope.fake.Boxes();
    ASSERT_EQ(1u, boxes.size()) << c.what;
    EXPECT_EQ(c.box, boxes[0].text.ToUtf8()) << c.what;
    EXPECT_EQ(SysConst::MbIconError, boxes[0].flags & 0xF0) << c.what;
  }
  ClearStringtables();
}

// Once the script has passed its check, the boxes before the wizard name
// the product; a setup started from another folder finds no setup.crc in
// that folder, and its box says where the setup's files are.
TEST_F(ShippedDigestsTest, TheBoxesBeforeTheWizardNameTheProductAndTheFolderToStartIn)
{
  const std::string table = "LANGUAGE,English\n"
                            "SETUP_STR_BIN_FILE_NOT_FOUND,The part file %1 of %0 is missing.\n"
                            "SETUP_STR_ERR_FILE_NOT_FOUND,The file %1 was not found.\n"
                            "SETUP_STR_START_IN_ITS_FOLDER,Looked in %1; its files are in %2.\n";
  ClearStringtables();
  ASSERT_TRUE(LoadSetupTableFromMemory(table.data(), (uint32_t)table.size()));
  using Files = std::map<std::string, std::string>;
  const struct
  {
    const char *what;
    const char *startFolder;
    std::function<void(Files &, Files &)> change;
    const char *box;
  } cases[] = {
    {"part file missing", "C:\\Setup", [](Files &f, Files &) { f.erase("setup01.bin"); },
     "The part file C:\\Setup\\setup01.bin of Demo is missing."},
    {"started elsewhere", "C:\\Downloads", [](Files &, Files &) {},
     "The file C:\\Downloads\\setup.crc was not found.\n\nLooked in C:\\Downloads\\; its files are in C:\\Setup\\."},
  };
  for (const auto &c : cases)
  {
    FakeSystemScope scope;
    Install(scope.fake, c.change);
    scope.fake.SetModulePath(CSTR("C:\\Setup\\setup.exe"));
    scope.fake.AddFolder(CString::FromUtf8(c.startFolder));
    ASSERT_TRUE(scope.fake.SetCurrentFolder(CString::FromUtf8(c.startFolder))) << c.what;
    scope.fake.QueueAnswer(SysConst::IdOk);
    CSetupObject setup;
    EXPECT_FALSE(setup.Prepare()) << c.what;
    EXPECT_EQ(ResultInternalError, setup._result) << c.what;
    std::vector<FakeSystem::MessageBoxCall> boxes = scope.fake.Boxes();
    ASSERT_EQ(1u, boxes.size()) << c.what;
    EXPECT_EQ(c.box, boxes[0].text.ToUtf8()) << c.what;
    EXPECT_EQ("Demo", boxes[0].caption.ToUtf8()) << c.what;
    GAppName = CSTR("Application");
  }
  ClearStringtables();
}

// Without the digest list (a payload made otherwise), nothing beside the
// program is taken; a loose script needs none.
TEST_F(ShippedDigestsTest, WithoutTheListNothingBesideTheProgramIsTaken)
{
  FakeSystemScope scope;
  scope.fake.AddResource(CString(), CSTR("SETUP.DAT"), "L:1\r\n");
  scope.fake.AddFile(CSTR("C:\\Setup\\manual.txt"), "m");
  CSetupObject setup;
  setup._sourceDir = CSTR("C:\\Setup\\");
  EXPECT_TRUE(CheckShippedFiles(setup));
  EXPECT_FALSE(IsShippedFileTrusted(setup, CSTR("C:\\Setup\\manual.txt")));

  FakeSystemScope loose;
  CSetupObject looseSetup;
  looseSetup._sourceDir = CSTR("C:\\Setup\\");
  EXPECT_TRUE(CheckShippedFiles(looseSetup));
  EXPECT_TRUE(IsShippedFileTrusted(looseSetup, CSTR("C:\\Setup\\manual.txt")));
  EXPECT_EQ(WizardFileBesideProgram(looseSetup, CSTR("setup.bmp")), CSTR("C:\\Setup\\setup.bmp"));
}

// A payload module is bound to its signed script by the same list: its
// resources and the parts appended to it are checked before anything is
// used, so the publisher's script and signature put into a module of
// another's making (another file list or table, other appended parts, no
// list at all) are refused with the box that names the module. A resource
// the list does not name is not there for the setup. The program's own
// payload is held to its list in the same way.
TEST_F(ShippedDigestsTest, AModuleIsBoundToItsScriptWhateverItHolds)
{
  const std::string table = "LANGUAGE,English\nSETUP_STR_ERR_FILE_CRC,The file %1 is damaged.\n";
  options.module = "payload.dll";
  options.partFiles = false;
  options.places = {{"manual.txt", 0}};
  std::ostringstream report;
  std::string error;
  ASSERT_TRUE(BuildPayload(options, report, error)) << error;
  // The build checks its key against the program's and puts the key back.
  SetScriptKey(&key);
  using Files = std::map<std::string, std::string>;
  auto build = [&](const std::string &container, Files &resources, std::string &bytes) {
    bytes = folder.Read("out/" + container);
    std::vector<PeResources::Resource> read;
    ASSERT_TRUE(PeResources::Read(bytes, read, error)) << error;
    for (const auto &r : read)
      if (r.type.isNumber && r.type.number == PeResources::TypeRcData && !r.name.isNumber)
        resources[std::string(r.name.text.begin(), r.name.text.end())] = r.data;
  };
  Files moduleResources;
  std::string moduleBytes;
  build("payload.dll", moduleResources, moduleBytes);
  ASSERT_TRUE(moduleResources.count("SETUP_FILE_LIST") && moduleResources.count("MANUAL.TXT"));
  ASSERT_NE(std::string::npos, moduleBytes.rfind("BANK")) << "the parts are appended to the module";

  // Another release of the product: its script and signature, genuine as
  // they are, do not go with this list and payload.
  options.out = folder.Path("release2");
  folder.Write("setup.dat", "A:Demo\r\nL:1\r\nQ:openAL:no\r\nQ:directx:no\r\nF:readme.txt:readme.txt\r\n");
  ASSERT_TRUE(BuildPayload(options, report, error)) << error;
  SetScriptKey(&key);
  Files release2;
  std::string release2Bytes;
  build("../release2/payload.dll", release2, release2Bytes);
  ASSERT_NE(release2["SETUP.DAT"], moduleResources["SETUP.DAT"]);
  options.out = folder.Path("out");
  const struct
  {
    const char *what;
    std::function<void(Files &, std::string &)> change;
    bool taken;
  } cases[] = {
    {"as built", [](Files &, std::string &) {}, true},
    {"an unlisted resource more", [](Files &r, std::string &) { r["README.TXT"] = "planted"; }, true},
    {"no digest list", [](Files &r, std::string &) { r.erase("SETUP_DIGESTS"); r.erase("SETUP_DIGESTS.QZSIGN"); }, false},
    {"another file list", [](Files &r, std::string &) { r["SETUP_FILE_LIST"][4] ^= 1; }, false},
    {"another string table", [](Files &r, std::string &) { r["SETUP.CSV"] += "SETUP_X,y\r\n"; }, false},
    {"another resource file", [](Files &r, std::string &) { r["MANUAL.TXT"][0] ^= 1; }, false},
    {"a listed resource gone", [](Files &r, std::string &) { r.erase("MANUAL.TXT"); }, false},
    {"another appended part", [](Files &, std::string &b) { b[b.size() - 40] ^= 1; }, false},
    {"no appended parts", [](Files &, std::string &b) { b.resize(b.rfind("BANK") - 10); }, false},
    {"the script of another release", [&](Files &r, std::string &) {
       r["SETUP.DAT"] = release2["SETUP.DAT"];
       r["SETUP.DAT.QZSIGN"] = release2["SETUP.DAT.QZSIGN"];
     }, false},
    {"the list and payload of another release", [&](Files &r, std::string &b) {
       const std::string script = r["SETUP.DAT"], signature = r["SETUP.DAT.QZSIGN"];
       r = release2;
       b = release2Bytes;
       r["SETUP.DAT"] = script;
       r["SETUP.DAT.QZSIGN"] = signature;
     }, false},
  };
  int index = 0;
  for (const auto &c : cases)
  {
    // A name of its own each time: the loaded module is kept by its path.
    const CString module = CString::FromUtf8(("C:\\Setup\\payload" + std::to_string(index++) + ".dll").c_str());
    SCOPED_TRACE(c.what);
    ClearStringtables();
    ASSERT_TRUE(LoadSetupTableFromMemory(table.data(), (uint32_t)table.size()));
    FakeSystemScope scope;
    Files resources = moduleResources;
    std::string bytes = moduleBytes;
    c.change(resources, bytes);
    for (const auto &r : resources) scope.fake.AddResource(module, CString::FromUtf8(r.first.c_str()), r.second);
    scope.fake.AddFile(module, bytes);
    scope.fake.AddFile(CSTR("C:\\Setup\\setup.crc"), folder.Read("out/setup.crc"));
    scope.fake.QueueAnswer(SysConst::IdOk);
    CSetupObject setup;
    setup._sourceDir = CSTR("C:\\Setup\\");
    setup._modulePath = module;
    EXPECT_EQ(c.taken, CheckedWhole(setup));
    uint32_t size = 0;
    if (c.taken)
    {
      EXPECT_TRUE(scope.fake.Boxes().empty());
      EXPECT_NE(nullptr, GetPayloadResource(setup, "manual.txt", size));
      EXPECT_EQ(nullptr, GetPayloadResource(setup, "readme.txt", size)) << "not in the list";
      continue;
    }
    ASSERT_EQ(1u, scope.fake.Boxes().size());
    EXPECT_EQ("The file " + module.ToUtf8() + " is damaged.", scope.fake.Boxes()[0].text.ToUtf8());
  }

  // The program's own payload: a changed resource is refused alike.
  options.module.clear();
  ASSERT_TRUE(BuildPayload(options, report, error)) << error;
  SetScriptKey(&key);
  Files own;
  std::string ownBytes;
  build("setup.exe", own, ownBytes);
  for (bool changed : {false, true})
  {
    SCOPED_TRACE(changed);
    FakeSystemScope scope;
    if (changed) own["SETUP_FILE_LIST"][4] ^= 1;
    for (const auto &r : own) scope.fake.AddResource(CString(), CString::FromUtf8(r.first.c_str()), r.second);
    scope.fake.SetModulePath(CSTR("C:\\Setup\\setup.exe"));
    scope.fake.AddFile(CSTR("C:\\Setup\\setup.exe"), ownBytes);
    scope.fake.AddFile(CSTR("C:\\Setup\\setup.crc"), folder.Read("out/setup.crc"));
    scope.fake.QueueAnswer(SysConst::IdOk);
    CSetupObject setup;
    setup._sourceDir = CSTR("C:\\Setup\\");
    EXPECT_EQ(!changed, CheckedWhole(setup));
  }
  ClearStringtables();
}

// The files checked are the files copied from: a part file, or the program
// that carries the parts, renamed aside after the check (a running program
// may be) and replaced by one with a bank of the person's own under its
// name, is never read; the copy installs the bytes that were checked.
TEST_F(ShippedDigestsTest, AContainerReplacedAfterItsCheckIsNotCopiedFrom)
{
  auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  const std::string plantedBank = BankWriter().Stored("readme.txt", "planted").Bytes();
  const struct
  {
    const char *what;
    bool partFiles;
    const char *replaced;
  } cases[] = {{"part file", true, "C:\\Setup\\setup01.bin"}, {"appended to the program", false, "C:\\Setup\\setup.exe"}};
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.what);
    options.partFiles = c.partFiles;
    options.out = folder.Path(c.what);
    out = c.what;
    std::ostringstream report;
    std::string error;
    ASSERT_TRUE(BuildPayload(options, report, error)) << error;
    // The build leaves the script key as it found it, before SetUp set it.
    SetScriptKey(&key);
    FakeSystemScope scope;
    Install(scope.fake, [](std::map<std::string, std::string> &, std::map<std::string, std::string> &) {});
    scope.fake.SetModulePath(CSTR("C:\\Setup\\setup.exe"));
    CSetupObject setup;
    setup._sourceDir = CSTR("C:\\Setup\\");
    ASSERT_TRUE(CheckedWhole(setup));

    const CString replaced = CString::FromUtf8(c.replaced);
    // The person's program: the genuine one without its parts.
    std::string program = scope.fake.FileData(CSTR("C:\\Setup\\setup.exe"));
    if (!c.partFiles) program.resize(setup._partIndex._parts[0]._start);
    ASSERT_TRUE(scope.fake.RenameFile(replaced, replaced + CSTR(".aside")));
    scope.fake.AddFile(replaced, c.partFiles ? plantedBank
                                             : program + plantedBank + "BANK" + std::string(1, '\0') + le32(1) +
                                                   le32((uint32_t)plantedBank.size()) + le32(13));
    CSetupFileItem item;
    item._part = 1;
    const CString target = CSTR("C:\\Games\\Demo\\readme.txt");
    ASSERT_TRUE(setup.BeginCopyFile(target, CSTR("readme.txt"), item));
    ASSERT_TRUE(setup.AwaitCopyWorker(20000));
    CString copyError;
    EXPECT_FALSE(setup.GetCopyError(copyError)) << copyError.ToUtf8();
    EXPECT_EQ(std::string(3000, 'r'), scope.fake.FileData(target));
  }
}

// The parts' digests are compared on a thread while the wizard's pages
// come: a damaged part file lets the wizard start, is not taken meanwhile,
// and stops the install where the copy would begin, with the box that
// names it and before anything is copied or removed.
TEST_F(ShippedDigestsTest, ADamagedPartStopsTheInstallBeforeTheCopy)
{
  const std::string table = "LANGUAGE,English\nSETUP_STR_ERR_FILE_CRC,The file %1 is damaged.\n";
  ClearStringtables();
  ASSERT_TRUE(LoadSetupTableFromMemory(table.data(), (uint32_t)table.size()));
  FakeSystemScope scope;
  Install(scope.fake, [](std::map<std::string, std::string> &f, std::map<std::string, std::string> &) {
    f["setup01.bin"][40] ^= 1;
  });
  scope.fake.SetModulePath(CSTR("C:\\Setup\\setup.exe"));
  scope.fake.QueueAnswer(SysConst::IdOk);
  CSetupObject setup;
  setup._sourceDir = CSTR("C:\\Setup\\");
  ASSERT_TRUE(CheckShippedFiles(setup));
  EXPECT_FALSE(IsShippedFileTrusted(setup, CSTR("C:\\Setup\\setup01.bin")));
  EXPECT_TRUE(scope.fake.Boxes().empty());
  EXPECT_EQ(StateResult, setup.ExecuteState(StateCopyInit));
  EXPECT_EQ(ResultInternalError, setup._result);
  ASSERT_EQ(1u, scope.fake.Boxes().size());
  EXPECT_EQ("The file C:\\Setup\\setup01.bin is damaged.", scope.fake.Boxes()[0].text.ToUtf8());
  EXPECT_FALSE(IsShippedFileTrusted(setup, CSTR("C:\\Setup\\setup01.bin")));
  // Asked again, the answer stays, without a second box.
  EXPECT_EQ(-1, AwaitPayloadCheck(setup, 0));
  EXPECT_EQ(1u, scope.fake.Boxes().size());
  ClearStringtables();
}

// The script's signature and the digest list's are checked one after the
// other with the provider loaded once: a context stays acquired from
// before the first check to after the second.
TEST_F(ShippedDigestsTest, BothSignaturesAreCheckedWithTheProviderLoadedOnce)
{
  struct CountingCrypto : DSCryptoFunctions
  {
    bool AcquireContext(Handle &provider, uint32_t flags, uint32_t &error) override
    {
      const bool acquired = DSCryptoFunctions::AcquireContext(provider, flags, error);
      if (acquired) acquisitions++, open++;
      return acquired;
    }
    void ReleaseContext(Handle provider) override
    {
      DSCryptoFunctions::ReleaseContext(provider);
      if (--open == 0) emptied++;
    }
    int acquisitions = 0, open = 0, emptied = 0;
  } counting;
  FakeSystemScope scope;
  Install(scope.fake, [](std::map<std::string, std::string> &, std::map<std::string, std::string> &) {});
  scope.fake.SetModulePath(CSTR("C:\\Setup\\setup.exe"));
  ASSERT_TRUE(scope.fake.SetCurrentFolder(CSTR("C:\\Setup")));
  DSCryptoFunctions *previous = GDSCryptoFunctions;
  GDSCryptoFunctions = &counting;
  CSetupObject setup;
  const bool prepared = setup.Prepare();
  GDSCryptoFunctions = previous;
  EXPECT_TRUE(prepared);
  EXPECT_TRUE(scope.fake.Boxes().empty());
  EXPECT_GE(counting.acquisitions, 3) << "the held one and one per signature";
  EXPECT_EQ(0, counting.open);
  EXPECT_EQ(1, counting.emptied);
  GAppName = CSTR("Application");
}

// The copy waits for the check's answer: the window that shows the copy is
// told as soon as the answer is there, whole or damaged, rather than at its
// timer's next tick.
TEST_F(ShippedDigestsTest, TheWindowIsToldOnceTheCheckHasAnswered)
{
  static std::atomic<int> told{0};
  SetCopyFileEndedHook([] { ++told; });
  for (const bool damaged : {false, true})
  {
    told = 0;
    FakeSystemScope scope;
    Install(scope.fake, [&](std::map<std::string, std::string> &f, std::map<std::string, std::string> &) {
      if (damaged) f["setup01.bin"][40] ^= 1;
    });
    scope.fake.SetModulePath(CSTR("C:\\Setup\\setup.exe"));
    scope.fake.QueueAnswer(SysConst::IdOk);
    CSetupObject setup;
    setup._sourceDir = CSTR("C:\\Setup\\");
    ASSERT_TRUE(CheckShippedFiles(setup));
    EXPECT_EQ(damaged ? -1 : 1, AwaitPayloadCheck(setup, 60000)) << damaged;
    EXPECT_EQ(1, told.load()) << damaged;
  }
  SetCopyFileEndedHook(nullptr);
}

// A payload build's script and signature, taken out of its resources and
// laid beside the plain program (which a module build ships), are refused:
// the builder signed them as a payload's script.
TEST_F(ShippedDigestsTest, APayloadsScriptLaidLooseIsRefused)
{
  const std::string table = "LANGUAGE,English\nSETUP_STR_SIGNATURE_REFUSED,Not the publisher's: %1\n";
  ClearStringtables();
  ASSERT_TRUE(LoadSetupTableFromMemory(table.data(), (uint32_t)table.size()));
  std::map<std::string, std::string> resources;
  {
    FakeSystemScope scope;
    Install(scope.fake, [&](std::map<std::string, std::string> &, std::map<std::string, std::string> &r) { resources = r; });
  }
  for (bool inPayload : {true, false})
  {
    SCOPED_TRACE(inPayload ? "in the payload" : "laid loose");
    FakeSystemScope scope;
    if (inPayload)
    {
      scope.fake.AddResource(CString(), CSTR("SETUP.DAT"), resources["SETUP.DAT"]);
      scope.fake.AddResource(CString(), CSTR("SETUP.DAT.QZSIGN"), resources["SETUP.DAT.QZSIGN"]);
    }
    else
    {
      scope.fake.AddFile(CSTR("C:\\Setup\\setup.dat"), resources["SETUP.DAT"]);
      scope.fake.AddFile(CSTR("C:\\Setup\\setup.dat.qzsign"), resources["SETUP.DAT.QZSIGN"]);
    }
    CSetupObject setup;
    setup._sourceDir = CSTR("C:\\Setup\\");
    setup._scriptPath = CSTR("C:\\Setup\\setup.dat");
    EXPECT_EQ(inPayload, setup.LoadScript());
    if (inPayload) continue;
    EXPECT_EQ(ExitSignatureRefused, ExitCode(setup));
    ASSERT_EQ(1u, scope.fake.Boxes().size());
    EXPECT_EQ("Not the publisher's: C:\\Setup\\setup.dat", scope.fake.Boxes()[0].text.ToUtf8());
  }
  ClearStringtables();
}

// The first disc's side installers (--first-disc) ship beside the program
// and are named in the signed list like the other files: on a CD-ROM the
// setup starts and loads them as listed; one changed on the disc stops the
// setup before the wizard, and one the list does not name (a disc image of
// the user's own, made from a build without them) is never started.
TEST_F(ShippedDigestsTest, TheFirstDiscsSideInstallersOnlyAsListed)
{
  const std::string table = "LANGUAGE,English\nSETUP_STR_ERR_FILE_CRC,The file %1 is damaged.\n";
  folder.Write("disc/DirectX/DXSETUP.exe", "dxsetup");
  folder.Write("disc/DirectX/dsetup.dll", "dsetup");
  folder.Write("disc/OpenALwEAX.exe", "openal");
  const struct
  {
    const char *what;
    bool listed;
    const char *changed; // a file of the disc changed after the build
    bool taken;
  } cases[] = {
    {"as built", true, nullptr, true},
    {"an installer changed on the disc", true, "DirectX\\DXSETUP.exe", false},
    {"a build that does not list them", false, nullptr, false},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.what);
    options.firstDisc = c.listed ? folder.Path("disc") : std::string();
    options.out = folder.Path(c.listed ? "withDisc" : "withoutDisc");
    std::ostringstream report;
    std::string error;
    ASSERT_TRUE(BuildPayload(options, report, error)) << error;
    SetScriptKey(&key);
    ClearStringtables();
    ASSERT_TRUE(LoadSetupTableFromMemory(table.data(), (uint32_t)table.size()));
    FakeSystemScope scope;
    FakeSystem &fake = scope.fake;
    fake.AddDrive(CSTR("D:\\"), SysConst::DriveCdRom, CSTR("HARBOR1"));
    fake.SetModulePath(CSTR("D:\\setup.exe"));
    auto readPath = [](const std::filesystem::path &path) {
      std::ifstream in(path, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    std::vector<PeResources::Resource> read;
    ASSERT_TRUE(PeResources::Read(readPath(std::filesystem::path(options.out) / "setup.exe"), read, error)) << error;
    for (const auto &r : read)
      if (r.type.isNumber && r.type.number == PeResources::TypeRcData && !r.name.isNumber)
        fake.AddResource(CString(), CString::FromUtf8(std::string(r.name.text.begin(), r.name.text.end()).c_str()), r.data);
    for (const auto &entry : std::filesystem::recursive_directory_iterator(options.out))
      if (entry.is_regular_file())
      {
        std::string name = std::filesystem::relative(entry.path(), options.out).string();
        std::replace(name.begin(), name.end(), '/', '\\');
        fake.AddFile(CString::FromUtf8(("D:\\" + name).c_str()), readPath(entry.path()));
      }
    // The installers on the disc, as the disc has them (a build without
    // them did not write them: they are the user's).
    for (const char *name : {"DirectX\\DXSETUP.exe", "DirectX\\dsetup.dll", "OpenALwEAX.exe"})
    {
      std::string relative = name;
      std::replace(relative.begin(), relative.end(), '\\', '/');
      std::string bytes = folder.Read("disc/" + relative);
      if (c.changed && std::string(name) == c.changed) bytes += "x";
      fake.AddFile(CString::FromUtf8((std::string("D:\\") + name).c_str()), bytes);
    }
    fake.QueueAnswer(SysConst::IdOk);
    CSetupObject setup;
    setup._sourceDir = CSTR("D:\\");
    const bool checked = CheckShippedFiles(setup);
    EXPECT_EQ(c.changed == nullptr, checked);
    if (!checked)
    {
      ASSERT_EQ(1u, fake.Boxes().size());
      ASSERT_TRUE(c.changed);
      EXPECT_EQ(std::string("The file D:\\") + c.changed + " is damaged.", fake.Boxes()[0].text.ToUtf8());
      continue;
    }
    setup._directXMode = 1;
    setup._runOpenAL = true;
    setup.ExecuteState(StateDirectX);
    setup.ExecuteState(StateOpenAL);
    std::vector<std::string> started;
    for (const auto &p : fake.StartedProcesses()) started.push_back(p.application.ToUtf8());
    EXPECT_EQ(c.taken ? std::vector<std::string>({"D:\\DirectX\\DXSETUP.exe", "D:\\OpenALwEAX.exe"})
                      : std::vector<std::string>(),
              started);
    EXPECT_EQ(c.taken ? ResultOk : ResultDirectXError, setup._result);
  }
  ClearStringtables();
}
