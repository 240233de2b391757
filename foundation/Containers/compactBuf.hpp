// Objects laid out inside a compact buffer share its storage and are never
// freed one by one: the buffer goes away as a whole. Such objects derive from
// CompactBufferObject, are built in place with placement new, and a delete of
// one of them runs its destructors, reports the mistake and frees nothing.
#pragma once

#include <cstddef>

class CompactBufferObject
{
public:
  virtual ~CompactBufferObject() {}

  static void *operator new(size_t, void *where) noexcept { return where; }
  // Pairs with the placement new above when a constructor throws.
  static void operator delete(void *, void *) noexcept {}
  // Reports "delete: Should be never used." and leaves the storage alone.
  static void operator delete(void *block) noexcept;
};
