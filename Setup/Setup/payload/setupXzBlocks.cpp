#include "Setup/Setup/payload/setupXzBlocks.hpp"

#include "Setup/Platform/system.hpp"

#include <lzma.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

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
} // namespace

struct XzBlockReader::State
{
  Ref<IFileBuffer> bytes;
  lzma_check check = LZMA_CHECK_NONE;
  std::vector<Block> blocks;
  uint64_t decodedSize = 0;
  std::vector<std::thread> threads;

  // Under lock: the blocks decoded and not yet read (by index, in a ring of
  // window slots), the next block a thread takes, the block being read and
  // the position in it.
  std::mutex lock;
  std::condition_variable changed;
  size_t window = 2;
  std::vector<std::unique_ptr<uint8_t[]>> decoded; // per block, empty once read
  std::vector<int> done;                           // 0 pending, 1 decoded, -1 damaged
  size_t nextToTake = 0;
  size_t reading = 0;
  uint64_t readAt = 0;
  bool quit = false;
  bool failed = false;

  // Decodes block i into its buffer (any thread, without the lock).
  bool Decode(size_t i, std::unique_ptr<uint8_t[]> &out)
  {
    const Block &block = blocks[i];
    std::unique_ptr<uint8_t[]> in(new uint8_t[(size_t)block.totalSize]);
    if (bytes->ReadData(in.get(), (unsigned)block.offset, (unsigned)block.totalSize) != block.totalSize) return false;
    out.reset(new uint8_t[block.decodedSize > 0 ? (size_t)block.decodedSize : 1]);
    return DecodeBlock(in.get(), (size_t)block.totalSize, block, check, out.get());
  }

  // A decoding thread: takes the next block while the window has room.
  void Work()
  {
    for (;;)
    {
      size_t i;
      {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return quit || failed || nextToTake >= blocks.size() || nextToTake < reading + window; });
        if (quit || failed || nextToTake >= blocks.size()) return;
        i = nextToTake++;
      }
      std::unique_ptr<uint8_t[]> out;
      const bool ok = Decode(i, out);
      std::lock_guard<std::mutex> guard(lock);
      decoded[i] = std::move(out);
      done[i] = ok ? 1 : -1;
      if (!ok) failed = true;
      changed.notify_all();
    }
  }
};

XzBlockReader::XzBlockReader() = default;

XzBlockReader::~XzBlockReader()
{
  if (!_state) return;
  {
    std::lock_guard<std::mutex> guard(_state->lock);
    _state->quit = true;
  }
  _state->changed.notify_all();
  for (std::thread &t : _state->threads)
    if (t.joinable()) t.join();
}

bool XzBlockReader::Open(const Ref<IFileBuffer> &bytes, unsigned threads)
{
  if (_state || !bytes || bytes->IsError()) return false;
  const uint64_t size = (uint64_t)bytes->GetSize();
  if (size < 2 * LZMA_STREAM_HEADER_SIZE) return false;
  uint8_t header[LZMA_STREAM_HEADER_SIZE], footer[LZMA_STREAM_HEADER_SIZE];
  lzma_stream_flags headerFlags, footerFlags;
  if (bytes->ReadData(header, 0, sizeof header) != sizeof header ||
      bytes->ReadData(footer, (unsigned)(size - sizeof footer), sizeof footer) != sizeof footer ||
      lzma_stream_header_decode(&headerFlags, header) != LZMA_OK ||
      lzma_stream_footer_decode(&footerFlags, footer) != LZMA_OK ||
      lzma_stream_flags_compare(&headerFlags, &footerFlags) != LZMA_OK)
    return false;
  const uint64_t indexSize = footerFlags.backward_size;
  if (indexSize > size - 2 * LZMA_STREAM_HEADER_SIZE || indexSize > (64u << 20)) return false;
  std::vector<uint8_t> indexBytes((size_t)indexSize);
  if (bytes->ReadData(indexBytes.data(), (unsigned)(size - LZMA_STREAM_HEADER_SIZE - indexSize), (unsigned)indexSize) != indexSize)
    return false;
  lzma_index *index = nullptr;
  uint64_t memoryLimit = 64u << 20;
  size_t at = 0;
  if (lzma_index_buffer_decode(&index, &memoryLimit, nullptr, indexBytes.data(), &at, indexBytes.size()) != LZMA_OK)
    return false;
  std::unique_ptr<State> state(new State);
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
    usable = block.decodedSize <= MaxBlockSize && block.totalSize <= MaxBlockSize + (1u << 20) &&
             block.offset + block.totalSize <= size;
    state->blocks.push_back(block);
  }
  if (usable) state->decodedSize = lzma_index_uncompressed_size(index);
  lzma_index_end(index, nullptr);
  if (!usable) return false;
  state->bytes = bytes;
  state->check = headerFlags.check;
  state->decoded.resize(state->blocks.size());
  state->done.assign(state->blocks.size(), 0);
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads = std::min<unsigned>(threads, (unsigned)state->blocks.size());
  state->window = 2 * (size_t)threads;
  _state = std::move(state);
  State *s = _state.get();
  for (unsigned i = 0; i < threads; i++)
  {
    std::thread thread;
    if (!Sys().StartThread(thread, [s]() { s->Work(); })) break;
    _state->threads.push_back(std::move(thread));
  }
  return true;
}

uint64_t XzBlockReader::DecodedSize() const { return _state ? _state->decodedSize : 0; }

int XzBlockReader::Read(void *out, size_t size)
{
  if (!_state) return -1;
  State &s = *_state;
  uint8_t *to = static_cast<uint8_t *>(out);
  size_t given = 0;
  std::unique_lock<std::mutex> guard(s.lock);
  while (given < size && s.reading < s.blocks.size())
  {
    const size_t i = s.reading;
    if (s.done[i] == 0 && s.threads.empty())
    {
      // No thread to decode it: here, in turn.
      s.nextToTake = std::max(s.nextToTake, i + 1);
      guard.unlock();
      std::unique_ptr<uint8_t[]> decoded;
      const bool ok = s.Decode(i, decoded);
      guard.lock();
      s.decoded[i] = std::move(decoded);
      s.done[i] = ok ? 1 : -1;
    }
    s.changed.wait(guard, [&] { return s.done[i] != 0; });
    if (s.done[i] < 0)
    {
      s.failed = true;
      s.changed.notify_all();
      return -1;
    }
    const Block &block = s.blocks[i];
    const size_t n = (size_t)std::min<uint64_t>(block.decodedSize - s.readAt, size - given);
    memcpy(to + given, s.decoded[i].get() + s.readAt, n);
    given += n;
    s.readAt += n;
    if (s.readAt == block.decodedSize)
    {
      s.decoded[i].reset();
      s.reading++;
      s.readAt = 0;
      s.changed.notify_all();
    }
  }
  return (int)given;
}
