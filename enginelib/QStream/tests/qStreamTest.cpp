/*
 * Checks the input streams byte by byte: what reads, seeks, line reads and clones return and which
 * flags they leave. A stream keeps its position and eof from one call to the next, so the order of
 * calls inside a test is part of what it checks. Small helpers drain a stream into lines or bytes
 * for comparison with a literal. UTF-16 decoding and the line-feed chunks of the preprocessed
 * stream are checked in the same way. The tiny-window tests at the end then run the readers over
 * windows of 1 to 3 bytes and expect the text or lines that one whole block gives.
 */
#include "enginelib/QStream/qOStream.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "enginelib/QStream/testing/tinyWindowBuffer.hpp"
#include "foundation/testing/captureSink.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Takes ints so that values above 0x7F and zero bytes can be listed alike. A plain literal turned
// into a string would stop at its first zero byte, which UTF-16 input is full of.
std::string Bytes(std::initializer_list<int> bytes)
{
  std::string s;
  for (int b : bytes) s.push_back((char)b);
  return s;
}

// Keeps the text of the last call too, the one that returns false, so a text that ends in a line
// ending gives a final empty string. The guard ends the loop if a stream goes on reporting more
// lines.
std::vector<std::string> AllLines(QIStream &in, int size = 64)
{
  std::vector<std::string> lines;
  std::vector<char> buffer((size_t)(size > 0 ? size : 1));
  for (int guard = 0; guard < 100000; guard++)
  {
    bool more = in.ReadLine(buffer.data(), size);
    // With a size below 1 ReadLine stores nothing, so an empty string stands for the skipped line.
    lines.push_back(size > 0 ? buffer.data() : "");
    if (!more) break;
  }
  return lines;
}

// Relies on GetChar giving bytes above 0x7F as non-negative values; a sign-extended byte would end
// the loop like the -1 at the end of the data.
std::string ReadAll(QIStream &in)
{
  std::string out;
  for (int c; (c = in.GetChar()) >= 0;) out.push_back((char)c);
  return out;
}

// UTF-16 little-endian with a byte-order mark.
std::string Utf16Le(const std::u16string &text)
{
  // The low byte goes first: 0x20AC becomes AC 20. Characters above U+FFFF arrive here already
  // split into two units, so they need no special step.
  std::string s = Bytes({0xFF, 0xFE});
  for (char16_t u : text)
  {
    s.push_back((char)(u & 0xFF));
    s.push_back((char)(u >> 8));
  }
  return s;
}
} // namespace

TEST(LSErrorTest, TextsAndWin32Codes)
{
  EXPECT_STREQ("No error", LSErrorText(LSNoError));
  EXPECT_STREQ("No such file", LSErrorText(LSNoSuchFile));
  EXPECT_STREQ("Bad file (CRC, ...)", LSErrorText(LSBadFile));
  EXPECT_STREQ("No such file", LSErrorText(LSDiskFull));
  EXPECT_STREQ("Disk error", LSErrorText(LSDiskError));
  EXPECT_STREQ("Unknown error", LSErrorText(LSUnknownError));
  for (int bad : {11, 13, -1})
  {
    // A new sink for every value, so the count of one below belongs to this call alone.
    CaptureSink sink;
    EXPECT_STREQ("Unknown error", LSErrorText((LSError)bad));
    ASSERT_EQ(1u, sink.Texts(CaptureSink::Error).size());
    EXPECT_NE(std::string::npos, sink.Texts(CaptureSink::Error)[0].find(") : LSError"));
  }
  const std::pair<uint32_t, LSError> codes[] = {{0, LSNoError},     {2, LSNoSuchFile},  {3, LSUnknownError},
                                                {39, LSDiskFull},   {5, LSAccessDenied}, {19, LSAccessDenied},
                                                {32, LSAccessDenied}, {33, LSAccessDenied}, {65, LSAccessDenied},
                                                {23, LSDiskError},  {29, LSDiskError},  {30, LSDiskError},
                                                {112, LSDiskFull},  {223, LSUnknownError}};
  for (auto &c : codes) EXPECT_EQ(c.second, LSErrorFromWin32(c.first)) << c.first;
}

