// File buffers: reference-counted sources of the bytes of one file or data
// block, read by the input streams through windows. A buffer may hold its
// bytes in memory, load them page by page from a file through the file
// server, or be a range of another buffer.
//
// Positions and sizes passed in are unsigned 32-bit; GetSize is below 2 GiB.
// A window never reaches past the end of the data: a position at or past
// the end gives an empty window at that position.
#pragma once

#include "enginelib/QStream/fileServer.hpp"
#include "enginelib/QStream/qStreamBuffer.hpp"
#include "foundation/Framework/refCount.hpp"
#include "foundation/Memory/memFunctions.hpp"

#include <cstdint>
#include <new>


class IFileBuffer : public RefCount
{
public:
  // True when opening the data failed.
  virtual bool IsError() const = 0;
  // All of the data, or null where it is not in memory.
  virtual const char *GetData() const = 0;
  virtual int GetSize() const = 0;
  // The window that contains pos, or an empty window at pos when pos lies at
  // or past the end. current's buffer may be released first. The default
  // copies up to 65536 bytes from GetData() (an empty window when that is null).
  virtual void ReadBuffer(PosQIStreamBuffer &result, Ref<RefCount> &request, PosQIStreamBuffer &current,
                          unsigned pos);
  // True when the range is ready.
  virtual bool PreloadBuffer(Ref<RefCount> &request, IFileRequestTarget *target, intptr_t value, int flag,
                             unsigned start, unsigned size) = 0;
  virtual void PreloadSequential(unsigned start, unsigned size) {}
  virtual bool IsPreloaded(Ref<RefCount> &request, unsigned start, unsigned size) { return false; }
  // Copies up to size bytes from pos; returns the bytes copied.
  virtual unsigned ReadData(void *dst, unsigned pos, unsigned size);
  virtual bool FlushHandle(intptr_t value) = 0;
  // The file server's read handle behind the data, 0 when there is none.
  virtual QFileHandle GetFileHandle() const { return 0; }
  virtual bool IsReady() const = 0;
};

// Owned byte block.
template <class Type>
class Buffer : public RefCount
{
public:
  Buffer() : _size(0), _data(nullptr) {}
  explicit Buffer(int size) : _size(0), _data(nullptr) { Resize(size); }
  Buffer(const Buffer &) = delete;
  Buffer &operator=(const Buffer &) = delete;
  ~Buffer() override { Clear(); }

  double GetMemoryUsed() const override { return (double)_size; }

  // Frees the old block, then allocates n elements (contents undefined).
  void Resize(int n);
  void Clear();

  int Size() const { return _size; }
  Type *Data() { return _data; }
  const Type *Data() const { return _data; }

private:
  int32_t _size;
  Type *_data;
};

template <class Type>
void Buffer<Type>::Clear()
{
  delete[] _data;
  _data = nullptr;
  _size = 0;
}

template <class Type>
void Buffer<Type>::Resize(int n)
{
  Clear();
  if (n <= 0) return;
  _data = new (std::nothrow) Type[(size_t)n];
  if (!_data) OnOutOfMemory(CheckedAllocSize((size_t)n, sizeof(Type)));
  _size = n;
}

// Memory that the caller keeps alive for the buffer's lifetime.
class FileBufferFromMemory : public IFileBuffer
{
public:
  FileBufferFromMemory(const void *data, int size);

  bool IsError() const override { return false; }
  const char *GetData() const override { return _data; }
  int GetSize() const override { return _size; }
  bool PreloadBuffer(Ref<RefCount> &, IFileRequestTarget *, intptr_t, int, unsigned, unsigned) override
  {
    return true;
  }
  bool FlushHandle(intptr_t) override { return false; }
  bool IsReady() const override { return true; }

private:
  const char *_data;
  int32_t _size;
};

// Owns its bytes; the owner fills them after construction.
class FileBufferMemory : public IFileBuffer
{
public:
  FileBufferMemory() {}
  explicit FileBufferMemory(int size) : _buffer(size) {}

  bool IsError() const override { return false; }
  const char *GetData() const override { return _buffer.Data(); }
  int GetSize() const override { return _buffer.Size(); }
  bool PreloadBuffer(Ref<RefCount> &, IFileRequestTarget *, intptr_t, int, unsigned, unsigned) override
  {
    return true;
  }
  bool FlushHandle(intptr_t) override { return false; }
  bool IsReady() const override { return true; }

