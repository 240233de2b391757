#include "enginelib/QStream/qOStream.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "foundation/testing/scratchFolder.hpp"
#include "foundation/testing/captureSink.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace
{
std::string Written(const QOStream &out)
{
  return std::string(out.Data(), (size_t)out.GetTotalSize());
}
} // namespace

TEST(QOStrStreamTest, GrowsBySeeksAndReadsBack)
{
  QOStrStream big;
  std::string data(70000, 'z');
  EXPECT_EQ(70000, big.Write(data.data(), (unsigned)data.size()));
  EXPECT_EQ(131072, big.GetBuffer().GetBuffer()->GetSize());
  EXPECT_EQ(70000, big.GetTotalSize());
  EXPECT_EQ(data, Written(big));

  QOStrStream out;
  out.Write("abcd", 4);
  out.SeekP(0, 0);
  out.Write("XY", 2);
  EXPECT_EQ("XYcd", Written(out));
  EXPECT_EQ(2, out.TellP());
  out.SeekP(-1, 2);
  out.Put('!');
  out.SeekP(1, 1);
  out.WriteString("ef");
  EXPECT_EQ(std::string("XYc!\0ef", 7), Written(out));

  // A gap left by a seek reads as zero bytes, also where the buffer grows.
  QOStrStream gap;
  gap.Put('a');
  gap.SeekP(100000);
  gap.Put('b');
  std::string expected = "a" + std::string(99999, '\0') + "b";
  EXPECT_EQ(expected, Written(gap));
  // Writing nothing after a seek past the end leaves no gap behind.
  gap.SeekP(300000);
  gap.Write("", 0);
  gap.WriteString("");
  EXPECT_EQ(100001, gap.GetTotalSize());
  EXPECT_EQ(expected, Written(gap));

  // The written bytes read back through an input stream, shared.
  QIStrStream in;
  in.Init(out);
  char back[7];
  EXPECT_EQ(7u, in.Read(back, 7));
  EXPECT_EQ(std::string("XYc!\0ef", 7), std::string(back, 7));

  // A flush never shrinks what was written.
  out.Flush(0);
  EXPECT_EQ(std::string("XYc!\0ef", 7), Written(out));
}

TEST(QOStrStreamTest, PositionsOutOfRangeAreRefused)
{
  QOStrStream out;
  out.Write("abc", 3);
  CaptureSink sink;
  out.SeekP(-1);
  out.SeekP(-10, 1);
  out.SeekP(INT_MAX, 1);
  EXPECT_EQ(3u, sink.Texts(CaptureSink::Error).size());
  EXPECT_EQ(3, out.TellP());
  out.Write("d", 1);
  EXPECT_EQ("abcd", Written(out));
}

TEST(QOFStreamTest, SeekBackOverwritesAndCloseTwice)
{
  ScratchFolder folder("ofstream");
  std::string name = folder.Path("out.bin");
  std::string hundred;
  for (int i = 0; i < 100; i++) hundred.push_back((char)('0' + i % 10));
  {
    QOFStream out(name.c_str());
    ASSERT_FALSE(out.Fail());
    out.Write(hundred.data(), 100);
    out.SeekP(10);
    out.Write("ABCDE", 5);
    out.Close();
    EXPECT_FALSE(out.Fail());
    out.Close();
    EXPECT_FALSE(out.Fail());
  }
  std::string expected = hundred;
  expected.replace(10, 5, "ABCDE");
  EXPECT_EQ(expected, folder.Read("out.bin"));

  // Seeks beyond the buffer go through the file; a gap in the file is zeros.
  std::string large(200000, 'L');
  {
    QOFStream out(name.c_str());
    out.Write(large.data(), (unsigned)large.size());
    out.SeekP(5);
    out.Write("s", 1);
    out.SeekP(0, 2);
    out.Write("e", 1);
    out.SeekP(200010);
    out.Put('g');
    EXPECT_EQ(200011, out.TellP());
  }
  large[5] = 's';
  large += "e" + std::string(9, '\0') + "g";
  EXPECT_EQ(large, folder.Read("out.bin"));
}

TEST(QOFStreamTest, BufferWindowStaysInsideTheBuffer)
{
  // A file stream's buffer holds only what is not yet written: a window
  // over it never reaches past the buffer.
  ScratchFolder folder("window");
  QOFStream out(folder.Path("out.bin").c_str());
  std::string data(70000, 'w');
  out.Write(data.data(), (unsigned)data.size());
  PosQIStreamBuffer window = out.GetBuffer();
  EXPECT_LE(window._len, window.GetBuffer()->GetSize());
  QIStrStream in;
  in.Init(out);
  std::string read(data.size(), 0);
  EXPECT_GE((unsigned)window._len, in.Read(&read[0], (unsigned)read.size()));
}