TEST(QIStreamTest, ReadPastTheEnd)
{
  QIStrStream in("abcd", 4);
  char out[10];
  // A partial read returns the 4 bytes it found, fills the other 6 with 0xFF and sets both eof and
  // fail.
  EXPECT_EQ(4u, in.Read(out, 10));
  EXPECT_EQ("abcd", std::string(out, 4));
  for (int i = 4; i < 10; i++) EXPECT_EQ((char)0xFF, out[i]);
  EXPECT_TRUE(in.Eof());
  EXPECT_TRUE(in.Fail());

  QIStrStream atEnd("abcd", 4);
  // Reading exactly up to the end sets no flag. Only the next read notices the end, and since it
  // gets no byte at all it sets eof without fail.
  EXPECT_EQ(4u, atEnd.Read(out, 4));
  EXPECT_FALSE(atEnd.Eof());
  EXPECT_EQ(0u, atEnd.Read(out, 1));
  EXPECT_TRUE(atEnd.Eof());
  EXPECT_FALSE(atEnd.Fail());

  QIStrStream empty;
  // Starts at 0 so that the -1 shows the value was overwritten: four 0xFF fill bytes make -1.
  int32_t value = 0;
  empty.ReadInt32(value);
  EXPECT_EQ(-1, value);
  EXPECT_TRUE(empty.Eof());
  EXPECT_FALSE(empty.Fail());
  EXPECT_EQ(-1, empty.GetChar());
}

TEST(QIStreamTest, SeekClampsAndKeepsFlagsInsideTheWindow)
{
  QIStrStream in("abcdef", 6);
  in.SeekG(100u);
  EXPECT_EQ(6u, in.TellG());
  EXPECT_EQ(-1, in.GetChar());
  EXPECT_TRUE(in.Eof());
  // Back into the window: eof stays, the bytes read again.
  in.SeekG(2u);
  EXPECT_TRUE(in.Eof());
  EXPECT_EQ("cdef", ReadAll(in));
  // The second argument picks the origin: 2 is the end, 1 the current position, 0 the start. From
  // the end, 6 - 2 = 4 gives 'e' and leaves 5; then 5 - 3 = 2 gives 'c'.
  in.SeekG(-2, 2);
  EXPECT_EQ('e', in.GetChar());
  in.SeekG(-3, 1);
  EXPECT_EQ('c', in.GetChar());
  in.SeekG(1, 0);
  EXPECT_EQ('b', in.GetChar());
}

TEST(QIStreamTest, ReadLineEndingsAndLongLines)
{
  const std::string text = "a\r\nb\rc\n";
  QIStrStream in(text.data(), (int)text.size());
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c", ""}), AllLines(in));

  // A line longer than the buffer is cut at size - 1 and the rest skipped.
  const std::string longLines = "abcdef\r\nxy\nlast";
  QIStrStream cut(longLines.data(), (int)longLines.size());
  // Size 4 leaves room for three characters and the terminator. "def" and its CR LF are skipped
  // together, so the next call starts at "xy".
  EXPECT_EQ((std::vector<std::string>{"abc", "xy", "las"}), AllLines(cut, 4));

  // A line of exactly size - 1 characters is whole.
  QIStrStream exact("abc\nd", 5);
  // The line feed after "abc" must be consumed although the buffer is already full, or an empty
  // line would appear before "d".
  EXPECT_EQ((std::vector<std::string>{"abc", "d"}), AllLines(exact, 4));

  // A size below 1 stores nothing and skips the line.
  QIStrStream none("abc\ndef\n", 8);
  char sentinel[2] = {'Q', 'Q'};
  EXPECT_TRUE(none.ReadLine(sentinel, 0));
  EXPECT_EQ('Q', sentinel[0]);
  EXPECT_TRUE(none.ReadLine(sentinel, -5));
  // The two calls before have skipped both lines, so this one finds the end and returns false,
  // still without touching the buffer.
  EXPECT_FALSE(none.ReadLine(sentinel, 0));
  EXPECT_EQ('Q', sentinel[0]);

  QIStrStream skip("one\r\ntwo\rthree", 14);
  // CR LF counts as one ending: if it were taken as two, the second skip would stop before "two"
  // and the next character would not come from "three".
  EXPECT_TRUE(skip.SkipLine());
  EXPECT_TRUE(skip.SkipLine());
  EXPECT_EQ('t', skip.GetChar());
  // The rest, "hree", has no line ending, so the skip runs into the end and returns false.
  EXPECT_FALSE(skip.SkipLine());
}

