// Stream buffers: the reference-counted blocks of bytes that stream windows
// share, and the window record (buffer, stream position of its first byte,
// valid length) that ReadBuffer of streams and file buffers returns.
#pragma once

#include "foundation/Framework/refCount.hpp"

#include <cstdint>

// Owns its bytes (C heap). A buffer constructed empty has no data and size 0.
class QIStreamBuffer : public RefCount
{
public:
  QIStreamBuffer() : _data(nullptr), _size(0) {}
  // Allocates size bytes (contents undefined); a failed allocation of a
  // positive size is the foundation's out-of-memory failure.
  explicit QIStreamBuffer(int size);
  ~QIStreamBuffer() override;

  char *Data() { return _data; }
  const char *Data() const { return _data; }
  int GetSize() const { return _size; }

  // Replaces the data by a new block of newSize bytes that starts with the
  // first keep bytes of the old one (keep is cut to both sizes). Nothing
  // happens when the size does not change.
  void Realloc(int newSize, int keep);

protected:
  char *_data;
  int32_t _size;
};

// Points at memory that the caller owns and keeps alive; never frees it.
// Null memory has size 0.
class QIStreamBufferTemp : public QIStreamBuffer
{
public:
  QIStreamBufferTemp(const void *data, int size)
  {
    _data = static_cast<char *>(const_cast<void *>(data));
    _size = data && size > 0 ? size : 0;
  }
  ~QIStreamBufferTemp() override
  {
    _data = nullptr;
    _size = 0;
  }
};

// A second class of the same shape as QIStreamBufferTemp.
class QIStreamBufferTmp : public QIStreamBuffer
{
public:
  QIStreamBufferTmp(const void *data, int size)
  {
    _data = static_cast<char *>(const_cast<void *>(data));
    _size = data && size > 0 ? size : 0;
  }
  ~QIStreamBufferTmp() override
  {
    _data = nullptr;
    _size = 0;
  }
};

// One window: the shared buffer, the stream position of the buffer's first
// byte and the number of valid bytes (never more than the buffer's size).
class PosQIStreamBuffer
{
public:
  PosQIStreamBuffer() : _start(0), _len(0) {}
  PosQIStreamBuffer(QIStreamBuffer *buffer, int64_t start, int32_t len)
    : _buffer(buffer), _start(start), _len(len)
  {
  }
  PosQIStreamBuffer(const Ref<QIStreamBuffer> &buffer, int64_t start, int32_t len)
    : _buffer(buffer), _start(start), _len(len)
  {
  }

  // A fresh empty buffer at the position: the window that means "no data".
  static PosQIStreamBuffer Empty(int64_t start) { return PosQIStreamBuffer(new QIStreamBuffer(), start, 0); }

  QIStreamBuffer *GetBuffer() const { return _buffer.GetRef(); }
  const char *Data() const { return _buffer ? _buffer->Data() : nullptr; }
  // Releases the buffer; start and length stay.
  void FreeBuffer() { _buffer.Free(); }

  Ref<QIStreamBuffer> _buffer;
  int64_t _start;
  int32_t _len;
};

// Receiver of completed read requests of an asynchronous file server. The
// synchronous default server completes every request at once.
class IFileRequestTarget
{
public:
  virtual ~IFileRequestTarget() {}
  virtual void RequestDone(intptr_t value, int reason) = 0;
};
