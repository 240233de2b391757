// The decode of an xz stream of several blocks on several threads: the
// bytes come back whole and in their order, however they are read and
// whether or not threads can be started; a stream not of that form is left
// to the sequential decoder; damaged data ends the reading with an error.
#include "Setup/Setup/payload/setupXzBlocks.hpp"

#include "Setup/Platform/testing/fakeSystem.hpp"
#include "enginelib/QStream/packers.hpp"

#include <gtest/gtest.h>

#include <string>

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

// Everything the reader gives in pieces of that size; false at an error.
bool ReadAll(XzBlockReader &reader, size_t piece, std::string &out)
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
