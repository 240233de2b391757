// File buffer over a read-only view of a Windows file mapping: the bytes of
// a file range are given straight from the mapped view instead of being read
// into memory or page by page.
//
// Its use is governed by the global switch GUseFileMapping, which nothing in
// the programs sets: constructing a buffer or mapping a file with the switch
// off reports a failed assertion and goes on.
//
// A range is clamped to the file in 64 bits: a negative start or size counts
// as 0, a start beyond the end becomes the end, and a size reaching past the
// end is cut to the rest. A clamped range that ends beyond INT32_MAX is an
// error (the buffer's positions are 32-bit). The view's offset must be a
// multiple of the allocation granularity (64 KiB); another start fails. A
// failed view keeps the clamped size but has no data: IsError is true,
// GetData is null and every window read from it is empty.
//
// Windows only.
#pragma once

#ifdef _WIN32

#include "enginelib/QStream/fileBuffer.hpp"

#include <cstdint>

extern bool GUseFileMapping;

class FileBufferMapped : public IFileBuffer
{
public:
  // Maps a range of a file that the caller keeps open and closes; with size
  // 0 or less nothing is mapped. The handle is a Win32 file handle.
  FileBufferMapped(void *fileHandle, int start, int size);
  // Opens the file itself (read-only, shared for reading) and maps the
  // range; with size 0 or less the file is not opened. A file that does not
  // open maps nothing.
  FileBufferMapped(const char *fileName, int start, int size);
  ~FileBufferMapped() override;
  FileBufferMapped(const FileBufferMapped &) = delete;
  FileBufferMapped &operator=(const FileBufferMapped &) = delete;

  bool IsError() const override { return !_mapping || !_view; }
  const char *GetData() const override { return static_cast<const char *>(_view); }
  int GetSize() const override { return _size; }
  // The whole range is always ready.
  bool PreloadBuffer(Ref<RefCount> &, IFileRequestTarget *, intptr_t, int, unsigned, unsigned) override
  {
    return true;
  }
  bool FlushHandle(intptr_t value) override;
  bool IsReady() const override { return true; }

private:
  void Map(void *fileHandle, int start, int size);

  void *_file;    // owned only when the name constructor opened it
  void *_mapping; // owned
  void *_view;    // owned
  int32_t _size;
};

#endif
