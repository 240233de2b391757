/*
 * Hands out equal blocks cut from malloc'd chunks and finds a block's chunk again through the
 * pointer stored just before the caller's bytes. The constructor fixes the geometry once; Alloc
 * takes from a partial chunk, then an empty one, then a new one, and Free pushes the block back,
 * both moving the chunk between lists as its counters change. A chunk's list must match its _used
 * and _free, because DropChunk works out the list from them. _useCount is the blocks out plus one
 * for the allocator itself.
 */
#include "foundation/Memory/fastAlloc.hpp"

#include "foundation/Containers/autoArray.hpp"
#include "foundation/Containers/sortSearch.hpp"
#include "foundation/Framework/appFrame.hpp"

#include <cinttypes>
#include <cstdlib>
#include <new>

static_assert(sizeof(FastAlloc::Chunk) == 6 * sizeof(void *), "chunk header is four words and a link");

namespace
{
constexpr int W = FastAlloc::WordSize;
// No chunk grows beyond this; a block that does not fit makes Alloc fail.
constexpr int64_t MaxChunkSize = (int64_t)1 << 30;

int64_t RoundUp(int64_t value, int64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// On 64-bit, a 4096-byte chunk with 24 extra bytes and 40-byte blocks has 4096 - 24 - 48 = 4024
// bytes of room, so 100 blocks; the remainder stays unused.
int64_t BlocksIn(int64_t chunk, int64_t extra, int64_t block)
{
  int64_t room = chunk - extra - FastAlloc::ChunkHeaderSize;
  return room > 0 ? room / block : 0;
}

void Fill(void *bytes, int64_t size, uint32_t pattern)
{
  // Blocks are word-aligned and their caller part is a whole number of words.
  uint32_t *word = static_cast<uint32_t *>(bytes);
  for (int64_t i = 0; i < size / 4; i++) word[i] = pattern;
}

// Every block's first word names its chunk while the block is handed out; a
// free block holds the next free block there and its chunk in the second.
inline void **Words(void *block) { return static_cast<void **>(block); }
} // namespace

int FastAlloc::BlockAlignment(int size)
{
  int64_t block = (int64_t)size + W;
  if (block < 2 * W) block = 2 * W;
  return block > 8 * W && block % (2 * W) == 0 ? 2 * W : W;
}

FastAlloc::FastAlloc(int size, const char *name, int extra, int chunk)
  : _name(name ? name : ""), _useCount(1), _keepEmpty(false)
{
  int64_t block = (int64_t)size + W;
  if (block < 2 * W) block = 2 * W;
  block = RoundUp(block, BlockAlignment(size));
  // Whole words keep the blocks, and so their header words, aligned.
  int64_t extraBytes = extra > 0 ? RoundUp(extra, W) : 0;
  // A block or an extra header that no chunk can hold leaves the allocator
  // without blocks (its sizes are stored capped, but never used).
  bool fits = block <= MaxChunkSize && extraBytes <= MaxChunkSize;
  if (block > MaxChunkSize) block = MaxChunkSize;
  if (extraBytes > MaxChunkSize) extraBytes = MaxChunkSize;

  bool defaulted = chunk <= 0;
  int64_t chunkBytes = defaulted ? DefaultChunkSize : chunk;
  int64_t blocks = fits ? BlocksIn(chunkBytes, extraBytes, block) : 0;
  if (defaulted && fits)
  {
    // Waste counts the headers too. On 64-bit with no extra, 1512-byte blocks leave 1072 of 4096
    // bytes, and doubling goes on to 32768, where 21 blocks leave 1016, under a twentieth.
    while ((chunkBytes - blocks * block) * 20 > chunkBytes && chunkBytes * 2 <= MaxChunkSize)
    {
      chunkBytes *= 2;
      blocks = BlocksIn(chunkBytes, extraBytes, block);
    }
  }

  _blockSize = (int)block;
  _extra = (int)extraBytes;
  _chunkSize = (int)chunkBytes;
  _blocksPerChunk = (int)blocks;
  FOUNDATION_ASSERT(_blocksPerChunk > 0);
}

FastAlloc::~FastAlloc()
{
  // In a destructor these virtual calls reach FastAlloc's own FreeAll and DeleteChunk, not an
  // override in a derived class.
  Release();
  _empty.Clear();
  _partial.Clear();
  _full.Clear();
}

// Right only while the counters and the list agree; Alloc and Free change the counters first, so
// they name their lists themselves.
TListBidir<FastAlloc::Chunk> &FastAlloc::ListOf(const Chunk *chunk)
{
  if (chunk->_used == 0) return _empty;
  if (!chunk->_free) return _full;
  return _partial;
}

uint8_t *FastAlloc::BlockArea(const Chunk *chunk) const
{
  return reinterpret_cast<uint8_t *>(const_cast<Chunk *>(chunk)) + ChunkHeaderSize + _extra;
}

FastAlloc::Chunk *FastAlloc::NewChunk()
{
  void *memory = malloc((size_t)_chunkSize);
  if (!memory) return nullptr;
  // Only the link needs building here, since Alloc fills in the header. The malloc pairs with the
  // free in DeleteChunk, so overrides of the two belong together.
  return new (memory) Chunk();
}

void FastAlloc::DeleteChunk(Chunk *chunk)
{
  chunk->Unlink();
  chunk->~Chunk();
  free(chunk);
}

void FastAlloc::DropChunk(Chunk *chunk)
{
  ListOf(chunk).Remove(chunk);
  DeleteChunk(chunk);
}

void FastAlloc::FreeAll()
{
  while (Chunk *chunk = _empty.First()) DropChunk(chunk);
  while (Chunk *chunk = _partial.First()) DropChunk(chunk);
  while (Chunk *chunk = _full.First()) DropChunk(chunk);
}

void FastAlloc::Release()
{
  if (_useCount == 0) return;
  if (--_useCount == 0)
    FreeAll();
  else
    LogF("FastAlloc %s not free when destructed.", _name);
}

void *FastAlloc::Alloc(size_t)
{
  if (_blocksPerChunk <= 0) return nullptr;
  Chunk *chunk = _partial.First();
  if (!chunk) chunk = _empty.First();
  if (!chunk)
  {
    chunk = NewChunk();
    if (!chunk) return nullptr;
    chunk->_null1 = 0;
    chunk->_allocator = this;
    chunk->_used = 0;
    uint8_t *block = BlockArea(chunk);
    chunk->_free = block;
    for (int i = 0; i < _blocksPerChunk; i++, block += _blockSize)
    {
      // Links the blocks in address order, the last one to null. The second word lies in the
      // caller's part and is overwritten once the block goes out.
      Words(block)[0] = i + 1 < _blocksPerChunk ? block + _blockSize : nullptr;
      Words(block)[1] = chunk;
    }
    _empty.Insert(chunk);
  }

  // Counted only once a block is certain, so a failed Alloc leaves no trace.
  _useCount++;
  bool wasEmpty = chunk->_used == 0;
  void **block = Words(chunk->_free);
  // The next link must be read before block[0] is overwritten with the chunk pointer, which Free
  // relies on.
  chunk->_free = block[0];
  chunk->_used++;
  block[0] = chunk;
  if (!chunk->_free)
  {
    (wasEmpty ? _empty : _partial).Remove(chunk);
    _full.Insert(chunk);
  }
  else if (wasEmpty)
  {
    _empty.Remove(chunk);
    _partial.Insert(chunk);
  }

  void *caller = block + 1;
  Fill(caller, _blockSize - W, AllocPattern);
  return caller;
}

void FastAlloc::Free(void *pointer)
{
  if (!pointer) return;
  // Filled before block[1] is set, since that word lies in the filled range; the header word in
  // front stays intact.
  Fill(pointer, _blockSize - W, FreePattern);
  void **block = Words(pointer) - 1;
  Chunk *chunk = static_cast<Chunk *>(block[0]);
  // Stops before any list or count changes, so the block stays counted as out.
  if (chunk->_null1 != 0)
  {
    FOUNDATION_ERROR("FastAlloc chunk header corrupted.");
    ReportF("Chunk %" PRIxPTR ", null %" PRIxPTR, (uintptr_t)chunk, chunk->_null1);
    return;
  }

  bool wasFull = !chunk->_free;
  block[0] = chunk->_free;
  block[1] = chunk;
  chunk->_free = block;
  chunk->_used--;
  if (wasFull)
  {
    _full.Remove(chunk);
    (chunk->_used == 0 ? _empty : _partial).Insert(chunk);
  }
  else if (chunk->_used == 0)
  {
    _partial.Remove(chunk);
    _empty.Insert(chunk);
  }

  // An empty chunk stays only while there is no partial or second empty one: one empty beside full
  // chunks is kept, one empty beside a partial is dropped. This may delete the chunk just used, so
  // nothing below may touch it.
  if (!_keepEmpty && _empty.Size() >= 1 && _empty.Size() + _partial.Size() >= 2)
    while (Chunk *empty = _empty.First()) DropChunk(empty);

  // Reaches zero only once Release has given up the allocator's own use; then even chunks held by
  // _keepEmpty go.
  if (--_useCount == 0) FreeAll();
}

int64_t FastAlloc::AllocatedBytes() const
{
  return (int64_t)_chunkSize * (_empty.Size() + _partial.Size() + _full.Size());
}

FastAlloc::Chunk *FastAlloc::ChunkOfAligned(const void *block, int pageSize)
{
  if (pageSize <= 0 || (pageSize & (pageSize - 1)) != 0)
  {
    FOUNDATION_ERROR("Chunk size is not a power of two.");
    return nullptr;
  }
  // With pageSize 4096, 0x12345 becomes 0x12000. The result is read at once, so the block must lie
  // in a chunk aligned to its size, which the malloc in NewChunk does not promise.
  Chunk *ch = reinterpret_cast<Chunk *>((uintptr_t)block & ~(uintptr_t)(pageSize - 1));
  if (ch->_null1 != 0)
  {
    ErrorF("%s(%d) : Assertion failed '%s'", __FILE__, __LINE__, "ch->null1==0");
    return nullptr;
  }
  FastAlloc *allocator = ch->_allocator;
  if (allocator->_chunkSize != pageSize)
  {
    ErrorF("%s(%d) : Assertion failed '%s'", __FILE__, __LINE__, "allocator->_chunkSize==pageSize");
    return nullptr;
  }
  return ch;
}

bool FastAlloc::IsChunkValid(const Chunk *chunk) const
{
  uintptr_t begin = (uintptr_t)BlockArea(chunk);
  uintptr_t end = begin + (uintptr_t)_blocksPerChunk * (uintptr_t)_blockSize;
  int links = 0;
  // Each link is checked before the loop step reads through it, so a bad pointer is not followed.
  for (void *link = chunk->_free; link; link = Words(link)[0])
  {
    uintptr_t at = (uintptr_t)link;
    // Outside the block area, not at a block's start, or more links than
    // blocks (a loop): the walk stops here.
    if (at < begin || at >= end || (at - begin) % (uintptr_t)_blockSize != 0 || ++links > _blocksPerChunk)
    {
      LogF("Bad pointer %p on %p", link, (const void *)chunk);
      return false;
    }
  }
  return true;
}

bool FastAlloc::CheckChunks() const
{
  bool valid = true;
  for (const TListBidir<Chunk> *list : {&_partial, &_empty, &_full})
    for (Chunk *chunk = list->First(); chunk; chunk = list->Next(chunk))
      if (!IsChunkValid(chunk))
      {
        LogF("Chunk %p in %s not valid", (void *)chunk, _name);
        valid = false;
      }
  return valid;
}

// Registered FastCAllocs, for the statistics report.
static FastCAlloc *GFastCAllocs[FastCAlloc::MaxRegistered];
// Entries below this count are in use, without gaps. Both statics are zeroed before any
// constructor runs, so global allocators can register.
static int GFastCAllocCount;

FastCAlloc::FastCAlloc(int size, const char *name) : FastAlloc(size, name, 3 * WordSize, 0)
{
  if (GFastCAllocCount >= MaxRegistered)
  {
    FOUNDATION_ERROR("Out of FastCAlloc slots");
    return;
  }
  GFastCAllocs[GFastCAllocCount++] = this;
}

FastCAlloc::~FastCAlloc()
{
  for (int i = 0; i < GFastCAllocCount; i++)
  {
    if (GFastCAllocs[i] != this) continue;
    for (int j = i + 1; j < GFastCAllocCount; j++) GFastCAllocs[j - 1] = GFastCAllocs[j];
    GFastCAllocs[--GFastCAllocCount] = nullptr;
    return;
  }
  FOUNDATION_ERROR("FastCAlloc not listed?");
}

namespace
{
int Saturated(int64_t value) { return value > INT32_MAX ? INT32_MAX : (int)value; }

// UseCount includes the allocator's own use, so 9 blocks out of 40 bytes each weigh 400.
int64_t StatsWeight(const FastAlloc *a) { return (int64_t)a->BlockSize() * a->UseCount(); }

int CompareStats(const FastAlloc *const *a, const FastAlloc *const *b)
{
  // Compared rather than subtracted, as a 64-bit difference may not fit the int result.
  int64_t wa = StatsWeight(*a), wb = StatsWeight(*b);
  return wa > wb ? -1 : wa < wb ? 1 : 0;
}
} // namespace

void FastAlloc::ReportStats()
{
  // Room for every registered allocator on the stack.
  FastAlloc *buffer[FastCAlloc::MaxRegistered];
  AutoArray<FastAlloc *, MemAllocExternal> used(AllocatorInit, buffer, (int32_t)sizeof buffer);
  for (int i = 0; i < GFastCAllocCount; i++)
    if (GFastCAllocs[i]->AllocatedBytes() > 0) used.Add(GFastCAllocs[i]);
  QSort(used.Data(), used.Size(), CompareStats);
  for (const FastAlloc *a : used)
    LogF("%10s: requested %d, allocated %d", a->Name(), Saturated((int64_t)(a->BlockSize() - W) * a->UseCount()),
         Saturated(a->AllocatedBytes()));
}
