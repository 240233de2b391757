/*
 * Feeds hand-built byte strings to two payload readers: one for the list of file names with their
 * sizes and parts, one for the record at a container's end that tells where its parts lie. Helpers
 * lay out the bytes, and tables pair each input with the expected result, the contents of the
 * array and whether a message is logged. The remaining tests cover extreme stored values and the
 * choice of parts by number through SetupPartIndex.
 */
#include "Setup/Setup/payload/setupFileListRead.hpp"

#include "Setup/ClassLib/cString.hpp"

#include "enginelib/QStream/packers.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "enginelib/QStream/fileBuffer.hpp"
#include "foundation/testing/captureSink.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Lays out one list entry: the name, a zero byte, four size bytes with the lowest first, and one
// signed part byte. Entry("a", 1, 1) is thus 7 bytes long.
std::string Entry(const std::string &name, uint32_t size, int8_t part)
{
  return name + std::string(1, '\0') + Le32Bytes(size) + std::string(1, (char)part);
}

struct ListCase
{
  const char *what;
  std::string bytes;
  bool ok;
  // Expected even when ok is false: entries read before the fault stay in the array.
  std::vector<std::string> names;
};

// The ";" after each name tells a list with one empty name, which gives ";", from an empty list,
// which gives "".
std::string Names(const AutoArray<SetupFileListEntry> &entries)
{
  std::string all;
  for (int i = 0; i < entries.Size(); i++) all += std::string(entries[i]._name.Data()) + ";";
  return all;
}
} // namespace

TEST(SetupFileListTest, ValidAndBadLists)
{
  std::string two = Entry("Setup.csv", 1234, 0) + Entry("data\\a.pbo", 0xFFFFFFF0u, 3);
  // Counts of 3 and 0x7FFFFFFF fail only after the two entries present have been read, whereas a
  // negative count fails before any. In the case with the missing part byte, "b" has its zero byte
  // and all four size bytes but nothing after them, so only "a" is kept.
  const ListCase cases[] = {
    {"two entries", Le32Bytes(2) + two, true, {"Setup.csv", "data\\a.pbo"}},
    {"no entries", Le32Bytes(0), true, {}},
    {"empty data", "", false, {}},
    {"count cut", std::string("\x01\x00", 2), false, {}},
    {"negative count", Le32Bytes(0xFFFFFFFFu) + two, false, {}},
    {"count above the data", Le32Bytes(3) + two, false, {"Setup.csv", "data\\a.pbo"}},
    {"huge count", Le32Bytes(0x7FFFFFFF) + two, false, {"Setup.csv", "data\\a.pbo"}},
    {"name without its zero byte", Le32Bytes(1) + "readme.txt", false, {}},
    {"part byte missing", Le32Bytes(2) + Entry("a", 1, 1) + std::string("b\0\1\0\0\0", 6), false, {"a"}},
    {"trailing bytes are ignored", Le32Bytes(1) + Entry("a", 1, 1) + "junk", true, {"a"}},
    {"empty name", Le32Bytes(1) + Entry("", 5, -1), true, {""}},
    {"high bytes in a name", Le32Bytes(1) + Entry("caf\xe9\xff.txt", 5, -1), true, {"caf\xe9\xff.txt"}},
  };
  for (const ListCase &c : cases)
  {
    CaptureSink sink;
    AutoArray<SetupFileListEntry> entries;
    EXPECT_EQ(c.ok, ReadSetupFileList(c.bytes.data(), (uint32_t)c.bytes.size(), entries)) << c.what;
    std::string expected;
    for (const std::string &name : c.names) expected += name + ";";
    EXPECT_EQ(expected, Names(entries)) << c.what;
    EXPECT_EQ(!c.ok, !sink.Texts(CaptureSink::Log).empty()) << c.what;
  }
}

TEST(SetupFileListTest, SizesAndPartsAsStored)
{
  // The entries reach the ends of both ranges: sizes 0 and 0xFFFFFFFF, parts 127 and 0x80, which
  // must come back as -128 and not as 128.
  std::string bytes = Le32Bytes(4) + Entry("a", 0, 0) + Entry("b", 0xFFFFFFFFu, -1) + Entry("c", 7, 127) +
                      Entry("d", 1, (int8_t)0x80);
  AutoArray<SetupFileListEntry> entries;
  ASSERT_TRUE(ReadSetupFileList(bytes.data(), (uint32_t)bytes.size(), entries));
  ASSERT_EQ(4, entries.Size());
  EXPECT_EQ(0u, entries[0]._size);
  EXPECT_EQ(0, entries[0]._part);
  EXPECT_EQ(0xFFFFFFFFu, entries[1]._size);
  EXPECT_EQ(-1, entries[1]._part);
  EXPECT_EQ(127, entries[2]._part);
  EXPECT_EQ(-128, entries[3]._part);
  // The array still holds four entries here, so the check after this one shows that a failed read
  // also empties it.
  EXPECT_FALSE(ReadSetupFileList(nullptr, 10, entries));
  EXPECT_EQ(0, entries.Size());
}

