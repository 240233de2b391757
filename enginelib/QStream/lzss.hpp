// LZSS codec: a 4096-byte sliding window, matches of 3 to 18 bytes, and a
// 32-bit byte-sum checksum after the data.
//
// Block layout (no header; the unpacked size always comes from the caller):
//   groups of one flag byte and up to 8 items; flag bits from the least
//   significant upwards, 1 = literal byte, 0 = reference of two bytes b0 b1:
//     distance = b0 | ((b1 & 0xF0) << 4), length = (b1 & 0x0F) + 3;
//   the bytes copied are window[(w - distance) & 0xFFF] onwards, byte by byte
//   (a reference may overlap what it produces), w being the window position
//   of the next byte;
//   then the sum of all unpacked bytes as a little-endian 32-bit integer.
// The window starts with positions 0..4077 set to spaces; the first byte
// produced goes to position 4078. An empty input is an empty block.
//
// Decoding errors are reported through ErrorF ("LZW: stream read failed",
// "LZW overflow", "LZW: end of stream", "Checksum") and make the decoder
// return false; the output then holds what was produced before the error.
#pragma once

#include "enginelib/QStream/fileBuffer.hpp"

#include <cstdint>

class QIStream;
class QOStream;

class LzssCodec
{
public:
  enum
  {
    WindowSize = 4096,
    MaxMatch = 18,
    Threshold = 2,
  };

  // Compresses n bytes into the output and appends the checksum; n < 1
  // writes nothing.
  static void Encode(QOStream &out, const void *data, int n);

  // The decoders produce exactly n bytes. window is the caller's scratch
  // window of WindowSize bytes (the decoders keep their history elsewhere
  // and may leave it as it is). n < 1 succeeds at once without reading.
  static bool DecodeMemory(uint8_t *window, void *out, int n, const void *in, int inSize);
  static bool DecodeStream(uint8_t *window, void *out, int n, QIStream &in);
  // Writes the decoded bytes one by one through Put.
  static bool DecodeToStream(uint8_t *window, QOStream &out, int n, QIStream &in);
  // Decodes and discards; on success the input is positioned after the
  // block's checksum.
  static bool SkipStream(uint8_t *window, int n, QIStream &in);
};

// Decodes an LZSS block of size unpacked bytes from the source stream; when
// decoding fails the block is freed and the size is 0.
class FileBufferUncompressed : public FileBufferMemory
{
public:
  FileBufferUncompressed(int size, QIStream &source);
};