TEST(QIStreamTest, OffsetBeyondTheWindowIsNoData)
{
  // SetBuffer keeps the read offset: an offset past the new window reads
  // nothing rather than bytes behind it.
  QIStrStream in("abcdefgh", 8);
  char out[8];
  // Moves the read offset to 6, well past the 2 bytes of the window set next.
  in.Read(out, 6);
  Ref<QIStreamBuffer> small = new QIStreamBuffer(2);
  small->Data()[0] = 'x';
  small->Data()[1] = 'y';
  in.SetBuffer(small.GetRef());
  EXPECT_EQ(-1, in.GetChar());
  EXPECT_EQ(0u, in.Read(out, 3));

  // Init from an output stream on a stream already read past its size.
  QOStrStream written;
  written.Write("pq", 2);
  QIStrStream reused("abcdefgh", 8);
  reused.Read(out, 5);
  reused.Init(written);
  EXPECT_EQ(-1, reused.GetChar());

  // A null block has no bytes, whatever size comes with it.
  QIStrStream none(nullptr, 5);
  EXPECT_EQ(0, none.GetDataSize());
  EXPECT_EQ(-1, none.GetChar());
  EXPECT_EQ(0u, none.Read(out, 3));
}

TEST(QIStreamTest, CopyToCopiesEverything)
{
  std::string data;
  // Since 7 is odd, the values run through all 256 bytes. At i = 73 the product is 511, stored as
  // 0xFF, so a copy that took that byte for the end would stop early.
  for (int i = 0; i < 10000; i++) data.push_back((char)(i * 7));
  QIStrStream in(data.data(), (int)data.size());
  QOStrStream out;
  in.CopyTo(out);
  EXPECT_EQ(data, std::string(out.Data(), out.GetTotalSize()));

  // Also after reaching the end once and seeking back.
  in.SeekG(0u);
  QOStrStream again;
  in.CopyTo(again);
  EXPECT_EQ(data, std::string(again.Data(), again.GetTotalSize()));
}

TEST(QIStreamTest, CloneKeepsPositionAndFlags)
{
  QIStrStream in("abcdef", 6);
  in.GetChar();
  std::unique_ptr<QIStream> clone(in.Clone());
  // Reading the clone to its end must not move the original, which then gives the same rest from
  // 'b' on.
  EXPECT_EQ("bcdef", ReadAll(*clone));
  EXPECT_EQ("bcdef", ReadAll(in));
}

