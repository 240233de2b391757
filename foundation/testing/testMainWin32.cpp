// The main of the Windows test programs: GoogleTest's own, and then a wait
// until no other thread of the process is still starting.
//
// GoogleTest keeps its values per thread (the stack of SCOPED_TRACE, the
// reporter of a failure or a skip) in a registry that starts a watcher
// thread for a thread the first time it uses one. A case that is over a
// moment later returns from main while that watcher is still being set up,
// and ending a process then is not safe under wine: its 32-bit loader takes
// the whole process down with SIGSEGV when the end meets a thread in the
// middle of its start (its segment registers not yet set up), after the
// case has printed that it passed. So the program first waits, for a few
// seconds at most, until every other thread of the process has come as far
// as its attach callbacks, counted by a callback of this program's own.
#include "foundation/testing/threadStarts.hpp"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  WaitForStartingThreads(5000);
  return result;
}
