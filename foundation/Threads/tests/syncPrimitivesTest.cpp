#include "foundation/Threads/syncPrimitives.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
TEST(SyncEventTest, AutoAndManualResetAndWakingAWaiter)
{
  SyncEvent automatic;
  ASSERT_NE(nullptr, automatic.GetHandle());
  EXPECT_FALSE(Platform::WaitSyncEvent(automatic.GetHandle(), 0));
  automatic.Set();
  EXPECT_TRUE(automatic.Wait());
  EXPECT_FALSE(Platform::WaitSyncEvent(automatic.GetHandle(), 0)); // reset by the wait

  SyncEvent manual(true, true);
  EXPECT_TRUE(manual.Wait());
  EXPECT_TRUE(manual.Wait());
  manual.Reset();
  EXPECT_FALSE(Platform::WaitSyncEvent(manual.GetHandle(), 0));

  bool woken = false;
  std::thread waiter([&] { woken = automatic.Wait(); });
  automatic.Set();
  waiter.join();
  EXPECT_TRUE(woken);

  EXPECT_FALSE(Platform::WaitSyncEvent(nullptr, 0));
  EXPECT_FALSE(Platform::SetSyncEvent(nullptr));
}

// The waiter closes the event as soon as its wait returns, as a request does
// when it is done; the thread that set it must not touch it afterwards.
TEST(SyncEventTest, WaiterMayCloseTheEventOnceSignalled)
{
  std::atomic<Platform::EventHandle> toSet(nullptr);
  std::atomic<bool> stop(false);
  std::thread setter([&] {
    while (!stop.load())
    {
      Platform::EventHandle event = toSet.exchange(nullptr);
      if (event) Platform::SetSyncEvent(event);
    }
  });
  for (int i = 0; i < 2000; i++)
  {
    Platform::EventHandle event = Platform::CreateSyncEvent(i % 2 == 0, false);
    ASSERT_NE(nullptr, event);
    toSet.store(event);
    EXPECT_TRUE(Platform::WaitSyncEvent(event, Platform::WaitInfinite));
    Platform::CloseSyncEvent(event);
  }
  stop.store(true);
  setter.join();
}

TEST(AtomicIntTest, ExchangesReturnThePreviousValue)
{
  AtomicInt value(5);
  EXPECT_EQ(5, value.CompareExchange(4, 9));
  EXPECT_EQ(5, value.Get());
  EXPECT_EQ(5, value.CompareExchange(5, 9));
  EXPECT_EQ(9, value.Exchange(0));
  EXPECT_FALSE(value.Test());
  std::thread setter([&] { value.SetOne(); });
  value.WaitNonZero();
  setter.join();
  EXPECT_EQ(1, value.Get());
}

TEST(SpinLockTest, TryLockAndLockWithoutWaitingFailWhileHeld)
{
  SpinLock lock;
  ASSERT_TRUE(lock.TryLock());
  EXPECT_FALSE(lock.TryLock());
  bool gotIt = true;
  std::thread other([&] { gotIt = lock.Lock(false); });
  other.join();
  EXPECT_FALSE(gotIt);
  lock.Unlock();
  EXPECT_TRUE(lock.Lock(false));
  lock.Unlock();
}

// Several threads that block on the lock's event while one holder keeps it
// for a while: each unlock lets exactly one of them in.
TEST(SpinLockTest, AdmitsOneHolderAtATimeAmongSeveralWaiters)
{
  SpinLock lock;
  std::atomic<int> inside(0), mostInside(0), done(0);
  int shared = 0; // guarded by the lock only
  auto enter = [&] {
    int now = inside.fetch_add(1) + 1;
    int most = mostInside.load();
    while (now > most && !mostInside.compare_exchange_weak(most, now))
    {
    }
  };

  ASSERT_TRUE(lock.Lock());
  std::vector<std::thread> waiters;
  for (int i = 0; i < 6; i++)
    waiters.emplace_back([&] {
      ASSERT_TRUE(lock.Lock());
      enter();
      shared++;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      inside.fetch_sub(1);
      lock.Unlock();
      done.fetch_add(1);
    });
  // Long enough for the waiters to use up their spins and block.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(0, done.load());
  lock.Unlock();
  for (auto &waiter : waiters) waiter.join();
  EXPECT_EQ(1, mostInside.load());
  EXPECT_EQ(6, shared);

  // Short sections under contention.
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; i++)
    workers.emplace_back([&] {
      for (int j = 0; j < 20000; j++)
      {
        lock.Lock();
        shared++;
        lock.Unlock();
      }
    });
  for (auto &worker : workers) worker.join();
  EXPECT_EQ(6 + 4 * 20000, shared);
}
} // namespace

namespace
{
// Waiters hold the section again when their wait returns, by a wake or when
// the time has run out; WakeAll releases every waiter.
TEST(ConditionVariableTest, TimesOutAndWakesWaitersWithTheSectionHeld)
{
  Platform::CriticalSection section;
  Platform::ConditionVariable condition;
  section.Enter();
  EXPECT_FALSE(condition.Wait(section, 5));
  section.Leave();

  int released = 0;
  bool open = false;
  auto waiter = [&] {
    Platform::CriticalSectionLock lock(section);
    while (!open) condition.Wait(section, Platform::WaitInfinite);
    ++released;
  };
  std::thread first(waiter), second(waiter);
  {
    Platform::CriticalSectionLock lock(section);
    open = true;
    condition.WakeAll();
  }
  first.join();
  second.join();
  EXPECT_EQ(2, released);

  bool ready = false, seen = false;
  std::thread one([&] {
    Platform::CriticalSectionLock lock(section);
    while (!ready) condition.Wait(section, 10000);
    seen = true;
  });
  {
    Platform::CriticalSectionLock lock(section);
    ready = true;
    condition.WakeOne();
  }
  one.join();
  EXPECT_TRUE(seen);
}
} // namespace
