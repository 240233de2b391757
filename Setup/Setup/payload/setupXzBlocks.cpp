#include "Setup/Setup/payload/setupXzBlocks.hpp"

#include "Setup/Platform/system.hpp"

#include <lzma.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace
{
struct Block
{
  uint64_t offset = 0;       // of its header in the stream
  uint64_t totalSize = 0;    // header, data, padding and check
  uint64_t unpaddedSize = 0;
  uint64_t decodedSize = 0;
};

// One block's bytes decoded into out (decodedSize bytes); false when the
// block is damaged.
bool DecodeBlock(const uint8_t *in, size_t inSize, const Block &block, lzma_check check, uint8_t *out)
{
  if (inSize == 0) return false;
  lzma_filter filters[LZMA_FILTERS_MAX + 1];
  lzma_block header = {};
  header.version = 0;
  header.check = check;
  header.filters = filters;
  header.header_size = lzma_block_header_size_decode(in[0]);
  if (header.header_size > inSize || lzma_block_header_decode(&header, nullptr, in) != LZMA_OK) return false;
  bool ok = lzma_block_compressed_size(&header, block.unpaddedSize) == LZMA_OK &&
            (header.uncompressed_size == LZMA_VLI_UNKNOWN || header.uncompressed_size == block.decodedSize);
  header.uncompressed_size = block.decodedSize;
  size_t inPos = header.header_size, outPos = 0;
  if (ok) ok = lzma_block_buffer_decode(&header, nullptr, in, &inPos, inSize, out, &outPos, (size_t)block.decodedSize) == LZMA_OK;
  ok = ok && outPos == block.decodedSize && inPos == inSize;
  for (size_t i = 0; filters[i].id != LZMA_VLI_UNKNOWN; i++) free(filters[i].options);
  return ok;
}

// One queued stream: its blocks as the index gives them, and what the
// threads made of them. The fields below blocks change under the state's
// lock only.
struct Stream
{
  std::string key;
  Ref<IFileBuffer> bytes;
  lzma_check check = LZMA_CHECK_NONE;
  std::vector<Block> blocks;
  uint64_t decodedSize = 0;

  std::vector<std::unique_ptr<uint8_t[]>> decoded; // per block, empty once read
  std::vector<int> done;                           // 0 pending, 1 decoded, -1 damaged
  size_t nextToTake = 0;                           // the next block a thread takes
  size_t reading = 0;                              // the block being read
  bool dropped = false;                            // decoded blocks are no longer kept
  bool failed = false;                             // a damaged block was read

  // Decodes block i into its buffer (any thread, without the lock: the
  // blocks and the bytes do not change once queued).
  bool Decode(size_t i, std::unique_ptr<uint8_t[]> &out) const
  {
    const Block &block = blocks[i];
    std::unique_ptr<uint8_t[]> in(new uint8_t[(size_t)block.totalSize]);
    if (bytes->ReadData(in.get(), (unsigned)block.offset, (unsigned)block.totalSize) != block.totalSize) return false;
    out.reset(new uint8_t[block.decodedSize > 0 ? (size_t)block.decodedSize : 1]);
    return DecodeBlock(in.get(), (size_t)block.totalSize, block, check, out.get());
  }
};

// The stream's header, footer and index; null when it is not one xz stream
// of at least two blocks that its index describes exactly.
std::shared_ptr<Stream> ReadStreamIndex(const Ref<IFileBuffer> &bytes)
{
  if (!bytes || bytes->IsError()) return nullptr;
  const uint64_t size = (uint64_t)bytes->GetSize();
  if (size < 2 * LZMA_STREAM_HEADER_SIZE) return nullptr;
  uint8_t header[LZMA_STREAM_HEADER_SIZE], footer[LZMA_STREAM_HEADER_SIZE];
  lzma_stream_flags headerFlags, footerFlags;
  if (bytes->ReadData(header, 0, sizeof header) != sizeof header ||
      bytes->ReadData(footer, (unsigned)(size - sizeof footer), sizeof footer) != sizeof footer ||
      lzma_stream_header_decode(&headerFlags, header) != LZMA_OK ||
      lzma_stream_footer_decode(&footerFlags, footer) != LZMA_OK ||
      lzma_stream_flags_compare(&headerFlags, &footerFlags) != LZMA_OK)
    return nullptr;
  const uint64_t indexSize = footerFlags.backward_size;
  if (indexSize > size - 2 * LZMA_STREAM_HEADER_SIZE || indexSize > (64u << 20)) return nullptr;
  std::vector<uint8_t> indexBytes((size_t)indexSize);
  if (bytes->ReadData(indexBytes.data(), (unsigned)(size - LZMA_STREAM_HEADER_SIZE - indexSize), (unsigned)indexSize) != indexSize)
    return nullptr;
  lzma_index *index = nullptr;
  uint64_t memoryLimit = 64u << 20;
  size_t at = 0;
  if (lzma_index_buffer_decode(&index, &memoryLimit, nullptr, indexBytes.data(), &at, indexBytes.size()) != LZMA_OK)
    return nullptr;
  std::shared_ptr<Stream> stream = std::make_shared<Stream>();
  bool usable = at == indexBytes.size() && lzma_index_file_size(index) == size && lzma_index_block_count(index) >= 2;
  lzma_index_iter iter;
  lzma_index_iter_init(&iter, index);
  while (usable && !lzma_index_iter_next(&iter, LZMA_INDEX_ITER_BLOCK))
  {
    Block block;
    block.offset = iter.block.compressed_file_offset;
    block.totalSize = iter.block.total_size;
    block.unpaddedSize = iter.block.unpadded_size;
    block.decodedSize = iter.block.uncompressed_size;
    usable = block.decodedSize <= XzDecodeAhead::MaxBlockSize &&
             block.totalSize <= XzDecodeAhead::MaxBlockSize + (1u << 20) && block.offset + block.totalSize <= size;
    stream->blocks.push_back(block);
  }
  if (usable) stream->decodedSize = lzma_index_uncompressed_size(index);
  lzma_index_end(index, nullptr);
  if (!usable) return nullptr;
  stream->bytes = bytes;
  stream->check = headerFlags.check;
  stream->decoded.resize(stream->blocks.size());
  stream->done.assign(stream->blocks.size(), 0);
  return stream;
}
} // namespace

