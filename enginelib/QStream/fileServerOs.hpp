// The operating-system side of the file server, the write functions and the
// plain-file functions: fileServerWin32.cpp and fileServerPosix.cpp. Only
// the stream module includes this header.
//
// Handles are QFileHandle values; 0 and -1 are never valid handles (the
// POSIX side stores a descriptor plus one). Failing calls leave the reason
// in QFileLastError() as a Win32 error code.
#pragma once

#include "enginelib/QStream/fileServer.hpp"
#include "enginelib/QStream/streamErrors.hpp"

#include <cstdint>

namespace FileOs
{
// Read access, shared for reading, the file must exist.
QFileHandle OpenRead(const char *name);
// The same by a wide (UTF-16) path, which may hold any character: the wide
// file functions on Windows, the path's UTF-8 form elsewhere.
QFileHandle OpenRead(const char16_t *name);
// Write access, no sharing; truncate creates or truncates, otherwise the
// file is opened or created and positioned at its end.
QFileHandle OpenWrite(const char *name, bool truncate);
bool Close(QFileHandle handle);
// Sets or reads the position; false on failure.
bool Seek(QFileHandle handle, uint64_t pos);
bool Tell(QFileHandle handle, uint64_t &pos);
// Reads up to size bytes at the current position; returns the bytes read
// (0 on failure).
uint32_t ReadSome(QFileHandle handle, void *dst, uint32_t size);
// Writes all bytes at the current position; returns the bytes written.
uint32_t Write(QFileHandle handle, const void *data, uint32_t size);
// The file's size; false on failure.
bool Size(QFileHandle handle, uint64_t &size);
// Last-write time as a Windows file time; false on failure.
bool LastWriteTime(QFileHandle handle, uint64_t &fileTime);
intptr_t NativeHandle(QFileHandle handle);
uint32_t LastError();

// Plain-file helpers.
bool MakeWritable(const char *name);
bool Remove(const char *name);
bool CanReadWrite(const char *name);
// Read-only, folder or system attribute; true for a missing name.
bool IsProtected(const char *name);
// True when both names lead to the same existing file.
bool SameFile(const char *a, const char *b);
} // namespace FileOs
