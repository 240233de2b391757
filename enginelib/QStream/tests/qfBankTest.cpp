/*
 * Builds small banks, mostly with BankWriter, and checks what a QFBank makes of them when they
 * come from a whole file, a range of a file or a memory buffer. The first test sends a table of
 * cases through OpenBank in all three ways and expects the same results; the later tests each take
 * one behaviour, such as partial reads, unloading or damaged sizes. A bank is opened first, and
 * Load or the first Read then builds its entry table, so several tests read without calling Load.
 * A CaptureSink must exist before the call whose messages a test looks for. The registry of
 * decoders outlives a single test, so XorDecoder is registered once and its call counter is reset
 * before it is compared.
 */
#include "enginelib/QStream/qfBank.hpp"

#include "enginelib/QStream/bankList.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "enginelib/QStream/tests/bankTestFiles.hpp"
#include "foundation/Strings/utf16.hpp"
#include "foundation/testing/captureSink.hpp"
#include "enginelib/QStream/bankWriter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{
std::string Repeat(const std::string &text, int times)
{
  std::string result;
  for (int i = 0; i < times; i++) result += text;
  return result;
}

// Byte i is i * 7 + 3 cut to eight bits: 3, 10, 17 and so on. Since 7 is odd, 256 bytes in a row
// take on each value once, so Binary(300) also holds a zero byte (at i = 219, 1536 = 6 * 256) and
// catches code that treats an entry as a C string.
std::string Binary(int n)
{
  std::string bytes;
  for (int i = 0; i < n; i++) bytes += (char)(i * 7 + 3);
  return bytes;
}

// Spaces may stand between bytes but not inside one: two characters are taken at a time, so the
// digits must come in pairs.
std::string Hex(const char *hex)
{
  std::string bytes;
  for (const char *p = hex; *p;)
  {
    if (*p == ' ')
    {
      p++;
      continue;
    }
    bytes += (char)std::stoi(std::string(p, 2), nullptr, 16);
    p += 2;
  }
  return bytes;
}

// Serves as the encoder for EncodeHeaders where the header list should have the encoded layout
// while its bytes stay as they are.
std::string Identity(const std::string &bytes)
{
  return bytes;
}

// The warnings, reports and errors of a sink.
std::vector<std::string> Problems(const CaptureSink &sink)
{
  std::vector<std::string> texts;
  for (const CaptureSink::Message &message : sink.Messages())
    if (message.channel != CaptureSink::Log) texts.push_back(message.text);
  return texts;
}

// The values index ModeNames, so both lists must keep the same order.
enum OpenMode
{
  FromFile,
  FromRange,
  FromMemory
};
const char *const ModeNames[] = {"file", "range", "memory"};

// Bytes around a bank opened on a range: a reader that strays outside the
// range meets them.
const std::string Before(37, 'X');
// Differs from the fill in front, so stray bytes in a failed comparison show on which side the
// reader left the range.
const std::string After(29, 'Y');

// Opens the bank bytes as the mode says; the file name for messages.
Ref<QFBank> OpenBank(const ScratchFolder &folder, const std::string &bytes, OpenMode mode, std::string &fileName)
{
  // A failed open is recorded but the bank is still returned; the caller's assertion on Load then
  // ends the test.
  Ref<QFBank> bank(new QFBank);
  bool opened = false;
  switch (mode)
  {
  case FromFile:
    fileName = folder.Write("case.pbo", bytes);
    // Start and size of zero stand for the whole file.
    opened = bank->Open(fileName.c_str(), nullptr, nullptr, 0, 0);
    break;
  case FromRange:
    fileName = folder.Write("container.bin", Before + bytes + After);
    opened = bank->Open(fileName.c_str(), nullptr, nullptr, (uint32_t)Before.size(), (uint32_t)bytes.size());
    break;
  case FromMemory:
    // A bank in memory has no file name, so messages about it are expected to show an empty pair
    // of quotes.
    fileName = "";
    opened = bank->OpenFromBuffer(MemoryBuffer(bytes));
    break;
  }
  EXPECT_TRUE(opened) << ModeNames[mode];
  return bank;
}

// One bank and all that is expected of it, whatever source it is opened from. The expectations may
// not depend on the mode; only the file name inside messages does, and that is checked apart from
// the table.
struct BankCase
{
  const char *title;
  std::string bytes;
  std::string prefix;
  std::string properties; // "name=value;" each
  // Entries in the loaded table, so two names that differ only in case count once.
  int fileCount;
  // lookup name -> the entry's bytes, "<null>" when Read gives none
  std::vector<std::pair<std::string, std::string>> reads;
  // Names that FileExists must deny.
  std::vector<std::string> absent;
  // every warning, report and error holds one of these; each occurs
  std::vector<std::string> problems;
  std::string hash; // empty: ReadStoredHash is false
};