  char *GetWritableData() { return _buffer.Data(); }
  Buffer<char> &GetBuffer() { return _buffer; }

protected:
  Buffer<char> _buffer;
};

// Bytes of a file, one file-server page per window. The file stays open
// from construction to destruction. A file that cannot be opened, or of
// 2 GiB or more, gives a buffer whose IsError is true.
class FileBufferLoading : public IFileBuffer
{
public:
  explicit FileBufferLoading(const char *name);
  // By a wide path (any character; see FileOs::OpenRead).
  explicit FileBufferLoading(const char16_t *name);
  ~FileBufferLoading() override;

  bool IsError() const override { return _handle == 0; }
  // Reports "Cannot return data": file-backed data is read through windows.
  const char *GetData() const override;
  int GetSize() const override { return _size; }
  void ReadBuffer(PosQIStreamBuffer &result, Ref<RefCount> &request, PosQIStreamBuffer &current,
                  unsigned pos) override;
  bool PreloadBuffer(Ref<RefCount> &request, IFileRequestTarget *target, intptr_t value, int flag, unsigned start,
                     unsigned size) override;
  void PreloadSequential(unsigned start, unsigned size) override;
  bool IsPreloaded(Ref<RefCount> &request, unsigned start, unsigned size) override;
  bool FlushHandle(intptr_t) override { return false; }
  QFileHandle GetFileHandle() const override { return _handle; }
  bool IsReady() const override { return true; }

private:
  // Keeps a handle of the file server, or closes it when it cannot be used.
  void Take(QFileHandle handle);

  QFileHandle _handle;
  int32_t _size;
};

// Stands for a source whose opening failed: no data.
class FileBufferError : public IFileBuffer
{
public:
  bool IsError() const override { return true; }
  const char *GetData() const override { return nullptr; }
  int GetSize() const override { return 0; }
  void ReadBuffer(PosQIStreamBuffer &result, Ref<RefCount> &request, PosQIStreamBuffer &current,
                  unsigned pos) override;
  bool PreloadBuffer(Ref<RefCount> &, IFileRequestTarget *, intptr_t, int, unsigned, unsigned) override
  {
    return true;
  }
  bool FlushHandle(intptr_t) override { return false; }
  bool IsReady() const override { return true; }
};

// A range of another buffer, which it keeps alive. start is cut to the
// parent's size and size to what the parent holds after start.
class FileBufferSub : public IFileBuffer
{
public:
  FileBufferSub(const Ref<IFileBuffer> &parent, unsigned start, unsigned size);

  bool IsError() const override;
  // Null when the parent's data is null.
  const char *GetData() const override;
  int GetSize() const override { return _size; }
  // The parent's window at the mapped position, its start made relative to
  // this range (negative for a window that begins before the range) and its
  // length cut at the range end.
  void ReadBuffer(PosQIStreamBuffer &result, Ref<RefCount> &request, PosQIStreamBuffer &current,
                  unsigned pos) override;
  bool PreloadBuffer(Ref<RefCount> &request, IFileRequestTarget *target, intptr_t value, int flag, unsigned start,
                     unsigned size) override;
  void PreloadSequential(unsigned start, unsigned size) override;
  bool IsPreloaded(Ref<RefCount> &request, unsigned start, unsigned size) override;
  bool FlushHandle(intptr_t value) override;
  bool IsReady() const override { return true; }

  int GetStart() const { return _start; }
  IFileBuffer *GetParent() const { return _parent.GetRef(); }

private:
  // Position and length of a range of this buffer, in the parent.
  unsigned MapPos(unsigned pos) const;
  unsigned MapLen(unsigned pos, unsigned len) const;

  Ref<IFileBuffer> _parent;
  int32_t _start;
  int32_t _size;
};

// A FileBufferSub of (start, size) when start is not 0 or size is below both
// 0xFFFFFFFE and the buffer's size; otherwise the buffer itself (so -1 and -2
// mean "to the end").
Ref<IFileBuffer> MakeSubRange(const Ref<IFileBuffer> &buffer, unsigned start, unsigned size);
// MakeSubRange of a new FileBufferLoading of the file.
Ref<IFileBuffer> CreateFileBufferLoading(const char *name, unsigned start, unsigned size);
Ref<IFileBuffer> CreateFileBufferLoading(const char16_t *name, unsigned start, unsigned size);
