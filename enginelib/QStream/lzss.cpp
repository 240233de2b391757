#include "enginelib/QStream/lzss.hpp"
#include "foundation/Framework/byteOrder.hpp"

#include "enginelib/QStream/qOStream.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "foundation/Framework/appFrame.hpp"
#include "foundation/Profiling/perfCounters.hpp"

#include <cstddef>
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
// Decoder: one core over an input span and an output policy.
//
// The history a reference reads is kept as a straight run of bytes: the
// window's ring, unrolled. A reference reaching back `back` bytes (distance 0
// reaches back a whole window) reads the bytes produced that far back, and
// before the first byte produced the window's preset contents in ring order:
// 18 zeros (positions 4078-4095), then 4078 spaces (positions 0-4077).
//
// Groups are decoded without per-byte checks when the input span holds a
// whole group (with room for the 8-byte reads of literal runs) and the
// output wants more than eight longest references; otherwise item by item,
// each read and each reference checked.

// A group decoded without checks reads literal runs 8 bytes at a time: the
// last such read starts after the flag byte and at most seven references.
const int FastGroupIn = 1 + 7 * 2 + 8;
const int GroupMaxOut = 8 * F; // eight references of the longest length
// Copies may write this many bytes past the end of what they produce.
const int CopySlack = 24 - (Threshold + 1);

// The number of literals a group's flag bits start with (trailing ones).
struct LiteralRuns
{
  uint8_t count[256] = {};
  constexpr LiteralRuns()
  {
    for (int flags = 0; flags < 256; flags++)
    {
      int k = 0;
      while (k < 8 && ((flags >> k) & 1) != 0) k++;
      count[flags] = uint8_t(k);
    }
  }
};
constexpr LiteralRuns Runs;

// The preset history byte at offset i (0..N-1) of the unrolled window.
inline uint8_t PresetByte(int i) { return i < F ? 0 : ' '; }

inline uint32_t SumBytes(const uint8_t *p, size_t n)
{
  uint32_t sum = 0;
  for (size_t i = 0; i < n; i++) sum += p[i];
  return sum;
}

inline void Copy8(uint8_t *to, const uint8_t *from)
{
  uint64_t v;
  memcpy(&v, from, 8);
  memcpy(to, &v, 8);
}

// Copies length (3..18) bytes from back bytes before to, with the result of
// a byte-by-byte copy: a reference may repeat what it produces. May write up
// to CopySlack bytes past to + length.
inline void CopyMatch(uint8_t *to, int back, int length)
{
  const uint8_t *from = to - back;
  if (back >= 8)
  {
    // Each 8-byte step reads only bytes before the ones it writes, or ones
    // an earlier step wrote.
    Copy8(to, from);
    Copy8(to + 8, from + 8);
    Copy8(to + 16, from + 16);
  }
  else if (back == 1)
  {
    memset(to, from[0], size_t(length));
  }
  else
  {
    for (int k = 0; k < length; k++) to[k] = from[k];
  }
}

// The input as a span of bytes: a block of memory, or the current window of
// a stream, walked in place. For a stream the bytes read are handed back to
// it (Commit) before it fetches the next window and whenever decoding stops;
// a missing byte is the end of data or a read error, which the stream
// records in its flags as GetChar would.
struct SpanInput
{
  const uint8_t *p;
  const uint8_t *end;
  const uint8_t *taken;
  QIStream *stream;

  SpanInput(const uint8_t *data, int size)
    : p(data), end(data && size > 0 ? data + size : data), taken(data), stream(nullptr)
  {
  }
  explicit SpanInput(QIStream &in) : stream(&in) { Take(); }
  void Take()
  {
    unsigned available;
    const uint8_t *data = reinterpret_cast<const uint8_t *>(stream->WindowRest(available));
    p = taken = data;
    end = data ? data + available : data;
  }
  void Commit()
  {
    if (!stream) return;
    stream->Consume(unsigned(p - taken));
    taken = p;
  }
  bool Refill()
  {
    if (!stream) return false;
    Commit();
    if (!stream->Refill()) return false;
    Take();
    return p != end;
  }
};