// The threads take blocks in the queue's order, the streams' one after
// another: what is taken is always a front of the queue's blocks not yet
// read, so the block the reader waits for is either taken or the first to
// take, which the budget always lets through once nothing else waits.
struct XzDecodeAhead::State
{
  unsigned maxThreads = 1;
  uint64_t budget = DefaultBudget;
  std::vector<std::thread> threads;

  mutable std::mutex lock;
  std::condition_variable work;  // to the threads: a block may be taken
  std::condition_variable ready; // to the reader: a block was decoded
  // The streams in their order; the first is the one read when taken.
  std::deque<std::shared_ptr<Stream>> streams;
  bool frontTaken = false;
  uint64_t readAt = 0; // in the block being read of the stream taken
  // Decoded sizes of the blocks taken and not yet read (of streams queued).
  uint64_t waiting = 0;
  size_t untaken = 0; // blocks of streams queued that no thread took yet
  bool quit = false;

  // The next block to take (its stream and index) when the budget lets it
  // through; null when there is none to take now. Under the lock.
  Stream *NextToTake()
  {
    for (const std::shared_ptr<Stream> &stream : streams)
    {
      if (stream->nextToTake >= stream->blocks.size()) continue;
      const uint64_t size = stream->blocks[stream->nextToTake].decodedSize;
      return waiting == 0 || waiting + size <= budget ? stream.get() : nullptr;
    }
    return nullptr;
  }

  // Takes the stream's next block (under the lock).
  size_t TakeBlock(Stream &stream)
  {
    const size_t i = stream.nextToTake++;
    waiting += stream.blocks[i].decodedSize;
    untaken--;
    return i;
  }

  // A block decoded, handed to its stream (under the lock); dropped with
  // the stream when that went meanwhile.
  void Decoded(Stream &stream, size_t i, std::unique_ptr<uint8_t[]> out, bool ok)
  {
    if (stream.dropped) return;
    stream.decoded[i] = std::move(out);
    stream.done[i] = ok ? 1 : -1;
  }

  // Drops a stream with what was taken or decoded of it (under the lock).
  void Drop(Stream &stream)
  {
    if (stream.dropped) return;
    for (size_t i = stream.reading; i < stream.nextToTake; i++) waiting -= stream.blocks[i].decodedSize;
    untaken -= stream.blocks.size() - stream.nextToTake;
    stream.nextToTake = stream.blocks.size();
    stream.dropped = true;
    for (std::unique_ptr<uint8_t[]> &bytes : stream.decoded) bytes.reset();
  }

  void DropFront()
  {
    Drop(*streams.front());
    streams.pop_front();
    frontTaken = false;
    readAt = 0;
  }

  // A decoding thread: takes the next block while the budget has room.
  void Work()
  {
    std::unique_lock<std::mutex> guard(lock);
    for (;;)
    {
      Stream *next = nullptr;
      work.wait(guard, [&] { return quit || (next = NextToTake()) != nullptr; });
      if (quit) return;
      // The stream stays while its block is decoded, dropped or not.
      std::shared_ptr<Stream> stream;
      for (const std::shared_ptr<Stream> &s : streams)
        if (s.get() == next) stream = s;
      const size_t i = TakeBlock(*stream);
      guard.unlock();
      std::unique_ptr<uint8_t[]> out;
      const bool ok = stream->Decode(i, out);
      guard.lock();
      Decoded(*stream, i, std::move(out), ok);
      ready.notify_all();
    }
  }

  // Starts threads up to the blocks waiting to be taken (at most
  // maxThreads); none started: Read decodes.
  void Grow()
  {
    while (threads.size() < maxThreads && threads.size() < untaken)
    {
      std::thread thread;
      if (!Sys().StartThread(thread, [this]() { Work(); })) return;
      threads.push_back(std::move(thread));
    }
  }
};

