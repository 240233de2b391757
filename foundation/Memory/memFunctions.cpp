/*
 * Backs the allocator interface with the C heap and adds the two helpers that deal with failure
 * and size overflow. The New, Realloc and NewPage forms hand a null from the heap straight back,
 * so the caller decides when to call OnOutOfMemory.
 */
#include "foundation/Memory/memFunctions.hpp"

#include "foundation/Framework/appFrame.hpp"

#include <cstdint>
#include <cstdlib>

void *MemFunctions::New(size_t size, const char *, int) { return malloc(size); }
void *MemFunctions::New(size_t size) { return malloc(size); }
void MemFunctions::Delete(void *block, const char *, int) { free(block); }
void MemFunctions::Delete(void *block) { free(block); }
void *MemFunctions::Realloc(void *block, size_t size, const char *, int) { return realloc(block, size); }
void *MemFunctions::Realloc(void *block, size_t size) { return realloc(block, size); }
void *MemFunctions::Resize(void *, size_t) { return nullptr; }
void *MemFunctions::NewPage(size_t size, size_t) { return malloc(size); }
void MemFunctions::DeletePage(void *block, size_t) { free(block); }
size_t MemFunctions::GetPageSize() { return 4096; }

static MemFunctions GDefaultMemFunctions;
MemFunctions *GMemFunctions = &GDefaultMemFunctions;

void OnOutOfMemory(size_t bytes)
{
  ErrorF("%s(%d) : Out of memory (%llu bytes requested)", __FILE__, __LINE__, (unsigned long long)bytes);
  abort();
}

size_t CheckedAllocSize(size_t count, size_t elementSize, size_t extra)
{
  size_t bytes;
  // Both builtins return true on overflow, and the second adds to the product the first has
  // stored. The INT32_MAX limit also rejects sizes that fit in size_t: 536870912 elements of 4
  // bytes make 2147483648, one too many.
  if (__builtin_mul_overflow(count, elementSize, &bytes) || __builtin_add_overflow(bytes, extra, &bytes) ||
      bytes > (size_t)INT32_MAX)
    OnOutOfMemory(SIZE_MAX);
  return bytes;
}
