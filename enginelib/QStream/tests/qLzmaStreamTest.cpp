#include "enginelib/QStream/qLzmaStream.hpp"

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

Bytes Xz(const Bytes &text, lzma_check check = LZMA_CHECK_CRC64)
{
  Bytes out = XzBytes(text, 6, check);
  EXPECT_FALSE(out.empty());
  return out;
}

// The older .lzma form.
Bytes Lzma(const Bytes &text)
{
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 6);
  lzma_stream z = LZMA_STREAM_INIT;
  EXPECT_EQ(LZMA_OK, lzma_alone_encoder(&z, &options));
  Bytes out(text.size() + text.size() / 2 + 1024, '\0');
  z.next_in = reinterpret_cast<const uint8_t *>(text.data());
  z.avail_in = text.size();
  z.next_out = reinterpret_cast<uint8_t *>(&out[0]);
  z.avail_out = out.size();
  EXPECT_EQ(LZMA_STREAM_END, lzma_code(&z, LZMA_FINISH));
  out.resize(z.total_out);
  lzma_end(&z);
  return out;
}

Bytes Text(size_t size, uint32_t seed)
{
  std::mt19937 random(seed);
  Bytes out;
  while (out.size() < size) out += "word" + std::to_string(random() % 500) + (random() % 7 ? " " : "\n");
  out.resize(size);
  return out;
}

// Decodes the input; a damaged one must leave the stream failed with
// LSBadFile at its end, a complete one must end cleanly.
Bytes Decode(const Bytes &input, bool damaged = false)
{
  QILzmaStream xz(new QIStrStream(input.data(), int(input.size())));
  Bytes out = ReadAll(xz);
  EXPECT_EQ(damaged ? LSBadFile : LSNoError, xz.GetError());
  if (damaged) { EXPECT_TRUE(xz.Fail()); }
  return out;
}

// Files of this run only: other runs of the tests may share the
// temporary folder.
std::filesystem::path TempPath(const std::string &name)
{
  static ScratchFolder folder("xz");
  return std::filesystem::path(folder.Root()) / name;
}
} // namespace

TEST(LzmaStreamTest, StreamsAndDamage)
{
  const Bytes text = Text(200000, 1);
  const Bytes xz = Xz(text, LZMA_CHECK_CRC32);
  // The stream's last 12 bytes are its footer, whose bytes 4-7 give the
  // index size; the block's 4-byte check lies just before the index.
  uint32_t backward = uint8_t(xz[xz.size() - 8]) | uint8_t(xz[xz.size() - 7]) << 8 |
                      uint8_t(xz[xz.size() - 6]) << 16 | uint32_t(uint8_t(xz[xz.size() - 5])) << 24;
  size_t checkAt = xz.size() - 12 - (backward + 1) * 4 - 4;
  Bytes badCheck = xz;
  badCheck[checkAt] ^= 0x40;
  {
    // The flipped byte is the check, not the data.
    uint64_t limit = UINT64_MAX;
    size_t inPos = 0, outPos = 0;
    Bytes out(text.size(), '\0');
    ASSERT_EQ(LZMA_DATA_ERROR,
              lzma_stream_buffer_decode(&limit, 0, nullptr, reinterpret_cast<const uint8_t *>(badCheck.data()), &inPos,
                                        badCheck.size(), reinterpret_cast<uint8_t *>(&out[0]), &outPos, out.size()));
    ASSERT_TRUE(Same(text, out));
  }

  const bool Damaged = true;
  struct Case
  {
    const char *what;
    Bytes input, expected;
    bool damaged;
  } cases[] = {
    {"one stream", xz, text, false},
    {"crc64 check", Xz(text.substr(0, 5000)), text.substr(0, 5000), false},
    {"corrupt check: the data, then the end", badCheck, text, Damaged},
    {".lzma form", Lzma(text), text, false},
    {"empty content", Xz(""), "", false},
    {"empty input", "", "", Damaged},
    {"not xz", "plain text, no magic", "", Damaged},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(Same(c.expected, Decode(c.input, c.damaged)));
  }

  // Complete data that ends on a window boundary is no damage.
  for (size_t size : {size_t(1), size_t(65535), size_t(65536), size_t(65537), size_t(131072)})
  {
    SCOPED_TRACE(size);
    const Bytes part = text.substr(0, size);
    EXPECT_TRUE(Same(part, Decode(Xz(part))));
    EXPECT_TRUE(Same(part, Decode(Lzma(part))));
  }

  // Cut inside the data: a proper prefix of the text, then the end.
  Bytes cut = Decode(xz.substr(0, xz.size() / 2), Damaged);
  EXPECT_LT(cut.size(), text.size());
  EXPECT_TRUE(Same(text.substr(0, cut.size()), cut));
  for (size_t keep : {size_t(1), size_t(12), xz.size() - 12, xz.size() - 1})
  {
    SCOPED_TRACE(keep);
    Bytes almost = Decode(xz.substr(0, keep), Damaged);
    EXPECT_TRUE(Same(text.substr(0, almost.size()), almost));
  }
}