TEST(QOFStreamTest, ReopenFlushesAndAppendCountsFromTheEnd)
{
  ScratchFolder folder("reopen");
  QOFStream out(folder.Path("a.txt").c_str());
  out.WriteString("first");
  // Opening again closes the stream first, its data written.
  out.Open(folder.Path("b.txt").c_str());
  out.WriteString("second");
  out.Close();
  EXPECT_EQ("first", folder.Read("a.txt"));
  EXPECT_EQ("second", folder.Read("b.txt"));

  out.OpenForAppend(folder.Path("a.txt").c_str());
  ASSERT_FALSE(out.Fail());
  EXPECT_EQ(0, out.TellP());
  out.WriteString(" more");
  out.Flush(0);
  out.SeekP(1);
  out.Put('M');
  out.Close();
  EXPECT_EQ("first More", folder.Read("a.txt"));

  out.OpenForAppend(folder.Path("new.txt").c_str());
  out.WriteString("x");
  out.Close();
  EXPECT_EQ("x", folder.Read("new.txt"));
}

TEST(QOFStreamTest, OpenFailures)
{
  ScratchFolder folder("openfail");
  QOFStream out(folder.Path("missing/out.txt").c_str());
  EXPECT_TRUE(out.Fail());
  EXPECT_EQ(LSUnknownError, out.GetError());
  EXPECT_FALSE(out.IsOpen());
  // Writing to it is accepted and dropped; the positions still count every
  // byte given, across the flushes of the 64 KiB buffer.
  std::string data(100000, 'w');
  EXPECT_EQ(100000, out.Write(data.data(), (unsigned)data.size()));
  EXPECT_EQ(100000, out.TellP());
  out.Put('x');
  EXPECT_EQ(100001, out.TellP());
  EXPECT_EQ(100001, out.GetTotalSize());
  out.Close();
  EXPECT_TRUE(out.Fail());
  EXPECT_FALSE(std::filesystem::exists(folder.Path("missing")));

  // A folder cannot be written as a file.
  QOFStream folderOut(folder.Root().c_str());
  EXPECT_TRUE(folderOut.Fail());
  EXPECT_EQ(LSAccessDenied, folderOut.GetError());

  // Open again on a good name clears the failure.
  out.Open(folder.Path("ok.txt").c_str());
  EXPECT_FALSE(out.Fail());
  EXPECT_EQ(LSNoError, out.GetError());
}

#ifdef _WIN32
TEST(QOFStreamTest, SharingViolationIsAccessDenied)
{
  ScratchFolder folder("sharing");
  std::string name = folder.Path("locked.txt");
  QOFStream first(name.c_str());
  ASSERT_FALSE(first.Fail());
  QOFStream second(name.c_str());
  EXPECT_TRUE(second.Fail());
  EXPECT_EQ(LSAccessDenied, second.GetError());
  EXPECT_EQ(32u, QFileLastError());
}
#endif

TEST(QOFStreamTest, PositionPast2GiBFails)
{
  ScratchFolder folder("big");
  {
    QOFStream out(folder.Path("big.bin").c_str());
    out.SeekP(INT_MAX - 4);
    EXPECT_FALSE(out.Fail());
    out.Write("0123456789", 10);
    EXPECT_TRUE(out.Fail());
    EXPECT_EQ(LSDiskError, out.GetError());
    EXPECT_EQ(INT_MAX - 4, out.TellP());
  }
  {
    QOFStream out(folder.Path("seek.bin").c_str());
    out.WriteString("abc");
    out.SeekP(INT_MAX, 1);
    EXPECT_TRUE(out.Fail());
    EXPECT_EQ(LSDiskError, out.GetError());
  }
  // Once failed, the buffered bytes are dropped.
  EXPECT_EQ("", folder.Read("seek.bin"));
  EXPECT_EQ(0u, std::filesystem::file_size(folder.Path("big.bin")));
}

#ifndef _WIN32
// A write to a full disk reads as the disk-full error, with the number a
// write on Windows reports.
TEST(QOFStreamTest, AFullDiskIsDiskFull)
{
  QOFStream out("/dev/full");
  ASSERT_FALSE(out.Fail());
  // The first flush fails; the positions go on counting what is given.
  std::string data(150000, 'f');
  EXPECT_EQ(150000, out.Write(data.data(), (unsigned)data.size()));
  EXPECT_TRUE(out.Fail());
  EXPECT_EQ(150000, out.TellP());
  EXPECT_EQ(150000, out.GetTotalSize());
  out.Close();
  EXPECT_TRUE(out.Fail());
  EXPECT_EQ(LSDiskFull, out.GetError());
  EXPECT_EQ(112u, QFileLastError());
}
#endif
