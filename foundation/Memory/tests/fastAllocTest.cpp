#include "foundation/Memory/fastAlloc.hpp"

#include "foundation/testing/captureSink.hpp"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int W = (int)sizeof(void *);
constexpr bool Is32Bit = sizeof(void *) == 4;

// Remembers the chunks it hands out, and can be told that the heap is gone.
class TrackingAlloc : public FastAlloc
{
public:
  using FastAlloc::FastAlloc;
  std::vector<Chunk *> created;
  int deleted = 0;
  bool heapFails = false;

protected:
  Chunk *NewChunk() override
  {
    if (heapFails) return nullptr;
    Chunk *chunk = FastAlloc::NewChunk();
    created.push_back(chunk);
    return chunk;
  }
  void DeleteChunk(Chunk *chunk) override
  {
    deleted++;
    FastAlloc::DeleteChunk(chunk);
  }
};

FastAlloc::Chunk *ChunkOf(void *block) { return static_cast<FastAlloc::Chunk *>(static_cast<void **>(block)[-1]); }

std::string Format(const char *format, ...)
{
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

bool AllWords(const void *bytes, int size, uint32_t pattern)
{
  for (int i = 0; i + 4 <= size; i += 4)
  {
    uint32_t word;
    memcpy(&word, static_cast<const char *>(bytes) + i, 4);
    if (word != pattern) return false;
  }
  return true;
}
} // namespace

TEST(FastAllocTest, GeometryFollowsTheWordSize)
{
  // What every geometry keeps; the exact figures are pinned below.
  struct Case
  {
    int size, extra, chunk;
    int expectedChunk;
  } cases[] = {
    {4, 0, 0, 4096},     {30, 0, 0, 4096},   {36, 0, 0, 4096}, {0, 0, 0, 4096},     {-7, 0, 0, 4096},
    {2100, 0, 0, 32768}, {2100, 0, 4096, 4096}, // an explicit chunk size is never doubled
    {100, 3 * W, 0, 4096}, {100, 0, 1000, 1000},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " extra " << c.extra << " chunk " << c.chunk);
    FastAlloc a(c.size, "geometry", c.extra, c.chunk);
    const int block = a.BlockSize();
    // A block holds the size asked for behind its one-word header, in whole
    // words.
    EXPECT_GE(block, (c.size > 0 ? c.size : 0) + W);
    EXPECT_EQ(block % W, 0);
    EXPECT_EQ(a.ChunkSize(), c.expectedChunk);
    EXPECT_EQ(a.ExtraHeader(), c.extra);
    // As many blocks as fit behind the chunk header and the extra header.
    const int room = c.expectedChunk - c.extra - FastAlloc::ChunkHeaderSize;
    EXPECT_LE(a.BlocksPerChunk() * block, room);
    EXPECT_GT((a.BlocksPerChunk() + 1) * block, room);
    // At most a twentieth of a default-sized chunk stays unused.
    if (c.chunk == 0)
    {
      EXPECT_LE((a.ChunkSize() - a.BlocksPerChunk() * a.BlockSize()) * 20, a.ChunkSize());
    }
  }
  EXPECT_EQ(FastAlloc::ChunkHeaderSize, 6 * W);

  struct Pinned
  {
    int size, block, align, chunk, blocks;
  };
  const std::vector<Pinned> pinned = Is32Bit ? std::vector<Pinned>{{4, 8, 4, 4096, 509},
                                                                    {30, 36, 4, 4096, 113},
                                                                    {36, 40, 8, 4096, 101},
                                                                    {2100, 2104, 8, 32768, 15}}
                                             : std::vector<Pinned>{{4, 16, 8, 4096, 253},
                                                                    {36, 48, 8, 4096, 84},
                                                                    {2100, 2112, 8, 32768, 15}};
  for (const Pinned &p : pinned)
  {
    SCOPED_TRACE(p.size);
    FastAlloc a(p.size, "pinned");
    EXPECT_EQ(a.BlockSize(), p.block);
    EXPECT_EQ(FastAlloc::BlockAlignment(p.size), p.align);
    EXPECT_EQ(a.ChunkSize(), p.chunk);
    EXPECT_EQ(a.BlocksPerChunk(), p.blocks);
  }
  if (Is32Bit)
  {
    EXPECT_EQ(FastAlloc::ChunkHeaderSize, 24);
  }
}