TEST(LzmaStreamTest, CloneReports)
{
  CaptureSink sink;
  const Bytes input = Xz("clone me");
  QILzmaStream xz(new QIStrStream(input.data(), int(input.size())));
  ExpectCloneReports(sink, xz, "enginelib/QStream/qLzmaStream.cpp", "clone me");
}

TEST(LzmaStreamTest, CompressedFileChoosesByExtension)
{
  const Bytes text = Text(300000, 4);
  const Bytes xz = Xz(text);
  std::filesystem::create_directories(TempPath("folder.xz"));
  struct Case
  {
    std::string name;
    Bytes content;
    QICompressedFile::Kind kind;
    Bytes expected;
  } cases[] = {
    {"data.xz", xz, QICompressedFile::KindXz, text},
    {"DATA2.XZ", xz, QICompressedFile::KindXz, text},
    {"data3.Xz", Lzma(text), QICompressedFile::KindXz, text},
    // Any other name goes through the gzip reader, which passes xz through.
    {"data.xz.bin", xz, QICompressedFile::KindGzip, xz},
    {"data.xzz", xz, QICompressedFile::KindGzip, xz},
    {"folder.xz\\noext", xz, QICompressedFile::KindGzip, xz},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    std::string name = TempPath(c.name).string();
    std::filesystem::path native = name;
#ifndef _WIN32
    for (char &ch : name)
      if (ch == '\\') ch = '/';
    native = name;
#endif
    WriteFile(native, c.content);
    QICompressedFile file;
    ASSERT_TRUE(file.Open(TempPath(c.name).string().c_str()));
    EXPECT_EQ(c.kind, file.GetKind());
    Bytes out;
    ReadToEnd(file, out, 0x10000);
    EXPECT_TRUE(Same(c.expected, out));
    file.Close();
    std::filesystem::remove(native);
  }
  std::filesystem::remove_all(TempPath("folder.xz"));

  // A damaged or cut xz file ends in -1, never in a clean end.
  const std::filesystem::path damagedPath = TempPath("damaged.xz");
  Bytes corrupt = xz;
  corrupt[corrupt.size() / 2] ^= 0x10;
  for (const Bytes &content : {corrupt, xz.substr(0, xz.size() / 2), xz.substr(0, xz.size() - 1)})
  {
    SCOPED_TRACE(content.size());
    WriteFile(damagedPath, content);
    QICompressedFile file;
    ASSERT_TRUE(file.Open(damagedPath.string().c_str()));
    Bytes out;
    EXPECT_EQ(-1, ReadToEnd(file, out, 0x10000));
  }
  std::filesystem::remove(damagedPath);

  // A missing payload file is an error of either kind, never an empty file.
  QICompressedFile missing;
  EXPECT_FALSE(missing.Open(TempPath("missing.xz").string().c_str()));
  EXPECT_EQ(QICompressedFile::KindNone, missing.GetKind());
  EXPECT_EQ(-1, missing.Read(nullptr, 0));
  EXPECT_FALSE(missing.Open(TempPath("missing.XZ").string().c_str()));
}

// A header that asks for a 1 GiB dictionary is refused as damaged data
// instead of being given the memory, although the data after it would
// decode with a small one (the dictionary size only bounds how far back
// the data may reach).
TEST(LzmaStreamTest, DecoderMemoryIsLimited)
{
  const std::string text = "Moorland Tales, a small text that needs no large dictionary\n";
  std::string data = Lzma(text);
  ASSERT_GT(data.size(), 13u);
  auto decode = [](const std::string &bytes, std::string &out) {
    QILzmaStream xz(new QIStrStream(bytes.data(), (int)bytes.size()));
    char block[256];
    out.assign(block, xz.Read(block, sizeof block));
    return xz.GetError();
  };
  std::string out;
  EXPECT_EQ(decode(data, out), LSNoError);
  EXPECT_EQ(out, text);
  const uint32_t huge = 1u << 30;
  for (int i = 0; i < 4; i++) data[1 + i] = (char)(huge >> (8 * i));
  EXPECT_EQ(decode(data, out), LSBadFile);
  EXPECT_EQ(out, "");
}
