/*
 * Gives streams their data as windows: a block of bytes with the position it starts at and its
 * length. ReadBuffer makes the window for a position, and ReadData copies a longer range by asking
 * for one window after another. Memory buffers copy their windows out of GetData, file-backed ones
 * get pages from the global file server, and sub-ranges pass requests to a parent after shifting
 * and clipping them. An empty window means that there is no data at that position, and it ends a
 * read.
 */
#include "enginelib/QStream/fileBuffer.hpp"

#include "enginelib/QStream/fileServerOs.hpp"
#include "foundation/Framework/appFrame.hpp"

#include <cstring>

// Memory buffers copy at most this much per window.
static const unsigned MemoryWindowSize = 65536;

static unsigned MinU(unsigned a, unsigned b)
{
  return a < b ? a : b;
}

// A null buffer or a negative size counts as 0, so callers can do unsigned arithmetic with the
// result.
static unsigned SizeOf(const IFileBuffer *buffer)
{
  int size = buffer ? buffer->GetSize() : 0;
  return size > 0 ? (unsigned)size : 0;
}

// --- IFileBuffer defaults ------------------------------------------------

void IFileBuffer::ReadBuffer(PosQIStreamBuffer &result, Ref<RefCount> &request, PosQIStreamBuffer &current,
                             unsigned pos)
{
  current.FreeBuffer();
  const char *data = GetData();
  unsigned size = SizeOf(this);
  if (!data || pos >= size)
  {
    result = PosQIStreamBuffer::Empty(pos);
    return;
  }
  // The window starts exactly at pos. With 100000 bytes, position 0 gives 65536 bytes and position
  // 70000 gives the remaining 30000.
  unsigned n = MinU(size - pos, MemoryWindowSize);
  QIStreamBuffer *buffer = new QIStreamBuffer((int)n);
  memcpy(buffer->Data(), data + pos, n);
  result = PosQIStreamBuffer(buffer, pos, (int32_t)n);
}

// Returns the number of bytes copied, which is less than size when the data ends or a read fails.
unsigned IFileBuffer::ReadData(void *dst, unsigned pos, unsigned size)
{
  char *out = static_cast<char *>(dst);
  unsigned copied = 0;
  while (size > 0)
  {
    Ref<RefCount> request;
    PosQIStreamBuffer current, window;
    ReadBuffer(window, request, current, pos);
    // The window's length is not trusted beyond what its block holds, and a window without a block
    // counts as empty.
    int32_t bufferSize = window._buffer ? window._buffer->GetSize() : 0;
    int64_t len = window._len < bufferSize ? window._len : bufferSize;
    int64_t end = window._start + len;
    // A window may start before pos, as file pages do, but it has to contain pos. Stopping here
    // also keeps the loop from spinning on empty windows.
    if ((int64_t)pos < window._start || (int64_t)pos >= end) break;
    unsigned k = (unsigned)(end - (int64_t)pos < (int64_t)size ? end - (int64_t)pos : size);
    if (k == 0) break;
    memcpy(out, window.Data() + ((int64_t)pos - window._start), k);
    out += k;
    pos += k;
    size -= k;
    copied += k;
  }
  return copied;
}

// --- Memory buffers ------------------------------------------------------

FileBufferFromMemory::FileBufferFromMemory(const void *data, int size)
  : _data(static_cast<const char *>(data)), _size(data && size > 0 ? size : 0)
{
}

// --- File-backed buffer --------------------------------------------------

// The file server's default buffer for a name is the file-backed one.
IFileBuffer *QIFileServerFunctionsDefault::CreateFileBuffer(const char *name)
{
  // The new buffer is not yet held by any reference, so the caller has to take it into a Ref.
  return new FileBufferLoading(name);
}

FileBufferLoading::FileBufferLoading(const char *name) : _handle(0), _size(0)
{
  Take(GFileServerFunctions->OpenReadHandle(name));
}

FileBufferLoading::FileBufferLoading(const char16_t *name) : _handle(0), _size(0)
{
  // The server's handles are the system's: one opened by a wide path is
  // read and closed like the others.
  Take(FileOs::OpenRead(name ? name : u""));
}

