// The decode of an xz stream of several blocks on several threads: the
// payload builder writes a large file's xz in independent blocks, whose
// sizes the stream's index records, and the copy of that file decodes the
// blocks on worker threads, each block into a buffer of its own, and reads
// the bytes back in their order. At most a few blocks are in flight, so the
// memory it takes is bounded (about two blocks per thread). Each block's
// own check (CRC-64 or CRC-32 of xz) is verified by the decoder; the copy
// still checks the file's CRC-32 as it writes it.
//
// Only a stream of one xz stream that the index describes exactly, of
// blocks of at most MaxBlockSize bytes each, is read so; Open refuses any
// other (which is then read by the sequential decoder, as before).
#pragma once

#include "enginelib/QStream/fileBuffer.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

class XzBlockReader
{
public:
  // The largest block decoded in parallel.
  static constexpr uint64_t MaxBlockSize = 16u << 20;

  XzBlockReader();
  ~XzBlockReader();
  XzBlockReader(const XzBlockReader &) = delete;
  XzBlockReader &operator=(const XzBlockReader &) = delete;

  // Reads the stream's header, footer and index from the bytes and starts
  // up to threads decoding threads (0: one per processor; when none can be
  // started the blocks are decoded by Read itself). False when the stream
  // is not of that form or has fewer than two blocks.
  bool Open(const Ref<IFileBuffer> &bytes, unsigned threads = 0);
  // Up to size decoded bytes in their order; 0 at the end; -1 when the
  // data is damaged (or cannot be read): then no further bytes come.
  int Read(void *out, size_t size);
  // The bytes the stream decodes to, as its index says.
  uint64_t DecodedSize() const;

private:
  struct State;
  std::unique_ptr<State> _state;
};
