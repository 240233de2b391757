/*
 * Checks the worker thread's two ways of use: Hand queues jobs that one thread runs in turn, and
 * Start runs a single function. The jobs report into a shared Jobs record, which must outlive the
 * thread. Join finishes the jobs already handed over and makes the object ready for either use
 * again.
 */
#include "Setup/Setup/setupThread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

namespace
{
struct Jobs
{
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::atomic<int> done{0};
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
};

unsigned CountJob(void *param)
{
  Jobs *jobs = static_cast<Jobs *>(param);
  // fetch_add returns the count before this job, so anything but 0 means another job is still
  // inside; the sleep below widens the window for catching it.
  if (jobs->inside.fetch_add(1) != 0) jobs->overlapped = true;
  {
    std::lock_guard<std::mutex> lock(jobs->mutex);
    jobs->threads.insert(std::this_thread::get_id());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  jobs->inside.fetch_sub(1);
  jobs->done.fetch_add(1);
  return 0;
}

unsigned Nothing(void *) { return 0; }

// Gives up after 5000 pauses, so a lost job fails a later check instead of hanging the test.
void WaitFor(const std::atomic<int> &count, int value)
{
  for (int i = 0; i < 5000 && count.load() < value; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
} // namespace

TEST(SetupThread, HandedJobsRunOneAfterAnotherOnOneThread)
{
  Jobs jobs;
  SetupThread thread;
  for (int i = 1; i <= 20; i++)
  {
    ASSERT_TRUE(thread.Hand(CountJob, &jobs));
    // The next job is handed once this one has ended, as the copy step does.
    WaitFor(jobs.done, i);
  }
  EXPECT_TRUE(thread.IsStarted());
  thread.Join();
  EXPECT_FALSE(thread.IsStarted());
  EXPECT_EQ(20, jobs.done.load());
  EXPECT_FALSE(jobs.overlapped.load());
  EXPECT_EQ(1u, jobs.threads.size());
  EXPECT_EQ(0u, jobs.threads.count(std::this_thread::get_id()));
}

TEST(SetupThread, JoinRunsWhatWasHandedFirst)
{
  Jobs jobs;
  {
    SetupThread thread;
    ASSERT_TRUE(thread.Hand(CountJob, &jobs));
    ASSERT_TRUE(thread.Hand(CountJob, &jobs));
    thread.Join();
    EXPECT_EQ(2, jobs.done.load());
    // Joined, it starts again with the next job; the destructor joins.
    ASSERT_TRUE(thread.Hand(CountJob, &jobs));
  }
  EXPECT_EQ(3, jobs.done.load());
  EXPECT_FALSE(jobs.overlapped.load());
}

// Hand and Start shut each other out until Join; a null function is refused as well.
TEST(SetupThread, AStartedThreadTakesNoJobs)
{
  SetupThread thread;
  ASSERT_TRUE(thread.Start(Nothing, nullptr));
  EXPECT_FALSE(thread.Hand(Nothing, nullptr));
  thread.Join();
  ASSERT_TRUE(thread.Hand(Nothing, nullptr));
  EXPECT_FALSE(thread.Start(Nothing, nullptr));
  EXPECT_FALSE(thread.Hand(nullptr, nullptr));
}
