/*
 * Checks which bytes a file buffer's windows cover, how ranges are clamped, and how a buffer that
 * delivers less than its size promises becomes a read error in the streams above it. Buffers are
 * asked directly through WindowOf, and streams then read similar data by block, byte, line and
 * copy. Disk access goes through the global GFileServerFunctions, which some tests replace for a
 * scope with a server that spoils pages or records preloads. That server is declared before its
 * replacement, so the old pointer is back before the server is destroyed.
 */
#include "enginelib/QStream/fileBuffer.hpp"
#include "enginelib/QStream/lzss.hpp"
#include "enginelib/QStream/qOStream.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "foundation/testing/scratchFolder.hpp"
#include "enginelib/QStream/testing/tinyWindowBuffer.hpp"
#include "foundation/testing/scopedReplacement.hpp"
#include "foundation/testing/captureSink.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The i / 251 term keeps the bytes from repeating every 256 positions. Without it each 4096-byte
// page would look the same; with it byte 0 is 0 and byte 4096 is 16, so data from a wrong page
// shows.
std::string Pattern(size_t n)
{
  std::string s(n, 0);
  for (size_t i = 0; i < n; i++) s[i] = (char)(i * 31 + i / 251);
  return s;
}

// A file server that spoils chosen page reads: a short page, an empty page,
// or a window that claims more bytes than its buffer holds. It also records
// the preload requests.
class FaultServer : public QIFileServerFunctionsDefault
{
public:
  // Negative, so it cannot be mistaken for a byte count.
  enum { Lie = -1 };
  // A fault applies when a read starts exactly at its key, so keys must be page starts.
  std::map<unsigned, int> _faults; // page start -> bytes the read gives
  std::vector<std::pair<unsigned, unsigned>> _preloads;
  std::vector<int> _flags;

  PosQIStreamBuffer Read(QFileHandle handle, unsigned start, unsigned size) override
  {
    PosQIStreamBuffer window = QIFileServerFunctionsDefault::Read(handle, start, size);
    auto fault = _faults.find(start);
    if (fault == _faults.end()) return window;
    if (fault->second == Lie)
    {
      // The window claims 4096 bytes over a buffer of 16, so a reader has to trust the buffer's
      // size and not the window's length. The real window must hold at least 16 bytes for the
      // copy.
      QIStreamBuffer *small = new QIStreamBuffer(16);
      memcpy(small->Data(), window.Data(), 16);
      return PosQIStreamBuffer(small, start, 4096);
    }
    // A fault can shorten a window but never lengthen it.
    if (fault->second < window._len) window._len = fault->second;
    return window;
  }
  bool Preload(Ref<RefCount> &request, IFileRequestTarget *target, intptr_t value, int flag, QFileHandle handle,
               unsigned start, unsigned size) override
  {
    // The request is recorded as it arrives and then passed on, so the real preload still happens.
    _preloads.emplace_back(start, size);
    _flags.push_back(flag);
    return QIFileServerFunctionsDefault::Preload(request, target, value, flag, handle, start, size);
  }
};

// Claims a size but has no bytes in memory and keeps the default ReadBuffer.
class NoDataBuffer : public IFileBuffer
{
public:
  bool IsError() const override { return false; }
  const char *GetData() const override { return nullptr; }
  int GetSize() const override { return 10; }
  bool PreloadBuffer(Ref<RefCount> &, IFileRequestTarget *, intptr_t, int, unsigned, unsigned) override
  {
    return true;
  }
  bool FlushHandle(intptr_t) override { return false; }
  bool IsReady() const override { return true; }
};

// Starts with no current window and no request, so the result depends on the buffer and the
// position alone.
PosQIStreamBuffer WindowOf(IFileBuffer &buffer, unsigned pos)
{
  Ref<RefCount> request;
  PosQIStreamBuffer current, result;
  buffer.ReadBuffer(result, request, current, pos);
  return result;
}
} // namespace