namespace
{
// A container: `body` bytes of filler, then the record with the given
// tag, count, sizes and length field.
std::string Container(uint32_t body, const std::string &tag, int32_t count, const std::vector<int32_t> &sizes,
                      int32_t length)
{
  // The length field does not count itself: 5 tag bytes, 4 for the count and 4 for each size make
  // 9 + 4 * 3 = 21 for three parts. Callers pass it separately so that it can disagree with the
  // rest.
  std::string bytes(body, 'x');
  bytes += tag;
  bytes += Le32Bytes((uint32_t)count);
  for (int32_t size : sizes) bytes += Le32Bytes((uint32_t)size);
  bytes += Le32Bytes((uint32_t)length);
  return bytes;
}

struct IndexCase
{
  const char *what;
  std::string bytes;
  bool ok;
  std::vector<std::pair<uint32_t, uint32_t>> parts;
  // Kept apart from ok: a tail with another tag or an impossible length is refused silently, while
  // a recognised record with bad contents is logged.
  bool logged;
};
} // namespace

TEST(SetupPartIndexTest, ValidAndBadRecords)
{
  const std::string tag("BANK\0", 5);
  // The sizes that wrap add up to 0x100000002, which cut to 32 bits is 2 and would seem to fit
  // into 100 bytes. The container that is too short has 12 bytes, while even a record without
  // parts needs 9 and its length field 4.
  const IndexCase cases[] = {
    // Parts of 100, 200 and 300 bytes before a 21-byte record at the end of
    // 1025 bytes: the record at 1000, part 3 at 700, part 2 at 500, part 1 at 400.
    {"three parts", Container(1000, tag, 3, {100, 200, 300}, 21), true, {{400, 100}, {500, 200}, {700, 300}}, false},
    {"no parts", Container(50, tag, 0, {}, 9), true, {}, false},
    {"fifth tag byte is ignored", Container(10, "BANKz", 1, {10}, 13), true, {{0, 10}}, false},
    {"parts fill the container", Container(6, tag, 2, {2, 4}, 17), true, {{0, 2}, {2, 4}}, false},
    {"zero tail", std::string(64, 'x') + Le32Bytes(0), false, {}, false},
    {"lower-case tag", Container(600, std::string("bank\0", 5), 3, {100, 200, 300}, 21), false, {}, false},
    {"other tag", Container(600, std::string("BANC\0", 5), 3, {100, 200, 300}, 21), false, {}, false},
    {"length below the record", Container(600, tag, 3, {100, 200, 300}, 8), false, {}, false},
    {"length past the start", Container(10, tag, 1, {1}, 0x7FFFFFFF), false, {}, false},
    {"negative length", Container(600, tag, 3, {100, 200, 300}, -21), false, {}, false},
    {"length not of the count", Container(600, tag, 3, {100, 200, 300, 0}, 25), false, {}, true},
    {"negative count", Container(600, tag, -1, {}, 9), false, {}, true},
    {"huge count", Container(600, tag, 0x40000002, {1}, 13), false, {}, true},
    {"negative size", Container(600, tag, 2, {100, -50}, 17), false, {}, true},
    {"sizes overrun the container", Container(100, tag, 2, {60, 41}, 17), false, {}, true},
    {"sizes that wrap in 32 bits", Container(100, tag, 3, {0x7FFFFFFF, 0x7FFFFFFF, 4}, 21), false, {}, true},
    {"container too short", std::string("BANK\0\0\0\0", 8) + Le32Bytes(9), false, {}, false},
    {"empty container", "", false, {}, false},
  };
  for (const IndexCase &c : cases)
  {
    CaptureSink sink;
    QIStrStream in(c.bytes.data(), (int)c.bytes.size());
    AutoArray<SetupPart> parts;
    EXPECT_EQ(c.ok, ReadPartIndexRecord(in, (uint32_t)c.bytes.size(), parts)) << c.what;
    std::vector<std::pair<uint32_t, uint32_t>> got;
    for (int i = 0; i < parts.Size(); i++) got.emplace_back(parts[i]._start, parts[i]._size);
    EXPECT_EQ(c.parts, got) << c.what;
    EXPECT_EQ(c.logged, !sink.Texts(CaptureSink::Log).empty()) << c.what;
  }
}

TEST(SetupPartIndexTest, ReadsTheContainerFileOnceAndSelects)
{
  const std::string container = Container(1000, std::string("BANK\0", 5), 3, {100, 200, 300}, 21);
  CaptureSink sink;
  SetupPartIndex index;
  Ref<IFileBuffer> bytes = new FileBufferFromMemory(container.data(), (int)container.size());
  index.Read(bytes.GetRef());
  EXPECT_TRUE(index._examined);
  ASSERT_EQ(3, index._parts.Size());
  EXPECT_TRUE(sink.Contains("setup02.bin start=500 size=200"));
  // Part numbers start at 1. Part 0 follows part 3, so its zeros show that a number out of range
  // clears the earlier choice, and part 2 at the end shows that a valid number still works
  // afterwards.
  struct
  {
    int part;
    uint32_t start, size;
  } selections[] = {{1, 400, 100}, {3, 700, 300}, {0, 0, 0}, {-1, 0, 0}, {4, 0, 0}, {2, 500, 200}};
  for (const auto &s : selections)
  {
    index.Select(s.part);
    EXPECT_EQ(s.start, index._selectedStart) << s.part;
    EXPECT_EQ(s.size, index._selectedSize) << s.part;
  }

  SetupPartIndex missing;
  // Without a buffer the index still counts as examined and simply has no parts.
  missing.Read(nullptr);
  EXPECT_TRUE(missing._examined);
  EXPECT_EQ(0, missing._parts.Size());
}
