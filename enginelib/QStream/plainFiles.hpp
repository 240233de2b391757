// Plain-file helpers: removing, checking and copying files by name, over
// the file server and the streams.
#pragma once

// Flushes the server's read handle, makes the file writable and removes it;
// true when it was removed.
bool DeleteFileForce(const char *name);
// True when the file does not exist, else DeleteFileForce.
bool DeleteFileIfExists(const char *name);
// True when the file may be read and written.
bool CheckFileAccess(const char *name);
// True for a read-only file, a folder, a system file or a missing name.
bool IsProtectedFile(const char *name);
// Copies the source file over the target; nothing when both name the same
// file. Failures show only in the target stream, which is not returned.
void CopyFileStreams(const char *source, const char *target);