TEST(FastAllocTest, OddExtraHeaderIsRoundedToWholeWords)
{
  FastAlloc a(8, "extra", 3);
  EXPECT_EQ(a.ExtraHeader(), W);
  void *p = a.Alloc();
  EXPECT_EQ((uintptr_t)p % W, 0u);
  a.Free(p);
}

TEST(FastAllocTest, ChunksMoveBetweenPartialEmptyAndFull)
{
  // Two blocks per chunk.
  TrackingAlloc a(W, "moves", 0, 6 * W + 2 * 2 * W);
  ASSERT_EQ(a.BlocksPerChunk(), 2);
  auto lists = [&] { return std::vector<int>{a.PartialChunks(), a.EmptyChunks(), a.FullChunks()}; };
  EXPECT_EQ(lists(), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(a.UseCount(), 1);

  void *a1 = a.Alloc();
  EXPECT_EQ(lists(), (std::vector<int>{1, 0, 0}));
  void *a2 = a.Alloc();
  EXPECT_EQ(lists(), (std::vector<int>{0, 0, 1}));
  void *b1 = a.Alloc();
  EXPECT_EQ(lists(), (std::vector<int>{1, 0, 1}));
  ASSERT_EQ(a.created.size(), 2u);
  EXPECT_EQ(ChunkOf(a1), a.created[0]);
  EXPECT_EQ(ChunkOf(a2), a.created[0]);
  EXPECT_EQ(ChunkOf(b1), a.created[1]);
  EXPECT_EQ((char *)a2 - (char *)a1, a.BlockSize()); // blocks come in address order
  EXPECT_EQ(a.UseCount(), 4);

  a.Free(a1); // full -> partial
  EXPECT_EQ(lists(), (std::vector<int>{2, 0, 0}));
  a.Free(a2); // empty while another chunk is partial: deleted at once
  EXPECT_EQ(lists(), (std::vector<int>{1, 0, 0}));
  EXPECT_EQ(a.deleted, 1);
  a.Free(b1); // the only non-full chunk: kept in reserve
  EXPECT_EQ(lists(), (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(a.deleted, 1);
  EXPECT_EQ(a.UseCount(), 1);

  // The reserve chunk serves the next blocks; freeing from full straight to
  // partial and then empty keeps it again.
  void *c1 = a.Alloc();
  void *c2 = a.Alloc();
  EXPECT_EQ(a.created.size(), 2u);
  EXPECT_EQ(lists(), (std::vector<int>{0, 0, 1}));
  a.Free(c2);
  a.Free(c1);
  EXPECT_EQ(lists(), (std::vector<int>{0, 1, 0}));
  a.Free(nullptr);
  EXPECT_EQ(a.UseCount(), 1);

  // With a partial and an empty chunk, the partial one serves first.
  a.SetKeepEmptyChunks(true);
  void *d1 = a.Alloc();
  void *d2 = a.Alloc();
  void *e1 = a.Alloc();
  a.Free(e1);
  a.Free(d2);
  EXPECT_EQ(lists(), (std::vector<int>{1, 1, 0}));
  void *next = a.Alloc();
  EXPECT_EQ(ChunkOf(next), ChunkOf(d1));
  EXPECT_EQ(lists(), (std::vector<int>{0, 1, 1}));
  a.Free(next);
  a.Free(d1);
}

TEST(FastAllocTest, SingleBlockChunksAndKeepingEmptyChunks)
{
  TrackingAlloc a(W, "single", 0, 6 * W + 2 * W);
  ASSERT_EQ(a.BlocksPerChunk(), 1);
  void *x = a.Alloc();
  void *y = a.Alloc();
  EXPECT_EQ(a.FullChunks(), 2);
  a.Free(x); // full -> empty, the only non-full chunk
  EXPECT_EQ(a.EmptyChunks(), 1);
  EXPECT_EQ(a.FullChunks(), 1);
  a.Free(y); // a second empty chunk: both go
  EXPECT_EQ(a.EmptyChunks(), 0);
  EXPECT_EQ(a.deleted, 2);

  a.SetKeepEmptyChunks(true);
  x = a.Alloc();
  y = a.Alloc();
  a.Free(x);
  a.Free(y);
  EXPECT_EQ(a.EmptyChunks(), 2);
  a.FreeAll();
  EXPECT_EQ(a.EmptyChunks(), 0);
  EXPECT_EQ(a.deleted, 4);
}

TEST(FastAllocTest, FillPatterns)
{
  FastAlloc a(8 * W, "fill");
  const int callerBytes = a.BlockSize() - W;
  void *p = a.Alloc();
  void *q = a.Alloc(); // keeps the chunk alive while p is inspected after its free
  EXPECT_TRUE(AllWords(p, callerBytes, FastAlloc::AllocPattern));
  memset(p, 0, callerBytes);
  a.Free(p);
  // The first caller word holds the block's chunk again; the rest is the free pattern.
  EXPECT_EQ(static_cast<void **>(p)[0], (void *)ChunkOf(q));
  EXPECT_TRUE(AllWords(static_cast<char *>(p) + W, callerBytes - W, FastAlloc::FreePattern));
  void *again = a.Alloc();
  EXPECT_EQ(again, p); // freed blocks go to the front of the free list
  EXPECT_TRUE(AllWords(again, callerBytes, FastAlloc::AllocPattern));
  a.Free(again);
  a.Free(q);
}

TEST(FastAllocTest, FailingHeapGivesNullAndLeavesNoTrace)
{
  CaptureSink sink;
  {
    TrackingAlloc a(16, "noheap");
    a.heapFails = true;
    EXPECT_EQ(a.Alloc(), nullptr);
    EXPECT_EQ(a.Alloc(), nullptr);
    EXPECT_EQ(a.UseCount(), 1);
    a.heapFails = false;
    void *p = a.Alloc();
    ASSERT_NE(p, nullptr);
    a.Free(p);
  }
  EXPECT_TRUE(sink.Texts().empty()); // destroyed with nothing outstanding: no report

  // A block that cannot fit any chunk: reported once, then Alloc fails.
  sink.Clear();
  FastAlloc tooSmall(64, "tiny", 0, 32);
  EXPECT_EQ(tooSmall.BlocksPerChunk(), 0);
  ASSERT_EQ(sink.Texts(CaptureSink::Error).size(), 1u);
  EXPECT_NE(sink.Texts(CaptureSink::Error)[0].find("Assertion failed '_blocksPerChunk > 0'"), std::string::npos);
  EXPECT_EQ(tooSmall.Alloc(), nullptr);

  // A block or an extra header beyond the largest chunk gives no blocks, even
  // when the explicit chunk size is larger still (no shortened block).
  const int huge = 1500 * 1000 * 1000;
  const struct
  {
    int size, extra;
  } oversized[] = {{huge, 0}, {16, huge}};
  for (const auto &c : oversized)
  {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " extra " << c.extra);
    sink.Clear();
    FastAlloc a(c.size, "oversized", c.extra, INT32_MAX);
    EXPECT_EQ(a.BlocksPerChunk(), 0);
    EXPECT_EQ(sink.Texts(CaptureSink::Error).size(), 1u);
    EXPECT_EQ(a.Alloc(), nullptr);
  }
}

TEST(FastAllocTest, CorruptedChunkHeaderIsReportedAndTheBlockKept)
{
  FastAlloc a(16, "corrupt");
  void *p = a.Alloc();
  void *q = a.Alloc();
  FastAlloc::Chunk *chunk = ChunkOf(p);
  chunk->_null1 = 0xBAD;
  {
    CaptureSink sink;
    a.Free(p);
    std::vector<CaptureSink::Message> messages = sink.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].channel, CaptureSink::Error);
    EXPECT_EQ(messages[0].text.find("foundation/Memory/fastAlloc.cpp("), 0u) << messages[0].text;
    EXPECT_NE(messages[0].text.find(") : FastAlloc chunk header corrupted."), std::string::npos);
    EXPECT_EQ(messages[1].channel, CaptureSink::Report);
    EXPECT_EQ(messages[1].text, Format("Chunk %" PRIxPTR ", null bad", (uintptr_t)chunk));
  }
  EXPECT_EQ(a.UseCount(), 3); // nothing was freed
  chunk->_null1 = 0;
  a.Free(p);
  a.Free(q);
  EXPECT_EQ(a.UseCount(), 1);
}

