/*
 * Shares one process-wide callback between threads through an atomic pointer.
 */
#include "Setup/Setup/payload/setupCopyNotify.hpp"

#include <atomic>

namespace
{
std::atomic<CopyFileEndedHook> GCopyFileEndedHook{nullptr};
}

void SetCopyFileEndedHook(CopyFileEndedHook hook) { GCopyFileEndedHook.store(hook); }

void NotifyCopyFileEnded()
{
  // Loaded once, so a concurrent removal cannot null it between test and call.
  if (CopyFileEndedHook hook = GCopyFileEndedHook.load())
    hook();
}
