#include "foundation/Memory/memAllocGlobal.hpp"

#include <windows.h>

static_assert(sizeof(SIZE_T) == sizeof(size_t), "block sizes");
static_assert(GMEM_FIXED == 0, "a fixed block's handle is its address");

void *MemAllocGlobal::Alloc(size_t &bytes) { return GlobalAlloc(GMEM_FIXED, bytes); }

bool MemAllocGlobal::ResizeInPlace(void *block, size_t bytes)
{
  // Without GMEM_MOVEABLE the block either stays where it is or the call fails.
  HGLOBAL resized = GlobalReAlloc(block, bytes, 0);
  return resized != nullptr && resized == block;
}

void MemAllocGlobal::Free(void *block) { GlobalFree(block); }
