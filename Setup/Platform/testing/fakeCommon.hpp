// What the parts of the fake system share (see fakeSystem.hpp): the error
// of the last failed call on each thread, one clock and one supply of
// handles, and the helpers for the texts of paths and keys.
#pragma once

#include "Setup/Platform/system.hpp"

#include <atomic>
#include <cstdint>

namespace FakeCommon
{
// Sets the calling thread's last error and returns it (or false).
uint32_t Fail(uint32_t error);
bool FailBool(uint32_t error);
uint32_t LastError();

CString Lower(const CString &text);
// "C:" and the like.
bool IsDrivePart(const CString &part);
// Whether key is prefix itself or lies below it ('\' between parts).
bool HasPrefixPath(const CString &key, const CString &prefix);
} // namespace FakeCommon

// The clock and the handles of one fake. The clock starts at 2026-01-01 and
// ticks one second per change, for files and keys alike, so that their times
// keep the order of the changes; the handles come from one sequence so that
// no two parts hand out the same one (CloseSysHandle closes either kind).
class FakeCounters
{
public:
  // The time of a change, in FILETIME units.
  uint64_t Tick();
  // A handle of a process, library, module or bitmap.
  SysHandle NextHandle();
  // A handle that holds a folder.
  SysHandle NextPin();

private:
  std::atomic<uint64_t> _clock{134116992000000000ull}; // 2026-01-01 00:00:00 UTC
  std::atomic<SysHandle> _nextHandle{0x100};
};
