// The decode of xz streams of several blocks on several threads: the
// payload builder writes a large file's xz in independent blocks, whose
// sizes the stream's index records, and the copy decodes the blocks on
// worker threads, each block into a buffer of its own, and reads the bytes
// back in their order. The copy decodes ahead as well: the xz files it
// will copy next are queued behind the one in hand, and their blocks are
// decoded (in the queue's order) while it writes the files before them.
// The decoded bytes that wait to be read are bounded (Budget), so the
// memory it takes is too. Each block's own check (CRC-64 or CRC-32 of xz)
// is verified by the decoder; the copy still checks each file's CRC-32 as
// it writes it.
//
// Only a stream of one xz stream that the index describes exactly, of
// blocks of at most MaxBlockSize bytes each, is read so; any other is
// refused (and is then read by the sequential decoder, as before).
#pragma once

#include "enginelib/QStream/fileBuffer.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The xz files of a copy, each queued under a key of its own (the copy's
// entry name), decoded on a set of threads in the order of the queue. One
// stream at a time is read: the one taken last. Queue, Take, Keep and Read
// belong to one thread (the copy worker's); the decoding threads are the
// object's own, started with the first stream and stopped with the object.
class XzDecodeAhead
{
public:
  // The largest block decoded in parallel.
  static constexpr uint64_t MaxBlockSize = 16u << 20;
  // The decoded bytes that may wait to be read, by default: the blocks of
  // the file in hand and of the next files, a few dozen MB of a 32-bit
  // process's address space. A block larger than the rest of the budget is
  // decoded only once nothing else waits.
  static constexpr uint64_t DefaultBudget = 64u << 20;

  // threads 0: one per processor; when none can be started the blocks are
  // decoded by Read itself, in turn.
  explicit XzDecodeAhead(unsigned threads = 0, uint64_t budget = DefaultBudget);
  ~XzDecodeAhead();
  XzDecodeAhead(const XzDecodeAhead &) = delete;
  XzDecodeAhead &operator=(const XzDecodeAhead &) = delete;

  // Reads the stream's header, footer and index from the bytes and queues
  // it under key behind the streams queued before. False (nothing queued)
  // when the key is queued already, or the stream is not of that form or
  // has fewer than two blocks.
  bool Queue(const std::string &key, const Ref<IFileBuffer> &bytes);
  // Whether a stream is queued under the key (the one taken included).
  bool IsQueued(const std::string &key) const;
  // Makes the stream queued under key the one that Read reads; the stream
  // read before and every stream queued before this one are dropped with
  // what was decoded of them. False, and nothing dropped but the stream
  // read before, when none is queued under the key.
  bool Take(const std::string &key);
  // Drops every stream queued under a key not among these, the one taken
  // too: the files the copy no longer expects.
  void Keep(const std::vector<std::string> &keys);
  // Up to size decoded bytes of the stream taken, in their order; 0 at its
  // end; -1 when its data is damaged (or cannot be read), or none is
  // taken: then no further bytes come.
  int Read(void *out, size_t size);
  // The bytes the stream taken decodes to, as its index says (0: none).
  uint64_t DecodedSize() const;
  // Decoded bytes waiting to be read now (blocks in hand included).
  uint64_t WaitingBytes() const;

private:
  struct State;
  std::unique_ptr<State> _state;
};

// One xz stream of several blocks read on its own (its own threads).
class XzBlockReader
{
public:
  static constexpr uint64_t MaxBlockSize = XzDecodeAhead::MaxBlockSize;

  XzBlockReader();
  ~XzBlockReader();
  XzBlockReader(const XzBlockReader &) = delete;
  XzBlockReader &operator=(const XzBlockReader &) = delete;

  // As XzDecodeAhead::Queue; up to threads decoding threads (0: one per
  // processor).
  bool Open(const Ref<IFileBuffer> &bytes, unsigned threads = 0);
  // As XzDecodeAhead::Read.
  int Read(void *out, size_t size);
  uint64_t DecodedSize() const;

private:
  std::unique_ptr<XzDecodeAhead> _ahead;
};
