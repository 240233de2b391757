// The fake's processes on their own, over the files they read: scripted
// starts, waits, libraries, resources, threads and random bytes.
#include "Setup/Platform/testing/fakeProcesses.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace SysConst;

namespace
{
// The order of the members matters: the processes are built from the files and the counters, and
// the files from the counters.
struct FakeProcessesPart : testing::Test
{
  FakeCounters counters;
  FakeFiles files{counters};
  FakeProcesses processes{files, counters};

  void SetUp() override
  {
    // Programs are looked up among these files, so the one the tests start has to be there first.
    files.AddDrive(CSTR("C:\\"), DriveFixed, CSTR("SYSTEM"));
    files.AddFile(CSTR("C:\\Tools\\patch.exe"), "MZ");
  }
  static ProcessStart Of(const CStringChar *application, const CStringChar *folder = CSTR(""))
  {
    ProcessStart start;
    start.application = application;
    start.currentFolder = folder;
    return start;
  }
};
} // namespace

TEST_F(FakeProcessesPart, AStartNeedsItsProgramAndFolderAmongTheFiles)
{
  SysHandle process = 0;
  const struct
  {
    const char *what;
    ProcessStart start;
    uint32_t error;
  } refused[] = {
    {"a missing program", Of(CSTR("C:\\Tools\\none.exe")), ErrorFileNotFound},
    {"a folder as the program", Of(CSTR("C:\\Tools")), ErrorFileNotFound},
    {"a missing current folder", Of(CSTR("C:\\Tools\\patch.exe"), CSTR("C:\\Work")), ErrorDirectory},
  };
  // No start has succeeded yet, so process must still be 0 after each refusal: a refused start
  // hands out no handle.
  for (const auto &r : refused)
  {
    EXPECT_FALSE(processes.StartProcess(r.start, process)) << r.what;
    EXPECT_EQ(FakeCommon::LastError(), r.error) << r.what;
    EXPECT_EQ(process, 0u) << r.what;
  }
  EXPECT_EQ(processes.StartedProcesses().size(), 3u) << "refused starts are recorded too";

  // Scripts are taken in the order they were queued. The first accepted start below hangs, the
  // next one is refused with its own error, and the one after finds the queue empty and ends with
  // code 0.
  FakeProcesses::Script hangs;
  hangs.finishes = false;
  processes.QueueProcess(hangs);
  FakeProcesses::Script fails;
  fails.starts = false;
  fails.startError = ErrorAccessDenied;
  processes.QueueProcess(fails);

  ASSERT_TRUE(processes.StartProcess(Of(CSTR("C:\\Tools\\patch.exe"), CSTR("C:\\Tools")), process));
  uint32_t code = 0;
  // A wait with a limit times out on the hanging process. An endless one would block the test for
  // ever, so the fake fails it at once and counts it in EndlessWaits.
  EXPECT_EQ(processes.WaitForProcess(process, 10), WaitResult::TimedOut);
  EXPECT_EQ(processes.WaitForProcess(process, Infinite), WaitResult::Failed);
  EXPECT_EQ(processes.EndlessWaits(), 1);
  // Asking for the code of a running process succeeds. StillActive is then the answer, not an
  // error.
  ASSERT_TRUE(processes.GetExitCode(process, code));
  EXPECT_EQ(code, StillActive);
  EXPECT_EQ(processes.OpenHandles(), 1);
  EXPECT_TRUE(processes.CloseProcess(process));
  EXPECT_FALSE(processes.CloseProcess(process));
  // A closed handle makes the wait fail rather than time out, even with a limit of 0.
  EXPECT_EQ(processes.WaitForProcess(process, 0), WaitResult::Failed);

  SysHandle none = 1;
  EXPECT_FALSE(processes.StartProcess(Of(CSTR("C:\\Tools\\patch.exe")), none));
  EXPECT_EQ(FakeCommon::LastError(), ErrorAccessDenied) << "the script's own error";

  SysHandle pin = 0;
  // With no program named, the check that the program is among the files does not apply.
  ASSERT_TRUE(processes.StartProcess(Of(CSTR("")), process)) << "no program name: the command line's";
  ASSERT_TRUE(files.CreateSecuredFolder(CSTR("C:\\Held"), CSTR("D:P"), &pin));
  EXPECT_NE(pin, process) << "one supply of handles";
  // A pin belongs to the files. Though its number comes from the same supply, the processes must
  // not accept it as one of theirs.
  EXPECT_FALSE(processes.CloseProcess(pin));
  ASSERT_TRUE(processes.GetExitCode(process, code));
  EXPECT_EQ(code, 0u);
}

// The effect of a start may use the files from any thread: the part does
// not hold them while the effect runs (a helper thread of the effect would
// wait for ever otherwise).
TEST_F(FakeProcessesPart, AnEffectRunsWithTheFilesFree)
{
  FakeProcesses::Script script;
  // The helper thread uses the promise by reference, so promise and future live in the test's
  // scope and the thread is joined before they go.
  std::promise<bool> written;
  std::future<bool> writing = written.get_future();
  std::thread helper;
  bool helperDone = false;
  // The effect runs inside StartProcess, on the calling thread, before that call returns.
  script.effect = [&](const ProcessStart &start) {
    helper = std::thread([&] { written.set_value(files.WriteWholeFile(CSTR("C:\\Tools\\done.txt"), "y")); });
    // The wait has a limit so that a fault shows as a failed check. If the files were held, it
    // would give up after 5 seconds, the effect would end, and the helper could still finish and
    // be joined.
    helperDone = writing.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    EXPECT_EQ(start.application.ToUtf8(), "C:\\Tools\\patch.exe");
    SysHandle inner = 0;
    // The script must be off the queue by now, or this inner start would run the same effect again
    // without end.
    EXPECT_TRUE(processes.StartProcess(Of(CSTR("C:\\Tools\\patch.exe")), inner)) << "the part again, on this thread";
    processes.CloseProcess(inner);
  };
  processes.QueueProcess(script);
  SysHandle process = 0;
  ASSERT_TRUE(processes.StartProcess(Of(CSTR("C:\\Tools\\patch.exe")), process));
  helper.join();
  EXPECT_TRUE(helperDone) << "the files were held while the effect ran";
  EXPECT_EQ(files.FileData(CSTR("C:\\Tools\\done.txt")), "y");

  int seen = 0;
  processes.SetPauseHook([&](int pauses) { seen = pauses; });
  processes.Pause(100);
  // The hook receives the running count of pauses, 2 after this call, and not the length that was
  // asked for.
  processes.Pause(100);
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(processes.Pauses(), 2);
}