std::vector<BankCase> BankCases()
{
  std::vector<BankCase> cases;
  std::string big = Repeat("packed text, packed text; ", 300);
  std::string hash = Binary(20);
  std::string truncated = BankWriter().Stored("a.txt", "hello").Stored("b.txt", "world").Bytes();
  size_t fullSize = truncated.size();
  // Takes three bytes off the data of the last entry, so "world" keeps only "wo" while its header
  // still claims five bytes.
  truncated.resize(fullSize - 3);

  // Lookup ignores case, but neither a folder ("sub") nor a name without its extension ("readme")
  // counts as an entry.
  cases.push_back({"plain",
                   BankWriter().Stored("readme.txt", "Read me", 1234567890).Stored("sub\\data.bin", Binary(300)).Bytes(),
                   "",
                   "",
                   2,
                   {{"readme.txt", "Read me"}, {"SUB\\Data.bin", Binary(300)}, {"missing.txt", "<null>"}},
                   {"sub", "readme"},
                   {},
                   ""});
  // The first prefix pair wins: the later PREFIX neither replaces "data" nor turns up among the
  // properties. The prefix gains a closing backslash, and entries are looked up without it.
  cases.push_back({"versioned with a prefix",
                   BankWriter()
                     .Version()
                     .Property("prefix", "data")
                     .Property("product", "Demo")
                     .Property("PREFIX", "other")
                     .Stored("a.txt", "A")
                     .Bytes(),
                   "data\\",
                   "product=Demo;",
                   1,
                   {{"a.txt", "A"}},
                   {"data\\a.txt"},
                   {},
                   ""});
  // The stored entry behind the packed ones shows that data offsets advance by packed sizes.
  // Advancing by the decoded 7800 bytes of big.txt would place after.txt far beyond the end.
  cases.push_back({"packed entries",
                   BankWriter().Packed("abc.txt", "abc").Packed("big.txt", big).Stored("after.txt", "tail").Bytes(),
                   "",
                   "",
                   3,
                   {{"abc.txt", "abc"}, {"big.txt", big}, {"after.txt", "tail"}},
                   {},
                   {},
                   ""});
  cases.push_back({"trailing stored hash",
                   BankWriter().Stored("a.bin", "aaaa").Stored("b.bin", "bb").Trailer(hash).Bytes(),
                   "",
                   "",
                   2,
                   {{"a.bin", "aaaa"}, {"b.bin", "bb"}},
                   {},
                   {},
                   hash});
  // In range mode the container goes on after the cut with the bytes of After. Reading "wo" and
  // not "woYYY" shows that an entry is clipped at the end of the range, not at the end of the
  // file.
  cases.push_back({"truncated data",
                   truncated,
                   "",
                   "",
                   2,
                   {{"a.txt", "hello"}, {"b.txt", "wo"}},
                   {},
                   {"Data file too short '", "Expected " + std::to_string(fullSize) + " B, got " +
                                               std::to_string(fullSize - 3) + " B"},
                   ""});
  // Names are folded on loading: the second of two equal names takes the place of the first, and
  // slashes become backslashes. A lookup folds case but not slashes, so "data/sub/x.txt" is not
  // found.
  cases.push_back({"duplicate, mixed-case and slash names",
                   BankWriter().Stored("Dup.TXT", "one").Stored("dup.txt", "two").Stored("Data/Sub/X.txt", "xx").Bytes(),
                   "",
                   "",
                   2,
                   {{"dup.txt", "two"}, {"DUP.txt", "two"}, {"data\\sub\\x.txt", "xx"}, {"Data\\Sub\\X.TXT", "xx"}},
                   {"data/sub/x.txt"},
                   {},
                   ""});
  // Identity leaves the header bytes readable, yet without a decoder they must not be used: Load
  // succeeds with an empty table, and the properties in front of the list remain available.
  cases.push_back({"encryption property without a decoder",
                   BankWriter()
                     .Version()
                     .Property("encryption", "nosuch")
                     .EncodeHeaders(Identity)
                     .Stored("a.txt", "aaa")
                     .Bytes(),
                   "",
                   "encryption=nosuch;",
                   0,
                   {{"a.txt", "<null>"}},
                   {"a.txt"},
                   {"Unknown encryption nosuch"},
                   ""});
  // Only the encoded entry is lost; the entry behind it still reads. There is no encryption
  // property here, so the message is matched up to the place of the name.
  cases.push_back({"encoded entry without a decoder",
                   BankWriter()
                     .Raw({"secret.bin", QFBankEncoded, 3, 0, 0, 3, "abc"})
                     .Stored("plain.txt", "ok")
                     .Bytes(),
                   "",
                   "",
                   2,
                   {{"secret.bin", "<null>"}, {"plain.txt", "ok"}},
                   {},
                   {"Unknown encryption ", "Error decoding secret.bin from "},
                   ""});
  cases.push_back({"only an end marker", BankWriter().Bytes(), "", "", 0, {{"x", "<null>"}}, {"x", ""}, {}, ""});
  // Sizes that a signed or unchecked 32-bit calculation would get wrong. The two packed entries
  // claim far more than their 8 bytes can decode to and give no buffer. The size of big.bin is cut
  // at the end of the bank, so it also takes in the bytes of after.bin, which itself starts beyond
  // the end and reads as empty, not as missing.
  cases.push_back({"oversized and negative sizes",
                   BankWriter()
                     .Stored("ok.txt", "fine")
                     .Raw({"neg.bin", QFBankCompressed, 0xFFFFFFF0u, 0, 0, 8, BankWriter::Lzss("abc")})
                     .Raw({"huge.bin", QFBankCompressed, 1000000, 0, 0, 8, BankWriter::Lzss("abc")})
                     .Raw({"big.bin", QFBankStored, 0, 0, 0, 0xFFFFFF00u, "BIG"})
                     .Raw({"after.bin", QFBankStored, 5, 0, 0, 0x80000000u, "AFTER"})
                     .Bytes(),
                   "",
                   "",
                   5,
                   {{"ok.txt", "fine"}, {"neg.bin", "<null>"}, {"huge.bin", "<null>"}, {"big.bin", "BIGAFTER"},
                    {"after.bin", ""}},
                   {},
                   {"Error decoding neg.bin from ", "Error decoding huge.bin from ", "Data file too short '"},
                   ""});
  return cases;
}
} // namespace

