// A worker thread of the setup: started once with an entry function and a
// parameter, joined by its owner. The setup's two workers (the copy worker
// and the run-after worker) are held this way by the setup object, which
// joins them before it goes away.
#pragma once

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
  // Waits for the thread to end, then holds none; nothing when none is held.
  void Join();
  // Whether a thread has been started and not yet joined.
  bool IsStarted() const { return _thread.joinable(); }

private:
  std::thread _thread;
};
