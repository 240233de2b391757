/*
 * Exercises the file layer under the read streams: time and path helpers, queries on the global
 * file server, futures backed by pooled events, page buffers, and deleting and copying files.
 * Tests that need files make them in a scratch folder of their own. The live-page, pooled-event
 * and future-event counts are shared beyond a single test, so the leak checks take a count first
 * and compare against it once the objects are gone.
 */
#include "enginelib/QStream/fileServer.hpp"
#include "enginelib/QStream/plainFiles.hpp"
#include "enginelib/QStream/qOStream.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "foundation/testing/scratchFolder.hpp"
#include "foundation/Threads/eventPool.hpp"
#include "foundation/testing/captureSink.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

TEST(FileServerTest, TimeConversions)
{
  // File times count 100 ns steps from 1601, Unix times seconds from 1970; the constant is the
  // distance between the two. One second is 10000000 steps, and a part second is dropped: 19999999
  // steps past the constant still give 1.
  EXPECT_EQ(0u, FileTimeToUnixTime(116444736000000000ull));
  EXPECT_EQ(1u, FileTimeToUnixTime(116444736010000000ull));
  EXPECT_EQ(1u, FileTimeToUnixTime(116444736019999999ull));
  EXPECT_EQ(116444736000000000ull, UnixTimeToFileTime(0));
  EXPECT_EQ(1700000000u, FileTimeToUnixTime(UnixTimeToFileTime(1700000000)));
}

TEST(FileServerTest, PathPrefixesAndSeparators)
{
  // 0 means that the path starts with the prefix, 1 that it does not. Case is ignored, and an
  // empty prefix matches even an empty path.
  EXPECT_EQ(0, PathStartsWith("Data\\File.txt", "data\\"));
  EXPECT_EQ(1, PathStartsWith("Dat", "data"));
  EXPECT_EQ(0, PathStartsWith("anything", ""));
  EXPECT_EQ(0, PathStartsWith("", ""));
  EXPECT_EQ(1, PathStartsWith("", "a"));

  EXPECT_STREQ("a\\b\\c", ToBackslashes("a/b/c").Data());
  RString plain("a\\b");
  // Equal pointers: with no '/' to replace, the string keeps its buffer instead of being copied.
  EXPECT_EQ(plain.GetData(), ToBackslashes(plain).GetData());
  // Names of any length, such as the setup's 1023-character targets.
  std::string longName;
  while (longName.size() < 3000) longName += "folder/";
  std::string expected = longName;
  for (char &c : expected)
    if (c == '/') c = '\\';
  EXPECT_EQ(expected, ToBackslashes(longName.c_str()).Data());
}

TEST(FileServerTest, DefaultServerHandlesAndQueries)
{
  QIFileServerFunctions *server = GFileServerFunctions;
  EXPECT_FALSE(server->CheckReadHandle(0));
  EXPECT_FALSE(server->CheckReadHandle(-1));
  EXPECT_EQ(0u, server->GetTimeStamp(0));
  EXPECT_EQ(0u, server->GetTimeStamp(QInvalidFileHandle));
  EXPECT_EQ(0xFFFFFFFFu, server->GetFileSize(QInvalidFileHandle));
  server->CloseReadHandle(QInvalidFileHandle); // only valid handles are closed
  server->CloseReadHandle(0);
  EXPECT_EQ(4096, server->GetPageSize());
  EXPECT_FALSE(server->IsAsync());
  EXPECT_STREQ("Handle 1f", server->GetHandleName(0x1F).Data());

  ScratchFolder folder("server");
  std::string content(10000, 'x');
  folder.Write("f.txt", content);
  std::string name = folder.Path("f.txt");
  std::string missing = folder.Path("none.txt");
  EXPECT_EQ(QInvalidFileHandle, server->OpenReadHandle(missing.c_str()));
  EXPECT_TRUE(QIFStream::FileExist(name.c_str()));
  EXPECT_FALSE(QIFStream::FileExist(missing.c_str()));
  EXPECT_FALSE(QIFStream::FileExist(folder.Root().c_str())); // a folder is not a file
  EXPECT_EQ(10000u, QIFStream::GetFileSize(name.c_str()));
  EXPECT_EQ(0u, QIFStream::GetFileSize(missing.c_str()));
  EXPECT_EQ(0u, QIFStream::TimeStamp(missing.c_str()));
  uint32_t now = (uint32_t)time(nullptr);
  uint32_t stamp = QIFStream::TimeStamp(name.c_str());
  // The file system's clock may differ a little from time(), so the stamp may be up to 5 seconds
  // ahead and 600 behind.
  EXPECT_LE(stamp, now + 5);
  EXPECT_GE(stamp + 600, now);
  FutureValue<uint32_t> future = server->RequestTimeStamp(name.c_str());
  EXPECT_TRUE(future.IsReady());
  EXPECT_EQ(stamp, future.GetValue());
  FutureValue<uint32_t> copy = future;
  EXPECT_EQ(stamp, copy.GetValue());
  EXPECT_EQ(0u, server->RequestTimeStamp(missing.c_str()).GetValue());
  // Both futures are still alive here, so this also shows that a value ready from the start does
  // not count as an event.
  EXPECT_EQ(0, FutureValue<uint32_t>::Events().Get());
}