// Runs each case three times against one set of expectations, so a difference between the sources
// shows up as a failure of one mode alone.
TEST(QFBankTest, TableOfBanksReadsAlikeFromFileRangeAndMemory)
{
  ScratchFolder folder("bankTest", ScratchFolder::Options().NativeSeparators().MakeCurrent());
  for (const BankCase &c : BankCases())
    for (OpenMode mode : {FromFile, FromRange, FromMemory})
    {
      SCOPED_TRACE(std::string(c.title) + " from " + ModeNames[mode]);
      // Created before the bank is opened, so messages from opening, loading and reading are all
      // judged together below.
      CaptureSink sink;
      std::string fileName;
      Ref<QFBank> bank = OpenBank(folder, c.bytes, mode, fileName);
      ASSERT_TRUE(bank->Load());
      EXPECT_EQ(c.prefix, bank->GetPrefix().Data());
      std::string properties;
      // Joined in the order the bank holds them, which makes the order of the properties part of
      // the expectation.
      for (const QFBankProperty &property : bank->GetProperties())
        properties += std::string(property._name.Data()) + "=" + property._value.Data() + ";";
      EXPECT_EQ(c.properties, properties);
      EXPECT_EQ(c.fileCount, bank->GetFileTable().ItemCount());
      // BufferBytes turns a null result into "<null>", which keeps a missing entry apart from an
      // empty one.
      for (const auto &read : c.reads)
        EXPECT_EQ(read.second, BufferBytes(bank->Read(read.first.c_str()).GetRef())) << read.first;
      for (const std::string &name : c.absent) EXPECT_FALSE(bank->FileExists(name.c_str())) << name;

      AutoArray<uint8_t> hash;
      bool hasHash = bank->ReadStoredHash(hash);
      EXPECT_EQ(!c.hash.empty(), hasHash);
      // Built with an explicit length because a hash may contain zero bytes. Where no hash is
      // expected this also demands that the array stays empty.
      EXPECT_EQ(c.hash, std::string((const char *)hash.Data(), (size_t)hash.Size()));

      // The check goes both ways: each expected text must occur, and the loop after it lets no
      // warning, report or error pass that matches none of them. A case with an empty list
      // therefore fails on any problem at all.
      for (const std::string &expected : c.problems) EXPECT_TRUE(sink.Contains(expected)) << expected;
      for (const std::string &text : Problems(sink))
      {
        bool known = false;
        for (const std::string &expected : c.problems) known = known || text.find(expected) != std::string::npos;
        EXPECT_TRUE(known) << text;
      }
      if (sink.Contains("Data file too short"))
      {
        // The name must be the one that was opened: the container for a range, nothing between the
        // quotes for memory.
        EXPECT_TRUE(sink.Contains("too short '" + fileName + "'"));
      }
    }
}

// Written by hand, byte by byte: a version header with the prefix "data",
// a stored entry "a.txt" ("hi", time stamp 0x5F5E1000) and the packed entry
// "abc" (flag byte 07, the literals and the byte sum 0x126).
TEST(QFBankTest, HandWrittenBankReads)
{
  std::string bytes = Hex("00 73726556 00000000 00000000 00000000 00000000"
                          "707265666978 00 64617461 00 00"
                          "612E545854 00 00000000 02000000 00000000 00105E5F 02000000"
                          "616263 00 73727043 03000000 00000000 00000000 08000000"
                          "00 00000000 00000000 00000000 00000000 00000000"
                          "6869"
                          "07616263 26010000");
  QFBank bank;
  ASSERT_TRUE(bank.OpenFromBuffer(MemoryBuffer(bytes)));
  ASSERT_TRUE(bank.Load());
  EXPECT_STREQ("data\\", bank.GetPrefix().Data());
  EXPECT_EQ(2, bank.GetFileTable().ItemCount());
  const QFBankFileInfo &a = bank.FindFileInfo("A.txt");
  // The name bytes 61 2E 54 58 54 have a capital extension, so this also shows that the table
  // keeps names in lower case.
  EXPECT_STREQ("a.txt", a._name.Data());
  EXPECT_EQ(0x5F5E1000u, a._timeStamp);
  // The data area closes the bank: 2 bytes of "hi" and 8 of the packed block, so the first entry
  // starts 10 bytes before the end.
  EXPECT_EQ(bytes.size() - 10, a._dataOffset);
  EXPECT_EQ("hi", BufferBytes(bank.Read("a.txt").GetRef()));
  EXPECT_EQ("abc", BufferBytes(bank.Read("abc").GetRef()));
  // This lookup demands the prefix and ignores its case, whereas FindFileInfo and Read take the
  // bare entry name.
  EXPECT_TRUE(bank.FileExistsWithPrefix("DATA\\abc"));
  EXPECT_FALSE(bank.FileExistsWithPrefix("abc"));

  // A prefix given by the opener stays; the "prefix" pair is no property.
  QFBank given;
  // Must come before the open, which would otherwise take the prefix from the bank itself.
  given.SetPrefix("given\\");
  ASSERT_TRUE(given.OpenFromBuffer(MemoryBuffer(bytes)));
  EXPECT_STREQ("given\\", given.GetPrefix().Data());
  EXPECT_EQ(0, given.GetProperties().Size());
}

namespace
{
// Derives from RefCount so that it can be passed as the context of an open callback. The test
// changes accept between calls to choose which of them refuses.
struct CallbackCount : RefCount
{
  int calls = 0;
  bool accept = true;
};

// The cast is unchecked: the context given along with this callback has to be a CallbackCount.
bool CountOpen(QFBank *, RefCount *context)
{
  CallbackCount *count = static_cast<CallbackCount *>(context);
  count->calls++;
  return count->accept;
}
} // namespace

TEST(QFBankTest, OpenCallbackRunsTwiceWithoutVersionHeaderAndOnceWithOne)
{
  struct
  {
    std::string bytes;
    int calls;
  } cases[] = {
    {BankWriter().Stored("a", "1").Bytes(), 2},
    {BankWriter().Bytes(), 2},
    {BankWriter().Version().Stored("a", "1").Bytes(), 1},
  };
  for (const auto &c : cases)
  {
    // A fresh counter for each case, so the calls of opening and loading add up from zero.
    Ref<CallbackCount> count(new CallbackCount);
    QFBank bank;
    ASSERT_TRUE(bank.OpenFromBuffer(MemoryBuffer(c.bytes), CountOpen, count.GetRef()));
    EXPECT_TRUE(bank.Load());
    EXPECT_EQ(c.calls, count->calls);
  }

  // Refused when opened: failed; refused when loaded: failed with an empty table.
  Ref<CallbackCount> refuse(new CallbackCount);
  refuse->accept = false;
  QFBank refused;
  EXPECT_FALSE(refused.OpenFromBuffer(MemoryBuffer(BankWriter().Stored("a", "1").Bytes()), CountOpen, refuse.GetRef()));
  EXPECT_TRUE(refused.Failed());
  // A refused open leaves the bank failed, and Load does not try again.
  EXPECT_FALSE(refused.Load());

  Ref<CallbackCount> late(new CallbackCount);
  QFBank lateBank;
  ASSERT_TRUE(lateBank.OpenFromBuffer(MemoryBuffer(BankWriter().Stored("a", "1").Bytes()), CountOpen, late.GetRef()));
  // The first call, made while opening, has already accepted, so the refusal reaches the second
  // call, which Load makes.
  late->accept = false;
  EXPECT_FALSE(lateBank.Load());
  EXPECT_TRUE(lateBank.Failed());
  EXPECT_EQ(0, lateBank.GetFileTable().ItemCount());
}

