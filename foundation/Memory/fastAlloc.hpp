// Fixed-size block allocator. Equal blocks are carved out of larger chunks
// taken from the C heap; each chunk keeps its own free list, and the chunks
// sit in three lists by state (partial, empty, full), so both Alloc and Free
// take constant time. At most one empty chunk is kept in reserve.
//
// Geometry, with W the size of a pointer (4 on 32-bit Windows):
//   block  = size + W (the header word naming the chunk), at least 2W, rounded
//            up to the alignment: 2W when the block is above 8W and a multiple
//            of 2W, else W;
//   chunk  = the given size, or 4096 by default; a default chunk doubles
//            while more than a twentieth of it would stay unused;
//   blocks per chunk = (chunk - extra header - 6W) / block.
// Blocks (and so the pointers handed out) are aligned to W.
//
// No lock: an allocator belongs to one thread at a time.
#pragma once

#include "foundation/Containers/listBidir.hpp"

#include <cstddef>
#include <cstdint>

class FastAlloc
{
public:
  // Front of every chunk; the block area follows it and the extra header.
  struct ChunkHeader
  {
    uintptr_t _null1;       // always 0; anything else means the header was overwritten
    FastAlloc *_allocator;  // owner
    intptr_t _used;         // blocks handed out from this chunk
    void *_free;            // first free block, or null
  };
  struct Chunk : ChunkHeader, TLinkBidir<0>
  {
  };

  static constexpr int WordSize = (int)sizeof(void *);
  static constexpr int ChunkHeaderSize = (int)sizeof(Chunk);
  static constexpr int DefaultChunkSize = 4096;
  // Caller bytes of a block just handed out / just given back.
  static constexpr uint32_t AllocPattern = 0x7F8F7F8F;
  static constexpr uint32_t FreePattern = 0x7F817F81;

  // size: bytes the caller needs per block; extra: bytes reserved in each
  // chunk after its header (rounded up to whole words); chunk: bytes per
  // chunk, or <= 0 for the default.
  FastAlloc(int size, const char *name, int extra = 0, int chunk = 0);
  virtual ~FastAlloc();
  FastAlloc(const FastAlloc &) = delete;
  FastAlloc &operator=(const FastAlloc &) = delete;

  // A block of the allocator's size (the argument does not matter), or null
  // when no chunk can be had.
  void *Alloc(size_t size = 0);
  // Gives a block back; null is ignored.
  void Free(void *block);

  // Deletes every chunk, empty ones first, then partial, then full.
  virtual void FreeAll();
  // Drops the allocator's own use; the chunks go when nothing else is out.
  virtual void Release();

  // Logs the registered FastCAllocs that hold chunks, largest first.
  static void ReportStats();

  // Alignment that the geometry gives a block for `size` caller bytes.
  static int BlockAlignment(int size);

  // Diagnostics. For chunks aligned to their own size: finds a block's chunk
  // by masking the block address with pageSize (null when the chunk fails
  // its checks).
  static Chunk *ChunkOfAligned(const void *block, int pageSize);
  // True when every link of the chunk's free list is a block of its block
  // area; reports the first bad link.
  bool IsChunkValid(const Chunk *chunk) const;
  // Checks the free lists of all chunks, reporting each bad chunk.
  bool CheckChunks() const;

  const char *Name() const { return _name; }
  int BlockSize() const { return _blockSize; }
  int ChunkSize() const { return _chunkSize; }
  int BlocksPerChunk() const { return _blocksPerChunk; }
  int ExtraHeader() const { return _extra; }
  int UseCount() const { return _useCount; }
  int PartialChunks() const { return _partial.Size(); }
  int EmptyChunks() const { return _empty.Size(); }
  int FullChunks() const { return _full.Size(); }
  // Bytes taken by all chunks.
  int64_t AllocatedBytes() const;
  void SetKeepEmptyChunks(bool keep) { _keepEmpty = keep; }

protected:
  // Where chunks come from: one block of ChunkSize() bytes, its link cleared,
  // or null when none can be had. The allocator fills in the header.
  virtual Chunk *NewChunk();
  // Gives a chunk back; the allocator has taken it out of its list already.
  virtual void DeleteChunk(Chunk *chunk);

private:
  void DropChunk(Chunk *chunk);
  TListBidir<Chunk> &ListOf(const Chunk *chunk);
  uint8_t *BlockArea(const Chunk *chunk) const;

  TListBidir<Chunk> _partial;
  TListBidir<Chunk> _empty;
  TListBidir<Chunk> _full;
  const char *_name;
  int _extra;
  int _blockSize;
  int _chunkSize;
  int _blocksPerChunk;
  int _useCount;
  bool _keepEmpty;
};

// A FastAlloc with a three-word extra header and the default chunk size that
// enters itself in a global table (at most 256 allocators) for ReportStats.
class FastCAlloc : public FastAlloc
{
public:
  static constexpr int MaxRegistered = 256;

  FastCAlloc(int size, const char *name);
  ~FastCAlloc() override;
};