TEST(FastAllocTest, OutstandingBlocksAtDestructionAreLogged)
{
  CaptureSink sink;
  FastAlloc::Chunk *leaked;
  {
    TrackingAlloc a(16, "leaky");
    a.Alloc();
    ASSERT_EQ(a.created.size(), 1u);
    leaked = a.created[0];
  }
  EXPECT_EQ(sink.Texts(CaptureSink::Log), (std::vector<std::string>{"FastAlloc leaky not free when destructed."}));
  EXPECT_FALSE(leaked->IsLinked());
  free(leaked); // the allocator leaves its chunks behind
}

TEST(FastAllocTest, FastCAllocTableHolds256)
{
  CaptureSink sink;
  std::vector<std::unique_ptr<FastCAlloc>> allocators;
  for (int i = 0; i < FastCAlloc::MaxRegistered; i++) allocators.emplace_back(new FastCAlloc(8, "slot"));
  EXPECT_TRUE(sink.Texts().empty());
  EXPECT_EQ(allocators[0]->ExtraHeader(), 3 * W);
  EXPECT_EQ(allocators[0]->ChunkSize(), 4096);

  allocators.emplace_back(new FastCAlloc(8, "extra"));
  std::vector<std::string> errors = sink.Texts(CaptureSink::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(") : Out of FastCAlloc slots"), std::string::npos) << errors[0];

  // The one that found no slot is not listed when it goes.
  sink.Clear();
  allocators.pop_back();
  errors = sink.Texts(CaptureSink::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(") : FastCAlloc not listed?"), std::string::npos) << errors[0];

  // Freeing a slot makes room again.
  sink.Clear();
  allocators.erase(allocators.begin() + 10);
  allocators.emplace_back(new FastCAlloc(8, "reused"));
  allocators.clear();
  EXPECT_TRUE(sink.Texts().empty());
}