// The second entry lies directly behind the first, so a read that runs over the end would show the
// start of "NEXT".
TEST(QFBankTest, StoredReadsStayInsideTheEntry)
{
  QFBank bank;
  ASSERT_TRUE(bank.OpenFromBuffer(MemoryBuffer(BankWriter().Stored("a", "0123456789").Stored("b", "NEXT").Bytes())));
  // Sizes are clipped to the entry: start 8 with size 100 leaves "89". A start at or past the end
  // gives an empty buffer, not null. The last case guards the addition: the data begins at byte 65
  // (two headers of 22 bytes and the 21-byte end marker), and 65 + 0xFFFFFFF0 in 32 bits would
  // wrap to 49, inside the headers.
  struct
  {
    uint32_t start, size;
    const char *bytes;
  } cases[] = {
    {0, QFBankToEnd, "0123456789"}, {0, 0xFFFFFFFF, "0123456789"}, {3, 4, "3456"}, {8, 100, "89"},
    {10, QFBankToEnd, ""},          {11, QFBankToEnd, ""},         {0xFFFFFFF0u, 8, ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.bytes, BufferBytes(bank.Read("a", c.start, c.size).GetRef())) << c.start << " " << c.size;
}

TEST(QFBankTest, PackedReadsOfPartsAndTheWholeEntry)
{
  std::string text = Repeat("abcdefgh", 100);
  std::string packed = BankWriter::Lzss(text);
  // The next two reads lie on either side of the packed size, and they can only be told apart if
  // the packed block is shorter than the text.
  ASSERT_LT(packed.size(), text.size());
  QFBank bank;
  ASSERT_TRUE(bank.OpenFromBuffer(MemoryBuffer(BankWriter().Packed("p", text).Bytes())));
  // A size of at least the packed size gives the whole decoded entry.
  EXPECT_EQ(text, BufferBytes(bank.Read("p", 0, (uint32_t)packed.size()).GetRef()));
  // One byte below the packed size, the size counts decoded bytes again and is kept exactly.
  EXPECT_EQ(text.substr(0, packed.size() - 1), BufferBytes(bank.Read("p", 0, (uint32_t)packed.size() - 1).GetRef()));
  EXPECT_EQ(text.substr(5, 10), BufferBytes(bank.Read("p", 5, 10).GetRef()));
  // Without a size the read runs to the end of the 800 decoded bytes, here the last five, "defgh".
  EXPECT_EQ(text.substr(795), BufferBytes(bank.Read("p", 795).GetRef()));

  // Runs of spaces match the window's initial spaces from the first byte:
  // every group is eight references of 18 bytes, the most a packed size can
  // give, so a tighter size bound would refuse them.
  for (int n : {144 * 7, 144 * 7 + 1, 144 * 7 + 18, 144 * 7 + 19, 144 * 8 - 1})
  {
    // The lengths end on a full group (1008), one byte after it (1009), after one more full
    // reference (1026), one byte after that (1027) and one byte short of the eighth group (1151).
    std::string spaces(n, ' ');
    QFBank dense;
    ASSERT_TRUE(dense.OpenFromBuffer(MemoryBuffer(BankWriter().Packed("s", spaces).Bytes())));
    EXPECT_EQ(spaces, BufferBytes(dense.Read("s").GetRef())) << n;
  }
  // Seven full groups take 17 bytes each, a flag byte and eight references of two bytes. The last
  // 18 spaces need a flag byte and one reference, 3 bytes, and the byte sum closes the block with
  // 4: 126 bytes for 1026 spaces.
  EXPECT_EQ(7u * 17 + 3 + 4, BankWriter::Lzss(std::string(144 * 7 + 18, ' ')).size());

  // A damaged block is a decoding error.
  std::string bytes = BankWriter().Packed("p", text).Bytes();
  // The last byte of the bank belongs to the byte sum of the block, so the text still decodes and
  // the comparison of the sums has to find the damage.
  bytes[bytes.size() - 1] ^= 1;
  QFBank damaged;
  ASSERT_TRUE(damaged.OpenFromBuffer(MemoryBuffer(bytes)));
  CaptureSink sink;
  EXPECT_EQ("<null>", BufferBytes(damaged.Read("p").GetRef()));
  EXPECT_TRUE(sink.Contains("Checksum"));
  EXPECT_TRUE(sink.Contains("Error decoding p from "));
}

// A packing method nobody knows hides nothing: the entry is listed and found, and the failure
// comes with the read.
TEST(QFBankTest, UnknownPackingMethodIsReported)
{
  QFBank bank;
  ASSERT_TRUE(bank.OpenFromBuffer(MemoryBuffer(BankWriter().Raw({"odd", 0x12345678, 3, 0, 0, 3, "abc"}).Bytes())));
  CaptureSink sink;
  EXPECT_TRUE(bank.FileExists("odd"));
  EXPECT_EQ("<null>", BufferBytes(bank.Read("odd").GetRef()));
  // The message carries its source position; matching it in two pieces leaves out the line number,
  // which moves with each edit.
  EXPECT_TRUE(sink.Contains("qfBank.cpp("));
  EXPECT_TRUE(sink.Contains(") : Unknown compression manager"));
}

TEST(QFBankTest, StoredHashNeedsBytesAfterTheTrailerByte)
{
  // The first byte after the data is not part of the hash. With "T" alone nothing is left, while
  // "TH" already gives the one-byte hash "H": no fixed length is demanded.
  struct
  {
    std::string trailer;
    bool found;
  } cases[] = {{"", false}, {"T", false}, {"TH", true}, {"T" + Binary(20), true}};
  for (const auto &c : cases)
  {
    std::string bytes = BankWriter().Stored("a", "data").Bytes() + c.trailer;
    QFBank bank;
    ASSERT_TRUE(bank.OpenFromBuffer(MemoryBuffer(bytes)));
    AutoArray<uint8_t> hash;
    // ReadStoredHash does not load the bank by itself, so it finds nothing yet even where a
    // trailer is present.
    EXPECT_FALSE(bank.ReadStoredHash(hash)) << "before Load";
    ASSERT_TRUE(bank.Load());
    EXPECT_EQ(c.found, bank.ReadStoredHash(hash)) << c.trailer.size();
    if (c.found)
    {
      EXPECT_EQ(c.trailer.substr(1), std::string((const char *)hash.Data(), (size_t)hash.Size()));
    }
  }
}

TEST(QFBankTest, DataRangeAndNamesInRange)
{
  QFBank bank;
  ASSERT_TRUE(bank.OpenFromBuffer(MemoryBuffer(
    BankWriter().Stored("a", Repeat("a", 10)).Stored("empty", "").Stored("b", Repeat("b", 10)).Stored("c", Repeat("c", 10)).Bytes())));
  // Unlike Read, NamesInRange does not load the bank but answers with an empty list.
  EXPECT_EQ("", std::string(bank.NamesInRange(0, 1000).Data())) << "before Load";
  ASSERT_TRUE(bank.Load());
  // With e as the start of the data, a covers e to e + 10, b e + 10 to e + 20 and c e + 20 to e +
  // 30; the empty entry sits at e + 10 and covers nothing.
  uint32_t e = bank.FindFileInfo("a")._dataOffset;
  uint32_t lowest, highest;
  EXPECT_TRUE(bank.GetDataRange(lowest, highest));
  EXPECT_EQ(e, lowest);
  EXPECT_EQ(e + 30, highest);
  // Four entries were written, but the one without data has no place in the index.
  EXPECT_EQ(3, bank.IndexSize());

  // Both the queried ranges and the entries exclude their end: 0..e touches nothing, e..e + 10
  // gives a alone, and e + 9..e + 11 takes the last byte of a and the first of b.
  struct
  {
    uint32_t from, to;
    const char *names;
  } cases[] = {
    {0, e, ""},           {0, e + 1, "a"},          {e, e + 10, "a"},         {e + 9, e + 11, "a,b"},
    {e + 10, e + 20, "b"}, {e + 5, e + 25, "a,b,c"}, {e + 29, e + 100, "c"}, {e + 30, e + 100, ""},
    {0, 0xFFFFFFFF, "a,b,c"},
  };
  for (const auto &c : cases)
    EXPECT_STREQ(c.names, bank.NamesInRange(c.from, c.to).Data()) << c.from - e << ".." << c.to - e;
}

TEST(QFBankTest, UnloadWaitsForOpenEntriesAndLoadReopensTheSameRange)
{
  ScratchFolder folder("bankTest", ScratchFolder::Options().NativeSeparators());
  // The bank lies after another one: reopening the whole file would read
  // the first bank's entry instead.
  std::string other = BankWriter().Stored("a", "other").Bytes();
  std::string own = BankWriter().Stored("a", "own").Bytes();
  std::string path = folder.Write("two.bin", other + own);
  QFBank bank;
  ASSERT_TRUE(bank.Open(path.c_str(), nullptr, nullptr, (uint32_t)other.size(), (uint32_t)own.size()));
  ASSERT_EQ("own", BufferBytes(bank.Read("a").GetRef()));
  {
    // The open stream keeps the entry in use until the end of this block.
    QIFStreamB stream;
    stream.Open(bank, "a");
    ASSERT_FALSE(stream.Fail());
    CaptureSink sink;
    EXPECT_FALSE(bank.CanUnload());
    // With an entry still open, Unload reports it and leaves the bank loaded.
    bank.Unload();
    EXPECT_TRUE(sink.Contains("Cannot unload bank " + path + ", 1 files are still open"));
    EXPECT_TRUE(bank.IsLoaded());
  }
  CaptureSink sink;
  EXPECT_TRUE(bank.CanUnload());
  bank.Unload();
  EXPECT_TRUE(sink.Contains("Unload bank " + path));
  EXPECT_FALSE(bank.IsLoaded());
  // The data source is let go along with the table, so the read below has to reopen the file from
  // the name, start and size the bank remembers.
  EXPECT_EQ(nullptr, bank.GetData().GetRef());
  EXPECT_EQ("own", BufferBytes(bank.Read("a").GetRef()));
}

// Being unlocked is no failure: the read is refused with a message, and after Lock the same bank
// reads normally without being opened again.
TEST(QFBankTest, UnlockedBankRefusesContentUntilLockedAgain)
{
  QFBank bank;
  ASSERT_TRUE(bank.OpenFromBuffer(MemoryBuffer(BankWriter().Version().Property("prefix", "p").Stored("a", "1").Bytes())));
  bank.Unlock();
  EXPECT_FALSE(bank.IsLocked());
  CaptureSink sink;
  EXPECT_EQ("<null>", BufferBytes(bank.Read("a").GetRef()));
  EXPECT_TRUE(sink.Contains("Cannot open bank p\\ that is not locked"));
  bank.Lock();
  EXPECT_EQ("1", BufferBytes(bank.Read("a").GetRef()));
}

TEST(QFBankTest, LooseFilesReplaceEntriesOfWholeFileBanksOnly)
{
  ScratchFolder folder("bankTest", ScratchFolder::Options().NativeSeparators());
  // The bank looks for loose files at prefix plus entry name, so the prefix is the full path of a
  // folder on disk with its closing separator.
  std::string prefix = folder.Path("data") + "\\";
  folder.Write("data/sub/a.txt", "from disk");
  std::string bytes = BankWriter().Stored("sub\\a.txt", "from bank").Stored("b.txt", "bank only").Bytes();
  std::string whole = folder.Write("whole.pbo", bytes);
  std::string range = folder.Write("range.bin", "--" + bytes);
  // The expectations below hold only while this global switch is on.
  ASSERT_TRUE(GUseLooseFiles);

  QFBank fileBank;
  fileBank.SetPrefix(prefix.c_str());
  ASSERT_TRUE(fileBank.Open(whole.c_str(), nullptr, nullptr, 0, 0));
  // The replacement is reported while the table is built, so the sink must be there before Load.
  CaptureSink sink;
  ASSERT_TRUE(fileBank.Load());
  EXPECT_TRUE(sink.Contains("Plain file version of sub\\a.txt used"));
  EXPECT_TRUE(fileBank.LooseFilesUsed());
  EXPECT_TRUE(fileBank.FindFileInfo("sub\\a.txt")._loose);
  EXPECT_TRUE(fileBank.FileExists("sub\\a.txt"));
  EXPECT_EQ("from disk", BufferBytes(fileBank.Read("sub\\a.txt").GetRef()));
  // "from disk" has 9 bytes, so start 5 leaves 4 and the size of 100 is clipped, just as for an
  // entry read from the bank.
  EXPECT_EQ("disk", BufferBytes(fileBank.Read("sub\\a.txt", 5, 100).GetRef()));
  EXPECT_EQ("bank only", BufferBytes(fileBank.Read("b.txt").GetRef()));

  // The same prefix and the same file on disk, yet a bank opened on a range, or from memory below,
  // keeps its own entry.
  QFBank rangeBank;
  rangeBank.SetPrefix(prefix.c_str());
  ASSERT_TRUE(rangeBank.Open(range.c_str(), nullptr, nullptr, 2, (uint32_t)bytes.size()));
  ASSERT_TRUE(rangeBank.Load());
  EXPECT_FALSE(rangeBank.LooseFilesUsed());
  EXPECT_EQ("from bank", BufferBytes(rangeBank.Read("sub\\a.txt").GetRef()));

  QFBank memoryBank;
  memoryBank.SetPrefix(prefix.c_str());
  ASSERT_TRUE(memoryBank.OpenFromBuffer(MemoryBuffer(bytes)));
  EXPECT_EQ("from bank", BufferBytes(memoryBank.Read("sub\\a.txt").GetRef()));
}

TEST(QFBankTest, OpeningMissingFilesChangesNothing)
{
  ScratchFolder folder("bankTest", ScratchFolder::Options().NativeSeparators());
  std::string base = folder.Path("first");
  folder.Write("first.pbo", BankWriter().Stored("a", "1").Bytes());
  QFBank bank;
  // OpenBankFile takes the path without its extension and adds ".pbo" itself.
  ASSERT_TRUE(bank.OpenBankFile(base.c_str()));
  EXPECT_STREQ((base + ".pbo").c_str(), bank.GetOpenName().Data());
  ASSERT_TRUE(bank.Load());

  CaptureSink sink;
  // Both failed opens hit a bank that is already loaded; its name, table and data must outlive
  // them.
  EXPECT_FALSE(bank.OpenBankFile(folder.Path("missing").c_str()));
  EXPECT_FALSE(bank.Open(folder.Path("missing.pbo").c_str(), nullptr, nullptr, 0, 10));
  EXPECT_TRUE(sink.Contains("Cannot open file '" + folder.Path("missing") + ".pbo'"));
  EXPECT_STREQ((base + ".pbo").c_str(), bank.GetOpenName().Data());
  EXPECT_TRUE(bank.IsLoaded());
  EXPECT_EQ("1", BufferBytes(bank.Read("a").GetRef()));

  // A fresh bank that never opened stays failed.
  QFBank never;
  EXPECT_FALSE(never.OpenBankFile(folder.Path("missing").c_str()));
  EXPECT_TRUE(never.Failed());
  EXPECT_FALSE(never.Load());
}

TEST(QFBankTest, ReopeningReadsTheNewSource)
{
  QFBank bank;
  ASSERT_TRUE(bank.OpenFromBuffer(MemoryBuffer(
    BankWriter().Version().Property("encryption", "old").Property("x", "1").Stored("a", "old").Bytes())));
  CaptureSink sink;
  ASSERT_TRUE(bank.Load());
  // Opened over a loaded bank with no Unload between: properties and entries of the old source
  // must all be gone, not merged with the new ones.
  ASSERT_TRUE(bank.OpenFromBuffer(MemoryBuffer(BankWriter().Version().Property("x", "2").Stored("b", "new").Bytes())));
  EXPECT_STREQ("2", bank.GetProperty("X").Data());
  EXPECT_FALSE(bank.HasProperty("encryption"));
  EXPECT_FALSE(bank.FileExists("a"));
  EXPECT_EQ("new", BufferBytes(bank.Read("b").GetRef()));
}

TEST(QFBankTest, TimeStampAndHandleOfFileAndMemoryBanks)
{
  ScratchFolder folder("bankTest", ScratchFolder::Options().NativeSeparators());
  std::string path = folder.Write("t.pbo", BankWriter().Stored("a", "1").Bytes());
  QFBank fileBank;
  ASSERT_TRUE(fileBank.Open(path.c_str(), nullptr, nullptr, 0, 0));
  EXPECT_EQ(QIFStream::TimeStamp(path.c_str()), fileBank.GetTimeStamp());
  EXPECT_NE(0u, fileBank.GetTimeStamp());
  QFileHandle handle = fileBank.GetData()->GetFileHandle();
  EXPECT_TRUE(fileBank.IsBuffer(handle));
  // One more than the bank's own handle stands for a handle of some other file.
  EXPECT_FALSE(fileBank.IsBuffer(handle + 1));

  QFBank memoryBank;
  EXPECT_EQ(0u, memoryBank.GetTimeStamp());
  CaptureSink sink;
  // On a bank that is not loaded the request is dropped with a message; the name in it is empty
  // because nothing has been opened yet.
  memoryBank.SetPermanent();
  EXPECT_TRUE(sink.Contains("Permanent ignored for , not loaded"));
  ASSERT_TRUE(memoryBank.OpenFromBuffer(MemoryBuffer(BankWriter().Stored("a", "1").Bytes())));
  EXPECT_EQ(0u, memoryBank.GetTimeStamp());
  EXPECT_FALSE(memoryBank.IsBuffer(handle));
}

TEST(QFBankTest, ForEachVisitsEveryEntry)
{
  QFBank bank;
  ASSERT_TRUE(bank.OpenFromBuffer(MemoryBuffer(BankWriter().Stored("a", "1").Stored("b/c", "22").Packed("d", "333").Bytes())));
  std::vector<std::string> names;
  // The lambda captures nothing, so the list of names travels through the context pointer and is
  // cast back inside.
  bank.ForEach(
    [](const QFBankFileInfo &info, const QFBankFileTable &table, void *context) {
      static_cast<std::vector<std::string> *>(context)->push_back(info._name.Data());
      EXPECT_EQ(3, table.ItemCount());
    },
    &names);
  // Sorted first, so the test does not depend on the order in which the table is visited.
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"a", "b\\c", "d"}), names);
}