XzDecodeAhead::XzDecodeAhead(unsigned threads, uint64_t budget) : _state(new State)
{
  _state->maxThreads = threads > 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
  _state->budget = budget > 0 ? budget : DefaultBudget;
}

XzDecodeAhead::~XzDecodeAhead()
{
  {
    std::lock_guard<std::mutex> guard(_state->lock);
    _state->quit = true;
  }
  _state->work.notify_all();
  for (std::thread &t : _state->threads)
    if (t.joinable()) t.join();
}

bool XzDecodeAhead::Queue(const std::string &key, const Ref<IFileBuffer> &bytes)
{
  if (IsQueued(key)) return false;
  std::shared_ptr<Stream> stream = ReadStreamIndex(bytes);
  if (!stream) return false;
  stream->key = key;
  State &s = *_state;
  std::lock_guard<std::mutex> guard(s.lock);
  s.untaken += stream->blocks.size();
  s.streams.push_back(std::move(stream));
  s.Grow();
  s.work.notify_all();
  return true;
}

bool XzDecodeAhead::IsQueued(const std::string &key) const
{
  std::lock_guard<std::mutex> guard(_state->lock);
  for (const std::shared_ptr<Stream> &stream : _state->streams)
    if (stream->key == key) return true;
  return false;
}

bool XzDecodeAhead::Take(const std::string &key)
{
  State &s = *_state;
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.frontTaken) s.DropFront();
  size_t found = 0;
  while (found < s.streams.size() && s.streams[found]->key != key) found++;
  if (found == s.streams.size()) return false;
  while (found-- > 0) s.DropFront();
  s.frontTaken = true;
  s.readAt = 0;
  // What the dropped streams held is free for the ones after them.
  s.work.notify_all();
  return true;
}

void XzDecodeAhead::Keep(const std::vector<std::string> &keys)
{
  State &s = *_state;
  std::lock_guard<std::mutex> guard(s.lock);
  for (size_t i = 0; i < s.streams.size();)
  {
    if (std::find(keys.begin(), keys.end(), s.streams[i]->key) != keys.end())
    {
      i++;
      continue;
    }
    if (i == 0 && s.frontTaken)
    {
      s.DropFront();
      continue;
    }
    s.Drop(*s.streams[i]);
    s.streams.erase(s.streams.begin() + (ptrdiff_t)i);
  }
  s.work.notify_all();
}

uint64_t XzDecodeAhead::DecodedSize() const
{
  std::lock_guard<std::mutex> guard(_state->lock);
  return _state->frontTaken ? _state->streams.front()->decodedSize : 0;
}

uint64_t XzDecodeAhead::WaitingBytes() const
{
  std::lock_guard<std::mutex> guard(_state->lock);
  return _state->waiting;
}

int XzDecodeAhead::Read(void *out, size_t size)
{
  State &s = *_state;
  std::unique_lock<std::mutex> guard(s.lock);
  if (!s.frontTaken) return -1;
  const std::shared_ptr<Stream> stream = s.streams.front();
  if (stream->failed) return -1;
  uint8_t *to = static_cast<uint8_t *>(out);
  size_t given = 0;
  while (given < size && stream->reading < stream->blocks.size())
  {
    const size_t i = stream->reading;
    if (stream->done[i] == 0 && s.threads.empty())
    {
      // No thread to decode it: here, in turn (nothing else takes blocks).
      s.TakeBlock(*stream);
      guard.unlock();
      std::unique_ptr<uint8_t[]> decoded;
      const bool ok = stream->Decode(i, decoded);
      guard.lock();
      s.Decoded(*stream, i, std::move(decoded), ok);
    }
    s.ready.wait(guard, [&] { return stream->done[i] != 0; });
    if (stream->done[i] < 0)
    {
      // No further bytes: what was taken of the rest of the stream goes.
      s.Drop(*stream);
      stream->failed = true;
      s.work.notify_all();
      return -1;
    }
    const Block &block = stream->blocks[i];
    const size_t n = (size_t)std::min<uint64_t>(block.decodedSize - s.readAt, size - given);
    memcpy(to + given, stream->decoded[i].get() + s.readAt, n);
    given += n;
    s.readAt += n;
    if (s.readAt == block.decodedSize)
    {
      stream->decoded[i].reset();
      s.waiting -= block.decodedSize;
      stream->reading++;
      s.readAt = 0;
      s.work.notify_all();
    }
  }
  return (int)given;
}

XzBlockReader::XzBlockReader() = default;
XzBlockReader::~XzBlockReader() = default;

bool XzBlockReader::Open(const Ref<IFileBuffer> &bytes, unsigned threads)
{
  if (_ahead) return false;
  std::unique_ptr<XzDecodeAhead> ahead(new XzDecodeAhead(threads));
  if (!ahead->Queue(std::string(), bytes) || !ahead->Take(std::string())) return false;
  _ahead = std::move(ahead);
  return true;
}

int XzBlockReader::Read(void *out, size_t size) { return _ahead ? _ahead->Read(out, size) : -1; }

uint64_t XzBlockReader::DecodedSize() const { return _ahead ? _ahead->DecodedSize() : 0; }