TEST(FastAllocTest, ReportStatsListsBusyAllocatorsLargestFirst)
{
  std::unique_ptr<FastCAlloc> beta(new FastCAlloc(100, "beta"));
  std::unique_ptr<FastCAlloc> idle(new FastCAlloc(8, "idle"));
  std::unique_ptr<FastCAlloc> alpha(new FastCAlloc(4, "alpha"));
  std::unique_ptr<FastCAlloc> gone(new FastCAlloc(4, "gone"));
  std::unique_ptr<FastCAlloc> gamma(new FastCAlloc(200, "gamma"));
  gone.reset(); // later entries move down in the table

  std::vector<void *> blocks;
  auto take = [&](FastAlloc &a, int n) {
    for (int i = 0; i < n; i++) blocks.push_back(a.Alloc());
  };
  take(*alpha, 100);
  take(*beta, 1);
  take(*gamma, 2);

  CaptureSink sink;
  FastAlloc::ReportStats();
  auto line = [](const FastAlloc &a) {
    return Format("%10s: requested %d, allocated %d", a.Name(), (a.BlockSize() - W) * a.UseCount(), a.ChunkSize());
  };
  EXPECT_EQ(sink.Texts(CaptureSink::Log), (std::vector<std::string>{line(*alpha), line(*gamma), line(*beta)}));
  if (Is32Bit)
  {
    EXPECT_EQ(sink.Texts(CaptureSink::Log),
              (std::vector<std::string>{"     alpha: requested 404, allocated 4096",
                                        "     gamma: requested 600, allocated 8192",
                                        "      beta: requested 200, allocated 4096"}));
  }

  for (size_t i = 0; i < blocks.size(); i++)
  {
    FastAlloc &owner = i < 100 ? *alpha : i < 101 ? *beta : *gamma;
    owner.Free(blocks[i]);
  }
  sink.Clear();
  FastAlloc::ReportStats(); // the reserve chunks still count
  EXPECT_EQ(sink.Texts(CaptureSink::Log).size(), 3u);
}