// Colons, leading separators and empty names are refused, as are parts made of dots and spaces
// such as "..", "..." or ". .". "a/../b" is refused although it would stay inside its folder,
// while a single dot or dots within a name ("..a") pass.
TEST(QFBankTest, SafeEntryNames)
{
  struct
  {
    const char *name;
    bool safe;
  } cases[] = {
    {"a.txt", true},       {"sub\\dir\\a.txt", true}, {"a/b", true},         {"..a\\b..", true},
    {".\\a", true},        {"", false},               {"\\a", false},        {"/a", false},
    {"..", false},         {"..\\a", false},          {"a\\..\\..\\b", false}, {"a/../b", false},
    {"a\\..", false},      {"c:\\a", false},          {"c:a", false},        {"a\\b:stream", false},
    {"a\\...\\b", false},  {"a\\. .\\b", false},      {"a\\.. \\b", false},
  };
  for (const auto &c : cases) EXPECT_EQ(c.safe, QFBank::IsSafeEntryName(c.name)) << c.name;
  EXPECT_FALSE(QFBank::IsSafeEntryName(nullptr));
}

namespace
{
// A test decoder: every byte XOR 0x5A.
class XorDecoder : public IFilebankEncryption
{
public:
  // Static because the bank obtains its decoder through CreateXor, so a test has no instance to
  // ask.
  static int decodeCalls;