// Takes over the handle only when it is valid and its size fits a positive 32-bit number.
// Otherwise _handle and _size stay 0, and ReadBuffer treats the file as having no data.
void FileBufferLoading::Take(QFileHandle handle)
{
  QIFileServerFunctions *server = GFileServerFunctions;
  if (!server->CheckReadHandle(handle)) return;
  uint32_t size = server->GetFileSize(handle);
  if (size > 0x7FFFFFFFu)
  {
    // The size cannot be read, or the file is too large for 32-bit positions.
    server->CloseReadHandle(handle);
    return;
  }
  _handle = handle;
  _size = (int32_t)size;
}

FileBufferLoading::~FileBufferLoading()
{
  if (_handle != 0) GFileServerFunctions->CloseReadHandle(_handle);
}

const char *FileBufferLoading::GetData() const
{
  // The content is never held in one piece, so there is no pointer to give. Readers have to go
  // through ReadBuffer or ReadData.
  FOUNDATION_ERROR("Cannot return data");
  return nullptr;
}

void FileBufferLoading::ReadBuffer(PosQIStreamBuffer &result, Ref<RefCount> &request, PosQIStreamBuffer &current,
                                   unsigned pos)
{
  current.FreeBuffer();
  unsigned size = _size > 0 ? (unsigned)_size : 0;
  if (_handle == 0 || pos >= size)
  {
    result = PosQIStreamBuffer::Empty(pos);
    return;
  }
  QIFileServerFunctions *server = GFileServerFunctions;
  int pageSize = server->GetPageSize();
  // The mask below works only for a power of two, so any other page size is replaced by 4096.
  unsigned page = pageSize > 0 && (pageSize & (pageSize - 1)) == 0 ? (unsigned)pageSize : 4096;
  // Reads start on a page boundary and stop at the end of the file. With 4096-byte pages and a
  // file of 10000 bytes, position 9000 reads 1808 bytes from 8192.
  unsigned q = pos & ~(page - 1);
  unsigned n = MinU(page, size - q);
  // A page that was loaded ahead is used first; the direct read is made only when that gives
  // nothing.
  result = server->ReadPreloaded(request, _handle, q);
  if (result._len <= 0) result = server->Read(_handle, q, n);
  // Never more than the file holds nor than the buffer carries.
  int32_t bufferSize = result._buffer ? result._buffer->GetSize() : 0;
  if (result._len > bufferSize) result._len = bufferSize;
  if (result._start + result._len > (int64_t)size) result._len = (int32_t)((int64_t)size - result._start);
  // A page read that does not reach the asked position gives no data there.
  if (result._start > (int64_t)pos || result._start + result._len <= (int64_t)pos)
    result = PosQIStreamBuffer::Empty(pos);
}

bool FileBufferLoading::PreloadBuffer(Ref<RefCount> &request, IFileRequestTarget *target, intptr_t value, int flag,
                                      unsigned start, unsigned size)
{
  unsigned fileSize = _size > 0 ? (unsigned)_size : 0;
  // The start is limited first, so that the subtraction on the next line cannot wrap below zero.
  // In a file of 10000 bytes, 4096 bytes from 9000 become 1000.
  start = MinU(start, fileSize);
  size = MinU(size, fileSize - start);
  return GFileServerFunctions->Preload(request, target, value, flag, _handle, start, size);
}

void FileBufferLoading::PreloadSequential(unsigned start, unsigned size)
{
  QIFileServerFunctions *server = GFileServerFunctions;
  unsigned fileSize = _size > 0 ? (unsigned)_size : 0;
  start = MinU(start, fileSize);
  size = MinU(size, fileSize - start);
  int pageSize = server->GetPageSize();
  // The range is requested in chunks of at least 32 KB, made by doubling the page size. With
  // 4096-byte pages, 100000 bytes become three chunks of 32768 and a rest of 1696.
  unsigned chunk = pageSize > 0 ? (unsigned)pageSize : 4096;
  while (chunk < 32768) chunk *= 2;
  Ref<RefCount> request;
  while (size >= chunk)
  {
    server->Preload(request, nullptr, 0, 1, _handle, start, chunk);
    start += chunk;
    size -= chunk;
  }
  if (size > 0) server->Preload(request, nullptr, 0, 1, _handle, start, size);
}

bool FileBufferLoading::IsPreloaded(Ref<RefCount> &request, unsigned start, unsigned size)
{
  QFileHandle handle = 0;
  unsigned rangeStart = 0, rangeSize = 0;
  GFileServerFunctions->GetPreloadedRange(request, handle, rangeStart, rangeSize);
  // The loaded range must cover the whole range asked for, from the same file. The ends are added
  // in 64 bits so that a large start plus size cannot wrap.
  return handle == _handle && rangeStart <= start && (uint64_t)start + size <= (uint64_t)rangeStart + rangeSize;
}

