// POSIX side of the time and synchronisation seam (native builds and tests).
#include "foundation/Framework/platformSync.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

namespace Platform
{
bool QueryPerfFrequency(int64_t &frequency)
{
  frequency = 1000000000; // the monotonic clock counts nanoseconds
  return true;
}

int64_t QueryPerfCounter()
{
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The seconds are widened before the multiplication so that it is done in 64 bits: 2 s and 5 ns
  // give 2000000005.
  return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

uint64_t ReadTimeStampCounter()
{
#if defined(__i386__) || defined(__x86_64__)
  return __rdtsc();
#else
  return (uint64_t)QueryPerfCounter();
#endif
}

bool HasInvariantTimeStampCounter()
{
#if defined(__i386__) || defined(__x86_64__)
  unsigned int eax, ebx, ecx, edx;
  // The highest supported extended leaf is checked first, because processors without leaf
  // 0x80000007 have no such flag to report.
  if ((unsigned int)__get_cpuid_max(0x80000000u, nullptr) < 0x80000007u) return false;
  if (!__get_cpuid(0x80000007u, &eax, &ebx, &ecx, &edx)) return false;
  return (edx & (1u << 8)) != 0;
#else
  return false;
#endif
}

uint64_t GetProcessAffinity()
{
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  uint64_t mask = 0;
  // The mask has 64 bits, so processors numbered 64 and above are left out.
  for (int i = 0; i < 64; i++)
    if (CPU_ISSET(i, &set)) mask |= (uint64_t)1 << i;
  return mask;
}

bool SetThreadAffinity(uint64_t mask)
{
  // An empty set would leave the thread nowhere to run, so it is refused here. A mask of 5 selects
  // processors 0 and 2.
  if (mask == 0) return false;
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int i = 0; i < 64; i++)
    if (mask & ((uint64_t)1 << i)) CPU_SET(i, &set);
  return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

void Sleep(uint32_t milliseconds)
{
  timespec wait;
  wait.tv_sec = milliseconds / 1000;
  wait.tv_nsec = (long)(milliseconds % 1000) * 1000000;
  // When a signal interrupts the sleep, nanosleep stores the time left in wait, so the loop sleeps
  // only the rest. A request of 1500 ms starts as 1 s and 500000000 ns.
  while (nanosleep(&wait, &wait) != 0)
  {
  }
}

namespace
{
// The lock guards signalled; manualReset is set at creation and only read afterwards.
struct PosixEvent
{
  std::mutex lock;
  std::condition_variable changed;
  bool signalled;
  bool manualReset;
};
} // namespace

EventHandle CreateSyncEvent(bool manualReset, bool initiallySignalled)
{
  // The non-throwing form turns a failed allocation into the null handle that callers are told to
  // expect.
  PosixEvent *event = new (std::nothrow) PosixEvent;
  if (!event) return nullptr;
  event->signalled = initiallySignalled;
  event->manualReset = manualReset;
  return event;
}

bool SetSyncEvent(EventHandle handle)
{
  PosixEvent *event = static_cast<PosixEvent *>(handle);
  if (!event) return false;
  // Notified under the lock: a waiter that returns may close the event at
  // once, so nothing here may touch it after the lock is released.
  std::lock_guard<std::mutex> guard(event->lock);
  event->signalled = true;
  // An auto-reset signal can satisfy only one waiter, so waking more would be wasted. With nobody
  // waiting, the flag stays set and the next wait returns at once.
  if (event->manualReset)
    event->changed.notify_all();
  else
    event->changed.notify_one();
  return true;
}

bool ResetSyncEvent(EventHandle handle)
{
  PosixEvent *event = static_cast<PosixEvent *>(handle);
  if (!event) return false;
  std::lock_guard<std::mutex> guard(event->lock);
  event->signalled = false;
  return true;
}

bool WaitSyncEvent(EventHandle handle, uint32_t milliseconds)
{
  PosixEvent *event = static_cast<PosixEvent *>(handle);
  if (!event) return false;
  std::unique_lock<std::mutex> guard(event->lock);
  // Testing the flag covers both a signal set before the wait began and a wake-up without a
  // signal.
  auto isSignalled = [event] { return event->signalled; };
  // WaitInfinite needs its own branch: taken as a number of milliseconds it would time out after
  // about 49 days. A time of 0 just polls the flag.
  if (milliseconds == WaitInfinite)
    event->changed.wait(guard, isSignalled);
  else if (!event->changed.wait_for(guard, std::chrono::milliseconds(milliseconds), isSignalled))
    return false;
  // Still under the lock, so no second waiter can see the same auto-reset signal.
  if (!event->manualReset) event->signalled = false;
  return true;
}

// A null handle is allowed. No thread may still be waiting on the event, since its mutex and
// condition variable are destroyed here.
void CloseSyncEvent(EventHandle handle)
{
  delete static_cast<PosixEvent *>(handle);
}

// The size is written as a number because _storage is private and cannot be named outside the
// class.
static_assert(sizeof(std::recursive_mutex) <= 64, "critical-section storage too small");

CriticalSection::CriticalSection()
{
  // The mutex is built inside the owner's own bytes, so the destructor has to destroy it
  // explicitly; no delete ever runs for it.
  new (_storage) std::recursive_mutex();
}

CriticalSection::~CriticalSection()
{
  reinterpret_cast<std::recursive_mutex *>(_storage)->~recursive_mutex();
}

void CriticalSection::Enter()
{
  reinterpret_cast<std::recursive_mutex *>(_storage)->lock();
}

void CriticalSection::Leave()
{
  reinterpret_cast<std::recursive_mutex *>(_storage)->unlock();
}

namespace
{
std::condition_variable_any &Condition(unsigned char *storage)
{
  return *reinterpret_cast<std::condition_variable_any *>(storage);
}
} // namespace

ConditionVariable::ConditionVariable()
{
  static_assert(sizeof(std::condition_variable_any) <= sizeof(_storage), "condition variable storage");
  new (_storage) std::condition_variable_any();
}

ConditionVariable::~ConditionVariable()
{
  Condition(_storage).~condition_variable_any();
}

// The wait unlocks the recursive mutex one level only. Had the caller entered twice, the section
// would stay locked and no other thread could enter it to change the condition.
bool ConditionVariable::Wait(CriticalSection &section, uint32_t milliseconds)
{
  auto &mutex = *reinterpret_cast<std::recursive_mutex *>(section._storage);
  // The caller has entered the section; the wait takes it over and gives
  // it back entered.
  std::unique_lock<std::recursive_mutex> lock(mutex, std::adopt_lock);
  bool woken = true;
  if (milliseconds == WaitInfinite)
    Condition(_storage).wait(lock);
  else
    woken = Condition(_storage).wait_for(lock, std::chrono::milliseconds(milliseconds)) == std::cv_status::no_timeout;
  // Detaches the guard without unlocking. Otherwise its destructor would leave the section, and
  // the caller's own Leave would unlock a mutex it no longer holds.
  lock.release();
  return woken;
}

void ConditionVariable::WakeOne()
{
  Condition(_storage).notify_one();
}

void ConditionVariable::WakeAll()
{
  Condition(_storage).notify_all();
}

// There is no entry point to look up here: GetProcessMemory reads the proc file afresh on each
// call.
bool LoadProcessMemoryInfo()
{
  return true;
}

bool GetProcessMemory(uint64_t &workingSetBytes, uint64_t &pagefileBytes)
{
  // Cleared first, so that each failing return below leaves both figures at 0.
  workingSetBytes = 0;
  pagefileBytes = 0;
  FILE *file = fopen("/proc/self/statm", "r");
  if (!file) return false;
  unsigned long long size = 0, resident = 0, shared = 0, text = 0, lib = 0, data = 0;
  // The fields are counts of pages, not bytes, and all six must be read because the last one is
  // needed. With 4096-byte pages, 2500 resident pages give 10240000 bytes.
  int fields = fscanf(file, "%llu %llu %llu %llu %llu %llu", &size, &resident, &shared, &text, &lib, &data);
  fclose(file);
  if (fields != 6) return false;
  uint64_t page = (uint64_t)sysconf(_SC_PAGESIZE);
  workingSetBytes = resident * page;
  pagefileBytes = data * page; // private data and stack: the nearest to committed bytes
  return true;
}
} // namespace Platform