  // Needs exactly size bytes: if the input ends early it returns false, with the bytes before that
  // point already written to dst.
  bool Decode(void *dst, int size, QIStream &in) override
  {
    decodeCalls++;
    char *out = static_cast<char *>(dst);
    for (int i = 0; i < size; i++)
    {
      // Held in an int so that the negative end mark stays apart from every byte value.
      int c = in.GetChar();
      if (c < 0) return false;
      out[i] = (char)(c ^ 0x5A);
    }
    return true;
  }
  // Takes no size but runs to the end of the input.
  bool Encode(QOStream &out, QIStream &in) override
  {
    for (int c; (c = in.GetChar()) >= 0;) out.Put((char)(c ^ 0x5A));
    return true;
  }
};

int XorDecoder::decodeCalls = 0;

IFilebankEncryption *CreateXor(int)
{
  return new XorDecoder;
}

// The same change on a string, for preparing test data. XOR with one constant undoes itself, so
// encoding and decoding are the same step.
std::string Xor(const std::string &bytes)
{
  std::string out = bytes;
  for (char &c : out) c ^= 0x5A;
  return out;
}

// A second registration of a name is reported as a problem, so the flag keeps repeated calls in
// one process to a single registration.
void RegisterXor()
{
  static bool registered = false;
  if (!registered) RegisterFilebankEncryption("TestXor", CreateXor);
  registered = true;
}
} // namespace

