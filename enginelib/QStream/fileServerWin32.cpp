// Win32 side of the file server, the write functions and the plain-file
// functions: ANSI file functions over Win32 handles (and the wide ones for
// wide paths).
#include <windows.h>

#include <io.h>
#include <sys/stat.h>

#include "enginelib/QStream/fileServerOs.hpp"
#include "enginelib/QStream/streamErrors.hpp"

#include <cstdio>

namespace
{
// Carries out the FileOs calls directly on Win32. A QFileHandle is the HANDLE value itself: the
// open functions convert it with FromNative, and later calls turn it back with Native until Close
// ends its life. No state is kept here, since the file position belongs to the open handle and the
// error code to the calling thread. LastError therefore has to be asked right after a failure,
// before another Win32 call replaces the code.
HANDLE Native(QFileHandle handle)
{
  return reinterpret_cast<HANDLE>(handle);
}

// CreateFile fails with INVALID_HANDLE_VALUE, other Win32 calls with null; both become the one
// value callers test for.
QFileHandle FromNative(HANDLE handle)
{
  return handle == INVALID_HANDLE_VALUE || handle == nullptr ? QInvalidFileHandle
                                                             : reinterpret_cast<QFileHandle>(handle);
}
} // namespace

namespace FileOs
{
// Sharing is for reading only, so the open fails while another handle has write access, and later
// opens for writing fail until Close.
QFileHandle OpenRead(const char *name)
{
  return FromNative(
    CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The cast in the wide OpenRead relies on this.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "wide paths are UTF-16");

QFileHandle OpenRead(const char16_t *name)
{
  return FromNative(CreateFileW(reinterpret_cast<const wchar_t *>(name), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

QFileHandle OpenWrite(const char *name, bool truncate)
{
  // Share mode 0 keeps every other open out while writing. CREATE_ALWAYS empties an existing file,
  // OPEN_ALWAYS keeps its contents; both create a missing one.
  HANDLE handle = CreateFileA(name, GENERIC_WRITE, 0, nullptr, truncate ? CREATE_ALWAYS : OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE && !truncate)
  {
    // Appends go to the end, also of files of 4 GiB and more; a handle that
    // cannot be placed there is not handed out (it would write at offset 0).
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    if (!SetFilePointerEx(handle, zero, nullptr, FILE_END))
    {
      CloseHandle(handle);
      handle = INVALID_HANDLE_VALUE;
    }
  }
  return FromNative(handle);
}

bool Close(QFileHandle handle)
{
  return CloseHandle(Native(handle)) != 0;
}

bool Seek(QFileHandle handle, uint64_t pos)
{
  LARGE_INTEGER to;
  to.QuadPart = (LONGLONG)pos;
  return SetFilePointerEx(Native(handle), to, nullptr, FILE_BEGIN) != 0;
}

bool Tell(QFileHandle handle, uint64_t &pos)
{
  LARGE_INTEGER zero, at;
  zero.QuadPart = 0;
  // Moving by zero from the current position reports it without changing it.
  if (!SetFilePointerEx(Native(handle), zero, &at, FILE_CURRENT)) return false;
  pos = (uint64_t)at.QuadPart;
  return true;
}

// At the end of the file ReadFile succeeds with 0 bytes, so a short count alone does not tell the
// end from an error.
uint32_t ReadSome(QFileHandle handle, void *dst, uint32_t size)
{
  DWORD read = 0;
  if (!ReadFile(Native(handle), dst, size, &read, nullptr)) return read;
  return read;
}

uint32_t Write(QFileHandle handle, const void *data, uint32_t size)
{
  DWORD written = 0;
  if (!WriteFile(Native(handle), data, size, &written, nullptr)) return written;
  return written;
}

bool Size(QFileHandle handle, uint64_t &size)
{
  LARGE_INTEGER value;
  if (!GetFileSizeEx(Native(handle), &value)) return false;
  size = (uint64_t)value.QuadPart;
  return true;
}

bool LastWriteTime(QFileHandle handle, uint64_t &fileTime)
{
  FILETIME write;
  if (!GetFileTime(Native(handle), nullptr, nullptr, &write)) return false;
  // Widened before the shift, as the high half is 32 bits: high 1 and low 5 give 4294967301.
  fileTime = ((uint64_t)write.dwHighDateTime << 32) | write.dwLowDateTime;
  return true;
}

intptr_t NativeHandle(QFileHandle handle)
{
  return handle;
}

uint32_t LastError()
{
  return GetLastError();
}

bool MakeWritable(const char *name)
{
  return _chmod(name, _S_IREAD | _S_IWRITE) == 0;
}

bool Remove(const char *name)
{
  return remove(name) == 0;
}

bool CanReadWrite(const char *name)
{
  // 6 is read (4) plus write (2).
  return _access(name, 6) == 0;
}

bool IsProtected(const char *name)
{
  DWORD attributes = GetFileAttributesA(name);
  // A name whose attributes cannot be read counts as protected.
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) return true;
  return (attributes & FILE_ATTRIBUTE_SYSTEM) != 0;
}

bool SameFile(const char *a, const char *b)
{
  BY_HANDLE_FILE_INFORMATION infoA, infoB;
  // Access 0 asks only for metadata and, with full sharing, works on files already open elsewhere;
  // the backup flag lets folders open too.
  HANDLE ha = CreateFileA(a, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (ha == INVALID_HANDLE_VALUE) return false;
  HANDLE hb = CreateFileA(b, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  bool same = false;
  if (hb != INVALID_HANDLE_VALUE)
  {
    // Both handles stay open for the comparison, because a file index is only dependable while its
    // file is open.
    if (GetFileInformationByHandle(ha, &infoA) && GetFileInformationByHandle(hb, &infoB))
      same = infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber &&
             infoA.nFileIndexHigh == infoB.nFileIndexHigh && infoA.nFileIndexLow == infoB.nFileIndexLow;
    CloseHandle(hb);
  }
  CloseHandle(ha);
  return same;
}
} // namespace FileOs
