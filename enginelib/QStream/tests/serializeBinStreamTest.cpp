/*
 * Checks the binary serializer over memory and file streams: the exact bytes it writes, what it
 * reads back, and the error state and messages it leaves. The same Transfer calls save or load
 * depending on the stream given to the constructor, so several tests save values, compare the
 * output with a byte list and then load from that list. The fixed lists pin the stored format
 * itself, which a plain round trip would not. A CaptureSink has to exist before the call whose
 * messages are examined, and the error code is set back to 0 where a second failure in the same
 * serializer is to be seen.
 */
#include "enginelib/QStream/serializeBinStream.hpp"

#include "enginelib/QStream/lzss.hpp"
#include "enginelib/QStream/qOStream.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "foundation/testing/scratchFolder.hpp"
#include "foundation/testing/captureSink.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
typedef std::vector<uint8_t> Bytes;

// Copies _len bytes out of the stream's buffer, so that a test can compare the output with == and
// keep it while the stream is written further.
Bytes Written(const QOStream &out)
{
  PosQIStreamBuffer buffer = out.GetBuffer();
  return Bytes(buffer.Data(), buffer.Data() + buffer._len);
}

// Message texts without their "file(line) : " prefix.
std::vector<std::string> Errors(const CaptureSink &sink)
{
  std::vector<std::string> texts;
  for (const std::string &text : sink.Texts(CaptureSink::Error))
  {
    // Position 0 means the message begins with the source path. A text such as
    // "enginelib/QStream/serializeBinStream.cpp(12) : EOF in string" is then cut after the four
    // characters ") : " and leaves "EOF in string"; a text without that mark is kept whole.
    EXPECT_EQ(0u, text.find("enginelib/QStream/serializeBinStream.cpp(")) << text;
    size_t colon = text.find(") : ");
    texts.push_back(colon == std::string::npos ? text : text.substr(colon + 4));
  }
  return texts;
}

Bytes Pattern(size_t size)
{
  Bytes data(size);
  // The literal has 17 characters before its terminator, so i % 17 never picks the zero byte. The
  // repetition makes the data compress well, which the block tests depend on.
  for (size_t i = 0; i < size; i++) data[i] = uint8_t("serializer block "[i % 17]);
  return data;
}
} // namespace

TEST(SerializeBinStreamTest, StringsAndIntegersByteForByte)
{
  QOStrStream out;
  {
    SerializeBinStream s(&out);
    RString empty, ab("ab");
    int32_t five = 5;
    s.Transfer(empty);
    s.Transfer(ab);
    s.Transfer(five);
    EXPECT_EQ(LSNoError, s.GetError());
  }
  // Strings carry no length: the empty one is a single zero, "ab" is 61 62 00, and the integer
  // takes four bytes with the lowest first, 1 + 3 + 4 = 8 bytes in all.
  Bytes expected = {0x00, 0x61, 0x62, 0x00, 0x05, 0x00, 0x00, 0x00};
  ASSERT_EQ(expected, Written(out));

  QIStrStream in(expected.data(), int(expected.size()));
  SerializeBinStream s(&in);
  // Starts non-empty to show that loading an empty string replaces the old text.
  RString a("junk");
  RStringBanked banked;
  int32_t value = 0;
  s.Transfer(a);
  // Saved as an RString and loaded as an RStringBanked: for plain text the two types share one
  // stored form.
  s.Transfer(banked);
  s.Transfer(value);
  EXPECT_STREQ("", a.Data());
  EXPECT_STREQ("ab", banked.Data());
  EXPECT_EQ(5, value);
  EXPECT_EQ(LSNoError, s.GetError());
  // Past the end: all bits set, no error of the serializer.
  EXPECT_EQ(-1, s.LoadInt());
  uint8_t byte = 0;
  s.Transfer(byte);
  EXPECT_EQ(0xFF, byte);
  EXPECT_EQ(LSNoError, s.GetError());
}

