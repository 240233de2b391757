#include "enginelib/QStream/qGzStream.hpp"

#include "enginelib/QStream/qCompressedFile.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "enginelib/QStream/packers.hpp"
#include "enginelib/QStream/testing/streamBytes.hpp"
#include "foundation/testing/scratchFolder.hpp"
#include "foundation/testing/captureSink.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

namespace
{
typedef std::string Bytes;

// The text compressed by zlib's own compressor; windowBits as deflateInit2
// takes them (negative: raw deflate data, plus 16: a gzip member).
Bytes Compress(const Bytes &text, int level, int windowBits)
{
  Bytes out = DeflateBytes(text, level, windowBits);
  EXPECT_TRUE(!out.empty() || text.empty());
  return out;
}

// Raw deflate data of the text.
Bytes Deflate(const Bytes &text)
{
  return Compress(text, 9, -MAX_WBITS);
}

// One final stored block: its length is exactly the text's plus 5.
Bytes Stored(const Bytes &text)
{
  size_t n = text.size();
  Bytes out;
  out += char(0x01);
  out += char(n & 0xFF);
  out += char(n >> 8);
  out += char(~n & 0xFF);
  out += char((~n >> 8) & 0xFF);
  return out + text;
}

void PutLong(Bytes &out, uint32_t value)
{
  for (int i = 0; i < 4; i++) out += char((value >> (8 * i)) & 0xFF);
}

struct Header
{
  int flags = 0;
  int method = 8;
  Bytes extra, name, comment;
};

uint32_t Crc(const Bytes &text)
{
  return uint32_t(crc32(crc32(0, Z_NULL, 0), reinterpret_cast<const Bytef *>(text.data()), uInt(text.size())));
}

Bytes Member(const Bytes &text, const Header &h = Header(), bool stored = false, uint32_t crcXor = 0)
{
  Bytes out = "\x1F\x8B";
  out += char(h.method);
  out += char(h.flags);
  out += Bytes("\x01\x02\x03\x04\x00\x03", 6);
  if (h.flags & 0x04)
  {
    out += char(h.extra.size() & 0xFF);
    out += char(h.extra.size() >> 8);
    out += h.extra;
  }
  if (h.flags & 0x08) out += h.name + Bytes(1, '\0');
  if (h.flags & 0x10) out += h.comment + Bytes(1, '\0');
  if (h.flags & 0x02) out += "\x55\xAA"; // header CRC, not compared
  out += stored ? Stored(text) : Deflate(text);
  PutLong(out, Crc(text) ^ crcXor);
  PutLong(out, uint32_t(text.size()));
  return out;
}

// zlib's gzip writer as a cross-check of the member layout.
Bytes ZlibGzip(const Bytes &text)
{
  return Compress(text, 6, MAX_WBITS + 16);
}

Bytes Text(size_t size, uint32_t seed)
{
  std::mt19937 random(seed);
  static const char *words[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta "};
  Bytes out;
  while (out.size() < size) out += words[random() % 6];
  out.resize(size);
  return out;
}

// Files of this run only: other runs of the tests may share the
// temporary folder.
std::filesystem::path TempPath(const char *name)
{
  static ScratchFolder folder("gz");
  return std::filesystem::path(folder.Root()) / name;
}

// The three readers of gzip data must agree: the stream, and both unpack
// functions (whose result is the file's size). A damaged input leaves the
// stream failed with LSBadFile at its end; a complete one ends cleanly.
void ExpectDecodes(const Bytes &input, const Bytes &expected, bool damaged = false)
{
  {
    QIGzStream gz(new QIStrStream(input.data(), int(input.size())));
    EXPECT_TRUE(Same(expected, ReadAll(gz))) << "QIGzStream";
    EXPECT_EQ(damaged ? LSBadFile : LSNoError, gz.GetError()); // known at the first sight of the end
    if (damaged) { EXPECT_TRUE(gz.Fail()); }
    EXPECT_EQ(0u, gz.Read(nullptr, 0));
    char more;
    EXPECT_EQ(0u, gz.Read(&more, 1)); // stays at the end
    EXPECT_EQ(damaged ? LSBadFile : LSNoError, gz.GetError());
  }
  std::filesystem::path path = TempPath("unpack.bin");
  EXPECT_EQ(int(expected.size()), GunzipMemoryToFile(input.data(), int(input.size()), path.string().c_str()));
  EXPECT_TRUE(Same(expected, ReadFile(path))) << "GunzipMemoryToFile";
  std::filesystem::remove(path);
  QIStrStream source(input.data(), int(input.size()));
  EXPECT_EQ(int(expected.size()), GunzipStreamToFile(source, path.string().c_str()));
  EXPECT_TRUE(Same(expected, ReadFile(path))) << "GunzipStreamToFile";
  std::filesystem::remove(path);
}
} // namespace

TEST(GzStreamTest, MembersHeadersAndDamage)
{
  const Bytes hello = "hello, gzip members";
  const Bytes second = Text(3000, 2);
  const Bytes digits = Text(100, 3);
  Header all;
  all.flags = 0x02 | 0x04 | 0x08 | 0x10;
  all.extra = Bytes("\x01\x02\x00\x7F", 4);
  all.name = "payload.bin";
  all.comment = "a comment";
  Header reserved;
  reserved.flags = 0x20;
  Header method;
  method.method = 7;
  const Bytes truncated = Member(digits, Header(), true).substr(0, 10 + 5 + 40);
  const Bytes noTrailer = Member(hello);
  const Bytes window = Text(65536, 4);
  const bool Damaged = true;
  struct Case
  {
    const char *what;
    Bytes input, expected;
    bool damaged;
  } cases[] = {
    {"one member", Member(hello), hello, false},
    {"zlib's own gzip", ZlibGzip(second), second, false},
    {"two members", Member(hello) + Member(second), hello + second, false},
    {"name, comment, extra and header CRC", Member(hello, all) + Member(second, all), hello + second, false},
    {"empty member between two", Member(hello) + Member("") + Member(second), hello + second, false},
    {"reserved flag 0x20", Member(hello, reserved), "", Damaged},
    {"reserved flag in the second member", Member(hello) + Member(second, reserved), hello, Damaged},
    {"method other than deflate", Member(hello, method), "", Damaged},
    {"bad trailer CRC ends after the member", Member(hello, Header(), false, 1) + Member(second), hello, Damaged},
    {"member cut inside its data", truncated, digits.substr(0, 40), Damaged},
    {"member cut inside its trailer", noTrailer.substr(0, noTrailer.size() - 6), hello, Damaged},
    {"header cut", Bytes("\x1F\x8B\x08", 3), "", Damaged},
    {"header cut in the name", Member(hello, all).substr(0, 20), "", Damaged},
    {"plain text passes through", "just some text, not gzip", "just some text, not gzip", false},
    {"single plain byte", "x", "x", false},
    {"empty input", "", "", false},
    {"trailing bytes after the last member", Member(hello) + "trailing", hello + "trailing", false},
    {"trailing lone magic byte", Member(hello) + "\x1F", hello + "\x1F", false},
    {"corrupt deflate data", Member(hello).substr(0, 10) + Bytes(20, '\xFF'), "", Damaged},
    // The CRC is found wrong in a read that decodes no more bytes.
    {"bad CRC of an empty member after a full window", Member(window) + Member("", Header(), false, 1), window,
     Damaged},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    ExpectDecodes(c.input, c.expected, c.damaged);
  }
}

TEST(GzStreamTest, NextMemberAroundTheInputFillBoundary)
{
  // A stored block makes the first member exactly as long as wanted, so the
  // second member's magic falls on each side of the first 4096-byte fill.
  const Bytes second = Text(5000, 7);
  for (size_t firstLength = 4088; firstLength <= 4100; firstLength++)
  {
    SCOPED_TRACE(firstLength);
    Bytes text = Text(firstLength - 23, uint32_t(firstLength));
    Bytes first = Member(text, Header(), true);
    ASSERT_EQ(firstLength, first.size());
    ExpectDecodes(first + Member(second), text + second);
    // Trailing plain bytes at the boundary pass through whole as well.
    ExpectDecodes(first + "tail", text + "tail");
  }
}

TEST(GzStreamTest, LargeDataInManyWindows)
{
  Bytes big = Text(300000, 11) + Bytes(100000, 'z');
  ExpectDecodes(Member(big) + Member(big.substr(0, 70000)), big + big.substr(0, 70000));
}

// A window that a reader keeps holds its bytes while the stream decodes the
// next ones; a window nobody keeps may take them.
TEST(GzStreamTest, HeldWindowKeepsItsBytes)
{
  Bytes big = Text(200000, 5);
  Bytes packed = Member(big);
  QIGzStream gz(new QIStrStream(packed.data(), int(packed.size())));
  ASSERT_EQ((unsigned char)big[0], gz.GetChar());
  PosQIStreamBuffer held = gz.GetWindow();
  ASSERT_GT(held._len, 0);
  Bytes rest(big.size() - 1, '\0');
  EXPECT_EQ(rest.size(), gz.Read(&rest[0], unsigned(rest.size())));
  EXPECT_TRUE(Same(big.substr(1), rest));
  EXPECT_TRUE(Same(big.substr(0, size_t(held._len)), Bytes(held.Data(), size_t(held._len))));
}

TEST(GzStreamTest, CutMemberGivesTheSameBytesWhateverTheReadSize)
{
  // zlib may have taken the last input bytes while output is still due;
  // small reads must get that output too.
  const Bytes text = Text(20000, 9) + Bytes(3000, 'r');
  const Bytes whole = Member(text);
  for (size_t cut : {whole.size() / 3, whole.size() * 2 / 3, whole.size() - 9})
  {
    SCOPED_TRACE(cut);
    Bytes reference;
    for (int chunk : {65536, 1000, 7, 1})
    {
      GzReadState state;
      ASSERT_TRUE(state.Init(whole.data(), int(cut)));
      Bytes out, block(size_t(chunk), '\0');
      int n;
      while ((n = state.Read(&block[0], chunk)) > 0) out.append(block, 0, size_t(n));
      EXPECT_LT(state.GetError(), 0); // the data ended early
      if (chunk == 65536) reference = out;
      EXPECT_TRUE(Same(reference, out)) << chunk;
    }
    EXPECT_TRUE(Same(text.substr(0, reference.size()), reference));
  }
}

TEST(GzStreamTest, CloneReports)
{
  CaptureSink sink;
  const Bytes input = Member("clone me");
  QIGzStream gz(new QIStrStream(input.data(), int(input.size())));
  ExpectCloneReports(sink, gz, "enginelib/QStream/qGzStream.cpp", "clone me");
}

TEST(GzStreamTest, UnpackFunctionsWithoutDataOrTarget)
{
  std::filesystem::path path = TempPath("none.bin");
  EXPECT_EQ(0, GunzipMemoryToFile(nullptr, 10, path.string().c_str()));
  EXPECT_FALSE(std::filesystem::exists(path));
  const Bytes input = Member("data");
  std::filesystem::path badTarget = TempPath("no_such_folder") / "file.bin";
  EXPECT_EQ(0, GunzipMemoryToFile(input.data(), int(input.size()), badTarget.string().c_str()));
}

TEST(GzStreamTest, CompressedFileGzipKind)
{
  const Bytes text = Text(10000, 5);
  const std::filesystem::path gz = TempPath("file.gz"), plain = TempPath("file.txt"), multi = TempPath("multi.bin");
  WriteFile(gz, ZlibGzip(text));
  WriteFile(plain, text);
  WriteFile(multi, Member(text) + Member("end"));
  struct Case
  {
    std::filesystem::path path;
    Bytes expected;
  } cases[] = {{gz, text}, {plain, text}, {multi, text + "end"}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.path.string());
    QICompressedFile file;
    ASSERT_TRUE(file.Open(c.path.string().c_str()));
    EXPECT_EQ(QICompressedFile::KindGzip, file.GetKind());
    Bytes out;
    ReadToEnd(file, out, 4096);
    EXPECT_TRUE(Same(c.expected, out));
    file.Close();
    char block[1];
    EXPECT_EQ(-1, file.Read(block, 1));
    file.Close(); // twice is harmless
  }
  for (const auto &p : {gz, plain, multi}) std::filesystem::remove(p);

