/*
 * Defines the non-placement delete here, so the header needs no appFrame.hpp.
 */
#include "foundation/Containers/compactBuf.hpp"

#include "foundation/Framework/appFrame.hpp"

void CompactBufferObject::operator delete(void *) noexcept
{
  FOUNDATION_ERROR("delete: Should be never used.");
}
