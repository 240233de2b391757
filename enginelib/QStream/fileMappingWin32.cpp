/*
 * Exposes a range of a file as memory through one read-only mapping and one view of it. Both
 * constructors clear the members and then share one mapping routine, which clamps the range and
 * stores whatever handles it obtained. Every failure simply leaves the remaining members null or
 * zero, and the destructor releases what is set.
 */
#include <windows.h>

#include "enginelib/QStream/fileMapping.hpp"

#include "enginelib/QStream/bankList.hpp"
#include "foundation/Framework/appFrame.hpp"

bool GUseFileMapping = false;

void FileBufferMapped::Map(void *fileHandle, int start, int size)
{
  FOUNDATION_ASSERT(GUseFileMapping);
  LARGE_INTEGER fileSize;
  if (!GetFileSizeEx((HANDLE)fileHandle, &fileSize)) return;
  int64_t total = fileSize.QuadPart;
  int64_t first = start < 0 ? 0 : (int64_t)start;
  // With a file of 100000 bytes, start 65536 and size 50000, first stays 65536 and count is cut to
  // 34464.
  if (first > total) first = total;
  int64_t count = size < 0 ? 0 : (int64_t)size;
  if (count > total - first) count = total - first;
  if (first + count > INT32_MAX) return; // beyond what the buffer's positions can name

  // The zero maximum size makes the mapping cover the whole file; the range is chosen only by the
  // view.
  _mapping = CreateFileMappingW((HANDLE)fileHandle, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (!_mapping) return;
  // A view of no bytes would map everything from the offset on.
  if (count > 0)
  {
    _view = MapViewOfFile((HANDLE)_mapping, FILE_MAP_READ, (DWORD)((uint64_t)first >> 32), (DWORD)first,
                          (SIZE_T)count);
    if (!_view) LogF("Error %x", (unsigned)GetLastError());
  }
  _size = (int32_t)count;
}

FileBufferMapped::FileBufferMapped(void *fileHandle, int start, int size)
  : _file(nullptr), _mapping(nullptr), _view(nullptr), _size(0)
{
  FOUNDATION_ASSERT(GUseFileMapping);
  if (size <= 0 || !fileHandle || fileHandle == INVALID_HANDLE_VALUE) return;
  Map(fileHandle, start, size);
}

FileBufferMapped::FileBufferMapped(const char *fileName, int start, int size)
  : _file(nullptr), _mapping(nullptr), _view(nullptr), _size(0)
{
  FOUNDATION_ASSERT(GUseFileMapping);
  if (size <= 0 || !fileName) return;
  HANDLE file = CreateFileA(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  // Stored before mapping, so the destructor closes the file even when Map returns early.
  _file = file;
  Map(_file, start, size);
}

FileBufferMapped::~FileBufferMapped()
{
  if (_view) UnmapViewOfFile(_view);
  if (_file) CloseHandle((HANDLE)_file);
  if (_mapping) CloseHandle((HANDLE)_mapping);
}

bool FileBufferMapped::FlushHandle(intptr_t value)
{
  return GFileBankFunctions->CanFlush(value, this);
}