TEST(QITextDecoderTest, ByteOrderMarks)
{
  struct Case
  {
    std::string input;
    std::string text; // what the returned stream reads
    // True when Decode hands back the target, false when it hands back the source stream itself. A
    // UTF-8 mark is skipped but needs no conversion, so it counts as false.
    bool converted;
  };
  // In the third input, 3D D8 00 DE holds the units D83D and DE00, a surrogate pair for U+1F600,
  // which becomes the four bytes F0 9F 98 80. An incomplete UTF-8 mark stays in the text.
  const Case cases[] = {
    {Bytes({0xFF, 0xFE, 0x41, 0x00, 0x42, 0x00}), "AB", true},
    {Bytes({0xFE, 0xFF, 0x00, 0x41}), "A", true},
    {Bytes({0xFF, 0xFE, 0xE9, 0x00, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE}), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
    // An odd last byte is dropped; a lone surrogate becomes U+FFFD.
    {Bytes({0xFF, 0xFE, 0x41, 0x00, 0x42}), "A", true},
    {Bytes({0xFF, 0xFE, 0x00, 0xDC, 0x41, 0x00, 0x00, 0xD8}), "\xEF\xBF\xBD" "A\xEF\xBF\xBD", true},
    {Bytes({0xEF, 0xBB, 0xBF, 0x41}), "A", false},
    {Bytes({0xEF, 0xBB, 0x41}), Bytes({0xEF, 0xBB, 0x41}), false},
    {"x", "x", false},
    {"", "", false},
    {"plain", "plain", false},
  };
  for (const Case &c : cases)
  {
    QIStrStream source(c.input.data(), (int)c.input.size());
    QIStrStream target;
    QITextDecoder decoder(&source);
    QIStream *in = decoder.Decode(&target);
    EXPECT_EQ(c.converted, in == &target) << c.input;
    EXPECT_EQ(c.text, ReadAll(*in)) << c.input;
  }

  // A 1-byte text comes back rewound with eof still set.
  QIStrStream one("x", 1);
  QITextDecoder decoder(&one);
  // Without a UTF-16 mark the source itself comes back even when no target is given, so a caller
  // must compare the pointers before treating the result as a new stream to delete.
  EXPECT_EQ(&one, decoder.Decode(nullptr));
  EXPECT_TRUE(one.Eof());
  EXPECT_EQ('x', one.GetChar());

  // With no target the converted stream is new and the caller's.
  std::string utf16 = Utf16Le(u"hi");
  QIStrStream src(utf16.data(), (int)utf16.size());
  QITextDecoder heap(&src);
  std::unique_ptr<QIStream> made(heap.Decode(nullptr));
  ASSERT_NE(&src, made.get());
  EXPECT_EQ("hi", ReadAll(*made));
}

TEST(QITextDecoderTest, PairsAndOddBytesSplitAcrossBlocks)
{
  // The converter keeps what a block boundary splits: feeding the bytes in
  // blocks of every size gives the same text as feeding them whole.
  std::string bytes;
  // Two pairs stand among single units; DBFF DFFF is U+10FFFF, the highest code point. Odd steps
  // cut units in half, and a step of 2 parts the halves of both pairs.
  const char16_t units[] = {0x41, 0xD83D, 0xDE00, 0xE9, 0xDBFF, 0xDFFF, 0x7A};
  for (char16_t u : units)
  {
    bytes.push_back((char)(u & 0xFF));
    bytes.push_back((char)(u >> 8));
  }
  const std::string expected = "A\xF0\x9F\x98\x80\xC3\xA9\xF4\x8F\xBF\xBFz";
  for (size_t step = 1; step <= bytes.size(); step++)
  {
    // One converter serves all the blocks of a step, because it carries the split bytes from call
    // to call; a new one per block would lose them.
    Utf16ToUtf8 converter(false);
    std::string out;
    char text[64];
    for (size_t at = 0; at < bytes.size(); at += step)
    {
      int n = (int)std::min(step, bytes.size() - at);
      out.append(text, (size_t)converter.Convert(bytes.data() + at, n, text));
    }
    out.append(text, (size_t)converter.Finish(text));
    EXPECT_EQ(expected, out) << step;
  }

  // Through the decoder: after the mark, the first 4096-byte block ends
  // between the two halves of a pair.
  std::string text = Bytes({0xFF, 0xFE});
  std::string expect;
  // 2047 units are 4094 bytes, so the high half of the pair fills bytes 4094 and 4095 of the first
  // block and the low half opens the second.
  for (int i = 0; i < 2047; i++)
  {
    text += Bytes({0x61, 0x00});
    expect += "a";
  }
  text += Bytes({0x3D, 0xD8, 0x00, 0xDE, 0x62, 0x00});
  expect += "\xF0\x9F\x98\x80" "b";
  QIStrStream source(text.data(), (int)text.size());
  QITextDecoder decoder(&source);
  QIStrStream target;
  EXPECT_EQ(expect, ReadAll(*decoder.Decode(&target)));
}

TEST(QIPreprocessedStreamTest, ChunksEndAfterLineFeeds)
{
  QIStrStream *source = new QIStrStream("x\ny\n", 4);
  source->GetChar(); // its window is taken over, not its position
  QIPreprocessedStream in(source);
  RString file;
  int line = 0;
  in.GetSourceLocation(file, line);
  EXPECT_EQ(1, line);
  EXPECT_TRUE(file.IsEmpty());

  EXPECT_EQ('x', in.GetChar());
  EXPECT_EQ(2, in.GetWindow()._len);
  in.GetSourceLocation(file, line);
  // Still 1 although the window already holds the line feed: the number is that of the current
  // chunk and moves on when the next chunk is fetched.
  EXPECT_EQ(1, line);
  EXPECT_EQ('\n', in.GetChar());
  EXPECT_EQ('y', in.GetChar());
  // The second chunk, "y\n", adds only two bytes, yet the value is 4: it includes the chunk before
  // it.
  EXPECT_EQ(4, in.GetWindow()._len);
  in.GetSourceLocation(file, line);
  EXPECT_EQ(2, line);
  EXPECT_EQ('\n', in.GetChar());
  EXPECT_EQ(-1, in.GetChar());
  EXPECT_TRUE(in.Eof());
  EXPECT_FALSE(in.Fail());

  in.SetSourceLocation("a.h", 7);
  in.GetSourceLocation(file, line);
  EXPECT_STREQ("a.h", file.Data());
  EXPECT_EQ(7, line);
}

TEST(QIPreprocessedStreamTest, OutOfSequenceReadsAsTheEnd)
{
  QIPreprocessedStream in(new QIStrStream("ab\ncd\nef\n", 9));
  EXPECT_EQ('a', in.GetChar());
  // A window is asked for where the current one does not end.
  PosQIStreamBuffer elsewhere(nullptr, 0, 2);
  // The window passed in ends at 2 while position 5 is asked for, so the answer is an empty window
  // placed at 5 and not some other chunk's bytes.
  PosQIStreamBuffer window = in.ReadBuffer(elsewhere, 5);
  EXPECT_EQ(5, window._start);
  EXPECT_EQ(0, window._len);
  // A seek leaves an empty window at the new position, so reading goes on
  // from there.
  in.SeekG(7u);
  EXPECT_EQ('f', in.GetChar());
  EXPECT_EQ('\n', in.GetChar());
  EXPECT_EQ(-1, in.GetChar());
  EXPECT_TRUE(in.Eof());
  EXPECT_FALSE(in.Fail());

  QIPreprocessedStream empty(nullptr);
  EXPECT_EQ(-1, empty.GetChar());
  EXPECT_EQ(0, empty.GetDataSize());
}

TEST(QIPreprocessedStreamTest, CloneIsReported)
{
  QIPreprocessedStream in(new QIStrStream("ab\ncd\n", 6));
  in.GetChar();
  CaptureSink sink;
  std::unique_ptr<QIStream> clone(in.Clone());
  ASSERT_EQ(1u, sink.Texts(CaptureSink::Error).size());
  EXPECT_NE(std::string::npos, sink.Texts(CaptureSink::Error)[0].find(") : Not tested"));
  // The report does not stop the clone, which goes on from the position of the original.
  EXPECT_EQ('b', clone->GetChar());
}

TEST(MemLineReaderTest, FollowsTheStreamRules)
{
  const std::string text = "a\r\nb\rc\nlonger line\nend";
  MemLineReader reader(text.data(), (int)text.size());
  char line[5];
  std::vector<std::string> lines;
  bool more = true;
  while (more)
  {
    // The line is stored before the result is tested, because the last line, "end", comes with
    // false. The buffer of 5 cuts "longer line" to "long".
    more = reader.ReadLine(line, sizeof(line));
    lines.push_back(line);
  }
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "long", "end"}), lines);
  EXPECT_TRUE(reader.IsEnd());

  MemLineReader skip(text.data(), (int)text.size());
  EXPECT_TRUE(skip.ReadLine(line, 0));
  EXPECT_TRUE(skip.SkipLine());
  EXPECT_TRUE(skip.ReadLine(line, sizeof(line)));
  EXPECT_STREQ("c", line);

  MemLineReader empty;
  EXPECT_FALSE(empty.ReadLine(line, sizeof(line)));
  // The buffer still held "c", so this shows that a read without data stores an empty string.
  EXPECT_STREQ("", line);
  EXPECT_FALSE(empty.SkipLine());
}

