// The reference counts of shared objects (RefCount) and shared strings
// (RString records). They are atomic, so that references may be copied and
// released on any thread. The uninstaller's earlier build, which is
// single-threaded, changes them with plain increments and decrements: it
// links a second build of counts.cpp (the object library
// foundation_plain_counts, FOUNDATION_PLAIN_COUNTS) ahead of the
// foundation, whose own counts.cpp it then never takes. That is why these
// are not inline: a program has one kind of count throughout.
#pragma once

#include <cstdint>

namespace Counts
{
// Both return the new value.
int32_t Increment(int32_t *count);
int32_t Decrement(int32_t *count);
int32_t Load(const int32_t *count);
// Whether the program's counts are atomic (false in the plain build).
bool AreAtomic();
} // namespace Counts

// Defined by the plain build only: a program that must count plainly names
// it, so that it does not link without that build.
extern "C" const int FoundationPlainCounts;
