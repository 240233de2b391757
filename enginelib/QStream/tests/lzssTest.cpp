#include "enginelib/QStream/lzss.hpp"

#include "enginelib/QStream/qOStream.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "enginelib/QStream/testing/lzssReference.hpp"
#include "enginelib/QStream/testing/tinyWindowBuffer.hpp"
#include "foundation/testing/captureSink.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
typedef std::vector<uint8_t> Bytes;

Bytes Encode(const Bytes &data)
{
  QOStrStream out;
  LzssCodec::Encode(out, data.data(), int(data.size()));
  PosQIStreamBuffer buffer = out.GetBuffer();
  return Bytes(buffer.Data(), buffer.Data() + buffer._len);
}

enum Decoder { Memory, Stream, ToStream, Skip };
const Decoder AllDecoders[] = {Memory, Stream, ToStream, Skip};
const char *DecoderName(Decoder d)
{
  static const char *names[] = {"DecodeMemory", "DecodeStream", "DecodeToStream", "SkipStream"};
  return names[d];
}

struct Outcome
{
  bool ok = false;
  Bytes out;                       // what the decoder produced (Skip: nothing)
  std::vector<std::string> errors; // messages without the source position
  unsigned endPos = 0;             // stream decoders: input position after the call
};

// Runs one decoder over a block; the window starts full of junk, which must
// not show in the result. The stream decoders read the block through
// source when given, else through a stream over the whole block.
Outcome RunDecoder(Decoder decoder, const Bytes &block, int n, QIStream *source = nullptr)
{
  Outcome result;
  uint8_t window[LzssCodec::WindowSize];
  memset(window, 0xAB, sizeof(window));
  CaptureSink sink;
  QIStrStream whole(block.data(), int(block.size()));
  QIStream &in = source ? *source : whole;
  switch (decoder)
  {
  case Memory:
  case Stream:
  {
    Bytes out(n > 0 ? size_t(n) : 0, 0xEE);
    result.ok = decoder == Memory ? LzssCodec::DecodeMemory(window, out.data(), n, block.data(), int(block.size()))
                                  : LzssCodec::DecodeStream(window, out.data(), n, in);
    result.out = out;
    break;
  }
  case ToStream:
  {
    QOStrStream out;
    result.ok = LzssCodec::DecodeToStream(window, out, n, in);
    PosQIStreamBuffer buffer = out.GetBuffer();
    result.out.assign(buffer.Data(), buffer.Data() + buffer._len);
    break;
  }
  case Skip: result.ok = LzssCodec::SkipStream(window, n, in); break;
  }
  result.endPos = in.TellG();
  for (const std::string &text : sink.Texts(CaptureSink::Error))
  {
    EXPECT_EQ(0u, text.find("enginelib/QStream/lzss.cpp(")) << text;
    size_t colon = text.find(") : ");
    result.errors.push_back(colon == std::string::npos ? text : text.substr(colon + 4));
  }
  return result;
}

Bytes MakeData(const std::string &kind, size_t size, uint32_t seed)
{
  Bytes data(size);
  std::mt19937 random(seed);
  for (size_t i = 0; i < size; i++)
  {
    if (kind == "random") data[i] = uint8_t(random());
    else if (kind == "repeated") data[i] = 'x';
    else if (kind == "spaces") data[i] = (i / 50) % 3 == 0 ? uint8_t('a' + i % 26) : uint8_t(' ');
    else data[i] = uint8_t("periodic-pattern-of-23!"[i % 23]);
  }
  return data;
}
} // namespace

TEST(LzssTest, EncodesThreeLiterals)
{
  Bytes expected = {0x07, 0x61, 0x62, 0x63, 0x26, 0x01, 0x00, 0x00};
  EXPECT_EQ(expected, Encode(Bytes{'a', 'b', 'c'}));
  EXPECT_TRUE(Encode(Bytes()).empty());
  // Eighteen spaces match the preset window in full. Positions r-1 down to
  // r-18 go in before r, and each full match replaces the node it matched,
  // so the match found is r-18: distance 18, length 18, checksum 0x240.
  EXPECT_EQ((Bytes{0x00, 0x12, 0x0F, 0x40, 0x02, 0x00, 0x00}), Encode(Bytes(18, ' ')));
}

TEST(LzssTest, RoundTripsThroughEveryDecoder)
{
  const size_t sizes[] = {0, 1, 2, 3, 17, 18, 19, 4095, 4096, 4097, 70000};
  const char *kinds[] = {"random", "repeated", "spaces", "periodic"};
  for (const char *kind : kinds)
  {
    for (size_t size : sizes)
    {
      SCOPED_TRACE(std::string(kind) + " " + std::to_string(size));
      Bytes data = MakeData(kind, size, uint32_t(size));
      Bytes block = Encode(data);
      // Deterministic: the same input gives the same bytes.
      ASSERT_EQ(block, Encode(data));
      if (std::string(kind) != "random" && size >= 4096) { EXPECT_LT(block.size(), size / 4); }
      // A byte after the block shows where the stream decoders stop.
      Bytes followed = block;
      followed.push_back(0x55);
      for (Decoder decoder : AllDecoders)
      {
        SCOPED_TRACE(DecoderName(decoder));
        Outcome outcome = RunDecoder(decoder, followed, int(size));
        ASSERT_TRUE(outcome.ok);
        EXPECT_TRUE(outcome.errors.empty());
        if (decoder != Skip) { EXPECT_EQ(data, outcome.out); }
        if (decoder != Memory) { EXPECT_EQ(block.size(), outcome.endPos); }
      }
    }
  }
}