TEST(FileServerTest, FutureEventsGoBackToThePoolAndLeaksAreReported)
{
  FutureEventCount &events = FutureValue<uint32_t>::Events();
  EXPECT_STREQ("FutureValue<DWORD>::Count", events.GetName());
  const int32_t before = events.Get();
  Platform::EventHandle event = GEventPool.Take();
  ASSERT_NE(nullptr, event);
  // Read after Take, so the event in use is not in this number; its return later makes it cached +
  // 1.
  const int cached = GEventPool.CachedCount();
  {
    FutureValue<uint32_t> future(event, 7);
    EXPECT_FALSE(future.IsReady());
    EXPECT_EQ(before + 1, events.Get());
    FutureValue<uint32_t> copy;
    copy = future;
    // Drops only this future's share of the record; the copy becomes its last holder.
    future = FutureValue<uint32_t>(3);
    EXPECT_TRUE(future.IsReady());
    // The copy still holds the record and its event.
    EXPECT_EQ(before + 1, events.Get());
    EXPECT_EQ(cached, GEventPool.CachedCount());
    // Must come before GetValue, which could otherwise wait on an event that nothing else here
    // sets.
    Platform::SetSyncEvent(event);
    EXPECT_EQ(7u, copy.GetValue());
  }
  // The last release gives the event back once.
  EXPECT_EQ(before, events.Get());
  EXPECT_EQ(cached + 1, GEventPool.CachedCount());

  CaptureSink sink;
  {
    // The inner scope ends both counters while the sink is still listening; the two unmatched Adds
    // give one message, the untouched counter none.
    FutureEventCount leaked("Probe");
    leaked.Add();
    leaked.Add();
    FutureEventCount clean("Clean");
  }
  EXPECT_EQ(std::vector<std::string>{"Leaked 2 in Probe"}, sink.Texts(CaptureSink::Error));
}

TEST(FileServerTest, PagesOf4096Bytes)
{
  ScratchFolder folder("pages");
  std::string content;
  for (int i = 0; i < 10000; i++) content.push_back((char)i);
  folder.Write("f.bin", content);
  const int32_t before = QIStreamBufferPage::LivePages();
  {
    QIFStream in;
    in.Open(folder.Path("f.bin").c_str());
    std::string read;
    std::vector<std::pair<int64_t, int32_t>> windows;
    // An int, so that byte 0xFF arrives as 255 and is not taken for the negative end mark.
    for (int c; (c = in.GetChar()) >= 0;)
    {
      read.push_back((char)c);
      // One page at a time: each is freed when the window moves on.
      EXPECT_EQ(before + 1, QIStreamBufferPage::LivePages());
      if (windows.empty() || windows.back().first != in.GetWindow()._start)
        windows.emplace_back(in.GetWindow()._start, in.GetWindow()._len);
    }
    EXPECT_EQ(content, read);
    // 10000 bytes are two pages of 4096 and a rest of 1808.
    EXPECT_EQ((std::vector<std::pair<int64_t, int32_t>>{{0, 4096}, {4096, 4096}, {8192, 1808}}), windows);
    EXPECT_FALSE(in.Fail());
  }
  EXPECT_EQ(before, QIStreamBufferPage::LivePages());
}

