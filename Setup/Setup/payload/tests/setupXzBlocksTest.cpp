// The decode of an xz stream of several blocks on several threads: the
// bytes come back whole and in their order, however they are read and
// whether or not threads can be started; a stream not of that form is left
// to the sequential decoder; damaged data ends the reading with an error.
#include "Setup/Setup/payload/setupXzBlocks.hpp"

#include "Setup/Platform/testing/fakeSystem.hpp"
#include "enginelib/QStream/packers.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{
std::string Text(size_t size)
{
  std::string text;
  for (unsigned i = 0; text.size() < size; i++) text += "row " + std::to_string(i * 7919u % 100003u) + " of the harbour ledger\n";
  text.resize(size);
  return text;
}

Ref<IFileBuffer> Bytes(const std::string &data) { return new FileBufferFromMemory(data.data(), (int)data.size()); }

// Everything the reader (an XzBlockReader, or the stream an XzDecodeAhead
// has taken) gives in pieces of that size; false at an error.
template <class Reader> bool ReadAll(Reader &reader, size_t piece, std::string &out)
{
  std::string buffer(piece, '\0');
  for (;;)
  {
    const int n = reader.Read(&buffer[0], piece);
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buffer, 0, (size_t)n);
  }
}
} // namespace

TEST(XzBlockReader, GivesTheBytesInTheirOrder)
{
  FakeSystemScope scope;
  const std::string data = Text(3000000);
  const std::string xz = XzBlockBytes(data, 6, 100000);
  ASSERT_FALSE(xz.empty());
  const struct
  {
    unsigned threads;
    size_t piece;
    bool refuseThreads;
  } cases[] = {{1, 0x40000, false}, {4, 0x40000, false}, {0, 1000, false}, {3, 7, false}, {4, 0x40000, true}};
  for (const auto &c : cases)
  {
    SCOPED_TRACE(std::to_string(c.threads) + " threads, pieces of " + std::to_string(c.piece));
    scope.fake.RefuseThreads(c.refuseThreads);
    XzBlockReader reader;
    ASSERT_TRUE(reader.Open(Bytes(xz), c.threads));
    EXPECT_EQ(data.size(), reader.DecodedSize());
    std::string out;
    EXPECT_TRUE(ReadAll(reader, c.piece, out));
    EXPECT_TRUE(out == data) << out.size() << " bytes";
    EXPECT_EQ(0, reader.Read(&out[0], 10)) << "the end stays the end";
  }
  // A reader left before its end stops its threads.
  XzBlockReader early;
  ASSERT_TRUE(early.Open(Bytes(xz), 4));
  std::string some(1000, '\0');
  EXPECT_EQ(1000, early.Read(&some[0], some.size()));
}

TEST(XzBlockReader, LeavesOtherStreamsToTheSequentialDecoder)
{
  const std::string data = Text(300000);
  const std::string blocks = XzBlockBytes(data, 6, 65536);
  const struct
  {
    const char *what;
    std::string bytes;
  } cases[] = {
    {"one block", XzBytes(data)},
    {"empty", ""},
    {"not xz", data},
    {"cut short", blocks.substr(0, blocks.size() - 1)},
    {"a byte more", blocks + std::string(1, '\0')},
    {"two streams", blocks + blocks},
    {"a damaged footer", std::string(blocks).replace(blocks.size() - 6, 1, "\x55")},
    {"a damaged index", std::string(blocks).replace(blocks.size() - 14, 1, "\x55")},
  };
  for (const auto &c : cases)
  {
    XzBlockReader reader;
    EXPECT_FALSE(reader.Open(Bytes(c.bytes), 2)) << c.what;
    char byte;
    EXPECT_EQ(-1, reader.Read(&byte, 1)) << c.what;
  }
}

TEST(XzBlockReader, DamagedDataEndsTheReadingWithAnError)
{
  const std::string data = Text(600000);
  const std::string blocks = XzBlockBytes(data, 6, 65536);
  for (size_t at : {size_t(20), blocks.size() / 2, blocks.size() - 100})
  {
    std::string damaged = blocks;
    damaged[at] ^= 0x10;
    XzBlockReader reader;
    if (!reader.Open(Bytes(damaged), 3)) continue; // the index itself was hit
    std::string out;
    EXPECT_FALSE(ReadAll(reader, 0x40000, out)) << "byte " << at;
    EXPECT_LT(out.size(), data.size()) << "byte " << at;
    EXPECT_EQ(data.substr(0, out.size()), out) << "byte " << at;
  }
}

