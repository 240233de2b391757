// LZSS decoding of arbitrary blocks: the memory and stream decoders must
// agree and never read or write out of bounds; the encoder's output for the
// same bytes must decode back to them.
#include "enginelib/QStream/lzss.hpp"

#include "enginelib/QStream/qOStream.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "foundation/Framework/appFrame.hpp"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// Decoder reports are expected here; keep them off the output.
class QuietFrame : public AppFrameFunctions
{
public:
  void ErrorF(const char *, va_list) override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static QuietFrame quiet;
  GAppFrameFunctions = &quiet;
  if (size < 2) return 0;
  int n = data[0] | (data[1] & 0x7F) << 8; // up to 32767 bytes out
  const uint8_t *block = data + 2;
  int blockSize = int(size - 2);

  uint8_t window[LzssCodec::WindowSize];
  std::vector<uint8_t> fromMemory(size_t(n) + 1, 0), fromStream(size_t(n) + 1, 0);
  bool okMemory = LzssCodec::DecodeMemory(window, fromMemory.data(), n, block, blockSize);
  QIStrStream in(block, blockSize);
  bool okStream = LzssCodec::DecodeStream(window, fromStream.data(), n, in);
  if (okMemory != okStream || fromMemory != fromStream) abort();

  QOStrStream packed;
  LzssCodec::Encode(packed, block, blockSize);
  PosQIStreamBuffer buffer = packed.GetBuffer();
  std::vector<uint8_t> back(size_t(blockSize) + 1, 0);
  if (!LzssCodec::DecodeMemory(window, back.data(), blockSize, buffer.Data(), buffer._len)) abort();
  if (blockSize > 0 && memcmp(back.data(), block, size_t(blockSize)) != 0) abort();
  return 0;
}