TEST(QFBankTest, RegisteredDecoderReadsEncodedHeadersAndEntries)
{
  RegisterXor();
  {
    CaptureSink sink;
    // Differs from the registered name only in case and must be taken for the same one.
    RegisterFilebankEncryption("testxor", CreateXor);
    EXPECT_TRUE(sink.Contains("Ecryption testxor already registered"));
  }
  EXPECT_TRUE(CreateFilebankEncryption("TESTXOR", 0));

  // Two layers are independent here: the header list is encoded as a whole, while of the entries
  // only secret.txt has encoded data.
  std::string bank = BankWriter()
                       .Version()
                       .Property("encryption", "testxor")
                       .EncodeHeaders(Xor)
                       .Stored("plain.txt", "stored")
                       .Raw({"secret.txt", QFBankEncoded, 6, 0, 0, 6, Xor("hidden")})
                       .Bytes();
  QFBank b;
  ASSERT_TRUE(b.OpenFromBuffer(MemoryBuffer(bank)));
  ASSERT_TRUE(b.Load());
  EXPECT_EQ(2, b.GetFileTable().ItemCount());
  EXPECT_EQ("stored", BufferBytes(b.Read("plain.txt").GetRef()));
  EXPECT_EQ("hidden", BufferBytes(b.Read("secret.txt").GetRef()));
  EXPECT_EQ("dd", BufferBytes(b.Read("secret.txt", 2, 2).GetRef()));

  // An encoded block larger than the bytes left, or a decoded size above
  // INT32_MAX, gives no entries and nothing is decoded or allocated for it.
  // The block is a sound one with nothing after it; only the sizes in front
  // of it are changed.
  std::string sound =
    BankWriter().Version().Property("encryption", "testxor").EncodeHeaders(Xor).Stored("e.txt", "").Bytes();
  // Without an encoder the list is a plain end marker (a zero byte and five
  // integers); the block's two sizes lie where that marker begins.
  size_t sizesAt = BankWriter().Version().Property("encryption", "testxor").Bytes().size() - 21;
  // Reads four bytes with the lowest first. The cast to uint8_t is needed because a negative char
  // would spread its sign over the higher bits.
  auto sizeAt = [&sound](size_t at) {
    uint32_t value = 0;
    for (int i = 0; i < 4; i++) value |= (uint32_t)(uint8_t)sound[at + i] << (8 * i);
    return value;
  };
  uint32_t decoded = sizeAt(sizesAt), encoded = sizeAt(sizesAt + 4);
  // Confirms the layout the cases rely on: two sizes of four bytes, then the block up to the last
  // byte. Only then does encoded + 1 ask for exactly one byte too many.
  ASSERT_EQ(sound.size(), sizesAt + 8 + encoded);
  // The first row writes the sound sizes back and must still give its entry, which shows that the
  // patching itself does no harm. 0x80000000 is the smallest decoded size above INT32_MAX.
  struct
  {
    uint32_t decoded, encoded;
    int entries;
  } cases[] = {
    {decoded, encoded, 1},     {decoded, encoded + 1, 0}, {decoded, 0xFFFFFFFFu, 0},
    {0x80000000u, encoded, 0}, {0xFFFFFFFFu, encoded, 0},
  };
  for (const auto &c : cases)
  {
    std::string bytes = sound;
    for (int i = 0; i < 4; i++)
    {
      bytes[sizesAt + i] = (char)(c.decoded >> (8 * i));
      bytes[sizesAt + 4 + i] = (char)(c.encoded >> (8 * i));
    }
    QFBank bank;
    ASSERT_TRUE(bank.OpenFromBuffer(MemoryBuffer(bytes)));
    // The counter also holds the decoding done by earlier reads and rows.
    XorDecoder::decodeCalls = 0;
    CaptureSink sink;
    // Refused sizes do not make Load fail; they leave the table empty.
    EXPECT_TRUE(bank.Load());
    EXPECT_EQ(c.entries, bank.GetFileTable().ItemCount()) << c.decoded << " " << c.encoded;
    // The entry count doubles as the expected number of Decode calls: one for the sound block,
    // none where the sizes are refused before the decoder is asked.
    EXPECT_EQ(c.entries, XorDecoder::decodeCalls) << c.decoded << " " << c.encoded;
  }
}

