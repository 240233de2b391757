#include "foundation/testing/threadStarts.hpp"

#include <windows.h>
#include <tlhelp32.h>

namespace
{
// The threads that have run this program's attach callback, and those that
// have run its detach callback since.
volatile LONG GThreadsAttached = 0;
volatile LONG GThreadsDetached = 0;

void NTAPI CountThread(PVOID, DWORD reason, PVOID)
{
  if (reason == DLL_THREAD_ATTACH) InterlockedIncrement(&GThreadsAttached);
  else if (reason == DLL_THREAD_DETACH) InterlockedIncrement(&GThreadsDetached);
}

// The threads of this process, the calling one included; -1 when they
// cannot be listed.
int ThreadsOfThisProcess()
{
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  const DWORD self = GetCurrentProcessId();
  int count = 0;
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
  {
    if (entry.th32OwnerProcessID == self) count++;
    entry.dwSize = sizeof entry;
  }
  CloseHandle(snapshot);
  return count;
}
} // namespace

// The program's thread callback, called by the loader as each thread starts
// and ends (the run time's TLS directory lists the .CRT$XL* entries).
extern "C"
{
  __attribute__((section(".CRT$XLB"), used)) PIMAGE_TLS_CALLBACK GEngineCountThread = CountThread;
}

int ThreadsStillStarting()
{
  const int threads = ThreadsOfThisProcess();
  if (threads <= 0) return 0;
  const LONG running = InterlockedCompareExchange(&GThreadsAttached, 0, 0) -
                       InterlockedCompareExchange(&GThreadsDetached, 0, 0);
  const int starting = threads - 1 - static_cast<int>(running);
  return starting > 0 ? starting : 0;
}

bool WaitForStartingThreads(uint32_t milliseconds)
{
  const ULONGLONG end = GetTickCount64() + milliseconds;
  while (ThreadsStillStarting() > 0)
  {
    if (GetTickCount64() >= end) return false;
    Sleep(1);
  }
  return true;
}