TEST(FileBufferTest, SubRangeBounds)
{
  std::string data = Pattern(100);
  Ref<IFileBuffer> parent = new FileBufferFromMemory(data.data(), 100);
  struct Case
  {
    unsigned start, size;
    int expectStart, expectSize;
  };
  // Start 90 leaves 10 of the 50 bytes asked for, and start 150 is pulled back to 100 with nothing
  // left. The largest size must be clamped without start plus size wrapping round.
  const Case cases[] = {{90, 50, 90, 10}, {150, 5, 100, 0}, {0, 0xFFFFFFFF, 0, 100}, {10, 20, 10, 20}};
  for (const Case &c : cases)
  {
    FileBufferSub sub(parent, c.start, c.size);
    EXPECT_EQ(c.expectStart, sub.GetStart()) << c.start;
    EXPECT_EQ(c.expectSize, sub.GetSize()) << c.start;
    // The range points into the parent's bytes instead of copying them. For start 100 this is the
    // address just past the end, which is compared but not read.
    EXPECT_EQ(data.data() + c.expectStart, sub.GetData());
  }

  // A range that starts at 0 and reaches the parent's end is the parent itself, with no wrapper,
  // however large the size. One byte less, or a start of 1, needs a new buffer.
  EXPECT_EQ(parent, MakeSubRange(parent, 0, 0xFFFFFFFE));
  EXPECT_EQ(parent, MakeSubRange(parent, 0, 0xFFFFFFFF));
  EXPECT_EQ(parent, MakeSubRange(parent, 0, 100));
  EXPECT_EQ(parent, MakeSubRange(parent, 0, 500));
  Ref<IFileBuffer> shorter = MakeSubRange(parent, 0, 99);
  EXPECT_NE(parent, shorter);
  EXPECT_EQ(99, shorter->GetSize());
  EXPECT_NE(parent, MakeSubRange(parent, 1, 0xFFFFFFFE));
  // No parent gives no range, instead of a range over nothing.
  EXPECT_TRUE(MakeSubRange(Ref<IFileBuffer>(), 0, 10).IsNull());

  // A range of a buffer without data in memory has none either.
  Ref<IFileBuffer> noData = new TinyWindowBuffer("abcdef", 1);
  EXPECT_EQ(nullptr, FileBufferSub(noData, 2, 2).GetData());
}

TEST(FileBufferTest, MemoryWindowsAndReadData)
{
  // Larger than one 65536-byte window, so the second window is the short one: 70000 - 65536 =
  // 4464.
  std::string data = Pattern(70000);
  FileBufferFromMemory buffer(data.data(), (int)data.size());
  PosQIStreamBuffer w = WindowOf(buffer, 0);
  EXPECT_EQ(0, w._start);
  EXPECT_EQ(65536, w._len);
  EXPECT_EQ(0, memcmp(w.Data(), data.data(), 65536));
  w = WindowOf(buffer, 65536);
  EXPECT_EQ(65536, w._start);
  EXPECT_EQ(4464, w._len);
  EXPECT_EQ(0, memcmp(w.Data(), data.data() + 65536, 4464));
  // A position at the end gives an empty window there, not an error.
  w = WindowOf(buffer, 70000);
  EXPECT_EQ(70000, w._start);
  EXPECT_EQ(0, w._len);

  std::string out(100, '?');
  // From 69960 there are 40 bytes left, and the count says so.
  EXPECT_EQ(40u, buffer.ReadData(&out[0], 69960, 100));
  EXPECT_EQ(data.substr(69960), out.substr(0, 40));
  EXPECT_EQ(0u, buffer.ReadData(&out[0], 80000, 100));
  std::string all(70000, 0);
  // One call has to join both windows.
  EXPECT_EQ(70000u, buffer.ReadData(&all[0], 0, 70000));
  EXPECT_EQ(data, all);

  FileBufferMemory owned(5);
  memcpy(owned.GetWritableData(), "hello", 5);
  EXPECT_EQ(5, owned.GetSize());
  EXPECT_EQ(std::string("hello"), std::string(owned.GetData(), 5));
}