template <class Input>
inline bool GetByte(Input &input, uint8_t &c)
{
  if (input.p == input.end && !input.Refill()) return false;
  c = *input.p++;
  return true;
}

// Output through a local buffer: a window's worth of history (at first the
// preset window), then the bytes of the current chunk, handed to the sink
// whenever the buffer fills and when decoding stops. The sink gets exactly
// the bytes produced; copies may write a few bytes past them into the
// buffer, which later bytes overwrite.
template <class Sink>
struct BufferedOutput
{
  enum { Chunk = 16384 };
  Sink &sink;
  uint8_t *p;
  uint32_t sum;
  uint8_t buffer[N + Chunk];

  explicit BufferedOutput(Sink &s) : sink(s), p(buffer + N), sum(0)
  {
    for (int i = 0; i < N; i++) buffer[i] = PresetByte(i);
  }
  void Emit()
  {
    size_t count = size_t(p - (buffer + N));
    if (count == 0) return;
    sum += SumBytes(buffer + N, count);
    sink.Write(buffer + N, count);
  }
  void Checkpoint()
  {
    if (buffer + sizeof(buffer) - p >= GroupMaxOut + CopySlack) return;
    Emit();
    memmove(buffer, p - N, N);
    p = buffer + N;
  }
  void Abort() { Emit(); }
  uint32_t Finish()
  {
    Emit();
    return sum;
  }
};

// Into the caller's block of n bytes.
struct MemorySink
{
  uint8_t *out;
  void Write(const uint8_t *data, size_t n)
  {
    memcpy(out, data, n);
    out += n;
  }
};

struct NullSink
{
  void Write(const uint8_t *, size_t) {}
};

// Writes a chunk at once where the stream's position leaves room for it,
// and byte by byte through Put near the end of the position range, so that
// the stream drops and reports exactly the bytes it cannot hold.
struct StreamSink
{
  QOStream &out;
  void Write(const uint8_t *data, size_t n)
  {
    if (int64_t(out.TellP()) + int64_t(n) <= int64_t(INT32_MAX)) out.Write(data, unsigned(n));
    else
    {
      for (size_t i = 0; i < n; i++) out.Put(char(data[i]));
    }
  }
};

struct StreamWriter
{
  QOStream &out;
  void Write(const uint8_t *data, int n) { out.Write(data, unsigned(n)); }
};

// Decoding stops early: the stream is left after the bytes read, the sink
// holds the bytes produced.
template <class Input, class Output>
void DecodeFailed(Input &input, Output &output)
{
  input.Commit();
  output.Abort();
}

#define LZSS_FAIL(text)                                                                                      \
  do                                                                                                         \
  {                                                                                                          \
    DecodeFailed(input, output);                                                                             \
    FOUNDATION_ERROR(text);                                                                                  \
    return false;                                                                                            \
  } while (0)

