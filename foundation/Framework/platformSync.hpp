// Platform seam for time bases and synchronisation: the performance counter,
// the processor's time-stamp counter, thread affinity, sleeping, events and
// critical sections with their condition variables. platformSyncWin32.cpp and platformSyncPosix.cpp are the
// two sides.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform
{
// High-resolution counter (QueryPerformanceCounter; natively a monotonic
// clock in nanoseconds). QueryPerfFrequency fails (returns false or gives 0)
// when the machine has no such counter.
bool QueryPerfFrequency(int64_t &frequency);
int64_t QueryPerfCounter();

// The processor's time-stamp counter (RDTSC); on processors without one the
// performance counter stands in.
uint64_t ReadTimeStampCounter();
// CPUID leaf 0x80000007, EDX bit 8: the time-stamp counter runs at a constant
// rate in every power state.
bool HasInvariantTimeStampCounter();

// Processors the process may run on (bit n = processor n); 0 when unknown.
uint64_t GetProcessAffinity();
// Binds the calling thread to the processors of the mask; false on failure.
bool SetThreadAffinity(uint64_t mask);

void Sleep(uint32_t milliseconds);

// Processor hint inside spin-wait loops.
inline void PauseHint()
{
#if defined(__i386__) || defined(__x86_64__)
  __builtin_ia32_pause();
#endif
}

// Events: an opaque handle (a Win32 event, natively a mutex and condition
// variable). A manual-reset event stays signalled until reset and releases
// every waiter; an auto-reset event releases one waiter and resets itself.
typedef void *EventHandle;
constexpr uint32_t WaitInfinite = 0xFFFFFFFFu;

// Null when the event cannot be created.
EventHandle CreateSyncEvent(bool manualReset, bool initiallySignalled);
bool SetSyncEvent(EventHandle event);
bool ResetSyncEvent(EventHandle event);
// True when the wait ends with the event signalled; false on time-out,
// failure or a null handle.
bool WaitSyncEvent(EventHandle event, uint32_t milliseconds);
void CloseSyncEvent(EventHandle event);

// A recursive lock kept inside its owner (no allocation, cannot fail).
class CriticalSection
{
public:
  CriticalSection();
  ~CriticalSection();
  CriticalSection(const CriticalSection &) = delete;
  CriticalSection &operator=(const CriticalSection &) = delete;

  void Enter();
  void Leave();

private:
  friend class ConditionVariable;
  alignas(8) unsigned char _storage[64];
};

// A condition variable of a CriticalSection: Wait, called with the section
// entered exactly once by the caller, leaves it while it waits and enters it
// again before it returns. On Win32 it waits inside the process (no kernel
// object, so no trip through the system for a wait or a wake that finds no
// waiter); natively a std::condition_variable_any. A wait may also end
// without a wake: the caller checks its condition again.
class ConditionVariable
{
public:
  ConditionVariable();
  ~ConditionVariable();
  ConditionVariable(const ConditionVariable &) = delete;
  ConditionVariable &operator=(const ConditionVariable &) = delete;

  // False when the time ran out (WaitInfinite waits without a limit).
  bool Wait(CriticalSection &section, uint32_t milliseconds);
  void WakeOne();
  void WakeAll();

private:
  alignas(8) unsigned char _storage[128];
};

class CriticalSectionLock
{
public:
  explicit CriticalSectionLock(CriticalSection &section) : _section(section) { _section.Enter(); }
  ~CriticalSectionLock() { _section.Leave(); }
  CriticalSectionLock(const CriticalSectionLock &) = delete;
  CriticalSectionLock &operator=(const CriticalSectionLock &) = delete;

private:
  CriticalSection &_section;
};

// Process memory figures: the working set and the page-file (private
// committed) bytes. False, with both 0, when the system cannot tell.
bool GetProcessMemory(uint64_t &workingSetBytes, uint64_t &pagefileBytes);
// Resolves the memory-information entry point; later calls do nothing once
// it is found. Safe from any thread.
bool LoadProcessMemoryInfo();
} // namespace Platform