// The files the copy expects next are queued behind the one read; each
// comes out whole when its turn comes, whether it was decoded ahead, came
// after one that was skipped, or was not expected at all; and a damaged
// one fails alone.
TEST(XzDecodeAhead, EachStreamComesOutWholeInItsTurn)
{
  FakeSystemScope scope;
  std::vector<std::string> data, xz;
  for (size_t i = 0; i < 5; i++)
  {
    data.push_back(Text(300000 + 1000 * i).substr(i * 7));
    xz.push_back(XzBlockBytes(data.back(), 6, 65536));
  }
  std::string damaged = xz[3];
  damaged[damaged.size() / 2] ^= 0x10;
  for (const bool refuseThreads : {false, true})
  {
    SCOPED_TRACE(refuseThreads ? "without threads" : "with threads");
    scope.fake.RefuseThreads(refuseThreads);
    XzDecodeAhead ahead(4);
    EXPECT_EQ(-1, ahead.Read(&damaged[0], 1)) << "nothing taken";
    for (size_t i = 0; i < 3; i++) ASSERT_TRUE(ahead.Queue("f" + std::to_string(i), Bytes(xz[i])));
    ASSERT_TRUE(ahead.Queue("damaged", Bytes(damaged)));
    EXPECT_FALSE(ahead.Queue("f1", Bytes(xz[1]))) << "queued already";
    EXPECT_FALSE(ahead.Queue("one block", Bytes(XzBytes(data[0]))));
    const struct
    {
      const char *key;
      size_t data;
      bool whole;
      bool queuedBefore;
    } turns[] = {
      {"f0", 0, true, true},
      {"f2", 2, true, true}, // f1 was skipped: it goes
      {"damaged", 3, false, true},
      {"f1", 1, true, false}, // not expected any more: queued again
      {"f4", 4, true, false},
    };
    for (const auto &turn : turns)
    {
      SCOPED_TRACE(turn.key);
      EXPECT_EQ(turn.queuedBefore, ahead.IsQueued(turn.key));
      if (!ahead.Take(turn.key))
      {
        ASSERT_TRUE(ahead.Queue(turn.key, Bytes(xz[turn.data])));
        ASSERT_TRUE(ahead.Take(turn.key));
      }
      std::string out;
      EXPECT_EQ(turn.whole, ReadAll(ahead, 0x10000, out));
      if (turn.whole)
      {
        EXPECT_EQ(data[turn.data].size(), ahead.DecodedSize());
        EXPECT_TRUE(out == data[turn.data]) << out.size() << " bytes";
        EXPECT_EQ(0, ahead.Read(&out[0], 1)) << "the end stays the end";
      }
      else
      {
        EXPECT_TRUE(data[turn.data].compare(0, out.size(), out) == 0) << "what came before the damage";
        EXPECT_EQ(-1, ahead.Read(&out[0], 1));
      }
      if (std::string(turn.key) == "f2")
      {
        EXPECT_FALSE(ahead.IsQueued("f0")) << "read, and dropped at the next take";
      }
    }
    // The copy no longer expects them: what was queued goes.
    ASSERT_TRUE(ahead.Queue("late", Bytes(xz[0])));
    ahead.Keep({"other"});
    EXPECT_FALSE(ahead.IsQueued("late"));
    EXPECT_FALSE(ahead.IsQueued("f4")) << "the one taken too";
    EXPECT_EQ(0u, ahead.WaitingBytes());
  }
}

// The decoded bytes that wait to be read stay within the budget however
// much is queued; they are decoded as the reading frees the budget.
TEST(XzDecodeAhead, TheBytesWaitingStayWithinTheBudget)
{
  FakeSystemScope scope;
  const std::string data = Text(1000000);
  const std::string xz = XzBlockBytes(data, 6, 65536);
  const uint64_t budget = 3 * 65536;
  XzDecodeAhead ahead(4, budget);
  for (int i = 0; i < 4; i++) ASSERT_TRUE(ahead.Queue("f" + std::to_string(i), Bytes(xz)));
  // The threads fill the budget and stop there.
  for (int i = 0; i < 2000 && ahead.WaitingBytes() < budget; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(budget, ahead.WaitingBytes());
  for (int i = 0; i < 4; i++)
  {
    ASSERT_TRUE(ahead.Take("f" + std::to_string(i)));
    std::string out, piece(4096, '\0');
    for (int n; (n = ahead.Read(&piece[0], piece.size())) > 0;)
    {
      out.append(piece, 0, (size_t)n);
      EXPECT_LE(ahead.WaitingBytes(), budget);
    }
    EXPECT_TRUE(out == data) << i;
  }
}