TEST_F(FakeProcessesPart, LibrariesAndResourcesLoadFromWhatIsThere)
{
  // Only the address matters: ProcAddress has to give back this very pointer.
  static int exported = 7;
  processes.AddLibrary(CSTR("C:\\Tools\\helper.dll"), {{"Run", &exported}});
  EXPECT_EQ(files.FileData(CSTR("C:\\Tools\\helper.dll")), "MZ") << "a library is a file";
  SysHandle library = processes.LoadLibraryByPath(CSTR("c:\\tools\\HELPER.dll"));
  ASSERT_NE(library, 0u);
  EXPECT_EQ(processes.ProcAddress(library, "Run"), &exported);
  EXPECT_EQ(processes.ProcAddress(library, "Stop"), nullptr);
  EXPECT_EQ(FakeCommon::LastError(), ErrorProcNotFound);
  EXPECT_EQ(processes.LoadedLibraries(), 1);
  processes.UnloadLibrary(library);
  // The name is still one the library exports, but the handle is checked first, so the error
  // speaks of the handle and not of the name.
  EXPECT_EQ(processes.ProcAddress(library, "Run"), nullptr);
  EXPECT_EQ(FakeCommon::LastError(), ErrorInvalidHandle);

  // Loading needs both a registered library and its file. Here the file is missing, and for
  // patch.exe below the registration is.
  ASSERT_TRUE(files.RemoveFile(CSTR("C:\\Tools\\helper.dll")));
  EXPECT_EQ(processes.LoadLibraryByPath(CSTR("C:\\Tools\\helper.dll")), 0u) << "its file is gone";
  EXPECT_EQ(FakeCommon::LastError(), ErrorModNotFound);
  EXPECT_EQ(processes.LoadLibraryByPath(CSTR("C:\\Tools\\patch.exe")), 0u) << "a file is no library";

  // Path and name are both looked up without regard to case: added as Patch.exe and manifest,
  // found as patch.exe and MANIFEST.
  processes.AddResource(CSTR("C:\\Tools\\Patch.exe"), CSTR("manifest"), "one");
  processes.AddResource(CSTR(""), CSTR("Table"), "own");
  uint32_t size = 0;
  SysHandle module = processes.LoadResourceModule(CSTR("c:\\tools\\patch.exe"));
  ASSERT_NE(module, 0u);
  const void *data = processes.FindRawResource(module, CSTR("MANIFEST"), size);
  ASSERT_NE(data, nullptr);
  // A resource is raw bytes with a size, so the string is built from the size and does not count
  // on a closing zero.
  EXPECT_EQ(std::string(static_cast<const char *>(data), size), "one");
  EXPECT_EQ(processes.FindRawResource(module, CSTR("table"), size), nullptr) << "the program's, not the module's";
  // Module 0 means the program itself, where this resource was added.
  EXPECT_NE(processes.FindRawResource(0, CSTR("table"), size), nullptr);
  EXPECT_EQ(processes.LoadResourceModule(CSTR("C:\\Tools\\none.exe")), 0u);
  EXPECT_EQ(processes.FindRawResource(module + 1, CSTR("x"), size), nullptr);
  EXPECT_EQ(FakeCommon::LastError(), ErrorInvalidHandle);
}

TEST_F(FakeProcessesPart, ThreadsMayBeRefusedAndRandomBytesComeQueuedFirst)
{
  std::thread thread;
  bool ran = false;
  ASSERT_TRUE(processes.StartThread(thread, [&] { ran = true; }));
  // The join is also what makes it correct to read ran, a plain bool that the other thread writes.
  thread.join();
  EXPECT_TRUE(ran);
  processes.RefuseThreads(true);
  EXPECT_FALSE(processes.StartThread(thread, [] {}));
  EXPECT_EQ(FakeCommon::LastError(), ErrorNotEnoughMemory);
  EXPECT_EQ(processes.RefusedThreads(), 1);
  // A refused start must leave the thread object empty. Destroying a joinable std::thread ends the
  // whole program.
  EXPECT_FALSE(thread.joinable());

  // Two bytes are queued and six are asked for: the queue fills the first two, and the fake's own
  // sequence supplies the other four.
  processes.QueueRandomBytes("\x01\x02");
  uint8_t bytes[6] = {};
  ASSERT_TRUE(processes.RandomBytes(bytes, sizeof bytes));
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[1], 2);
  uint8_t more[4] = {};
  ASSERT_TRUE(processes.RandomBytes(more, sizeof more));
  // The four generated bytes, after the two queued ones, are compared with the next four. They
  // would be equal if the sequence began anew at each call.
  EXPECT_NE(std::string(reinterpret_cast<char *>(bytes + 2), 4), std::string(reinterpret_cast<char *>(more), 4))
    << "the sequence goes on";
}
