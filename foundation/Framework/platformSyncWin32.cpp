// Win32 side of the time and synchronisation seam.
#include <windows.h>

#include "foundation/Framework/platform.hpp"
#include "foundation/Framework/platformSync.hpp"

#include <atomic>
#include <cpuid.h>
#include <new>
#include <x86intrin.h>

// ConditionVariable::Wait hands its timeout to the system unchanged, so an endless wait works
// there only while the two values are equal.
static_assert(Platform::WaitInfinite == INFINITE, "INFINITE");
// Event handles cross the seam as plain EventHandle values, so a HANDLE must fit into one exactly.
static_assert(sizeof(Platform::EventHandle) == sizeof(HANDLE), "event handle size");

namespace Platform
{
// On failure frequency is set to 0 as well, so a caller may divide by it only after a true result.
bool QueryPerfFrequency(int64_t &frequency)
{
  LARGE_INTEGER value;
  value.QuadPart = 0;
  if (!QueryPerformanceFrequency(&value))
  {
    frequency = 0;
    return false;
  }
  frequency = value.QuadPart;
  return frequency != 0;
}

int64_t QueryPerfCounter()
{
  LARGE_INTEGER value;
  // Set beforehand so that the result is defined even if the query writes nothing.
  value.QuadPart = 0;
  QueryPerformanceCounter(&value);
  return value.QuadPart;
}

uint64_t ReadTimeStampCounter()
{
  return __rdtsc();
}

bool HasInvariantTimeStampCounter()
{
  unsigned int eax, ebx, ecx, edx;
  // Asks for the highest extended leaf first, because the flag's leaf exists only on processors
  // that report at least 0x80000007.
  if ((unsigned int)__get_cpuid_max(0x80000000u, nullptr) < 0x80000007u) return false;
  if (!__get_cpuid(0x80000007u, &eax, &ebx, &ecx, &edx)) return false;
  // Bit 8 of EDX in this leaf says that the counter runs at a constant rate through frequency and
  // power state changes.
  return (edx & (1u << 8)) != 0;
}

// Bit n stands for logical processor n, so 0x5 means processors 0 and 2. A failed query gives 0.
uint64_t GetProcessAffinity()
{
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 0;
  return (uint64_t)process;
}

bool SetThreadAffinity(uint64_t mask)
{
  // The system returns the thread's previous mask, and 0 only on failure, hence the comparison.
  return SetThreadAffinityMask(GetCurrentThread(), (DWORD_PTR)mask) != 0;
}

// The call inside needs its leading ::, since a bare Sleep would find this function and recurse
// without end.
void Sleep(uint32_t milliseconds)
{
  ::Sleep(milliseconds);
}

// A manual-reset event stays signalled until ResetSyncEvent; otherwise one successful wait
// consumes the signal. The result is null on failure, which the other event functions accept.
EventHandle CreateSyncEvent(bool manualReset, bool initiallySignalled)
{
  return CreateEventW(nullptr, manualReset ? TRUE : FALSE, initiallySignalled ? TRUE : FALSE, nullptr);
}

bool SetSyncEvent(EventHandle event)
{
  return event && SetEvent(event);
}

bool ResetSyncEvent(EventHandle event)
{
  return event && ResetEvent(event);
}

// False covers a null handle, a timeout and a failed wait alike. A timeout of 0 only polls.
bool WaitSyncEvent(EventHandle event, uint32_t milliseconds)
{
  if (!event) return false;
  return WaitForSingleObject(event, milliseconds == WaitInfinite ? INFINITE : milliseconds) == WAIT_OBJECT_0;
}

void CloseSyncEvent(EventHandle event)
{
  if (event) CloseHandle(event);
}

static_assert(sizeof(CRITICAL_SECTION) <= 64, "critical-section storage too small");

CriticalSection::CriticalSection()
{
  // The system's object is built inside the class's own bytes, so it must stay at this address
  // until the destructor runs.
  InitializeCriticalSection(new (_storage) CRITICAL_SECTION);
}

CriticalSection::~CriticalSection()
{
  DeleteCriticalSection(reinterpret_cast<CRITICAL_SECTION *>(_storage));
}

// The owning thread may enter again without blocking, but each Enter then needs its own Leave.
void CriticalSection::Enter()
{
  EnterCriticalSection(reinterpret_cast<CRITICAL_SECTION *>(_storage));
}

void CriticalSection::Leave()
{
  LeaveCriticalSection(reinterpret_cast<CRITICAL_SECTION *>(_storage));
}

ConditionVariable::ConditionVariable()
{
  static_assert(sizeof(CONDITION_VARIABLE) <= sizeof(_storage), "condition variable storage");
  InitializeConditionVariable(new (_storage) CONDITION_VARIABLE);
}

// A CONDITION_VARIABLE needs no clean-up.
ConditionVariable::~ConditionVariable() = default;

// The caller must hold the section. It is released during the sleep and held again on return, also
// after a timeout. Wake-ups can be spurious, so the awaited condition has to be tested again in a
// loop.
bool ConditionVariable::Wait(CriticalSection &section, uint32_t milliseconds)
{
  return SleepConditionVariableCS(reinterpret_cast<CONDITION_VARIABLE *>(_storage),
                                  reinterpret_cast<CRITICAL_SECTION *>(section._storage), milliseconds) != FALSE;
}

void ConditionVariable::WakeOne()
{
  WakeConditionVariable(reinterpret_cast<CONDITION_VARIABLE *>(_storage));
}

void ConditionVariable::WakeAll()
{
  WakeAllConditionVariable(reinterpret_cast<CONDITION_VARIABLE *>(_storage));
}

namespace
{
// The layout of PROCESS_MEMORY_COUNTERS, without the psapi header.
struct MemoryCounters
{
  // The system fills the fields by offset, so order and widths must stay: two DWORDs and eight
  // SIZE_Ts, 72 bytes in a 64-bit program and 40 in a 32-bit one.
  DWORD cb;
  DWORD PageFaultCount;
  SIZE_T PeakWorkingSetSize;
  SIZE_T WorkingSetSize;
  SIZE_T QuotaPeakPagedPoolUsage;
  SIZE_T QuotaPagedPoolUsage;
  SIZE_T QuotaPeakNonPagedPoolUsage;
  SIZE_T QuotaNonPagedPoolUsage;
  SIZE_T PagefileUsage;
  SIZE_T PeakPagefileUsage;
};
typedef BOOL(WINAPI *GetProcessMemoryInfoFunction)(HANDLE, MemoryCounters *, DWORD);

std::atomic<GetProcessMemoryInfoFunction> GGetProcessMemoryInfo(nullptr);

GetProcessMemoryInfoFunction ResolveMemoryInfo()
{
  // kernel32 carries the entry point itself since Windows 7; it is already
  // loaded, so nothing is searched for.
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  FARPROC entry = kernel ? GetProcAddress(kernel, "K32GetProcessMemoryInfo") : nullptr;
  if (!entry)
  {
    // psapi only from the system folder, never from the program's folder.
    HMODULE psapi = static_cast<HMODULE>(Platform::LoadSystemLibrary(L"psapi.dll"));
    if (psapi) entry = GetProcAddress(psapi, "GetProcessMemoryInfo");
  }
  return reinterpret_cast<GetProcessMemoryInfoFunction>(reinterpret_cast<void *>(entry));
}
} // namespace

// A failed lookup is not remembered, so the next call tries again.
bool LoadProcessMemoryInfo()
{
  if (GGetProcessMemoryInfo.load(std::memory_order_acquire)) return true;
  // Racing callers resolve the same entry point; either store is right.
  GetProcessMemoryInfoFunction entry = ResolveMemoryInfo();
  if (entry) GGetProcessMemoryInfo.store(entry, std::memory_order_release);
  return entry != nullptr;
}

bool GetProcessMemory(uint64_t &workingSetBytes, uint64_t &pagefileBytes)
{
  workingSetBytes = 0;
  pagefileBytes = 0;
  if (!LoadProcessMemoryInfo()) return false;
  MemoryCounters counters;
  ZeroMemory(&counters, sizeof counters);
  counters.cb = sizeof counters;
  // Cannot be null here: the call above returned true, and nothing stores null again after
  // start-up.
  GetProcessMemoryInfoFunction entry = GGetProcessMemoryInfo.load(std::memory_order_acquire);
  if (!entry(GetCurrentProcess(), &counters, sizeof counters)) return false;
  workingSetBytes = counters.WorkingSetSize;
  pagefileBytes = counters.PagefileUsage;
  return true;
}
} // namespace Platform