  QICompressedFile missing;
  EXPECT_FALSE(missing.Open(TempPath("missing.gz").string().c_str()));
  EXPECT_EQ(QICompressedFile::KindNone, missing.GetKind());

  // A damaged or cut gzip file ends in -1, never in a clean end.
  const Bytes whole = Member(text);
  const std::filesystem::path damaged = TempPath("damaged.gz");
  for (const Bytes &content : {Member(text, Header(), false, 1), whole.substr(0, whole.size() / 2),
                               whole.substr(0, whole.size() - 3)})
  {
    SCOPED_TRACE(content.size());
    WriteFile(damaged, content);
    QICompressedFile file;
    ASSERT_TRUE(file.Open(damaged.string().c_str()));
    Bytes out;
    EXPECT_EQ(-1, ReadToEnd(file, out, 0x40000));
    EXPECT_EQ(-1, ReadToEnd(file, out, 0x40000)); // and stays there
  }
  std::filesystem::remove(damaged);
}

TEST(GzStreamTest, SourceReadErrorIsNoCleanEnd)
{
  QIFStream *missing = new QIFStream;
  missing->Open(TempPath("no_such_file.gz").string().c_str());
  ASSERT_TRUE(missing->Fail());
  QIGzStream gz(missing);
  EXPECT_EQ("", ReadAll(gz));
  EXPECT_TRUE(gz.Fail());
  EXPECT_NE(LSNoError, gz.GetError());
}
