// A plain owner of one block of bytes on the general heap. Copies are deep:
// every OwnedBuffer owns its own block, so no two ever free the same one.
#pragma once

#include "foundation/Containers/relocatable.hpp"

#include <cstdint>
#include <cstring>

class OwnedBuffer
{
  uint8_t *_data = nullptr;
  int32_t _size = 0;

public:
  OwnedBuffer() = default;
  // Allocates n bytes and copies them from bytes (left uninitialised when
  // bytes is null).
  OwnedBuffer(const void *bytes, int32_t n) { Assign(bytes, n); }
  OwnedBuffer(const OwnedBuffer &src) { Assign(src._data, src._size); }
  OwnedBuffer(OwnedBuffer &&src) noexcept : _data(src._data), _size(src._size)
  {
    src._data = nullptr;
    src._size = 0;
  }
  OwnedBuffer &operator=(const OwnedBuffer &src)
  {
    if (this != &src) Assign(src._data, src._size);
    return *this;
  }
  OwnedBuffer &operator=(OwnedBuffer &&src) noexcept
  {
    if (this != &src)
    {
      Free();
      _data = src._data;
      _size = src._size;
      src._data = nullptr;
      src._size = 0;
    }
    return *this;
  }
  ~OwnedBuffer() { Free(); }

  // Frees the old block and allocates n uninitialised bytes (none for n <= 0).
  void Init(int32_t n)
  {
    Free();
    if (n <= 0) return;
    _data = new uint8_t[n];
    _size = n;
  }

  void Free()
  {
    delete[] _data;
    _data = nullptr;
    _size = 0;
  }

  uint8_t *Data() { return _data; }
  const uint8_t *Data() const { return _data; }
  int32_t Size() const { return _size; }

private:
  void Assign(const void *bytes, int32_t n)
  {
    // Allocate before freeing: the source may be a part of our own block.
    uint8_t *data = n > 0 ? new uint8_t[n] : nullptr;
    if (data && bytes) memcpy(data, bytes, n);
    delete[] _data;
    _data = data;
    _size = data ? n : 0;
  }
};

DECLARE_BITWISE_RELOCATABLE(OwnedBuffer);