TEST(SerializeBinStreamTest, OtherValuesAreLittleEndian)
{
  QOStrStream out;
  SerializeBinStream save(&out);
  uint8_t byte = 0x7F;
  uint32_t word = 0x89ABCDEF;
  float one = 1.0f;
  int32_t minus = -2;
  save.Transfer(byte);
  save.Transfer(word);
  save.Transfer(one);
  save.Transfer(minus);
  save.SaveInt(0x01020304);
  // Values follow each other without padding, 1 + 4 + 4 + 4 + 4 = 17 bytes, so the word starts at
  // the odd position 1. 1.0f is 0x3F800000 and gives 00 00 80 3F; -2 is 0xFFFFFFFE and gives FE FF
  // FF FF.
  Bytes expected = {0x7F, 0xEF, 0xCD, 0xAB, 0x89, 0x00, 0x00, 0x80, 0x3F, 0xFE, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01};
  ASSERT_EQ(expected, Written(out));

  QIStrStream in(expected.data(), int(expected.size()));
  SerializeBinStream load(&in);
  // Cleared so that the checks below cannot pass on values left over from saving.
  byte = 0;
  word = 0;
  one = 0;
  minus = 0;
  load.Transfer(byte);
  load.Transfer(word);
  load.Transfer(one);
  load.Transfer(minus);
  EXPECT_EQ(0x7F, byte);
  EXPECT_EQ(0x89ABCDEFu, word);
  EXPECT_EQ(1.0f, one);
  EXPECT_EQ(-2, minus);
  EXPECT_EQ(0x01020304, load.LoadInt());
}

TEST(SerializeBinStreamTest, StringTerminators)
{
  // The same bytes end at different places for the two string types. For an RString the 0xFF
  // closes the text just as a zero does, giving "a" and position 2; an RStringBanked keeps 0xFF as
  // a character and stops at the zero, at position 4.
  const Bytes bytes = {0x61, 0xFF, 0x62, 0x00};
  {
    QIStrStream in(bytes.data(), int(bytes.size()));
    SerializeBinStream s(&in);
    RString text;
    s.Transfer(text);
    EXPECT_STREQ("a", text.Data());
    EXPECT_EQ(2u, s.TellG()); // at the byte 62
    EXPECT_EQ(LSNoError, s.GetError());
  }
  {
    QIStrStream in(bytes.data(), int(bytes.size()));
    SerializeBinStream s(&in);
    RStringBanked text;
    s.Transfer(text);
    // The literal is split because b is a hex digit: written in one piece, the escape would run on
    // and take the b in.
    EXPECT_STREQ("a\xFF"
                 "b",
                 text.Data());
    EXPECT_EQ(4u, s.TellG());
    EXPECT_EQ(LSNoError, s.GetError());
  }
  // No terminator before the end of data: no error for RString, error 4
  // and a report for RStringBanked; both keep what was read.
  const Bytes open = {0x61, 0x62};
  {
    CaptureSink sink;
    QIStrStream in(open.data(), int(open.size()));
    SerializeBinStream s(&in);
    RString text;
    s.Transfer(text);
    EXPECT_STREQ("ab", text.Data());
    EXPECT_EQ(LSNoError, s.GetError());
    EXPECT_TRUE(sink.Texts().empty());
  }
  {
    CaptureSink sink;
    QIStrStream in(open.data(), int(open.size()));
    SerializeBinStream s(&in);
    RStringBanked text;
    s.Transfer(text);
    EXPECT_STREQ("ab", text.Data());
    EXPECT_EQ(SerializeBinStream::ErrorFormat, s.GetError());
    EXPECT_EQ(std::vector<std::string>{"EOF in string"}, Errors(sink));
  }
  // A string longer than the in-object buffer.
  std::string longText(10000, 'q');
  QOStrStream out;
  SerializeBinStream save(&out);
  RString saved(longText.c_str());
  save.Transfer(saved);
  QIStrStream in;
  // Init makes the input stream read what the output stream holds, so the saving has to be done
  // before it.
  in.Init(out);
  SerializeBinStream load(&in);
  RString loaded;
  load.Transfer(loaded);
  EXPECT_EQ(longText, loaded.Data());
}

