// A worker thread of the setup: started once with an entry function and a
// parameter, joined by its owner. The setup's two workers (the copy worker
// and the run-after worker) are held this way by the setup object, which
// joins them before it goes away.
//
// A thread that is handed its jobs (Hand) stays: it runs one job after
// another, each once the one before has returned, and waits in between;
// Join lets it run what it was handed, then ends it. The copy worker takes
// the payload files that way, one thread for all of them. The hand-over
// waits inside the process (a platform condition variable): a file handed
// to the waiting thread costs no trip through the system.
#pragma once

#include "foundation/Framework/platformSync.hpp"

#include <atomic>
#include <chrono>
#include <thread>

class SetupThread
{
public:
  typedef unsigned (*Entry)(void *param);

  SetupThread() = default;
  // Waits for a thread that still runs.
  ~SetupThread() { Join(); }
  SetupThread(const SetupThread &) = delete;
  SetupThread &operator=(const SetupThread &) = delete;

  // Starts the entry on a new thread. False when a thread is held already
  // (it must be joined first) or none could be created (the start goes
  // through the system interface, where a test can make it fail).
  bool Start(Entry entry, void *param);
  // Runs the entry on the held thread once it has returned from its last
  // job; starts the thread when none is held. False when a thread started
  // with Start is held or none could be created.
  bool Hand(Entry entry, void *param);
  // Waits for the thread to end (a handed thread first runs what it was
  // handed), then holds none; nothing when none is held.
  void Join();
  // Whether a thread has been started and not yet joined.
  bool IsStarted() const { return _thread.joinable(); }

private:
  // How long a thread that has ended its job looks for the next before it
  // sleeps.
  static constexpr std::chrono::microseconds SpinBeforeSleep{200};

  void TakeJobs();

  std::thread _thread;
  // The jobs of a handed thread, under _section.
  Platform::CriticalSection _section;
  Platform::ConditionVariable _wake;
  bool _handed = false; // the thread takes jobs
  // Written under _section; read without it while the thread looks for its
  // next job.
  std::atomic<int> _pending{0};
  std::atomic<bool> _quit{false};
  Entry _entry = nullptr;
  void *_param = nullptr;
};
