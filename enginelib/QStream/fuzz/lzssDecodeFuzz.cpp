// LZSS decoding of arbitrary blocks: every decoder must give what a plain
// byte-at-a-time decoder gives (success, the bytes produced and nothing
// past them, the input position), over whole and tiny stream windows, and
// never read or write out of bounds; the encoder's output for the same
// bytes must decode back to them.
#include "enginelib/QStream/lzss.hpp"

#include "enginelib/QStream/qOStream.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "enginelib/QStream/testing/lzssReference.hpp"
#include "enginelib/QStream/testing/tinyWindowBuffer.hpp"
#include "foundation/testing/silentSink.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  // Decoder reports are expected here; keep them off the output.
  InstallSilentSink();
  if (size < 2) return 0;
  int n = data[0] | (data[1] & 0x7F) << 8; // up to 32767 bytes out
  const uint8_t *block = data + 2;
  int blockSize = int(size - 2);

  uint8_t window[LzssCodec::WindowSize];
  LzssReferenceResult expected = LzssReferenceDecode(block, size_t(blockSize), n);
  std::vector<uint8_t> wanted = expected.out;
  wanted.resize(size_t(n) + 1, 0);

  std::vector<uint8_t> fromMemory(size_t(n) + 1, 0);
  if (LzssCodec::DecodeMemory(window, fromMemory.data(), n, block, blockSize) != expected.ok) abort();
  if (fromMemory != wanted) abort();

  // The stream decoders over one whole window and over windows of 1 to 7
  // bytes (the seed taken from the data).
  const std::string bytes(reinterpret_cast<const char *>(block), size_t(blockSize));
  for (int pass = 0; pass < 2; pass++)
  {
    for (int decoder = 0; decoder < 3; decoder++)
    {
      QIStrStream whole(block, blockSize);
      std::unique_ptr<QIStream> tiny;
      if (pass == 1) tiny.reset(NewTinyWindowStream(bytes, uint32_t(size), 7));
      QIStream &in = pass == 1 ? *tiny : static_cast<QIStream &>(whole);
      bool ok;
      if (decoder == 0)
      {
        std::vector<uint8_t> out(size_t(n) + 1, 0);
        ok = LzssCodec::DecodeStream(window, out.data(), n, in);
        if (out != wanted) abort();
      }
      else if (decoder == 1)
      {
        QOStrStream out;
        ok = LzssCodec::DecodeToStream(window, out, n, in);
        PosQIStreamBuffer got = out.GetBuffer();
        if (std::vector<uint8_t>(got.Data(), got.Data() + got._len) != expected.out) abort();
      }
      else ok = LzssCodec::SkipStream(window, n, in);
      if (ok != expected.ok || in.TellG() != expected.consumed) abort();
    }
  }

  QOStrStream packed;
  LzssCodec::Encode(packed, block, blockSize);
  PosQIStreamBuffer buffer = packed.GetBuffer();
  std::vector<uint8_t> back(size_t(blockSize) + 1, 0);
  if (!LzssCodec::DecodeMemory(window, back.data(), blockSize, buffer.Data(), buffer._len)) abort();
  if (blockSize > 0 && memcmp(back.data(), block, size_t(blockSize)) != 0) abort();
  return 0;
}
