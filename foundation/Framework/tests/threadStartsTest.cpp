// The test programs' wait at their end for threads still starting
// (foundation/testing/testMainWin32.cpp): a thread counts as starting until
// it has run the program's attach callback.
#ifdef _WIN32
#include "foundation/testing/threadStarts.hpp"

#include <gtest/gtest.h>

#include <windows.h>

namespace
{
// Runs until its event is set.
DWORD WINAPI WaitForItsEvent(LPVOID event)
{
  WaitForSingleObject(static_cast<HANDLE>(event), 10000);
  return 0;
}
} // namespace

TEST(ThreadStarts, AThreadIsStartingUntilItsAttachCallbackRan)
{
  ASSERT_TRUE(WaitForStartingThreads(10000)) << "a thread of the test program was starting already";
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(nullptr, release);
  HANDLE thread = CreateThread(nullptr, 0, WaitForItsEvent, release, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(nullptr, thread);
  // Created but held before its start: the wait cannot end.
  EXPECT_EQ(1, ThreadsStillStarting());
  EXPECT_FALSE(WaitForStartingThreads(50));
  // Started and running: nothing is starting any more.
  ResumeThread(thread);
  EXPECT_TRUE(WaitForStartingThreads(10000));
  EXPECT_EQ(0, ThreadsStillStarting());
  SetEvent(release);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 10000));
  CloseHandle(thread);
  CloseHandle(release);
  // Gone after its detach callback: nothing is left to wait for.
  EXPECT_EQ(0, ThreadsStillStarting());
}
#endif
