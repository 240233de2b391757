#include "enginelib/QStream/lzss.hpp"

#include "enginelib/QStream/qOStream.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "foundation/Framework/appFrame.hpp"
#include "foundation/Profiling/perfCounters.hpp"

#include <cstring>

namespace
{
const int N = LzssCodec::WindowSize;
const int F = LzssCodec::MaxMatch;
const int Threshold = LzssCodec::Threshold;
const int Nil = N; // empty tree link

// ---------------------------------------------------------------------------
// Encoder: binary search trees over the window, one tree per first byte.

class LzssEncoder
{
public:
  template <class Writer>
  void Run(const uint8_t *data, int n, Writer &writer);

private:
  void InitTree();
  void InsertNode(int r);
  void DeleteNode(int p);

  // The window plus F - 1 bytes mirroring its start, so that a key of F
  // bytes never wraps.
  uint8_t _text[N + F - 1];
  int32_t _matchPosition;
  int32_t _matchLength;
  int32_t _left[N + 1];
  int32_t _right[N + 257]; // N + 1 .. N + 256: the roots
  int32_t _parent[N + 1];
};

void LzssEncoder::InitTree()
{
  for (int i = N + 1; i <= N + 256; i++) _right[i] = Nil;
  for (int i = 0; i < N; i++) _parent[i] = Nil;
}

void LzssEncoder::InsertNode(int r)
{
  int cmp = 1;
  const uint8_t *key = &_text[r];
  int p = N + 1 + key[0];
  _right[r] = _left[r] = Nil;
  _matchLength = 0;
  for (;;)
  {
    if (cmp >= 0)
    {
      if (_right[p] != Nil) p = _right[p];
      else
      {
        _right[p] = r;
        _parent[r] = p;
        return;
      }
    }
    else
    {
      if (_left[p] != Nil) p = _left[p];
      else
      {
        _left[p] = r;
        _parent[r] = p;
        return;
      }
    }
    int i;
    for (i = 1; i < F; i++)
    {
      cmp = int(key[i]) - int(_text[p + i]);
      if (cmp != 0) break;
    }
    if (i > _matchLength)
    {
      _matchPosition = p;
      _matchLength = i;
      if (i >= F) break;
    }
  }
  // A full match: r takes p's place in the tree.
  _parent[r] = _parent[p];
  _left[r] = _left[p];
  _right[r] = _right[p];
  _parent[_left[p]] = r;
  _parent[_right[p]] = r;
  if (_right[_parent[p]] == p) _right[_parent[p]] = r;
  else _left[_parent[p]] = r;
  _parent[p] = Nil;
}

void LzssEncoder::DeleteNode(int p)
{
  if (_parent[p] == Nil) return; // not in a tree
  int q;
  if (_right[p] == Nil) q = _left[p];
  else if (_left[p] == Nil) q = _right[p];
  else
  {
    q = _left[p];
    if (_right[q] != Nil)
    {
      do q = _right[q];
      while (_right[q] != Nil);
      _right[_parent[q]] = _left[q];
      _parent[_left[q]] = _parent[q];
      _left[q] = _left[p];
      _parent[_left[p]] = q;
    }
    _right[q] = _right[p];
    _parent[_right[p]] = q;
  }
  _parent[q] = _parent[p];
  if (_right[_parent[p]] == p) _right[_parent[p]] = q;
  else _left[_parent[p]] = q;
  _parent[p] = Nil;
}

template <class Writer>
void LzssEncoder::Run(const uint8_t *data, int n, Writer &writer)
{
  if (n < 1) return;
  int pos = 0;
  uint32_t sum = 0;

  // Every byte starts defined, so that comparisons past the end of a short
  // input see the same bytes on every run and the output is deterministic.
  memset(_text, 0, sizeof(_text));
  memset(_text, ' ', N - F);
  InitTree();
  _matchPosition = 0;
  _matchLength = 0;

  uint8_t group[17];
  group[0] = 0;
  int groupLength = 1;
  unsigned mask = 1;

  int s = 0;
  int r = N - F;
  int len = 0;
  while (len < F && pos < n)
  {
    uint8_t c = data[pos++];
    _text[r + len] = c;
    sum += c;
    len++;
  }
  for (int i = 1; i <= F; i++) InsertNode(r - i);
  InsertNode(r);

  do
  {
    if (_matchLength > len) _matchLength = len;
    if (_matchLength <= Threshold)
    {
      _matchLength = 1;
      group[0] |= uint8_t(mask);
      group[groupLength++] = _text[r];
    }
    else
    {
      int distance = (r - _matchPosition) & (N - 1);
      group[groupLength++] = uint8_t(distance);
      group[groupLength++] = uint8_t(((distance >> 4) & 0xF0) | (_matchLength - (Threshold + 1)));
    }
    mask <<= 1;
    if (mask == 0x100)
    {
      writer.Write(group, groupLength);
      group[0] = 0;
      groupLength = 1;
      mask = 1;
    }
    int lastMatchLength = _matchLength;
    int i = 0;
    for (; i < lastMatchLength && pos < n; i++)
    {
      uint8_t c = data[pos++];
      DeleteNode(s);
      _text[s] = c;
      if (s < F - 1) _text[s + N] = c;
      s = (s + 1) & (N - 1);
      r = (r + 1) & (N - 1);
      InsertNode(r);
      sum += c;
    }
    while (i++ < lastMatchLength)
    {
      DeleteNode(s);
      s = (s + 1) & (N - 1);
      r = (r + 1) & (N - 1);
      if (--len) InsertNode(r);
    }
  } while (len > 0);

  if (groupLength > 1) writer.Write(group, groupLength);
  uint8_t check[4] = {uint8_t(sum), uint8_t(sum >> 8), uint8_t(sum >> 16), uint8_t(sum >> 24)};
  writer.Write(check, 4);
}

// ---------------------------------------------------------------------------
// Decoder: one core over a byte source and a byte sink.

struct MemorySource
{
  const uint8_t *data;
  int size;
  int pos;
  bool Get(uint8_t &c)
  {
    if (pos >= size) return false;
    c = data[pos++];
    return true;
  }
};

struct MemorySink
{
  uint8_t *out;
  void Put(uint8_t c) { *out++ = c; }
};

struct NullSink
{
  void Put(uint8_t) {}
};

// Single bytes through the stream's window; the end of data (or a read
// error, which the stream never reports as data) is a missing byte.
struct StreamSource
{
  QIStream &in;
  bool Get(uint8_t &c)
  {
    int value = in.GetChar();
    if (value < 0) return false;
    c = uint8_t(value);
    return true;
  }
};

struct StreamSink
{
  QOStream &out;
  void Put(uint8_t c) { out.Put(char(c)); }
};

struct StreamWriter
{
  QOStream &out;
  void Write(const uint8_t *data, int n) { out.Write(data, unsigned(n)); }
};

template <class Source, class Sink>
bool DecodeCore(uint8_t *window, int n, Source &source, Sink &sink)
{
  if (n < 1) return true;
  // The tail of the window is defined too: a damaged reference into bytes
  // not produced yet reads zeros, never the caller's stale memory.
  memset(window, ' ', N - F);
  memset(window + N - F, 0, F);
  int w = N - F;
  int remaining = n;
  uint32_t sum = 0;
  unsigned flags = 0;
  for (;;)
  {
    flags >>= 1;
    if ((flags & 0x100) == 0)
    {
      uint8_t c;
      if (!source.Get(c))
      {
        FOUNDATION_ERROR("LZW: stream read failed");
        return false;
      }
      flags = c | 0xFF00u;
    }
    if (flags & 1)
    {
      uint8_t c;
      if (!source.Get(c))
      {
        FOUNDATION_ERROR("LZW: stream read failed");
        return false;
      }
      sink.Put(c);
      window[w] = c;
      w = (w + 1) & (N - 1);
      sum += c;
      remaining--;
    }
    else
    {
      uint8_t b0, b1;
      if (!source.Get(b0) || !source.Get(b1))
      {
        FOUNDATION_ERROR("LZW: stream read failed");
        return false;
      }
      int distance = b0 | ((b1 & 0xF0) << 4);
      int length = (b1 & 0x0F) + Threshold + 1;
      if (remaining < length)
      {
        FOUNDATION_ERROR("LZW overflow");
        return false;
      }
      int from = w - distance;
      for (int k = 0; k < length; k++)
      {
        uint8_t c = window[(from + k) & (N - 1)];
        sink.Put(c);
        window[w] = c;
        w = (w + 1) & (N - 1);
        sum += c;
      }
      remaining -= length;
    }
    if (remaining < 1)
    {
      uint8_t check[4];
      for (int k = 0; k < 4; k++)
      {
        if (!source.Get(check[k]))
        {
          FOUNDATION_ERROR("LZW: end of stream");
          return false;
        }
      }
      uint32_t stored = uint32_t(check[0]) | uint32_t(check[1]) << 8 | uint32_t(check[2]) << 16 |
                        uint32_t(check[3]) << 24;
      if (stored != sum)
      {
        FOUNDATION_ERROR("Checksum");
        return false;
      }
      return true;
    }
  }
}

// Decoding time, shared by the four decoders.
PerfCounter DecodeCounter(&PerfCounters::timing, "ssDec", "other");

} // namespace