// Every reader over windows of 1 to 3 bytes, some starting before the asked
// position, gives what it gives over one whole block.
TEST(TinyWindowTest, EveryReaderAgreesWithOneBlock)
{
  std::string text;
  for (int i = 0; i < 300; i++)
  {
    text += "line " + std::to_string(i);
    // Mixes the three line endings in turn, so lines end in CR LF, LF and a lone CR.
    text += i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r";
  }
  text += "tail";

  QIStrStream whole(text.data(), (int)text.size());
  const std::vector<std::string> expectedLines = AllLines(whole, 8);
  // Records whether some window ended between a CR and its LF. Without such a split the test would
  // pass without trying the hardest case for line reading, so it is required at the end.
  bool crSplit = false;
  for (uint32_t seed = 0; seed < 24; seed++)
  {
    TinyWindowBuffer *buffer = nullptr;
    std::unique_ptr<QIStreamDataSource> in(NewTinyWindowStream(text, seed, 3, &buffer));
    EXPECT_EQ(expectedLines, AllLines(*in, 8)) << seed;
    EXPECT_FALSE(in->GetError()) << seed;
    for (auto &w : buffer->Windows())
    {
      ASSERT_GE(w.second, 1);
      ASSERT_LE(w.second, 3);
      int64_t last = w.first + w.second - 1;
      if (text[(size_t)last] == '\r' && last + 1 < (int64_t)text.size() && text[(size_t)last + 1] == '\n')
        crSplit = true;
    }

    std::unique_ptr<QIStreamDataSource> bytes(NewTinyWindowStream(text, seed));
    std::string read(text.size() + 5, '?');
    EXPECT_EQ(text.size(), bytes->Read(&read[0], (unsigned)read.size()));
    EXPECT_EQ(text + std::string(5, '\xFF'), read);
    EXPECT_TRUE(bytes->Fail());
    // Running out of data sets fail but is no stream error, so the error code must stay clear.
    EXPECT_EQ(LSNoError, bytes->GetError());

    // Seeking around inside and outside the windows.
    std::unique_ptr<QIStreamDataSource> seek(NewTinyWindowStream(text, seed));
    for (unsigned pos : {100u, 3u, 2000u, 0u, (unsigned)text.size() - 1})
    {
      seek->SeekG(pos);
      char pair[2];
      unsigned n = seek->Read(pair, 2);
      // At the last position only one byte is left, so the expected count is 1 there and 2 at the
      // others.
      ASSERT_EQ(std::min<size_t>(2, text.size() - pos), n);
      EXPECT_EQ(text.substr(pos, n), std::string(pair, n));
    }

    std::unique_ptr<QIStreamDataSource> copy(NewTinyWindowStream(text, seed));
    QOStrStream out;
    copy->CopyTo(out);
    EXPECT_EQ(text, std::string(out.Data(), out.GetTotalSize()));

    QIPreprocessedStream chunks(NewTinyWindowStream(text, seed));
    EXPECT_EQ(expectedLines, AllLines(chunks, 8)) << seed;
    RString file;
    int line = 0;
    chunks.GetSourceLocation(file, line);
    int feeds = 0;
    // Only line feeds count, not lone CRs: 200 of the 300 lines end in one, so the final line
    // number is 201.
    for (char c : text) feeds += c == '\n';
    EXPECT_EQ(feeds + 1, line) << seed;
  }
  EXPECT_TRUE(crSplit);
}

