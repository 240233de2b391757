// The global allocator interface that all container storage goes through.
#pragma once

#include <cstddef>

class MemFunctions
{
public:
  virtual void *New(size_t size, const char *file, int line);
  virtual void *New(size_t size);
  virtual void Delete(void *block, const char *file, int line);
  virtual void Delete(void *block);
  virtual void *Realloc(void *block, size_t size, const char *file, int line);
  virtual void *Realloc(void *block, size_t size);
  // Resizes a block in place; returns null when it cannot (the default always declines).
  virtual void *Resize(void *block, size_t size);
  virtual void *NewPage(size_t size, size_t alignment);
  virtual void DeletePage(void *block, size_t size);
  virtual size_t GetPageSize();
};

// Points at the statically initialised default instance; never replaced.
extern MemFunctions *GMemFunctions;

// The foundation's one policy for allocation failure (the heap declines, or a
// size computation would overflow): a report through ErrorF, then the process
// ends. Nothing returns from here.
[[noreturn]] void OnOutOfMemory(size_t bytes);

// size = count * elementSize + extra, or OnOutOfMemory when that overflows.
size_t CheckedAllocSize(size_t count, size_t elementSize, size_t extra = 0);