TEST(LzssTest, DamagedBlocksFailAlikeInEveryDecoder)
{
  const Bytes abc = {0x07, 0x61, 0x62, 0x63, 0x26, 0x01, 0x00, 0x00};
  struct Case
  {
    const char *what;
    Bytes block;
    int n;
    const char *error; // null: success
    Bytes produced;    // the bytes produced up to the end or the error
  } cases[] = {
    {"intact", abc, 3, nullptr, {'a', 'b', 'c'}},
    {"nothing to decode reads nothing", abc, 0, nullptr, {}},
    {"negative size", abc, -5, nullptr, {}},
    {"empty input", {}, 3, "LZW: stream read failed", {}},
    {"flag byte only", {0x07}, 3, "LZW: stream read failed", {}},
    {"literal missing", {0x07, 0x61, 0x62}, 3, "LZW: stream read failed", {'a', 'b'}},
    {"reference cut", {0x00, 0x01}, 3, "LZW: stream read failed", {}},
    {"checksum missing", {0x07, 0x61, 0x62, 0x63}, 3, "LZW: end of stream", {'a', 'b', 'c'}},
    {"checksum cut", {0x07, 0x61, 0x62, 0x63, 0x26, 0x01, 0x00}, 3, "LZW: end of stream", {'a', 'b', 'c'}},
    {"wrong checksum", {0x07, 0x61, 0x62, 0x63, 0x27, 0x01, 0x00, 0x00}, 3, "Checksum", {'a', 'b', 'c'}},
    {"reference longer than the output", {0x00, 0x01, 0x0F, 0x40, 0x02, 0x00, 0x00}, 3, "LZW overflow", {}},
    // With n too large the checksum bytes read as a reference of length 4.
    {"size larger than the block", abc, 4, "LZW overflow", {'a', 'b', 'c'}},
    {"size smaller than the block", abc, 2, "Checksum", {'a', 'b'}},
    // Preset spaces one step back.
    {"reference into the preset window", {0x00, 0x01, 0x00, 0x60, 0x00, 0x00, 0x00}, 3, nullptr, {' ', ' ', ' '}},
    // Distance 0 reads window bytes not produced yet: zeros, whatever the
    // caller's window held before.
    {"reference to unwritten window", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 3, nullptr, {0, 0, 0}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    for (Decoder decoder : AllDecoders)
    {
      SCOPED_TRACE(DecoderName(decoder));
      Outcome outcome = RunDecoder(decoder, c.block, c.n);
      EXPECT_EQ(c.error == nullptr, outcome.ok);
      if (c.error)
      {
        EXPECT_EQ(std::vector<std::string>{c.error}, outcome.errors);
      }
      else
      {
        EXPECT_TRUE(outcome.errors.empty());
      }
      if (decoder == Memory || decoder == Stream)
      {
        EXPECT_EQ(c.produced, Bytes(outcome.out.begin(), outcome.out.begin() + c.produced.size()));
      }
      if (decoder == ToStream) { EXPECT_EQ(c.produced, outcome.out); }
      if (c.n < 1 && decoder != Memory) { EXPECT_EQ(0u, outcome.endPos); }
    }
  }
}

// Blocks intact and damaged (cut, bytes changed, sizes that do not fit) and
// random bytes: every decoder, over whole and tiny stream windows, gives
// what a plain byte-at-a-time decoder gives: success, error, the bytes
// produced (and nothing written past them), the input position.
TEST(LzssTest, DecodersMatchAPlainDecoder)
{
  std::mt19937 random(12);
  const char *kinds[] = {"random", "repeated", "spaces", "periodic"};
  int cases = 0;
  for (int round = 0; round < 160; round++)
  {
    size_t size = round % 5 == 0 ? random() % 20 : random() % 6000;
    Bytes data = MakeData(kinds[round % 4], size, uint32_t(round));
    // Text-like data with repeats at every distance, not only the kinds'.
    if (round % 8 == 7)
    {
      for (size_t i = 0; i < size; i++) data[i] = i > 20 && random() % 3 ? data[i - 1 - random() % 20] : uint8_t(random());
    }
    Bytes block = round % 10 == 9 ? MakeData("random", size, uint32_t(round) + 1) : Encode(data);
    int n = int(size);
    switch (round % 6)
    {
    case 1: block.resize(block.empty() ? 0 : random() % block.size()); break;
    case 2:
      for (int k = 0; k < 3 && !block.empty(); k++) block[random() % block.size()] ^= uint8_t(1 + random() % 255);
      break;
    case 3: n += int(random() % 40) - 20; break;
    default: break;
    }
    LzssReferenceResult expected = LzssReferenceDecode(block.data(), block.size(), n);
    SCOPED_TRACE("round " + std::to_string(round) + " n " + std::to_string(n) + " " +
                 (expected.ok ? std::string("ok") : expected.error));
    const int windowSizes[] = {0, 1, 5, 300};
    for (int maxLen : windowSizes)
    {
      for (Decoder decoder : AllDecoders)
      {
        if (maxLen > 0 && decoder == Memory) continue;
        SCOPED_TRACE(std::string(DecoderName(decoder)) + " windows " + std::to_string(maxLen));
        std::unique_ptr<QIStream> tiny;
        if (maxLen > 0)
          tiny.reset(NewTinyWindowStream(std::string(block.begin(), block.end()), uint32_t(round), maxLen));
        Outcome outcome = RunDecoder(decoder, block, n, tiny.get());
        cases++;
        ASSERT_EQ(expected.ok, outcome.ok);
        ASSERT_EQ(expected.ok ? std::vector<std::string>() : std::vector<std::string>{expected.error}, outcome.errors);
        if (decoder == Memory || decoder == Stream)
        {
          Bytes wanted = expected.out;
          wanted.resize(n > 0 ? size_t(n) : 0, 0xEE);
          ASSERT_EQ(wanted, outcome.out);
        }
        if (decoder == ToStream) { ASSERT_EQ(expected.out, outcome.out); }
        if (decoder != Memory) { ASSERT_EQ(expected.consumed, outcome.endPos); }
      }
    }
  }
  EXPECT_GT(cases, 1000);
}

// References that reach back a whole window (distance 0) or nearly so, and
// short ones that repeat what they produce, over an output of several
// decoding chunks: the history stays right where one chunk gives way to the
// next, intact and with the block cut short.
TEST(LzssTest, ReferencesReachAWindowBackAcrossOutputChunks)
{
  std::mt19937 random(7);
  Bytes block;
  size_t flagAt = 0;
  int items = 0;
  int produced = 0;
  auto item = [&](bool literal) {
    if (items % 8 == 0)
    {
      flagAt = block.size();
      block.push_back(0);
    }
    if (literal) block[flagAt] |= uint8_t(1 << (items % 8));
    items++;
  };
  for (int i = 0; i < LzssCodec::WindowSize; i++)
  {
    item(true);
    block.push_back(uint8_t(random()));
    produced++;
  }
  const int distances[] = {0, 4095, 4000, 1, 2, 7, 8, 18, 0, 0, 3000};
  const int total = 60000;
  for (int k = 0; produced < total; k++)
  {
    if (k % 13 == 5)
    {
      item(true);
      block.push_back(uint8_t(random()));
      produced++;
      continue;
    }
    int distance = distances[k % 11];
    int length = 3 + k % 16;
    if (length > total - produced) length = total - produced < 3 ? 0 : total - produced;
    if (length == 0)
    {
      item(true);
      block.push_back(uint8_t(random()));
      produced++;
      continue;
    }
    item(false);
    block.push_back(uint8_t(distance));
    block.push_back(uint8_t(((distance >> 4) & 0xF0) | (length - 3)));
    produced += length;
  }
  // The checksum: the plain decoder gives the bytes whatever it says.
  Bytes body = block;
  block.insert(block.end(), 4, 0);
  LzssReferenceResult plain = LzssReferenceDecode(block.data(), block.size(), total);
  ASSERT_EQ(size_t(total), plain.out.size());
  uint32_t sum = 0;
  for (uint8_t c : plain.out) sum += c;
  for (int i = 0; i < 4; i++) block[body.size() + size_t(i)] = uint8_t(sum >> (8 * i));

  const Bytes cut(block.begin(), block.begin() + block.size() * 3 / 4);
  const Bytes *inputs[] = {&block, &cut};
  for (const Bytes *input : inputs)
  {
    LzssReferenceResult expected = LzssReferenceDecode(input->data(), input->size(), total);
    ASSERT_EQ(input == &block, expected.ok);
    ASSERT_GT(expected.out.size(), size_t(2 * 16384));
    for (int maxLen : {0, 1, 300})
    {
      for (Decoder decoder : AllDecoders)
      {
        if (maxLen > 0 && decoder == Memory) continue;
        SCOPED_TRACE(std::string(input == &block ? "intact " : "cut ") + DecoderName(decoder) + " windows " +
                     std::to_string(maxLen));
        std::unique_ptr<QIStream> tiny;
        if (maxLen > 0) tiny.reset(NewTinyWindowStream(std::string(input->begin(), input->end()), 3, maxLen));
        Outcome outcome = RunDecoder(decoder, *input, total, tiny.get());
        EXPECT_EQ(expected.ok, outcome.ok);
        if (decoder == Memory || decoder == Stream)
        {
          EXPECT_TRUE(Bytes(outcome.out.begin(), outcome.out.begin() + expected.out.size()) == expected.out);
        }
        if (decoder == ToStream) { EXPECT_TRUE(outcome.out == expected.out); }
        if (decoder != Memory) { EXPECT_EQ(expected.consumed, outcome.endPos); }
      }
    }
  }
}