TEST(FileBufferTest, NullDataIsAnEmptyWindowAndAReadError)
{
  NoDataBuffer buffer;
  // The default ReadBuffer must check for null data before it makes a window; the empty one still
  // carries the asked position.
  PosQIStreamBuffer w = WindowOf(buffer, 3);
  EXPECT_EQ(3, w._start);
  EXPECT_EQ(0, w._len);

  // A stream over it claims 10 bytes it cannot deliver: a read error.
  QIStreamDataSource in;
  in.Attach(new NoDataBuffer());
  char out[4];
  // The size promises bytes at position 0, so an empty window there is a disk error and not the
  // end of the data.
  EXPECT_EQ(0u, in.Read(out, 4));
  EXPECT_TRUE(in.Fail());
  EXPECT_EQ(LSDiskError, in.GetError());
}

TEST(FileBufferTest, AttachFailures)
{
  QIStreamDataSource in;
  in.Attach(Ref<IFileBuffer>());
  EXPECT_TRUE(in.Fail());
  EXPECT_EQ(LSUnknownError, in.GetError());
  // Reading from a failed stream gives -1 and keeps the first error.
  EXPECT_EQ(-1, in.GetChar());
  EXPECT_EQ(LSUnknownError, in.GetError());

  in.Attach(new FileBufferError());
  EXPECT_TRUE(in.Fail());
  std::string data = "abc";
  // A good buffer clears the earlier failure. The second argument is where the data begins: with
  // 1, reading starts at b and the data size is 3 - 1 = 2.
  in.Attach(new FileBufferFromMemory(data.data(), 3), 1);
  EXPECT_FALSE(in.Fail());
  EXPECT_EQ(LSNoError, in.GetError());
  EXPECT_EQ('b', in.GetChar());
  EXPECT_EQ(2, in.GetDataSize());

  // The clone takes over the position but moves on its own, so both streams give c next.
  std::unique_ptr<QIStream> clone(in.Clone());
  EXPECT_EQ('c', clone->GetChar());
  EXPECT_EQ('c', in.GetChar());
}

TEST(FileBufferTest, UncompressedDecodesOrIsEmpty)
{
  std::string data = Pattern(5000);
  QOStrStream packed;
  LzssCodec::Encode(packed, data.data(), (int)data.size());
  {
    QIStrStream in;
    in.Init(packed);
    FileBufferUncompressed buffer((int)data.size(), in);
    ASSERT_EQ((int)data.size(), buffer.GetSize());
    EXPECT_EQ(data, std::string(buffer.GetData(), data.size()));
  }
  {
    CaptureSink sink;
    // Half of the packed bytes cannot fill the promised size. The buffer then ends up empty with
    // null data, not partly decoded.
    QIStrStream in(packed.Data(), packed.GetTotalSize() / 2);
    FileBufferUncompressed buffer((int)data.size(), in);
    EXPECT_EQ(0, buffer.GetSize());
    EXPECT_EQ(nullptr, buffer.GetData());
  }
}