TEST(SerializeBinStreamTest, Versions)
{
  const Bytes three = {0x03, 0x00, 0x00, 0x00};
  QIStrStream in(three.data(), int(three.size()));
  SerializeBinStream load(&in);
  // The version is -1 until the first Version call. A refused number is stored all the same: 3
  // lies outside 1 to 2, so Version gives false, yet GetVersion then gives 3.
  EXPECT_EQ(-1, load.GetVersion());
  EXPECT_FALSE(load.Version(1, 2));
  EXPECT_EQ(3, load.GetVersion());
  // A Version call consumes its four bytes, so the stream is rewound before the next one. The
  // upper bound itself is accepted, as 3 in the range -5 to 3 shows.
  in.SeekG(0u);
  EXPECT_TRUE(load.Version(3));
  in.SeekG(0u);
  EXPECT_TRUE(load.Version(-5, 3));

  QOStrStream out;
  SerializeBinStream save(&out);
  // Saving writes the upper bound, so (1, 7) stores 7. The tag 0x584D4C42 goes out lowest byte
  // first as 42 4C 4D 58, the letters BLMX.
  EXPECT_TRUE(save.Version(0x584D4C42));
  EXPECT_TRUE(save.Version(1, 7));
  EXPECT_EQ(7, save.GetVersion());
  EXPECT_EQ((Bytes{'B', 'L', 'M', 'X', 0x07, 0x00, 0x00, 0x00}), Written(out));
}

