// Array allocator policy over the Windows global heap (see the policy
// interface in foundation/Containers/autoArray.hpp): blocks come from
// GlobalAlloc(GMEM_FIXED), are resized in place with GlobalReAlloc without
// flags (which never moves a fixed block) and go back with GlobalFree.
// Windows only.
#pragma once

#ifdef _WIN32

#include "foundation/Containers/autoArray.hpp"

#include <cstddef>
#include <type_traits>

class MemAllocGlobal
{
public:
  MemAllocGlobal() {}
  MemAllocGlobal(const MemAllocGlobal &) = delete;
  MemAllocGlobal &operator=(const MemAllocGlobal &) = delete;

  int MinGrow() const { return 32; }
  void *Alloc(size_t &bytes);
  bool ResizeInPlace(void *block, size_t bytes);
  void Free(void *block);
};

// The policy holds nothing, so such an array holds no pointer into itself.
template <class Type>
struct IsBitwiseRelocatable<AutoArray<Type, MemAllocGlobal>> : std::true_type
{
};

#endif