TEST(TinyWindowTest, DecoderOverLongUtf16Text)
{
  std::u16string units;
  std::string expected;
  // Both branches add two units, so 1500 passes give 6000 bytes and the mark makes it 6002, enough
  // to need a second block.
  for (int i = 0; units.size() < 3000; i++)
  {
    if (i % 5 == 4)
    {
      units += u"\U0001F600";
      expected += "\xF0\x9F\x98\x80";
    }
    else
    {
      units += (char16_t)(0x41 + i % 26);
      expected += (char)(0x41 + i % 26);
      units += (char16_t)0x20AC;
      expected += "\xE2\x82\xAC";
    }
  }
  std::string bytes = Utf16Le(units);
  ASSERT_GT(bytes.size(), 4096u);
  for (int odd = 0; odd < 2; odd++)
  {
    // Both alignments of the pairs against the 4096-byte blocks.
    std::string input = bytes;
    std::string expect = expected;
    if (odd)
    {
      // Inserted behind the mark, this unit moves what follows by two bytes: the first pair starts
      // at byte 18 after the mark instead of 16.
      input.insert(2, Bytes({0x5A, 0x00}));
      expect.insert(0, "Z");
    }
    for (uint32_t seed = 0; seed < 4; seed++)
    {
      std::unique_ptr<QIStreamDataSource> source(NewTinyWindowStream(input, seed));
      QITextDecoder decoder(source.get());
      QIStrStream target;
      QIStream *in = decoder.Decode(&target);
      ASSERT_EQ(&target, in);
      EXPECT_EQ(expect, ReadAll(*in)) << seed;
      EXPECT_FALSE(in->Fail());
    }
  }
}
