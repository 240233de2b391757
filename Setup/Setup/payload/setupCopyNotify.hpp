// The copy worker's word to the window that shows the copy: each time the
// worker has finished a file it calls NotifyCopyFileEnded, which runs the
// hook that the window set (from the worker's thread; a hook only posts a
// message). The payload check's thread calls it too once it has answered,
// as the copy waits for that answer, and so does the run-after worker once
// its programs have run. Without a hook nothing happens.
#pragma once

typedef void (*CopyFileEndedHook)();

// Sets the hook (null removes it); the UI thread sets it before a copy
// starts and removes it once the workers have stopped.
void SetCopyFileEndedHook(CopyFileEndedHook hook);
void NotifyCopyFileEnded();
