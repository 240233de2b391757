#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/steps/setupRollback.hpp"
#include "Setup/Setup/tests/setupTestHelpers.hpp"

#include "Setup/Platform/testing/fakeSystem.hpp"
#include "Setup/Setup/payload/setupCopyNotify.hpp"
#include "Setup/Setup/payload/setupCrc.hpp"
#include "Setup/Setup/payload/setupFileCopy.hpp"
#include "Setup/Setup/payload/setupPayload.hpp"
#include "Setup/Setup/payload/setupXzBlocks.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "enginelib/QStream/packers.hpp"
#include "foundation/testing/scratchFolder.hpp"
#include "foundation/testing/captureSink.hpp"
#include "enginelib/QStream/bankWriter.hpp"
#include "Setup/ClassLib/testing/textHelpers.hpp"
#include "enginelib/QStream/testing/streamBytes.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace
{
std::string Damaged(std::string data)
{
  data[data.size() / 2] ^= 0x55;
  return data;
}

std::string Cut(const std::string &data)
{
  return data.substr(0, data.size() * 2 / 3);
}

const char *Table = "LANGUAGE,English\r\n"
                    "SETUP_STR_ERR_FILE_READ,READ %1\r\n"
                    "SETUP_STR_ERR_CREATE_FILE,CREATE %1\r\n"
                    "SETUP_STR_ERR_FILE_WRITE,WRITE %1\r\n"
                    "SETUP_STR_ERR_FILE_CRC,CRC %1\r\n"
                    "SETUP_STR_BIN_FILE_NOT_FOUND,NO PARTS\r\n"
                    "SETUP_STR_UNABLE_CREATE_PATH,PATH %1\r\n"
                    "SETUP_STR_ERR_FILE_NOT_FOUND,MISSING %1\r\n";

const std::string SetupDir = "C:\\Setup\\";
const std::string Target = "C:\\Games\\Prod\\out.bin";

class SetupCopyTest : public ::testing::Test
{
public:
  void SetUp() override
  {
    previousFolder = std::filesystem::current_path();
#ifndef _WIN32
    std::filesystem::current_path(disk.Root());
#endif
    ASSERT_TRUE(LoadSetupTableFromMemory(Table, (uint32_t)strlen(Table)));
    setup._sourceDir = W(SetupDir);
    scope.fake.AddFolder(W("C:\\Setup"));
    scope.fake.SetModulePath(W(SetupDir + "setup.exe"));
    ContainerFile(SetupDir + "setup.exe", std::string(600, 'P'));
  }
  void TearDown() override
  {
    setup.JoinWorkers();
    std::filesystem::current_path(previousFolder);
  }

  void ListFile(const std::string &name, uint32_t size, int part)
  {
    listBytes += name + std::string(1, '\0') + Le32Bytes(size) + std::string(1, (char)part);
    listCount++;
    std::string list = Le32Bytes(listCount) + listBytes;
    scope.fake.AddResource(CString(), W("SETUP_FILE_LIST"), list);
  }
  // The program and the part files: the copy reads them through the handles
  // it holds, of the class library's file class, as it reads plain sources.
  void ContainerFile(const std::string &path, const std::string &bytes) { scope.fake.AddFile(W(path), bytes); }
  // Plain sources are read through the class library's file class.
  void PlainSource(const std::string &name, const std::string &bytes) { scope.fake.AddFile(W(SetupDir + name), bytes); }
  void Crc(const std::string &name, const std::string &installed)
  {
    setup._crcFiles.Add(new CCrcFile(W(name), CCrc32::Compute(installed.data(), installed.size())));
  }

  // Copies one file and waits for the worker; the error text.
  std::string Copy(const std::string &source, int part, const std::string &target = Target)
  {
    CSetupFileItem item;
    item._part = (int8_t)part;
    item._source = W(source);
    if (!setup.BeginCopyFile(W(target), W(source), item)) return "<not started>";
    return Wait();
  }
  std::string Wait()
  {
    for (int i = 0; i < 20000 && setup.IsCopyWorkerRunning(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    CString error;
    setup.GetCopyError(error);
    return error.ToUtf8();
  }
  int64_t Copied()
  {
    return setup.Progress().copiedBytes;
  }

  ScratchFolder disk{"copy"};
  std::filesystem::path previousFolder;
  FakeSystemScope scope;
  CSetupObject setup;
  std::string listBytes;
  uint32_t listCount = 0;
};
} // namespace

// Where a file comes from and what the copy makes of it.
TEST_F(SetupCopyTest, SourcesAndOutcomes)
{
  const std::string content = Random(600000, 7); // more than two chunks
  std::string text;
  for (int i = 0; text.size() < 300000; i++) text += "line " + std::to_string(i * 7919 % 10007) + " of the lantern log\n";
  struct Case
  {
    const char *what;
    std::function<void(SetupCopyTest &)> arrange;
    std::string source;
    int part;
    std::string error; // empty: copied
    bool retry;
    std::string installed;
  };
  const std::string bankAppended = BankWriter()
                                        .Stored("data\\stored.bin", content)
                                        .Stored("data\\packed.txt.xz", XzBytes(text))
                                        .Stored("data\\whole.bin", content.substr(0, 0x80000))
                                        .Stored("data\\empty.bin", "")
                                        .Stored("data\\blocks.txt.xz", XzBlockBytes(text, 6, 65536))
                                        .Stored("data\\damaged.txt.xz", Damaged(XzBlockBytes(text, 6, 65536)))
                                        .Bytes();
  auto appendBanks = [&](SetupCopyTest &t) {
    std::string program(600, 'P');
    std::string second = BankWriter().Stored("second.bin", "two").Bytes();
    t.ContainerFile(SetupDir + "setup.exe", program + bankAppended + second + "BANK" + std::string(1, '\0') + Le32Bytes(2) +
                                           Le32Bytes((uint32_t)bankAppended.size()) + Le32Bytes((uint32_t)second.size()) + Le32Bytes(17));
  };
  const Case cases[] = {
    {"plain file", [&](SetupCopyTest &t) { t.PlainSource("data\\plain.bin", content); }, "data\\plain.bin", -1, "", false, content},
    {"plain file with a wide name", [&](SetupCopyTest &t) { t.PlainSource("d\xC3\xA9mo\\\xE6\x97\xA5\xE6\x9C\xAC.txt", text); }, "d\xC3\xA9mo\\\xE6\x97\xA5\xE6\x9C\xAC.txt", -1, "", false, text},
    {"a read error of a plain file", [&](SetupCopyTest &t) {
       t.PlainSource("disc.bin", content);
       t.scope.fake.FailReadsAt("disc.bin", 300000);
     }, "disc.bin", -1, "READ C:\\Setup\\disc.bin", true, ""},
    {"plain gzip file", [&](SetupCopyTest &t) { t.PlainSource("doc.txt", GzipBytes(text)); }, "doc.txt", -1, "", false, text},
    {"plain .gz file", [&](SetupCopyTest &t) { t.PlainSource("doc.txt.gz", GzipBytes(text)); }, "doc.txt.gz", -1, "", false, text},
    {"plain .xz file", [&](SetupCopyTest &t) { t.PlainSource("doc.txt.xz", XzBytes(text)); }, "doc.txt.xz", -1, "", false, text},
    {"plain file in the payload folder", [&](SetupCopyTest &t) {
       t.scope.fake.AddResource(CString(), W("SETUP_3RD_PARTY_AND_DATA"), BankWriter().Stored("unpacked.txt", "from the bank").Bytes());
       t.setup.ExtractDataBank();
     }, "unpacked.txt", -1, "", false, "from the bank"},
    // A payload without a data bank: a file planted where the payload
    // folder used to be is not taken (nor one in this run's folder that
    // this run did not unpack).
    {"plain file planted in the payload folder", [&](SetupCopyTest &t) {
       t.scope.fake.AddFile(W("C:\\Users\\Tester\\AppData\\Local\\Temp\\Application - Installer\\unpacked.txt"), "planted");
     }, "unpacked.txt", -1, "<not started>", false, ""},
    {"plain file planted beside the unpacked ones", [&](SetupCopyTest &t) {
       t.scope.fake.AddResource(CString(), W("SETUP_3RD_PARTY_AND_DATA"), BankWriter().Stored("other.txt", "from the bank").Bytes());
       t.setup.ExtractDataBank();
       t.scope.fake.AddFile(PayloadFolder(t.setup) + CSTR("\\unpacked.txt"), "planted");
     }, "unpacked.txt", -1, "<not started>", false, ""},
    {"damaged gzip", [&](SetupCopyTest &t) { t.PlainSource("bad.gz", Damaged(GzipBytes(text))); }, "bad.gz", -1, "READ C:\\Setup\\bad.gz", true, ""},
    {"cut gzip", [&](SetupCopyTest &t) { t.PlainSource("cut.gz", Cut(GzipBytes(text))); }, "cut.gz", -1, "READ C:\\Setup\\cut.gz", true, ""},
    {"damaged xz", [&](SetupCopyTest &t) { t.PlainSource("bad.xz", Damaged(XzBytes(text))); }, "bad.xz", -1, "READ C:\\Setup\\bad.xz", true, ""},
    {"cut xz", [&](SetupCopyTest &t) { t.PlainSource("cut.xz", Cut(XzBytes(text))); }, "cut.xz", -1, "READ C:\\Setup\\cut.xz", true, ""},
    {"an .xz name over other data", [&](SetupCopyTest &t) { t.PlainSource("not.xz", "plain text"); }, "not.xz", -1, "READ C:\\Setup\\not.xz", true, ""},
    {"resource", [&](SetupCopyTest &t) { t.scope.fake.AddResource(CString(), W("DATA\\RES.BIN"), content); }, "data\\res.bin", 0, "", false, content},
    {"resource X.BIN.GZ", [&](SetupCopyTest &t) { t.scope.fake.AddResource(CString(), W("X.BIN.GZ"), GzipBytes(content)); }, "x.bin.gz", 0, "", false, content},
    {"damaged resource .gz", [&](SetupCopyTest &t) { t.scope.fake.AddResource(CString(), W("Y.GZ"), Damaged(GzipBytes(text))); }, "y.gz", 0, "READ C:\\Setup\\y.gz", true, ""},
    {"missing resource", [](SetupCopyTest &) {}, "none.bin", 0, "READ C:\\Setup\\none.bin", false, ""},
    {"appended bank, stored entry", [&](SetupCopyTest &t) { appendBanks(t); }, "data\\stored.bin", 1, "", false, content},
    {"appended bank, two whole chunks", [&](SetupCopyTest &t) { appendBanks(t); }, "data\\whole.bin", 1, "", false, content.substr(0, 0x80000)},
    {"appended bank, empty entry", [&](SetupCopyTest &t) { appendBanks(t); }, "data\\empty.bin", 1, "", false, ""},
    {"appended bank, .xz entry", [&](SetupCopyTest &t) { appendBanks(t); }, "data\\packed.txt.xz", 1, "", false, text},
    {"appended bank, .xz entry of blocks", [&](SetupCopyTest &t) { appendBanks(t); }, "data\\blocks.txt.xz", 1, "", false, text},
    {"appended bank, damaged .xz entry of blocks", [&](SetupCopyTest &t) { appendBanks(t); }, "data\\damaged.txt.xz", 1, "READ C:\\Setup\\data\\damaged.txt.xz", true, ""},
    {"resource .xz of blocks", [&](SetupCopyTest &t) { t.scope.fake.AddResource(CString(), W("BLOCKS.TXT.XZ"), XzBlockBytes(text, 6, 65536)); }, "blocks.txt.xz", 0, "", false, text},
    {"appended bank, second part", [&](SetupCopyTest &t) { appendBanks(t); }, "second.bin", 2, "", false, "two"},
    {"appended bank, no such entry", [&](SetupCopyTest &t) { appendBanks(t); }, "other.bin", 1, "READ C:\\Setup\\other.bin", false, ""},
    {"part file", [&](SetupCopyTest &t) {
       t.ListFile("packed.txt", (uint32_t)text.size(), 1);
       t.ContainerFile(SetupDir + "setup01.bin", BankWriter().Packed("packed.txt", text).Bytes());
     }, "packed.txt", 1, "", false, text},
    {"missing part file", [&](SetupCopyTest &t) {
       t.ListFile("a.txt", 1, 1);
       t.ContainerFile(SetupDir + "setup01.bin", BankWriter().Stored("a.txt", "a").Bytes());
     }, "b.txt", 2, "READ C:\\Setup\\b.txt", false, ""},
    {"bank parts listed but no 01.bin", [&](SetupCopyTest &t) { t.ListFile("a.txt", 1, 1); }, "a.txt", 1, "NO PARTS", false, ""},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    // A fresh setup object and fake per case.
    TearDown();
    scope.fake.~FakeSystem();
    new (&scope.fake) FakeSystem;
    setup.~CSetupObject();
    new (&setup) CSetupObject;
    listBytes.clear();
    listCount = 0;
#ifdef _WIN32
    std::filesystem::remove_all("C:\\Setup");
#else
    std::filesystem::remove_all(std::filesystem::path(disk.Root()) / "C:");
#endif
    SetUp();
    c.arrange(*this);
    if (!c.installed.empty()) Crc(c.source, c.installed);
    std::string error = Copy(c.source, c.part);
    EXPECT_EQ(c.error, error);
    EXPECT_EQ(c.retry, setup._copyRetryAllowed);
    if (c.error.empty())
    {
      EXPECT_TRUE(c.installed == scope.fake.FileData(W(Target)));
      ASSERT_EQ(1, setup._installedFiles.GetSize());
      EXPECT_EQ(Target + "?" + std::to_string(c.installed.size()), setup._installedFiles[0].ToUtf8());
      EXPECT_EQ((int64_t)c.installed.size(), Copied());
    }
    else
    {
      EXPECT_EQ(0, setup._installedFiles.GetSize());
      EXPECT_EQ(0, Copied());
    }
  }
}

// The xz files that the copy queue holds next are decoded while the files
// before them are copied: each comes out whole in its turn, whether it was
// decoded ahead, came after a file that was skipped, or came unexpected,
// and a damaged one fails alone.
TEST_F(SetupCopyTest, TheNextXzFilesAreDecodedAheadAndEachComesOutWhole)
{
  std::vector<std::string> texts;
  BankWriter bank;
  const std::string stored = Random(300000, 5);
  bank.Stored("stored.bin", stored);
  for (int i = 0; i < 4; i++)
  {
    std::string text;
    for (int j = 0; text.size() < 200000; j++) text += "entry " + std::to_string(j * 31 + i) + " of ledger " + std::to_string(i) + "\n";
    texts.push_back(text);
    std::string xz = XzBlockBytes(text, 6, 65536);
    if (i == 2) xz = Damaged(xz);
    bank.Stored("t" + std::to_string(i) + ".txt.xz", xz);
  }
  const std::string part = bank.Bytes();
  ContainerFile(SetupDir + "setup.exe", std::string(600, 'P') + part + "BANK" + std::string(1, '\0') + Le32Bytes(1) +
                                          Le32Bytes((uint32_t)part.size()) + Le32Bytes(13));
  const char *names[] = {"stored.bin", "t0.txt.xz", "t1.txt.xz", "t2.txt.xz", "t3.txt.xz"};
  for (const char *name : names)
  {
    auto *item = new CSetupFileItem;
    item->_part = 1;
    item->_source = W(name);
    setup._copyQueue.Add(item);
  }
  // Each turn: the items the copy takes off the queue, the file it copies
  // and what comes of it.
  const struct
  {
    int taken;
    const char *source;
    int text; // -1: the stored file
    bool whole;
  } turns[] = {
    {1, "stored.bin", -1, true},
    {2, "t1.txt.xz", 1, true}, // t0 skipped
    {1, "t2.txt.xz", 2, false},
    {0, "t0.txt.xz", 0, true}, // no longer expected
    {1, "t3.txt.xz", 3, true},
  };
  for (const auto &turn : turns)
  {
    SCOPED_TRACE(turn.source);
    for (int i = 0; i < turn.taken; i++)
    {
      delete setup._copyQueue[0];
      setup._copyQueue.RemoveAt(0);
    }
    const std::string target = "C:\\Games\\Prod\\" + std::string(turn.source);
    const std::string error = Copy(turn.source, 1, target);
    if (turn.whole)
    {
      EXPECT_EQ("", error);
      EXPECT_TRUE((turn.text < 0 ? stored : texts[(size_t)turn.text]) == scope.fake.FileData(W(target)));
    }
    else
      EXPECT_EQ("READ C:\\Setup\\" + std::string(turn.source), error);
    if (std::string(turn.source) == "stored.bin")
    {
      // The xz files after it were queued while it was copied.
      ASSERT_TRUE(setup._copyStage.worker.xzAhead);
      for (const char *name : {"T0.TXT.XZ", "T1.TXT.XZ", "T2.TXT.XZ", "T3.TXT.XZ"})
        EXPECT_TRUE(setup._copyStage.worker.xzAhead->IsQueued(name)) << name;
    }
  }
  EXPECT_EQ(4, setup._installedFiles.GetSize());
}

// The end of every file is told once: to the UI thread's wait when it
// awaits that end, otherwise to the window's hook. A wait that runs out
// leaves the end to the hook.
TEST_F(SetupCopyTest, AFileEndWakesTheWaitOrElseTellsTheWindow)
{
  static std::atomic<int> told{0};
  told = 0;
  SetCopyFileEndedHook([] { ++told; });
  EXPECT_TRUE(setup.AwaitCopyWorker(0)) << "no worker runs";
  const std::string content = Random(4 << 20, 11);
  PlainSource("big.bin", content);
  int awaited = 0;
  for (int i = 0; i < 6; i++)
  {
    CSetupFileItem item;
    item._part = -1;
    item._source = W("big.bin");
    ASSERT_TRUE(setup.BeginCopyFile(W(Target), W("big.bin"), item));
    if (setup.AwaitCopyWorker(i % 2 ? 60000 : 0))
      ++awaited;
    else
      EXPECT_EQ(Wait(), "");
    EXPECT_FALSE(setup.IsCopyWorkerRunning());
    // The hook runs after the running flag is clear: the thread's end is
    // its last word.
    setup.StopCopyWorker();
  }
  SetCopyFileEndedHook(nullptr);
  EXPECT_GE(awaited, 3) << "the long waits see their file end";
  EXPECT_EQ(told + awaited, 6);
  EXPECT_EQ(setup._installedFiles.GetSize(), 6);
}

TEST_F(SetupCopyTest, AWrongCrcIsTriedTenTimesAndTheBytesComeOff)
{
  PlainSource("data.bin", Random(1000, 3));
  setup._crcFiles.Add(new CCrcFile(W("data.bin.gz"), 0x12345678));
  int writes = 0;
  scope.fake.SetWriteHook([&](const std::string &, uint64_t size) {
    if (size == 0) writes++;
  });
  // No worker runs yet: the count is the test's to set.
  setup._copiedBytes = 500;
  EXPECT_EQ("CRC " + Target, Copy("data.bin", -1));
  EXPECT_TRUE(setup._copyRetryAllowed);
  EXPECT_EQ(10, writes);
  EXPECT_EQ(500, Copied());
  EXPECT_EQ(0, setup._installedFiles.GetSize());

  // A resource gets one attempt.
  scope.fake.AddResource(CString(), W("RES.BIN"), "resource");
  setup._crcFiles.Add(new CCrcFile(W("res.bin"), 1));
  writes = 0;
  EXPECT_EQ("CRC " + Target, Copy("res.bin", 0));
  EXPECT_EQ(1, writes);
  EXPECT_EQ(500, Copied());
}

TEST_F(SetupCopyTest, WriteFailuresAndReadOnlyTargets)
{
  const std::string content = Random(700000, 5);
  PlainSource("big.bin", content);
  scope.fake.AddResource(CString(), W("BIG.BIN"), content);
  scope.fake.FailWritesAt("out.bin", 300000);
  for (int part : {-1, 0})
  {
    EXPECT_EQ("WRITE " + Target, Copy("big.bin", part)) << part;
    EXPECT_TRUE(setup._copyRetryAllowed);
    EXPECT_EQ(0, Copied());
  }
  scope.fake.FailWritesAt("", 0);

  // A read-only target: a plain file overwrites it, a resource fails.
  scope.fake.AddFile(W(Target), "old", SysConst::FileAttributeReadOnly);
  EXPECT_EQ("CREATE " + Target, Copy("big.bin", 0));
  EXPECT_TRUE(setup._copyRetryAllowed);
  EXPECT_EQ("old", scope.fake.FileData(W(Target)));
  EXPECT_EQ("", Copy("big.bin", -1));
  EXPECT_TRUE(content == scope.fake.FileData(W(Target)));

  // A missing plain source: the file-not-found box, the copy not started.
  EXPECT_EQ("<not started>", Copy("none.bin", -1));
  EXPECT_EQ(1u, scope.fake.Boxes().size());
}

TEST_F(SetupCopyTest, AStopInTheMiddleLeavesNoInstalledFilesLine)
{
  PlainSource("big.bin", Random(2000000, 9));
  std::atomic<bool> release{false};
  std::atomic<int> chunks{0};
  scope.fake.SetWriteHook([&](const std::string &, uint64_t) {
    if (++chunks == 2)
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  CSetupFileItem item;
  item._part = -1;
  ASSERT_TRUE(setup.BeginCopyFile(W(Target), W("big.bin"), item));
  while (chunks < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The UI thread reads the progress under the lock meanwhile.
  EXPECT_TRUE(setup.IsCopyWorkerRunning());
  std::thread stopper([&] { setup.StopCopyWorker(); });
  while (true)
  {
    if (setup.IsCopyStopAsked()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  release = true;
  stopper.join();
  EXPECT_FALSE(setup.IsCopyWorkerRunning());
  CString error;
  EXPECT_FALSE(setup.GetCopyError(error));
  EXPECT_EQ(0, setup._installedFiles.GetSize());
  // Neither the target nor the partial file holds the half-copied bytes.
  EXPECT_FALSE(scope.fake.Exists(W(Target)));
  EXPECT_FALSE(scope.fake.Exists(W(Target) + PartialSuffix));
}

// A target name only ever holds a whole, checked file. A new target is
// written under its own name, marked all the while to be removed when it is
// closed (the system does that for a setup that is killed too), and kept
// once whole and checked; over a target that is there every byte goes to
// the partial file in its folder, which takes the target's name at the end
// (one left by a killed run is written over). A file that fails leaves the
// target as it was, or not there, and no partial file.
TEST_F(SetupCopyTest, AFileTakesItsNameOnlyWhenWholeAndChecked)
{
  const std::string content = Random(700000, 13);
  for (const char *name : {"good.bin", "bad.bin"})
  {
    PlainSource(name, content);
    CString upper = W(name);
    upper.MakeUpper();
    scope.fake.AddResource(CString(), upper, content);
  }
  Crc("good.bin", content);
  setup._crcFiles.Add(new CCrcFile(W("bad.bin"), 1));
  std::set<std::string> written;
  int unmarkedWrites = 0;
  scope.fake.SetWriteHook([&](const std::string &path, uint64_t) {
    written.insert(path);
    if (path == Target && !scope.fake.RemovedOnClose(W(Target))) unmarkedWrites++;
  });
  const std::string partial = Target + CString(PartialSuffix).ToUtf8();
  for (int part : {-1, 0})
  {
    SCOPED_TRACE(part);
    written.clear();
    EXPECT_EQ("", Copy("good.bin", part));
    EXPECT_EQ(written, std::set<std::string>{Target});
    EXPECT_EQ(0, unmarkedWrites);
    EXPECT_TRUE(content == scope.fake.FileData(W(Target)));
    EXPECT_FALSE(scope.fake.RemovedOnClose(W(Target)));
    scope.fake.RemoveFile(W(Target));
    EXPECT_EQ("CRC " + Target, Copy("bad.bin", part));
    EXPECT_FALSE(scope.fake.Exists(W(Target)));
    EXPECT_FALSE(scope.fake.Exists(W(partial)));

    written.clear();
    scope.fake.AddFile(W(Target), "installed before");
    scope.fake.AddFile(W(partial), "left by a killed run");
    EXPECT_EQ("", Copy("good.bin", part));
    EXPECT_EQ(written, std::set<std::string>{partial});
    EXPECT_TRUE(content == scope.fake.FileData(W(Target)));
    EXPECT_FALSE(scope.fake.Exists(W(partial)));

    // A wrong CRC: the file installed before stays whole.
    scope.fake.AddFile(W(Target), "installed before");
    EXPECT_EQ("CRC " + Target, Copy("bad.bin", part));
    EXPECT_EQ("installed before", scope.fake.FileData(W(Target)));
    EXPECT_FALSE(scope.fake.Exists(W(partial)));
    scope.fake.RemoveFile(W(Target));
  }
  // A target that cannot be replaced (in use) is a create error.
  const int64_t before = Copied();
  scope.fake.AddFile(W(Target), "in use");
  scope.fake.LockFile(W(Target));
  EXPECT_EQ("CREATE " + Target, Copy("good.bin", 0));
  EXPECT_TRUE(setup._copyRetryAllowed);
  EXPECT_EQ("in use", scope.fake.FileData(W(Target)));
  EXPECT_FALSE(scope.fake.Exists(W(partial)));
  EXPECT_EQ(before, Copied());
}

// A file that was in the install folder before the run and could not be
// replaced (in use) is not the run's: after Abort the rollback leaves it as
// it was, and after Ignore the log does not name it; once a Retry has
// replaced it, it is the run's again. A new file that failed leaves nothing
// to name either.
TEST_F(SetupCopyTest, AReplacementThatDidNotHappenIsNotTheRunsFile)
{
  const std::string content = Random(1000, 21);
  scope.fake.AddResource(CString(), W("GOOD.BIN"), content);
  Crc("good.bin", content);
  const struct
  {
    const char *what;
    bool before;  // a file lies under the target before the run
    int answer;   // to the copy-error box
    bool unlock;  // the file is free again before the answer
    bool logged;  // the log keeps the file's line
    const char *after; // what lies under the target after the rollback ("": nothing)
  } cases[] = {
    {"abort", true, SysConst::IdAbort, false, false, "installed before"},
    {"ignore", true, SysConst::IdIgnore, false, false, "installed before"},
    {"retry once it is free", true, SysConst::IdRetry, true, true, ""},
    {"abort, a new file", false, SysConst::IdAbort, false, false, ""},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.what);
    CSetupObject run;
    run._sourceDir = W(SetupDir);
    run._installDir = W("C:\\Games\\Prod");
    run._crcFiles.Add(new CCrcFile(W("good.bin"), CCrc32::Compute(content.data(), content.size())));
    run._currentLogs.Add(W("UnInstall.log"));
    run._uninstallLogs.Add(
      new CSetupLogFileItem(run._currentLogs, W("UnInstall.log"), W("UnInstall.exe"), W("Prod"), W("Prod"), true));
    if (c.before)
    {
      scope.fake.AddFile(W(Target), "installed before");
      scope.fake.LockFile(W(Target));
    }
    else
      // A new file that cannot be written: the write error, and the file
      // made for it goes again.
      scope.fake.FailWritesAt("out.bin", 0);
    CSetupFileItem item;
    item._part = 0;
    item._source = W("good.bin");
    item._logs.Add(W("UnInstall.log"));
    const size_t boxes = scope.fake.Boxes().size();
    ASSERT_TRUE(run.BeginCopyFile(W(Target), W("good.bin"), item));
    for (int i = 0; i < 20000 && run.IsCopyWorkerRunning(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (c.unlock) scope.fake.UnlockFile(W(Target));
    scope.fake.QueueAnswer(c.answer);
    int next = run.ExecuteState(StateCopyFiles);
    for (int i = 0; i < 20000 && next == StateCopyFiles && run.IsCopyWorkerRunning(); i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (next == StateCopyFiles) next = run.ExecuteState(StateCopyFiles);
    ASSERT_EQ(boxes + 1, scope.fake.Boxes().size());
    const CStringArray &lines = static_cast<CSetupLogFileItem *>(run._uninstallLogs[0])->_lines;
    bool logged = false;
    for (int i = 0; i < lines.GetSize(); i++) logged = logged || lines[i] == W("F:" + Target);
    EXPECT_EQ(c.logged, logged);
    // The program that held the file has let go of it by then.
    scope.fake.UnlockFile(W(Target));
    Rollback(run);
    EXPECT_EQ(c.after, scope.fake.FileData(W(Target)));
    EXPECT_EQ(*c.after != 0, scope.fake.Exists(W(Target)));
    run.JoinWorkers();
    scope.fake.RemoveFile(W(Target));
    scope.fake.FailWritesAt("", 0);
  }
}

// A folder of the install folder that is a link (a junction needs no
// privilege in a folder the person can write) is never copied through: the
// box names it, nothing is made or written behind it and no line is
// logged. A link above the install folder is the folder the person chose.
TEST_F(SetupCopyTest, ALinkBelowTheInstallFolderIsRefused)
{
  const std::string content = Random(1000, 22);
  scope.fake.AddResource(CString(), W("GOOD.BIN"), content);
  const CString victim = W("C:\\Windows\\victimdir");
  scope.fake.AddFile(victim + W("\\maps\\m.bin"), "the system's");
  const struct
  {
    const char *what;
    const char *link;   // made a link to the victim folder
    const char *target; // below C:\Games\Prod
    const char *named;  // the folder the box names ("": copied)
  } cases[] = {
    {"a folder of the target", "C:\\Games\\Prod\\data", "data\\maps\\m.bin", "C:\\Games\\Prod\\data"},
    {"a deeper folder", "C:\\Games\\Prod\\data\\sub", "data\\sub\\maps\\new.bin", "C:\\Games\\Prod\\data\\sub"},
    {"the target's own folder", "C:\\Games\\Prod\\data\\maps", "data\\maps\\m.bin", "C:\\Games\\Prod\\data\\maps"},
    {"above the install folder", "C:\\Games", "data\\maps\\m.bin", ""},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.what);
    FakeSystemScope inner;
    FakeSystem &fake = inner.fake;
    fake.AddResource(CString(), W("GOOD.BIN"), content);
    fake.AddFile(victim + W("\\maps\\m.bin"), "the system's");
    if (std::string(c.link) == "C:\\Games\\Prod\\data\\maps")
      fake.AddFolder(W("C:\\Games\\Prod\\data"));
    fake.AddFolderLink(W(c.link), std::string(c.link) == "C:\\Games" ? W("C:\\Windows\\victimdir\\..") : victim);
    const std::vector<CString> before = fake.TreeBelow(victim);
    CSetupObject run;
    run._sourceDir = W(SetupDir);
    run._installDir = W("C:\\Games\\Prod\\");
    run._currentLogs.Add(W("UnInstall.log"));
    run._uninstallLogs.Add(
      new CSetupLogFileItem(run._currentLogs, W("UnInstall.log"), W("UnInstall.exe"), W("Prod"), W("Prod"), true));
    CSetupFileItem item;
    item._part = 0;
    item._source = W("good.bin");
    item._logs.Add(W("UnInstall.log"));
    const CString target = W(std::string("C:\\Games\\Prod\\") + c.target);
    fake.QueueAnswer(SysConst::IdOk);
    const bool started = run.BeginCopyFile(target, W("good.bin"), item);
    for (int i = 0; i < 20000 && run.IsCopyWorkerRunning(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    run.JoinWorkers();
    const CStringArray &lines = static_cast<CSetupLogFileItem *>(run._uninstallLogs[0])->_lines;
    if (*c.named)
    {
      EXPECT_FALSE(started);
      ASSERT_EQ(1u, fake.Boxes().size());
      EXPECT_EQ("PATH " + std::string(c.named), U8(fake.Boxes()[0].text));
      EXPECT_EQ(before, fake.TreeBelow(victim));
      EXPECT_EQ("the system's", fake.FileData(victim + W("\\maps\\m.bin")));
      EXPECT_EQ(0, lines.GetSize());
    }
    else
    {
      EXPECT_TRUE(started);
      EXPECT_TRUE(fake.Boxes().empty());
      EXPECT_TRUE(content == fake.FileData(target));
    }
  }
}

// A folder that an earlier file of the run went through is asked again for
// the next file: a link put in its place meanwhile is refused as well.
TEST_F(SetupCopyTest, ALinkPutInTheFolderOfAnEarlierFileIsRefused)
{
  const std::string content = Random(1000, 23);
  scope.fake.AddResource(CString(), W("GOOD.BIN"), content);
  const CString victim = W("C:\\Windows\\victimdir");
  scope.fake.AddFolder(victim);
  CSetupObject run;
  run._sourceDir = W(SetupDir);
  run._installDir = W("C:\\Games\\Prod\\");
  CSetupFileItem item;
  item._part = 0;
  item._source = W("good.bin");
  auto copy = [&](const char *target) {
    const bool started = run.BeginCopyFile(W(target), W("good.bin"), item);
    for (int i = 0; i < 20000 && run.IsCopyWorkerRunning(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return started;
  };
  ASSERT_TRUE(copy("C:\\Games\\Prod\\data\\maps\\a.bin"));
  ASSERT_TRUE(copy("C:\\Games\\Prod\\data\\maps\\b.bin"));
  ASSERT_TRUE(scope.fake.RemoveFile(W("C:\\Games\\Prod\\data\\maps\\a.bin")));
  ASSERT_TRUE(scope.fake.RemoveFile(W("C:\\Games\\Prod\\data\\maps\\b.bin")));
  // The copy left the current folder there.
  ASSERT_TRUE(scope.fake.SetCurrentFolder(W("C:\\")));
  ASSERT_TRUE(scope.fake.RemoveFolder(W("C:\\Games\\Prod\\data\\maps")));
  scope.fake.AddFolderLink(W("C:\\Games\\Prod\\data\\maps"), victim);
  scope.fake.QueueAnswer(SysConst::IdOk);
  EXPECT_FALSE(copy("C:\\Games\\Prod\\data\\maps\\c.bin"));
  run.JoinWorkers();
  ASSERT_EQ(1u, scope.fake.Boxes().size());
  EXPECT_EQ("PATH C:\\Games\\Prod\\data\\maps", U8(scope.fake.Boxes()[0].text));
  EXPECT_TRUE(scope.fake.TreeBelow(victim).empty());
}

// The partial name lies in the install folder, which the person may be
// able to write: whatever lies there is never opened. A link planted there
// (to a file elsewhere) or a killed run's partial file is replaced by the
// file the copy makes, the file behind the link untouched; a folder there is
// refused with the create error.
TEST_F(SetupCopyTest, APartialNameThatIsALinkIsNeverFollowed)
{
  const std::string content = Random(300000, 14);
  PlainSource("good.bin", content);
  scope.fake.AddResource(CString(), W("GOOD.BIN"), content);
  Crc("good.bin", content);
  const CString partial = W(Target) + PartialSuffix;
  const CString victim = W("C:\\Windows\\system.ini");
  scope.fake.AddFile(victim, "system settings");
  for (int part : {-1, 0})
  {
    SCOPED_TRACE(part);
    scope.fake.AddFile(W(Target), "installed before");
    scope.fake.AddFileLink(partial, victim);
    EXPECT_EQ("", Copy("good.bin", part));
    EXPECT_EQ("system settings", scope.fake.FileData(victim));
    EXPECT_TRUE(content == scope.fake.FileData(W(Target)));
    EXPECT_FALSE(scope.fake.Exists(partial));

    scope.fake.AddFile(W(Target), "installed before");
    scope.fake.AddFile(partial, "left by a killed run");
    EXPECT_EQ("", Copy("good.bin", part));
    EXPECT_TRUE(content == scope.fake.FileData(W(Target)));
    EXPECT_FALSE(scope.fake.Exists(partial));

    scope.fake.AddFile(W(Target), "installed before");
    scope.fake.AddFolderLink(partial, W("C:\\Windows"));
    EXPECT_EQ("CREATE " + Target, Copy("good.bin", part));
    EXPECT_EQ("installed before", scope.fake.FileData(W(Target)));
    EXPECT_EQ("system settings", scope.fake.FileData(victim));
    scope.fake.RemoveFolder(partial);
    EXPECT_TRUE(scope.fake.Exists(W("C:\\Windows\\system.ini")));
    std::vector<FolderEntry> left;
    scope.fake.FindFiles(W("C:\\Games\\Prod\\*"), left);
    EXPECT_EQ(1u, left.size()) << "nothing but the target is left";
  }
}

// Started from another folder (the current folder is the source): a
// missing file's box says where the setup looked and where its own files
// are, when they lie beside the program and not in the current folder.
TEST_F(SetupCopyTest, AMissingFileOfASetupStartedElsewhereNamesBothFolders)
{
  scope.fake.AddFolder(W("C:\\Users\\Tester\\Desktop"));
  struct Case
  {
    const char *what;
    std::string sourceDir;
    std::vector<std::string> files;
    bool hint;
  } cases[] = {
    {"setup.crc beside the program", "C:\\Users\\Tester\\Desktop\\", {"C:\\Setup\\setup.crc"}, true},
    {"the first part file beside it", "C:\\Users\\Tester\\Desktop\\", {"C:\\Setup\\setup01.bin"}, true},
    {"started in its folder", "C:\\Setup\\", {"C:\\Setup\\setup.crc"}, false},
    {"its files in both folders", "C:\\Users\\Tester\\Desktop\\",
     {"C:\\Setup\\setup.crc", "C:\\Users\\Tester\\Desktop\\setup.crc"}, false},
    {"no files of its own", "C:\\Users\\Tester\\Desktop\\", {}, false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    FakeSystemScope local;
    local.fake.SetModulePath(W(SetupDir + "setup.exe"));
    for (const std::string &f : c.files) local.fake.AddFile(W(f), "x");
    local.fake.AddFolder(W(c.sourceDir));
    setup._sourceDir = W(c.sourceDir);
    EXPECT_EQ("<not started>", Copy("readme.txt", -1));
    auto boxes = local.fake.Boxes();
    ASSERT_EQ(1u, boxes.size());
    std::string expected = "MISSING " + c.sourceDir + "readme.txt";
    if (c.hint)
      expected += "\n\nThe setup looked for its files in " + c.sourceDir +
                  ", the folder it was started from. Its files are in C:\\Setup\\: start the setup from that folder.";
    EXPECT_EQ(expected, boxes[0].text.ToUtf8());
    EXPECT_EQ(ResultInternalError, setup._result);
    setup._result = ResultOk;
  }
}

// The open part bank serves the next file of its part; the results are
// those of a fresh bank.
// The progress page's "From:" names a file the player can find: a plain
// file itself, a file of a part the part file beside the program, and a file
// carried inside the program the program.
TEST_F(SetupCopyTest, TheShownSourceIsAFileThatExists)
{
  PlainSource("readme.txt", "read me");
  Copy("readme.txt", -1);
  EXPECT_EQ(setup._copyStage.shownSource.ToUtf8(), SetupDir + "readme.txt");
  Copy("data\\voices.dat.gz", 2);
  EXPECT_EQ(setup._copyStage.shownSource.ToUtf8(), SetupDir + "setup.exe");
  scope.fake.AddFile(W(SetupDir + "setup02.bin"), "part");
  Copy("data\\music.dat", 1);
  EXPECT_EQ(setup._copyStage.shownSource.ToUtf8(), SetupDir + "setup.exe");
  Copy("data\\voices.dat.gz", 2);
  EXPECT_EQ(setup._copyStage.shownSource.ToUtf8(), SetupDir + "setup02.bin");
  // The worker still reads the entry's own name.
  EXPECT_EQ(setup._copySource.ToUtf8(), SetupDir + "data\\voices.dat.gz");
}

TEST_F(SetupCopyTest, TheOpenPartBankIsReused)
{
  ListFile("a.txt", 1, 1);
  BankWriter bank;
  for (int i = 0; i < 50; i++) bank.Stored("f" + std::to_string(i) + ".txt", std::to_string(i * i));
  ContainerFile(SetupDir + "setup01.bin", bank.Bytes());
  for (int i = 0; i < 50; i++)
  {
    std::string target = "C:\\Games\\Prod\\f" + std::to_string(i) + ".txt";
    ASSERT_EQ("", Copy("f" + std::to_string(i) + ".txt", 1, target)) << i;
    EXPECT_EQ(std::to_string(i * i), scope.fake.FileData(W(target)));
  }
  EXPECT_EQ(50, setup._installedFiles.GetSize());
  EXPECT_EQ(1, setup._copyStage.worker.bankPart);
}

namespace
{
// Files f0.txt ... of bank part 1, queued as the script's items, each to
// C:\Games\Prod\f<i>.txt and recorded in the run's one log.
struct HandedFiles
{
  HandedFiles(FakeSystem &fake, CSetupObject &run, int count) : run(run)
  {
    fake.AddFolder(W("C:\\Setup"));
    fake.SetModulePath(W(SetupDir + "setup.exe"));
    fake.AddFile(W(SetupDir + "setup.exe"), std::string(600, 'P'));
    fake.AddResource(CString(), W("SETUP_FILE_LIST"),
                     Le32Bytes(1) + "f0.txt" + std::string(1, '\0') + Le32Bytes(1) + std::string(1, '\1'));
    BankWriter bank;
    for (int i = 0; i < count; i++) bank.Stored(Name(i), Content(i));
    fake.AddFile(W(SetupDir + "setup01.bin"), bank.Bytes());
    run._sourceDir = W(SetupDir);
    run._installDir = W("C:\\Games\\Prod");
    run._currentLogs.Add(W("UnInstall.log"));
    run._uninstallLogs.Add(
      new CSetupLogFileItem(run._currentLogs, W("UnInstall.log"), W("UnInstall.exe"), W("Prod"), W("Prod"), true));
    for (int i = 0; i < count; i++)
    {
      CSetupFileItem *item = new CSetupFileItem;
      item->_part = 1;
      item->_source = W(Name(i));
      item->_target = W(Name(i));
      item->_logs.Add(W("UnInstall.log"));
      run._copyQueue.Add(item);
    }
  }
  static std::string Name(int i) { return "f" + std::to_string(i) + ".txt"; }
  static std::string Content(int i) { return "file " + std::to_string(i * 7919); }
  static std::string TargetOf(int i) { return "C:\\Games\\Prod\\" + Name(i); }
  // The files whose F line the log holds, by number.
  std::set<int> Logged() const
  {
    std::set<int> logged;
    const CStringArray &lines = static_cast<CSetupLogFileItem *>(run._uninstallLogs[0])->_lines;
    for (int i = 0; i < lines.GetSize(); i++)
    {
      const std::string line = lines[i].ToUtf8();
      const std::string prefix = "F:C:\\Games\\Prod\\f";
      if (line.compare(0, prefix.size(), prefix) == 0) logged.insert(std::stoi(line.substr(prefix.size())));
    }
    return logged;
  }
  // The copy steps until they leave the copy (or the turns run out); the
  // number of turns they took.
  int Run(int &next)
  {
    int turns = 0;
    next = StateCopyFiles;
    while (next == StateCopyFiles && turns < 5000)
    {
      next = run.ExecuteState(StateCopyFiles);
      turns++;
    }
    return turns;
  }
  CSetupObject &run;
};

std::set<int> Range(int from, int to)
{
  std::set<int> numbers;
  for (int i = from; i < to; i++) numbers.insert(i);
  return numbers;
}
} // namespace

// The files are handed to the worker many at a time: the copy steps turn
// a few times for many small files, not once for each.
TEST_F(SetupCopyTest, ManySmallFilesAreHandedOverInRuns)
{
  CSetupObject run;
  HandedFiles files(scope.fake, run, 300);
  int next = 0;
  const int turns = files.Run(next);
  EXPECT_EQ(StateCopyWait, next);
  EXPECT_LE(turns, 300 / 8);
  EXPECT_EQ(300, run._installedFiles.GetSize());
  EXPECT_EQ(Range(0, 300), files.Logged());
  for (int i : {0, 150, 299}) EXPECT_EQ(HandedFiles::Content(i), scope.fake.FileData(W(HandedFiles::TargetOf(i))));
  run.JoinWorkers();
}

// A cancel while the worker is in the middle of the files handed to it:
// the files it put in place keep their lines and the rollback removes them;
// the file in hand and those that waited keep no line, so the rollback
// leaves the files that lay under their targets before the run.
TEST_F(SetupCopyTest, ACancelInTheMiddleOfTheHandedFilesUndoesOnlyTheFilesInPlace)
{
  CSetupObject run;
  HandedFiles files(scope.fake, run, 40);
  for (int i : {10, 25, 39}) scope.fake.AddFile(W(HandedFiles::TargetOf(i)), "installed before");
  std::atomic<bool> release{false}, held{false};
  scope.fake.SetWriteHook([&](const std::string &path, uint64_t) {
    if (path != HandedFiles::TargetOf(10) + CString(PartialSuffix).ToUtf8()) return;
    held = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  run._steps.inWizard = true;
  ASSERT_EQ(StateCopyFiles, run.ExecuteState(StateCopyFiles));
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Handed ahead, the files that wait are logged for now.
  EXPECT_EQ(Range(0, 40), files.Logged());
  // The cancel's rollback: the worker is stopped after the chunk in hand.
  std::thread undo([&] { Rollback(run); });
  while (!run.IsCopyStopAsked()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  release = true;
  undo.join();
  EXPECT_EQ(Range(0, 10), files.Logged());
  EXPECT_EQ(10, run._installedFiles.GetSize());
  for (int i = 0; i < 40; i++)
  {
    SCOPED_TRACE(i);
    const bool before = i == 10 || i == 25 || i == 39;
    EXPECT_EQ(before, scope.fake.Exists(W(HandedFiles::TargetOf(i))));
    if (before)
    {
      EXPECT_EQ("installed before", scope.fake.FileData(W(HandedFiles::TargetOf(i))));
    }
  }
  EXPECT_FALSE(scope.fake.Exists(W(HandedFiles::TargetOf(10)) + PartialSuffix));
  run.JoinWorkers();
}

// A file that fails in the middle of the files handed: the worker stops at
// it and copies nothing after it until the box is answered. Abort keeps the
// lines of the files in place only (the rollback removes exactly those),
// Ignore goes on with the files that waited, Retry copies the failed file
// and then the rest.
TEST_F(SetupCopyTest, AFileRefusedInTheMiddleOfTheHandedFiles)
{
  const struct
  {
    const char *what;
    int answer;
    int next, result;
    std::set<int> logged;
    int installed;
  } cases[] = {
    {"abort", SysConst::IdAbort, StateResult, ResultError, Range(0, 12), 12},
    {"ignore", SysConst::IdIgnore, StateCopyWait, ResultErrorNoRollback, [] {
       std::set<int> all = Range(0, 30);
       all.erase(12);
       return all;
     }(), 29},
    {"retry", SysConst::IdRetry, StateCopyWait, ResultOk, Range(0, 30), 30},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.what);
    FakeSystemScope local;
    CSetupObject run;
    run._result = ResultOk;
    HandedFiles files(local.fake, run, 30);
    // File 12 lay there before and cannot be replaced for now.
    local.fake.AddFile(W(HandedFiles::TargetOf(12)), "installed before");
    local.fake.FailWritesAt("f12.txt", 0);
    ASSERT_EQ(StateCopyFiles, run.ExecuteState(StateCopyFiles));
    while (run.IsCopyWorkerRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Nothing after the failed file was copied.
    for (int i = 13; i < 30; i++) EXPECT_FALSE(local.fake.Exists(W(HandedFiles::TargetOf(i)))) << i;
    EXPECT_EQ(12, run._installedFiles.GetSize());
    local.fake.FailWritesAt("", 0);
    local.fake.QueueAnswer(c.answer);
    int next = 0;
    files.Run(next);
    EXPECT_EQ(c.next, next);
    EXPECT_EQ(c.result, run._result);
    ASSERT_EQ(1u, local.fake.Boxes().size());
    EXPECT_EQ("WRITE " + HandedFiles::TargetOf(12), local.fake.Boxes()[0].text.ToUtf8());
    EXPECT_EQ(c.logged, files.Logged());
    EXPECT_EQ(c.installed, run._installedFiles.GetSize());
    EXPECT_EQ(c.answer == SysConst::IdRetry ? HandedFiles::Content(12) : "installed before",
              local.fake.FileData(W(HandedFiles::TargetOf(12))));
    if (c.answer == SysConst::IdAbort)
    {
      Rollback(run);
      for (int i = 0; i < 30; i++) EXPECT_EQ(i == 12, local.fake.Exists(W(HandedFiles::TargetOf(i)))) << i;
    }
    run.JoinWorkers();
  }
}

// Two files of one target, the first refused and ignored: its line goes,
// and the second, put in place after it, has the target's line again (the
// uninstaller removes what lies there).
TEST_F(SetupCopyTest, ALaterFileOfTheSameTargetKeepsTheLineTheRefusedOneTookBack)
{
  FakeSystemScope local;
  CSetupObject run;
  run._result = ResultOk;
  HandedFiles files(local.fake, run, 30);
  static_cast<CSetupFileItem *>(run._copyQueue[20])->_target = W(HandedFiles::Name(12));
  local.fake.AddFile(W(HandedFiles::TargetOf(12)), "installed before");
  local.fake.FailWritesAt("f12.txt", 0);
  ASSERT_EQ(StateCopyFiles, run.ExecuteState(StateCopyFiles));
  while (run.IsCopyWorkerRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  local.fake.FailWritesAt("", 0);
  local.fake.QueueAnswer(SysConst::IdIgnore);
  int next = 0;
  files.Run(next);
  EXPECT_EQ(StateCopyWait, next);
  ASSERT_EQ(1u, local.fake.Boxes().size());
  std::set<int> logged = Range(0, 30);
  logged.erase(20);
  EXPECT_EQ(logged, files.Logged());
  EXPECT_EQ(HandedFiles::Content(20), local.fake.FileData(W(HandedFiles::TargetOf(12))));
  run.JoinWorkers();
}

// A file of a disc: its "LABEL:" prefix goes, and its part file is looked
// for at the root where the disc was found before beside the program.
TEST_F(SetupCopyTest, DiscFilesAndTheirPartFiles)
{
  CCdRom disc(W("DISC2"), W("disc2.id"), W("content\\"));
  setup._currentDisc = &disc;
  setup._discRoot = W("D:\\");
  scope.fake.AddDrive(W("D:\\"), SysConst::DriveCdRom, W("DISC2"));
  scope.fake.AddFile(W("D:\\content\\movie.bik"), "on the disc");
  ASSERT_EQ("", Copy("DISC2:movie.bik", -1));
  EXPECT_EQ("on the disc", scope.fake.FileData(W(Target)));

  ListFile("DISC2:a.txt", 1, 2);
  ContainerFile("D:\\setup02.bin", BankWriter().Stored("from.txt", "disc root").Bytes());
  ContainerFile(SetupDir + "setup01.bin", BankWriter().Stored("x.txt", "x").Bytes());
  ContainerFile(SetupDir + "setup03.bin", BankWriter().Stored("beside.txt", "beside").Bytes());
  ASSERT_EQ("", Copy("from.txt", 2));
  EXPECT_EQ("disc root", scope.fake.FileData(W(Target)));
  ASSERT_EQ("", Copy("beside.txt", 3));
  EXPECT_EQ("beside", scope.fake.FileData(W(Target)));
}

// A worker thread that cannot be created: the box, the running flag clear
// and the copy ended with ResultError (the next file is not begun), also
// when the start was the Retry of a failed file.
TEST_F(SetupCopyTest, AWorkerThreadThatCannotStartEndsTheCopy)
{
  for (const char *name : {"a.bin", "b.bin"})
  {
    PlainSource(name, name);
    CSetupFileItem *item = new CSetupFileItem;
    item->_part = -1;
    item->_source = W(name);
    item->_target = W(name);
    setup._copyQueue.Add(item);
  }
  setup._installDir = W("C:\\Games\\Prod");
  scope.fake.RefuseThreads(true);
  EXPECT_EQ(StateResult, setup.ExecuteState(StateCopyFiles));
  EXPECT_EQ(ResultError, setup._result);
  EXPECT_FALSE(setup.IsCopyWorkerRunning());
  EXPECT_EQ(1, setup._copyQueue.GetSize());
  EXPECT_FALSE(scope.fake.Exists(W("C:\\Games\\Prod\\a.bin")));
  ASSERT_EQ(1u, scope.fake.Boxes().size());
  EXPECT_EQ("Cannot create Thread.", scope.fake.Boxes()[0].text.ToUtf8());
  EXPECT_EQ(SysConst::MbIconError, scope.fake.Boxes()[0].flags & SysConst::MbIconError);
  EXPECT_EQ(1, scope.fake.RefusedThreads());

  setup._result = ResultOk;
  setup._copyError = W("WRITE " + Target);
  setup._copyRetryAllowed = true;
  scope.fake.QueueAnswer(SysConst::IdRetry);
  EXPECT_EQ(StateResult, setup.ExecuteState(StateCopyFiles));
  EXPECT_EQ(ResultError, setup._result);
  EXPECT_FALSE(setup.IsCopyWorkerRunning());
  ASSERT_EQ(3u, scope.fake.Boxes().size());
  EXPECT_EQ("Cannot create Thread.", scope.fake.Boxes()[2].text.ToUtf8());

  // Threads that start again copy as before.
  scope.fake.RefuseThreads(false);
  EXPECT_EQ("", Copy("b.bin", -1));
  EXPECT_EQ("b.bin", scope.fake.FileData(W(Target)));
}

// "%0" in a table text is the application name; in a path it is part of the
// name and stays as it is, in the worker's text and in the box.
TEST_F(SetupCopyTest, AnAppNameMarkInAPathStaysInTheErrorBox)
{
  const char *table = "LANGUAGE,English\r\n"
                      "SETUP_STR_ERR_FILE_READ,%0 cannot read %1\r\n"
                      "SETUP_STR_BIN_FILE_NOT_FOUND,%0 lacks its parts\r\n";
  ASSERT_TRUE(LoadSetupTableFromMemory(table, (uint32_t)strlen(table)));
  SetupGlobalsScope globals;
  GAppName = W("Moorland Tales");
  struct Case
  {
    const char *what;
    bool listParts;
    std::string expected;
  } cases[] = {
    {"a path with the mark", false, "Moorland Tales cannot read C:\\Setup\\100%0 data.bin"},
    {"a text with the mark and no path", true, "Moorland Tales lacks its parts"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    FakeSystemScope local;
    // A folder of its own, where no other test leaves part files.
    local.fake.SetModulePath(W("C:\\MarkTest\\setup.exe"));
    local.fake.AddFolder(W("C:\\Setup"));
    CSetupObject fresh;
    fresh._sourceDir = W(SetupDir);
    if (c.listParts)
    {
      std::string list = Le32Bytes(1) + "100%0 data.bin" + std::string(1, '\0') + Le32Bytes(1) + std::string(1, '\1');
      local.fake.AddResource(CString(), W("SETUP_FILE_LIST"), list);
    }
    CSetupFileItem item;
    item._part = 0;
    item._source = W("100%0 data.bin");
    ASSERT_TRUE(fresh.BeginCopyFile(W(Target), item._source, item));
    fresh.AwaitCopyWorker(20000);
    fresh.ExecuteState(StateCopyFiles);
    ASSERT_EQ(1u, local.fake.Boxes().size());
    EXPECT_EQ(c.expected, local.fake.Boxes()[0].text.ToUtf8());
    fresh.JoinWorkers();
  }
  ASSERT_TRUE(LoadSetupTableFromMemory(Table, (uint32_t)strlen(Table)));
}

// A part file lies beside its container, or at a later disc's root under
// the container's own name, whichever separator the container's path uses.
TEST(SetupPartFile, BesideTheContainerOrAtTheDiscRoot)
{
  struct Case
  {
    const char *container;
    int part;
    const char *discRoot;
    const char *path;
  } cases[] = {
    {"D:\\setup.exe", 1, "", "D:\\setup01.bin"},
    {"C:\\Games\\Setup\\pay.load.dll", 12, "", "C:\\Games\\Setup\\pay.load12.bin"},
    {"C:\\Setup.v2\\setup", 3, "", "C:\\Setup.v2\\setup03.bin"},
    {"C:\\Setup\\setup.exe", 2, "E:\\", "E:\\setup02.bin"},
    {"C:/Setup/pay.dll", 2, "E:\\", "E:\\pay02.bin"},
    {"C:\\Setup/Tools\\pay.dll", 100, "F:\\Disc 2\\", "F:\\Disc 2\\pay100.bin"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.container);
    EXPECT_EQ(c.path, PartFilePath(W(c.container), c.part, W(c.discRoot)).ToUtf8());
  }
}