bool LzssCodec::DecodeMemory(uint8_t *window, void *out, int n, const void *in, int inSize)
{
  MemorySource source{static_cast<const uint8_t *>(in), in ? inSize : 0, 0};
  MemorySink sink{static_cast<uint8_t *>(out)};
  PerfScope scope(DecodeCounter, DecodeCounter.IsEnabled());
  return DecodeCore(window, n, source, sink);
}

bool LzssCodec::DecodeStream(uint8_t *window, void *out, int n, QIStream &in)
{
  StreamSource source{in};
  MemorySink sink{static_cast<uint8_t *>(out)};
  PerfScope scope(DecodeCounter, DecodeCounter.IsEnabled());
  return DecodeCore(window, n, source, sink);
}

bool LzssCodec::DecodeToStream(uint8_t *window, QOStream &out, int n, QIStream &in)
{
  StreamSource source{in};
  StreamSink sink{out};
  PerfScope scope(DecodeCounter, DecodeCounter.IsEnabled());
  return DecodeCore(window, n, source, sink);
}

bool LzssCodec::SkipStream(uint8_t *window, int n, QIStream &in)
{
  StreamSource source{in};
  NullSink sink;
  PerfScope scope(DecodeCounter, DecodeCounter.IsEnabled());
  return DecodeCore(window, n, source, sink);
}

void LzssCodec::Encode(QOStream &out, const void *data, int n)
{
  if (n < 1 || !data) return;
  LzssEncoder encoder; // about 53 KB of window and trees, for this call only
  StreamWriter writer{out};
  encoder.Run(static_cast<const uint8_t *>(data), n, writer);
}