template <class Input, class Output>
bool DecodeCore(int n, Input &input, Output &output)
{
  int remaining = n;
  for (;;)
  {
    output.Checkpoint();
    if (remaining > GroupMaxOut && input.end - input.p >= FastGroupIn)
    {
      const uint8_t *in = input.p;
      uint8_t *out = output.p;
      unsigned flags = *in++;
      if (flags == 0xFF)
      {
        memcpy(out, in, 8);
        in += 8;
        out += 8;
      }
      else
      {
        for (int i = 0; i < 8;)
        {
          if (flags & 1)
          {
            int k = Runs.count[flags];
            Copy8(out, in);
            out += k;
            in += k;
            flags >>= k;
            i += k;
            continue;
          }
          flags >>= 1;
          i++;
          unsigned b0 = in[0], b1 = in[1];
          in += 2;
          int back = int(b0 | ((b1 & 0xF0) << 4));
          if (back == 0) back = N;
          int length = int(b1 & 0x0F) + Threshold + 1;
          CopyMatch(out, back, length);
          out += length;
        }
      }
      remaining -= int(out - output.p);
      input.p = in;
      output.p = out;
      continue;
    }

    // Item by item: the end of the input or of the output is near.
    uint8_t c;
    if (!GetByte(input, c)) LZSS_FAIL("LZW: stream read failed");
    unsigned flags = c;
    for (int i = 0; i < 8; i++, flags >>= 1)
    {
      if (flags & 1)
      {
        if (!GetByte(input, c)) LZSS_FAIL("LZW: stream read failed");
        *output.p++ = c;
        remaining--;
      }
      else
      {
        uint8_t b0, b1;
        if (!GetByte(input, b0) || !GetByte(input, b1)) LZSS_FAIL("LZW: stream read failed");
        int back = int(b0 | ((b1 & 0xF0) << 4));
        if (back == 0) back = N;
        int length = int(b1 & 0x0F) + Threshold + 1;
        if (remaining < length) LZSS_FAIL("LZW overflow");
        CopyMatch(output.p, back, length);
        output.p += length;
        remaining -= length;
      }
      if (remaining < 1)
      {
        uint8_t check[4];
        for (int k = 0; k < 4; k++)
        {
          if (!GetByte(input, check[k])) LZSS_FAIL("LZW: end of stream");
        }
        input.Commit();
        uint32_t sum = output.Finish();
        uint32_t stored = GetLittleEndian32(check);
        if (stored != sum)
        {
          FOUNDATION_ERROR("Checksum");
          return false;
        }
        return true;
      }
    }
  }
}

#undef LZSS_FAIL

// Decoding time, shared by the four decoders.
PerfCounter DecodeCounter(&PerfCounters::timing, "ssDec", "other");

} // namespace

// The caller's window is not needed: the history lives in the decoder's own
// buffer.
bool LzssCodec::DecodeMemory(uint8_t *, void *out, int n, const void *in, int inSize)
{
  PerfScope scope(DecodeCounter, DecodeCounter.IsEnabled());
  if (n < 1) return true;
  const uint8_t *data = static_cast<const uint8_t *>(in);
  SpanInput input(data, inSize);
  MemorySink sink{static_cast<uint8_t *>(out)};
  BufferedOutput<MemorySink> output(sink);
  return DecodeCore(n, input, output);
}

bool LzssCodec::DecodeStream(uint8_t *, void *out, int n, QIStream &in)
{
  PerfScope scope(DecodeCounter, DecodeCounter.IsEnabled());
  if (n < 1) return true;
  SpanInput input(in);
  MemorySink sink{static_cast<uint8_t *>(out)};
  BufferedOutput<MemorySink> output(sink);
  return DecodeCore(n, input, output);
}

bool LzssCodec::DecodeToStream(uint8_t *, QOStream &out, int n, QIStream &in)
{
  PerfScope scope(DecodeCounter, DecodeCounter.IsEnabled());
  if (n < 1) return true;
  SpanInput input(in);
  StreamSink sink{out};
  BufferedOutput<StreamSink> output(sink);
  return DecodeCore(n, input, output);
}

bool LzssCodec::SkipStream(uint8_t *, int n, QIStream &in)
{
  PerfScope scope(DecodeCounter, DecodeCounter.IsEnabled());
  if (n < 1) return true;
  SpanInput input(in);
  NullSink sink;
  BufferedOutput<NullSink> output(sink);
  return DecodeCore(n, input, output);
}

void LzssCodec::Encode(QOStream &out, const void *data, int n)
{
  if (n < 1 || !data) return;
  LzssEncoder encoder; // about 53 KB of window and trees, for this call only
  StreamWriter writer{out};
  encoder.Run(static_cast<const uint8_t *>(data), n, writer);
}

// --- LZSS-packed file buffer -----------------------------------------------

FileBufferUncompressed::FileBufferUncompressed(int size, QIStream &source) : FileBufferMemory(size)
{
  uint8_t window[LzssCodec::WindowSize];
  if (_buffer.Size() > 0 && !LzssCodec::DecodeStream(window, _buffer.Data(), _buffer.Size(), source))
    _buffer.Clear();
}