TEST(FileBufferTest, LoadingPagesAndRanges)
{
  ScratchFolder folder("buffer");
  std::string data = Pattern(5000);
  folder.Write("f.bin", data);
  std::string name = folder.Path("f.bin");

  FileBufferLoading buffer(name.c_str());
  ASSERT_FALSE(buffer.IsError());
  EXPECT_EQ(5000, buffer.GetSize());
  EXPECT_NE(0, buffer.GetFileHandle());
  // Position 4100 lies in the page that starts at 4096, and the file ends 904 bytes later.
  PosQIStreamBuffer w = WindowOf(buffer, 4100);
  EXPECT_EQ(4096, w._start);
  EXPECT_EQ(904, w._len);
  EXPECT_EQ(0, memcmp(w.Data(), data.data() + 4096, 904));
  EXPECT_EQ(0, WindowOf(buffer, 5000)._len);
  {
    CaptureSink sink;
    // This buffer reads by pages and has no single block to return, so asking for one gives null
    // and logs exactly one error.
    EXPECT_EQ(nullptr, buffer.GetData());
    ASSERT_EQ(1u, sink.Texts(CaptureSink::Error).size());
    EXPECT_NE(std::string::npos, sink.Texts(CaptureSink::Error)[0].find(") : Cannot return data"));
  }

  // A range that begins inside a page: the window starts before the range
  // and ends at the range end.
  Ref<IFileBuffer> sub = CreateFileBufferLoading(name.c_str(), 4500, 100);
  // Offset 0 of the range is file offset 4500, but its page starts at 4096. The window therefore
  // starts at 4096 - 4500 = -404 and runs to the range end at 100, 504 bytes in all. Readers must
  // accept a negative start.
  w = WindowOf(*sub, 0);
  EXPECT_EQ(-404, w._start);
  EXPECT_EQ(504, w._len);
  QIFStream in;
  in.Open(name.c_str(), 4500, 100);
  std::string read(120, 0);
  // Asking for 120 bytes stops at the range end after 100. That is a normal end, so no error is
  // set.
  EXPECT_EQ(100u, in.Read(&read[0], 120));
  EXPECT_EQ(data.substr(4500, 100), read.substr(0, 100));
  EXPECT_EQ(LSNoError, in.GetError());

  FileBufferLoading missing(folder.Path("none.bin").c_str());
  EXPECT_TRUE(missing.IsError());
  EXPECT_EQ(0, missing.GetSize());
  // A file that cannot be opened is an unknown error; the disk error is kept for reads that fail
  // later.
  QIFStream none;
  none.Open(folder.Path("none.bin").c_str());
  EXPECT_TRUE(none.Fail());
  EXPECT_EQ(LSUnknownError, none.GetError());
  EXPECT_EQ(-1, none.GetChar());
}

TEST(FileBufferTest, FaultyPagesAreReadErrors)
{
  ScratchFolder folder("faults");
  std::string data = Pattern(10000);
  folder.Write("f.bin", data);
  std::string name = folder.Path("f.bin");

  struct Case
  {
    unsigned page;
    int gives;
    unsigned delivered; // bytes read before the error shows
  };
  // The delivered count is the page start plus what the page gives: 4096 + 100 = 4196. For the
  // false window it is 4096 plus the 16 bytes really there, 4112.
  const Case cases[] = {
    {4096, 100, 4196}, {4096, 0, 4096}, {0, 0, 0}, {8192, 1, 8193}, {4096, FaultServer::Lie, 4112},
  };
  // Counted before any stream exists and compared after the loop, to show that failed reads leave
  // no page behind.
  const int32_t pagesBefore = QIStreamBufferPage::LivePages();
  for (const Case &c : cases)
  {
    FaultServer server;
    server._faults[c.page] = c.gives;
    ScopedReplacement<QIFileServerFunctions> use(GFileServerFunctions, &server);

    // Block reads.
    QIFStream in;
    in.Open(name.c_str());
    ASSERT_FALSE(in.Fail());
    std::string read(data.size(), '?');
    EXPECT_EQ(c.delivered, in.Read(&read[0], (unsigned)read.size())) << c.page << " " << c.gives;
    EXPECT_EQ(data.substr(0, c.delivered), read.substr(0, c.delivered));
    // The part of the caller's block that could not be read is filled with 0xFF, so none of its
    // old content is left.
    EXPECT_EQ(std::string(data.size() - c.delivered, '\xFF'), read.substr(c.delivered));
    EXPECT_TRUE(in.Fail());
    EXPECT_EQ(LSDiskError, in.GetError());

    // Byte and line reads.
    QIFStream bytes;
    bytes.Open(name.c_str());
    unsigned count = 0;
    while (bytes.GetChar() >= 0) count++;
    // Reading by bytes must stop at the same place as reading by block, with the same error.
    EXPECT_EQ(c.delivered, count);
    EXPECT_TRUE(bytes.Fail());
    EXPECT_EQ(LSDiskError, bytes.GetError());

    QIFStream *source = new QIFStream();
    source->Open(name.c_str());
    QIPreprocessedStream lines(source);
    char line[64];
    // A read error must end the line loop like the end of the data does, or this would never
    // finish.
    while (lines.ReadLine(line, sizeof(line))) {}
    EXPECT_TRUE(lines.Fail());
    EXPECT_EQ(LSDiskError, lines.GetError());

    QIFStream copied;
    copied.Open(name.c_str());
    QOStrStream out;
    copied.CopyTo(out);
    // The bytes before the fault are still copied; the error stays on the source stream.
    EXPECT_EQ((int)c.delivered, out.GetTotalSize());
    EXPECT_EQ(LSDiskError, copied.GetError());
  }
  EXPECT_EQ(pagesBefore, QIStreamBufferPage::LivePages());

  // UTF-16 text whose second block fails: the converted text fails too.
  std::string utf16 = "\xFF\xFE";
  // The length 2 is needed: without it the string would end at the zero byte. The text takes 10002
  // bytes, so it reaches the page at 4096 that fails below.
  for (int i = 0; i < 5000; i++) utf16 += std::string("a\0", 2);
  folder.Write("u.txt", utf16);
  FaultServer server;
  server._faults[4096] = 0;
  ScopedReplacement<QIFileServerFunctions> use(GFileServerFunctions, &server);
  QIFStream source;
  source.Open(folder.Path("u.txt").c_str());
  QITextDecoder decoder(&source);
  QIStrStream target;
  QIStream *text = decoder.Decode(&target);
  // Getting the target back shows that the text was converted, so the error checked next was
  // carried over from the source.
  ASSERT_EQ(&target, text);
  EXPECT_TRUE(text->Fail());
  EXPECT_EQ(LSDiskError, text->GetError());
}

