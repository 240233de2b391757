/*
 * Runs the event pool on real events while counting how many are made and closed. The local pools
 * live in inner blocks, so their destructors have closed the cached events before the final counts
 * are compared. The last test uses the global pool, which a static object has already used before
 * main.
 */
#include "foundation/Threads/eventPool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace
{
// Real events, counted.
class CountingHandles : public EventPoolHandles
{
public:
  // Atomic because the threaded test takes and gives through one object from eight threads.
  std::atomic<int> created{0}, closed{0};
  Platform::EventHandle Create() override
  {
    created++;
    return EventPoolHandles::Create();
  }
  void Close(Platform::EventHandle event) override
  {
    closed++;
    EventPoolHandles::Close(event);
  }
};

bool IsSignalled(Platform::EventHandle event)
{
  // A zero timeout polls without blocking, and a manual-reset event stays signalled after a
  // successful wait.
  return Platform::WaitSyncEvent(event, 0);
}

TEST(EventPoolTest, TakeCreatesOrReusesAResetEvent)
{
  CountingHandles handles;
  {
    EventPool pool(&handles);
    Platform::EventHandle first = pool.Take();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(1, handles.created);
    EXPECT_FALSE(IsSignalled(first));

    // A signalled event given back comes out again, reset.
    Platform::SetSyncEvent(first);
    Platform::EventHandle second = pool.Take();
    pool.Give(first);
    pool.Give(second);
    EXPECT_EQ(2, pool.SlotLimit());
    EXPECT_EQ(first, pool.Take());
    EXPECT_FALSE(IsSignalled(first));
    // That take emptied slot 0, which is not the highest, so the limit stays.
    EXPECT_EQ(2, pool.SlotLimit());
    // Emptying the highest slot lowers the limit.
    EXPECT_EQ(second, pool.Take());
    // A take lowers the limit by one step at most: emptying slot 1 moves it from 2 to 1, although
    // slot 0 is empty as well.
    EXPECT_EQ(1, pool.SlotLimit());
    EXPECT_EQ(0, pool.CachedCount());
    EXPECT_EQ(2, handles.created);
    pool.Give(first);
    pool.Give(second);
    pool.Give(nullptr);
    EXPECT_EQ(2, pool.CachedCount());
  }
  EXPECT_EQ(2, handles.closed);
}

TEST(EventPoolTest, GivingMoreThanTheSlotsClosesTheRest)
{
  CountingHandles handles;
  {
    EventPool pool(&handles);
    std::vector<Platform::EventHandle> events;
    for (int i = 0; i < 257; i++) events.push_back(handles.Create());
    for (Platform::EventHandle event : events) pool.Give(event);
    EXPECT_EQ(256, pool.CachedCount());
    EXPECT_EQ(256, pool.SlotLimit());
    EXPECT_EQ(1, handles.closed);
  }
  EXPECT_EQ(257, handles.closed);
}

// Takers and givers on many threads: no event is handed to two holders at
// once, and every event ends closed.
TEST(EventPoolTest, ManyThreadsNeverShareAnEvent)
{
  CountingHandles handles;
  {
    EventPool pool(&handles);
    std::mutex heldLock;
    std::set<Platform::EventHandle> held;
    std::atomic<int> shared(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++)
      threads.emplace_back([&] {
        for (int i = 0; i < 2000; i++)
        {
          Platform::EventHandle a = pool.Take();
          Platform::EventHandle b = pool.Take();
          {
            std::lock_guard<std::mutex> guard(heldLock);
            if (!held.insert(a).second) shared++;
            if (!held.insert(b).second) shared++;
          }
          Platform::SetSyncEvent(a);
          {
            // The events leave the set before they go back to the pool. In the other order another
            // thread could take one and insert it while it is still listed, which would count as
            // shared.
            std::lock_guard<std::mutex> guard(heldLock);
            held.erase(a);
            held.erase(b);
          }
          pool.Give(a);
          pool.Give(b);
        }
      });
    for (auto &thread : threads) thread.join();
    EXPECT_EQ(0, shared.load());
    EXPECT_LE(pool.CachedCount(), 256);
  }
  EXPECT_EQ(handles.created.load(), handles.closed.load());
}

// The global pool used from another start-up initialiser, which may run
// before the pool's own file has been initialised.
struct EarlyPoolUser
{
  EarlyPoolUser()
  {
    event = GEventPool.Take();
    // The pool owns the event again from here on; the member just keeps the handle for comparison
    // in the test below.
    GEventPool.Give(event);
  }
  Platform::EventHandle event;
} GEarlyPoolUser;

TEST(EventPoolTest, GlobalPoolServesRequests)
{
  // The event cached before main is still there.
  ASSERT_NE(nullptr, GEarlyPoolUser.event);
  EXPECT_EQ(GEarlyPoolUser.event, GEventPool.Take());
  GEventPool.Give(GEarlyPoolUser.event);

  Platform::EventHandle event = GEventPool.Take();
  ASSERT_NE(nullptr, event);
  EXPECT_FALSE(IsSignalled(event));
  GEventPool.Give(event);
}
} // namespace