TEST(FileServerTest, PagesFromSeveralThreads)
{
  // Every thread reads its own file while the others read theirs: the list
  // of live pages is shared between them.
  ScratchFolder folder("threads");
  std::string content(40000, 't');
  const int threads = 4;
  for (int i = 0; i < threads; i++) folder.Write("f" + std::to_string(i), content);
  const int32_t before = QIStreamBufferPage::LivePages();
  std::vector<std::thread> workers;
  // Sized before the threads start; each worker writes only its own element, so no lock is needed,
  // and the joins come before the vector is read.
  std::vector<int> sizes(threads, 0);
  for (int i = 0; i < threads; i++)
    workers.emplace_back([&, i] {
      for (int round = 0; round < 5; round++)
      {
        QIFStream in;
        in.Open(folder.Path("f" + std::to_string(i)).c_str());
        QOStrStream out;
        in.CopyTo(out);
        sizes[i] = out.GetTotalSize();
      }
    });
  for (std::thread &t : workers) t.join();
  EXPECT_EQ(std::vector<int>(threads, 40000), sizes);
  EXPECT_EQ(before, QIStreamBufferPage::LivePages());
}

TEST(FileServerTest, DeleteAndAttributes)
{
  ScratchFolder folder("delete");
  folder.Write("f.txt", "abc");
  std::string name = folder.Path("f.txt");
  std::string missing = folder.Path("none.txt");
  EXPECT_FALSE(IsProtectedFile(name.c_str()));
  EXPECT_TRUE(CheckFileAccess(name.c_str()));
  // A missing name and a folder count as protected, like the read-only file below.
  EXPECT_TRUE(IsProtectedFile(missing.c_str()));
  EXPECT_FALSE(CheckFileAccess(missing.c_str()));
  EXPECT_TRUE(IsProtectedFile(folder.Root().c_str()));

  std::filesystem::permissions(name, std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                       std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
  EXPECT_TRUE(IsProtectedFile(name.c_str()));
  // Read-only files are made writable and deleted.
  EXPECT_TRUE(DeleteFileIfExists(name.c_str()));
  EXPECT_FALSE(QIFStream::FileExist(name.c_str()));
  // The two functions differ on a missing file: it is success for DeleteFileIfExists and failure
  // for DeleteFileForce.
  EXPECT_TRUE(DeleteFileIfExists(missing.c_str()));
  EXPECT_FALSE(DeleteFileForce(missing.c_str()));

  // Engine paths may use '\'.
  folder.Write("g.txt", "abc");
  std::string backslashed = ToBackslashes(folder.Path("g.txt").c_str()).Data();
  EXPECT_TRUE(QIFStream::FileExist(backslashed.c_str()));
  EXPECT_TRUE(DeleteFileForce(backslashed.c_str()));
  EXPECT_FALSE(QIFStream::FileExist(folder.Path("g.txt").c_str()));
}

TEST(FileServerTest, CopyFileStreamsNeverTruncatesItsSource)
{
  ScratchFolder folder("copy");
  std::string content(70000, 'q');
  content += "end";
  folder.Write("a.txt", content);
  std::string source = folder.Path("a.txt");

  CopyFileStreams(source.c_str(), folder.Path("b.txt").c_str());
  EXPECT_EQ(content, folder.Read("b.txt"));

  // The same file by the same name in other case, by '\' for '/', through
  // "." or through a second link.
  std::string upper = source;
  // Changes the last five characters, a.txt to A.TXT. Where case matters this names a new file,
  // and the source must still be intact.
  for (size_t i = upper.size() - 5; i < upper.size(); i++) upper[i] = (char)toupper(upper[i]);
  std::string dotted = folder.Path("./a.txt");
  std::error_code linked;
  // The error_code overload reports failure without throwing, so a file system without hard links
  // only skips that target.
  std::filesystem::create_hard_link(source, folder.Path("link.txt"), linked);
  for (const std::string &target :
       {upper, std::string(ToBackslashes(source.c_str()).Data()), dotted, folder.Path("link.txt")})
  {
    if (target == folder.Path("link.txt") && linked) continue;
    CopyFileStreams(source.c_str(), target.c_str());
    // Reads the source, not the target: opening the target for writing first would have emptied it
    // where both are one file.
    EXPECT_EQ(content, folder.Read("a.txt")) << target;
  }

  // A missing source creates no target and leaves an existing one intact.
  CopyFileStreams(folder.Path("none.txt").c_str(), folder.Path("c.txt").c_str());
  EXPECT_FALSE(QIFStream::FileExist(folder.Path("c.txt").c_str()));
  CopyFileStreams(folder.Path("none.txt").c_str(), folder.Path("b.txt").c_str());
  EXPECT_EQ(content, folder.Read("b.txt"));
}