// --- Error buffer --------------------------------------------------------

void FileBufferError::ReadBuffer(PosQIStreamBuffer &result, Ref<RefCount> &request, PosQIStreamBuffer &current,
                                 unsigned pos)
{
  current.FreeBuffer();
  result = PosQIStreamBuffer::Empty(pos);
}

// --- Sub-range -----------------------------------------------------------

FileBufferSub::FileBufferSub(const Ref<IFileBuffer> &parent, unsigned start, unsigned size)
  : _parent(parent), _start(0), _size(0)
{
  // The range is cut to the parent's size at this moment: 500 bytes from 800 of a 1000-byte parent
  // become 200, and a start past the end gives an empty range.
  unsigned parentSize = SizeOf(parent.GetRef());
  start = MinU(start, parentSize);
  size = MinU(size, parentSize - start);
  _start = (int32_t)start;
  _size = (int32_t)size;
}

bool FileBufferSub::IsError() const
{
  return !_parent || _parent->IsError();
}

const char *FileBufferSub::GetData() const
{
  const char *data = _parent ? _parent->GetData() : nullptr;
  return data ? data + _start : nullptr;
}

// Positions past the range map to its end, never further into the parent.
unsigned FileBufferSub::MapPos(unsigned pos) const
{
  return (unsigned)_start + MinU(pos, (unsigned)_size);
}

// In a range of 50 bytes, 20 bytes from position 40 become 10, and from position 60 none.
unsigned FileBufferSub::MapLen(unsigned pos, unsigned len) const
{
  return MinU(len, (unsigned)_size - MinU(pos, (unsigned)_size));
}

void FileBufferSub::ReadBuffer(PosQIStreamBuffer &result, Ref<RefCount> &request, PosQIStreamBuffer &current,
                               unsigned pos)
{
  if (!_parent)
  {
    current.FreeBuffer();
    result = PosQIStreamBuffer::Empty(pos);
    return;
  }
  _parent->ReadBuffer(result, request, current, MapPos(pos));
  // The parent's window may reach beyond the range on both sides. For a range of 50 bytes at 100,
  // a parent window of 0 to 4096 is cut to 150 bytes and its start becomes -100. Position 10 is
  // then found at offset 110 of the block, so the bytes need not be moved.
  int64_t end = (int64_t)_start + _size;
  if (result._start + result._len > end) result._len = (int32_t)(end > result._start ? end - result._start : 0);
  result._start -= _start;
}

bool FileBufferSub::PreloadBuffer(Ref<RefCount> &request, IFileRequestTarget *target, intptr_t value, int flag,
                                  unsigned start, unsigned size)
{
  if (!_parent) return true;
  return _parent->PreloadBuffer(request, target, value, flag, MapPos(start), MapLen(start, size));
}

void FileBufferSub::PreloadSequential(unsigned start, unsigned size)
{
  if (_parent) _parent->PreloadSequential(MapPos(start), MapLen(start, size));
}

bool FileBufferSub::IsPreloaded(Ref<RefCount> &request, unsigned start, unsigned size)
{
  return _parent && _parent->IsPreloaded(request, MapPos(start), MapLen(start, size));
}

bool FileBufferSub::FlushHandle(intptr_t value)
{
  return _parent && _parent->FlushHandle(value);
}

// --- Sub-range functions -------------------------------------------------

Ref<IFileBuffer> MakeSubRange(const Ref<IFileBuffer> &buffer, unsigned start, unsigned size)
{
  if (!buffer) return buffer;
  // A wrapper is made only when it would narrow the buffer. For 1000 bytes, start 0 with size 1000
  // or more returns the buffer itself, while start 200 with size 0xFFFFFFFF gives the last 800
  // bytes.
  if (start != 0 || (size < 0xFFFFFFFEu && size < SizeOf(buffer.GetRef()))) return new FileBufferSub(buffer, start, size);
  return buffer;
}

Ref<IFileBuffer> CreateFileBufferLoading(const char *name, unsigned start, unsigned size)
{
  return MakeSubRange(new FileBufferLoading(name), start, size);
}

Ref<IFileBuffer> CreateFileBufferLoading(const char16_t *name, unsigned start, unsigned size)
{
  return MakeSubRange(new FileBufferLoading(name), start, size);
}