// The copy worker opens and reads banks of its own while other threads use
// other bank objects: banks share only the string pool and the registry.
TEST(QFBankTest, BanksOfSeveralThreads)
{
  ScratchFolder folder("bankTest", ScratchFolder::Options().NativeSeparators());
  std::string text = Repeat("worker text ", 200);
  std::string bytes = BankWriter().Stored("a.txt", "alpha").Packed("b.txt", text).Stored("c\\d.txt", "delta").Bytes();
  std::string path = folder.Write("container.bin", "head" + bytes);
  CaptureSink sink;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  // The thread number is copied because the loop goes on changing it. The other locals are shared
  // by reference, which holds because all threads are joined before the function ends.
  for (int t = 0; t < 4; t++)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; i++)
      {
        // Each round uses a bank of its own; threads with an odd number open the range behind the
        // 4 bytes of "head", the others the buffer.
        Ref<QFBank> bank(new QFBank);
        bool opened = t % 2 ? bank->Open(path.c_str(), nullptr, nullptr, 4, (uint32_t)bytes.size())
                            : bank->OpenFromBuffer(MemoryBuffer(bytes));
        if (!opened || BufferBytes(bank->Read("a.txt").GetRef()) != "alpha" ||
            BufferBytes(bank->Read("b.txt").GetRef()) != text || BufferBytes(bank->Read("C\\D.txt").GetRef()) != "delta")
          failures++;
        bank->Clear();
      }
    });
  // The count is final only after the last thread has ended.
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(0, failures.load());
}

// A bank by its wide path, in a folder whose name holds characters of any
// script: opened as a range, read, unloaded and reopened from the same path;
// messages name it in UTF-8.
TEST(QFBankTest, AWidePathOpensAndReopens)
{
  ScratchFolder folder("bankTest", ScratchFolder::Options().NativeSeparators());
  std::string other = BankWriter().Stored("a", "other").Bytes();
  std::string own = BankWriter().Stored("a", "own").Bytes();
  const std::filesystem::path file = std::filesystem::path(folder.Root()) / std::filesystem::path(u"\u00DCn\u00EF \u65E5\u672C.bin");
  {
    // The inner block closes the stream, so all bytes are in the file before its size is asked
    // for.
    std::ofstream out(file, std::ios::binary);
    out << other << own;
  }
  const std::u16string wide = file.u16string();
  EXPECT_TRUE(QIFStream::FileExist(wide.c_str()));
  // The size is that of the whole file, both banks together, not of the range opened below.
  EXPECT_EQ(other.size() + own.size(), QIFStream::GetFileSize(wide.c_str()));
  QFBank bank;
  ASSERT_TRUE(bank.Open(wide.c_str(), nullptr, nullptr, (uint32_t)other.size(), (uint32_t)own.size()));
  EXPECT_EQ(std::string(Utf16ToUtf8Text(wide.c_str()).Data()), bank.GetOpenName().Data());
  EXPECT_EQ("own", BufferBytes(bank.Read("a").GetRef()));
  bank.Unload();
  EXPECT_FALSE(bank.IsLoaded());
  // The reported name is UTF-8, but reopening after Unload must still reach the file under its
  // wide name and at the same range; from the start of the file it would read "other".
  EXPECT_EQ("own", BufferBytes(bank.Read("a").GetRef()));

  const std::u16string missing = wide + u".none";
  CaptureSink sink;
  EXPECT_FALSE(QIFStream::FileExist(missing.c_str()));
  // A missing file has size zero, so the size alone cannot tell it from an empty one; FileExist
  // can.
  EXPECT_EQ(0u, QIFStream::GetFileSize(missing.c_str()));
  EXPECT_FALSE(bank.Open(missing.c_str(), nullptr, nullptr, 0, 10));
  EXPECT_TRUE(sink.Contains("Cannot open file '" + std::string(Utf16ToUtf8Text(missing.c_str()).Data()) + "'"));
}
