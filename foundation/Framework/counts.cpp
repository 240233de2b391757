/*
 * Changes and reads reference counts, with FOUNDATION_PLAIN_COUNTS choosing at compile time
 * between plain arithmetic and the atomic Platform operations.
 */
#include "foundation/Framework/counts.hpp"

#include "foundation/Framework/platform.hpp"

namespace Counts
{
#ifdef FOUNDATION_PLAIN_COUNTS
int32_t Increment(int32_t *count) { return ++*count; }
int32_t Decrement(int32_t *count) { return --*count; }
int32_t Load(const int32_t *count) { return *count; }
bool AreAtomic() { return false; }
#else
int32_t Increment(int32_t *count) { return Platform::AtomicIncrement(count); }
int32_t Decrement(int32_t *count) { return Platform::AtomicDecrement(count); }
int32_t Load(const int32_t *count) { return Platform::AtomicLoad(count); }
bool AreAtomic() { return true; }
#endif
} // namespace Counts

#ifdef FOUNDATION_PLAIN_COUNTS
// A const object is local to its file by default; extern gives it the linkage other files need.
extern "C" const int FoundationPlainCounts = 1;
#endif
