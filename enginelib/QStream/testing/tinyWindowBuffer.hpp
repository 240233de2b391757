// Test helper: a file buffer over a copy of some bytes that hands out
// windows of 1 to maxLen bytes, some of them starting before the asked
// position, chosen by a seed. Readers that assume whole windows, windows that
// start at the asked position or a line end inside one window fail under it.
// Every window handed out is recorded.
#pragma once

#include "enginelib/QStream/fileBuffer.hpp"
#include "enginelib/QStream/qStream.hpp"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

class TinyWindowBuffer : public IFileBuffer
{
public:
  TinyWindowBuffer(const std::string &data, uint32_t seed, int maxLen = 3)
    : _data(data), _seed(seed), _maxLen(maxLen < 1 ? 1 : maxLen)
  {
  }

  // The window for a position below the size: [start, start + len).
  void WindowAt(unsigned pos, int64_t &start, int32_t &len) const
  {
    uint32_t h = (pos + 1) * 2654435761u ^ (_seed * 40503u + 0x9E3779B9u);
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    int32_t n = 1 + (int32_t)(h % (uint32_t)_maxLen);
    int32_t back = (int32_t)((h >> 8) % (uint32_t)n);
    if ((unsigned)back > pos) back = (int32_t)pos;
    start = (int64_t)pos - back;
    int64_t end = start + n;
    if (end > (int64_t)_data.size()) end = (int64_t)_data.size();
    len = (int32_t)(end - start);
  }

  bool IsError() const override { return false; }
  // Not in memory: every reader must go through windows.
  const char *GetData() const override { return nullptr; }
  int GetSize() const override { return (int)_data.size(); }
  void ReadBuffer(PosQIStreamBuffer &result, Ref<RefCount> &, PosQIStreamBuffer &current, unsigned pos) override
  {
    current.FreeBuffer();
    if (pos >= _data.size())
    {
      result = PosQIStreamBuffer::Empty(pos);
      return;
    }
    int64_t start;
    int32_t len;
    WindowAt(pos, start, len);
    // An exact-size buffer, so that a read past the window is a heap overflow.
    QIStreamBuffer *buffer = new QIStreamBuffer(len);
    memcpy(buffer->Data(), _data.data() + start, (size_t)len);
    result = PosQIStreamBuffer(buffer, start, len);
    _windows.emplace_back(start, len);
  }
  bool PreloadBuffer(Ref<RefCount> &, IFileRequestTarget *, intptr_t, int, unsigned, unsigned) override
  {
    return true;
  }
  bool FlushHandle(intptr_t) override { return false; }
  bool IsReady() const override { return true; }

  const std::vector<std::pair<int64_t, int32_t>> &Windows() const { return _windows; }

private:
  std::string _data;
  uint32_t _seed;
  int _maxLen;
  std::vector<std::pair<int64_t, int32_t>> _windows;
};

// A stream over a TinyWindowBuffer.
inline QIStreamDataSource *NewTinyWindowStream(const std::string &data, uint32_t seed, int maxLen = 3,
                                               TinyWindowBuffer **buffer = nullptr)
{
  TinyWindowBuffer *source = new TinyWindowBuffer(data, seed, maxLen);
  if (buffer) *buffer = source;
  QIStreamDataSource *stream = new QIStreamDataSource();
  stream->Attach(source);
  return stream;
}