TEST(FileBufferTest, SequentialPreloadsInChunks)
{
  ScratchFolder folder("preload");
  folder.Write("f.bin", Pattern(100000));
  FaultServer server;
  ScopedReplacement<QIFileServerFunctions> use(GFileServerFunctions, &server);
  QIFStream in;
  in.Open(folder.Path("f.bin").c_str());
  in.PreReadSequential((int)0xFFFFFFFE);
  // The oversized request is cut to the file: three chunks of 32768 make 98304, and 1696 bytes
  // remain.
  EXPECT_EQ((std::vector<std::pair<unsigned, unsigned>>{{0, 32768}, {32768, 32768}, {65536, 32768}, {98304, 1696}}),
            server._preloads);
  EXPECT_EQ(std::vector<int>(4, 1), server._flags);

  // A range is asked for clamped to the file.
  server._preloads.clear();
  // From 99000 only 1000 of the 5000 bytes exist. The flag 7 reaches the server unchanged.
  EXPECT_TRUE(in.PreReadBuffer(nullptr, 0, 7, 99000, 5000));
  EXPECT_EQ((std::vector<std::pair<unsigned, unsigned>>{{99000, 1000}}), server._preloads);
  EXPECT_EQ(7, server._flags.back());
}

TEST(FileBufferTest, FilesOf2GiBOrMoreAreErrors)
{
  ScratchFolder folder("huge");
  folder.Write("huge.bin", "x");
  std::error_code error;
  // Sparse where the file system allows it.
  std::filesystem::resize_file(folder.Path("huge.bin"), 0x80000000ull, error);
  if (error) GTEST_SKIP() << "no room for a 2 GiB file";
  std::string name = folder.Path("huge.bin");
  // Sizes are held in an int, and 0x80000000 is one more than its largest value, so the open must
  // fail instead of giving a negative size.
  FileBufferLoading buffer(name.c_str());
  EXPECT_TRUE(buffer.IsError());
  EXPECT_EQ(0, buffer.GetSize());
  QIFStream in;
  in.Open(name.c_str());
  EXPECT_TRUE(in.Fail());
  EXPECT_EQ(0u, QIFStream::GetFileSize(name.c_str()));
  // Existence does not depend on the size: the file is found even though it cannot be opened and
  // its size is given as 0.
  EXPECT_TRUE(QIFStream::FileExist(name.c_str()));
}
