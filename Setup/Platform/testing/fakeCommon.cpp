/*
 * Holds one last error per thread, which the Fail helpers set in the step that returns it, and the
 * text tests and counters that the parts of a fake share.
 */
#include "Setup/Platform/testing/fakeCommon.hpp"

namespace
{
thread_local uint32_t GFakeLastError = SysConst::ErrorSuccess;
constexpr uint64_t OneSecond = 10000000ull;
} // namespace

namespace FakeCommon
{
uint32_t Fail(uint32_t error)
{
  GFakeLastError = error;
  return error;
}

bool FailBool(uint32_t error)
{
  GFakeLastError = error;
  return false;
}

uint32_t LastError() { return GFakeLastError; }

CString Lower(const CString &text)
{
  CString lower(text);
  lower.MakeLower();
  return lower;
}

bool IsDrivePart(const CString &part)
{
  if (part.GetLength() != 2 || part.GetString()[1] != ':') return false;
  CStringChar c = part.GetString()[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool HasPrefixPath(const CString &key, const CString &prefix)
{
  if (key.GetLength() < prefix.GetLength() || key.Left(prefix.GetLength()) != prefix) return false;
  // Equal lengths mean the same key; otherwise a separator must follow the prefix, so that c:\ab
  // does not count as below c:\a.
  return key.GetLength() == prefix.GetLength() || key.GetString()[prefix.GetLength()] == '\\';
}
} // namespace FakeCommon

uint64_t FakeCounters::Tick() { return _clock += OneSecond; }

SysHandle FakeCounters::NextHandle() { return _nextHandle.fetch_add(4); }

SysHandle FakeCounters::NextPin() { return ++_nextHandle; }