TEST(SerializeBinStreamTest, ReserveAndFillOffsets)
{
  const Bytes ten(10, 0xAA), twenty(20, 0xBB);
  Bytes expected;
  expected.insert(expected.end(), ten.begin(), ten.end());
  // The filled offset is 0x22 = 34: the 10 bytes before it, its own 4 and the 20 after it, which
  // is the write position when FillOffset is called.
  expected.insert(expected.end(), {0x22, 0x00, 0x00, 0x00});
  expected.insert(expected.end(), twenty.begin(), twenty.end());
  expected.insert(expected.end(), {0x01, 0x02});
  expected.insert(expected.end(), {0x07, 0x00, 0x00, 0x00});

  // One sequence runs on both a memory and a file stream, since both have to go back into bytes
  // already written and then return to the end. FillOffset takes the position that ReserveOffset
  // returned, here 10, and TellP is 34 again afterwards, so later bytes are appended and do not
  // overwrite.
  auto writeAll = [&](QOStream &stream) {
    SerializeBinStream s(&stream);
    s.SaveRaw(ten.data(), 10);
    EXPECT_EQ(10, s.ReserveOffset());
    s.SaveRaw(twenty.data(), 20);
    s.FillOffset(10);
    EXPECT_EQ(34u, s.TellP());
    uint8_t one = 1, two = 2;
    s.Transfer(one);
    s.Transfer(two);
    // Reserved at 34 + 2 = 36. PatchInt stores a given value there instead of the current
    // position, and the end stays at 36 + 4 = 40.
    int patch = s.ReserveOffset();
    s.PatchInt(patch, 7);
    EXPECT_EQ(40u, s.TellP());
  };

  QOStrStream memory;
  writeAll(memory);
  EXPECT_EQ(expected, Written(memory));

  ScratchFolder folder("serializer");
  std::filesystem::path path = folder.Path("offsets.bin");
  {
    QOFStream file(path.string().c_str());
    ASSERT_FALSE(file.Fail());
    writeAll(file);
    // Closed before the file is read back, so that buffered bytes have reached it, and before Fail
    // is asked, so that an error while closing counts too.
    file.Close();
    EXPECT_FALSE(file.Fail());
  }
  std::ifstream read(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  Bytes onDisk((std::istreambuf_iterator<char>(read)), std::istreambuf_iterator<char>());
  // Closed before the remove, since Windows does not delete a file that is open this way.
  read.close();
  std::filesystem::remove(path);
  EXPECT_EQ(expected, onDisk);
}

TEST(SerializeBinStreamTest, CompressedBlocksFrom1024Bytes)
{
  // The two sizes lie on either side of the limit: at 1023 bytes the compress flag has no effect
  // and the data is stored raw, at 1024 it is encoded.
  const Bytes small = Pattern(1023), large = Pattern(1024);
  QOStrStream out;
  SerializeBinStream save(&out);
  save.TransferBinary(const_cast<uint8_t *>(small.data()), 1023, true);
  // The integers after the blocks are markers. If a load or skip consumed one byte too many or too
  // few, the next LoadInt would not give the marker.
  save.SaveInt(0x11111111);
  save.TransferBinary(const_cast<uint8_t *>(large.data()), 1024, true);
  save.SaveInt(0x22222222);
  EXPECT_EQ(LSNoError, save.GetError());

  Bytes block;
  {
    QOStrStream lzss;
    LzssCodec::Encode(lzss, large.data(), 1024);
    block = Written(lzss);
  }
  Bytes expected = small;
  expected.insert(expected.end(), {0x11, 0x11, 0x11, 0x11});
  expected.insert(expected.end(), block.begin(), block.end());
  expected.insert(expected.end(), {0x22, 0x22, 0x22, 0x22});
  ASSERT_EQ(expected, Written(out));
  // Makes sure the encoded form is really shorter, so that the comparison above tells it from a
  // raw block.
  EXPECT_LT(block.size(), 1024u);

  QIStrStream in;
  in.Init(out);
  SerializeBinStream load(&in);
  Bytes a(1023), b(1024);
  load.TransferBinary(a.data(), 1023, true);
  EXPECT_EQ(0x11111111, load.LoadInt());
  load.TransferBinary(b.data(), 1024, true);
  EXPECT_EQ(0x22222222, load.LoadInt());
  EXPECT_EQ(small, a);
  EXPECT_EQ(large, b);

  in.SeekG(0u);
  // The serializer puts nothing in front of a block to tell its size or form, so a skip needs the
  // same size and flag that were used when saving.
  load.SkipCompressed(1023, true);
  EXPECT_EQ(0x11111111, load.LoadInt());
  load.SkipCompressed(1024, true);
  EXPECT_EQ(0x22222222, load.LoadInt());
  EXPECT_EQ(LSNoError, load.GetError());

  // SaveStream writes what another stream holds, in the same forms.
  QOStrStream copy;
  SerializeBinStream saveCopy(&copy);
  saveCopy.SaveStream(out, false);
  // out holds at least 1023 + 4 + 4 = 1031 bytes, which is past the limit, so the flag does select
  // the encoded form here.
  saveCopy.SaveStream(out, true);
  Bytes twice = Written(out);
  QOStrStream packed;
  LzssCodec::Encode(packed, twice.data(), int(twice.size()));
  Bytes packedBytes = Written(packed);
  twice.insert(twice.end(), packedBytes.begin(), packedBytes.end());
  EXPECT_EQ(twice, Written(copy));
}

TEST(SerializeBinStreamTest, DamagedBlockAndLzoAreErrorFour)
{
  const Bytes data = Pattern(2000);
  QOStrStream lzss;
  LzssCodec::Encode(lzss, data.data(), int(data.size()));
  Bytes block = Written(lzss);
  // Only the last byte changes, so all 2000 bytes still decode and just the final comparison
  // fails.
  block.back() ^= 1; // checksum

  {
    CaptureSink sink;
    QIStrStream in(block.data(), int(block.size()));
    SerializeBinStream load(&in);
    Bytes out(2000);
    load.LoadCompressed(out.data(), 2000);
    EXPECT_EQ(SerializeBinStream::ErrorFormat, load.GetError());
    EXPECT_EQ(data, out); // what was decoded stays
    EXPECT_EQ(std::vector<std::string>{"Error in SerializeBinStream decoding"}, sink.Texts(CaptureSink::Report));
    in.SeekG(0u);
    // Reset so that the next check sees the error raised by the skip, not the one left by the
    // load.
    load.SetError(0);
    load.SkipCompressed(2000, true);
    EXPECT_EQ(SerializeBinStream::ErrorFormat, load.GetError());
  }
  {
    CaptureSink sink;
    QOStrStream out;
    SerializeBinStream save(&out);
    save.SetLzo(true);
    save.SaveCompressed(data.data(), 1023); // raw whatever the flag says
    EXPECT_EQ(LSNoError, save.GetError());
    // From 1024 bytes on the flag counts: the call sets the error and writes nothing, so the total
    // stays at the 1023 raw bytes.
    save.SaveCompressed(data.data(), 1024);
    EXPECT_EQ(SerializeBinStream::ErrorFormat, save.GetError());
    EXPECT_EQ(1023, out.GetTotalSize());
    EXPECT_EQ(1u, sink.Texts(CaptureSink::Report).size());

    QIStrStream in(block.data(), int(block.size()));
    SerializeBinStream load(&in);
    load.SetLzo(true);
    Bytes target(1024);
    load.LoadCompressed(target.data(), 1024);
    EXPECT_EQ(SerializeBinStream::ErrorFormat, load.GetError());
    // The sink still holds the report from saving, so the failed load makes it two.
    EXPECT_EQ(2u, sink.Texts(CaptureSink::Report).size());
  }
}

TEST(SerializeBinStreamTest, WrongDirectionIsReportedAndIgnored)
{
  const Bytes bytes = {1, 2, 3, 4, 5, 6, 7, 8};
  QIStrStream in(bytes.data(), int(bytes.size()));
  QOStrStream out;
  // Puts the write position at 4, so that a seek to 2 which took effect would show in the last
  // check.
  out.Write("abcd", 4);
  SerializeBinStream load(&in), save(&out);
  CaptureSink sink;
  // A position query in the wrong direction gives 0 and a seek does nothing. Each leaves one
  // message, in call order, and the error code is not touched.
  EXPECT_EQ(0u, load.TellP());
  load.SeekP(2);
  EXPECT_EQ(0u, save.TellG());
  save.SeekG(2);
  EXPECT_EQ((std::vector<std::string>{"File is not writeable", "Cannot SeekP on input stream", "File is not readable",
                                      "Cannot SeekG on output stream"}),
            Errors(sink));
  EXPECT_EQ(LSNoError, load.GetError());
  EXPECT_EQ(LSNoError, save.GetError());
  EXPECT_EQ(0u, in.TellG());
  EXPECT_EQ(4, out.TellP());
}

TEST(SerializeBinStreamTest, CountsAreCheckedAgainstTheDataLeft)
{
  const Bytes bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  QIStrStream in(bytes.data(), int(bytes.size()));
  SerializeBinStream load(&in);
  EXPECT_EQ(10u, load.BytesLeft());
  // Uses up four of the ten bytes, so the counts below are measured against 6: 6 x 1 and 3 x 2
  // just fit.
  load.LoadInt();
  EXPECT_EQ(6u, load.BytesLeft());
  EXPECT_TRUE(load.CheckCount(0, 4));
  EXPECT_TRUE(load.CheckCount(6, 1));
  EXPECT_TRUE(load.CheckCount(3, 2));
  EXPECT_TRUE(load.CheckCount(100, 0)); // items that may take no bytes
  EXPECT_EQ(LSNoError, load.GetError());
  // 7 x 1 and 2 x 4 exceed the 6 bytes left, and -1 is no count. The last two guard against
  // overflow: in 32 bits 0x7FFFFFFF x 4 wraps to -4 and 0x40000000 x 0x40000000 wraps to 0, and
  // both would seem to fit.
  const struct
  {
    int count, size;
  } bad[] = {{7, 1}, {2, 4}, {-1, 1}, {0x7FFFFFFF, 4}, {0x40000000, 0x40000000}};
  for (auto c : bad)
  {
    load.SetError(0);
    EXPECT_FALSE(load.CheckCount(c.count, c.size)) << c.count << " x " << c.size;
    EXPECT_EQ(SerializeBinStream::ErrorFormat, load.GetError());
  }
  // Skipping past the end leaves 0 bytes, not a negative number turned into a huge unsigned one.
  load.SkipG(100);
  EXPECT_EQ(0u, load.BytesLeft());

  QOStrStream out;
  SerializeBinStream save(&out);
  // A stream being saved has no remaining data to compare with, so the count passes although
  // nothing has been written.
  EXPECT_TRUE(save.CheckCount(1000, 4));
  int context = 0;
  save.SetContext(&context);
  EXPECT_EQ(&context, save.GetContext());
}