TEST(FastAllocTest, ChunkChecks)
{
  // Chunks aligned to their size, so that a block's chunk can be found by
  // masking its address.
  class AlignedAlloc : public FastAlloc
  {
  public:
    alignas(4096) unsigned char pool[2][4096];
    bool busy[2] = {false, false};
    AlignedAlloc() : FastAlloc(16, "aligned", 0, 4096) {}
    ~AlignedAlloc() override { FreeAll(); }

  protected:
    Chunk *NewChunk() override
    {
      for (int i = 0; i < 2; i++)
        if (!busy[i])
        {
          busy[i] = true;
          return new (pool[i]) Chunk();
        }
      return nullptr;
    }
    void DeleteChunk(Chunk *chunk) override { busy[(unsigned char *)chunk == pool[1]] = false; }
  };
  std::unique_ptr<AlignedAlloc> a(new AlignedAlloc);
  void *first = a->Alloc();
  void *second = a->Alloc();
  FastAlloc::Chunk *chunk = ChunkOf(first);
  ASSERT_EQ((void *)chunk, (void *)a->pool[0]);

  CaptureSink sink;
  EXPECT_EQ(FastAlloc::ChunkOfAligned(second, 4096), chunk);
  EXPECT_TRUE(a->IsChunkValid(chunk));
  EXPECT_TRUE(a->CheckChunks());
  EXPECT_TRUE(sink.Texts().empty());

  // Masking with a size that is not the chunk's.
  EXPECT_EQ(FastAlloc::ChunkOfAligned(first, 2048), nullptr);
  ASSERT_EQ(sink.Texts(CaptureSink::Error).size(), 1u);
  EXPECT_NE(sink.Texts(CaptureSink::Error)[0].find("Assertion failed 'allocator->_chunkSize==pageSize'"),
            std::string::npos);

  sink.Clear();
  chunk->_null1 = 1;
  EXPECT_EQ(FastAlloc::ChunkOfAligned(first, 4096), nullptr);
  ASSERT_EQ(sink.Texts(CaptureSink::Error).size(), 1u);
  EXPECT_NE(sink.Texts(CaptureSink::Error)[0].find("Assertion failed 'ch->null1==0'"), std::string::npos);
  chunk->_null1 = 0;

  // Bad links in the free list: outside the chunk, inside but not at a
  // block, and a loop. Each one is reported without walking on.
  void **freeBlock = static_cast<void **>(chunk->_free);
  void *savedLink = freeBlock[0];
  void *badLinks[] = {&sink, (char *)freeBlock + 4, freeBlock};
  for (void *bad : badLinks)
  {
    sink.Clear();
    freeBlock[0] = bad;
    EXPECT_FALSE(a->IsChunkValid(chunk));
    EXPECT_FALSE(a->CheckChunks());
    EXPECT_EQ(sink.Texts(CaptureSink::Log),
              (std::vector<std::string>{Format("Bad pointer %p on %p", bad, (void *)chunk),
                                        Format("Bad pointer %p on %p", bad, (void *)chunk),
                                        Format("Chunk %p in aligned not valid", (void *)chunk)}));
  }
  freeBlock[0] = savedLink;
  EXPECT_TRUE(a->CheckChunks());

  a->Free(first);
  a->Free(second);
}
