/*
 * Implements input streams that read through one window of data at a time. Readers take bytes at
 * _readFromBuf inside _buffer; when those run out, the stream position is computed, the virtual
 * ReadBuffer supplies another window, and AcceptWindow checks it before a byte is used. An empty
 * result sets eof, and IsReadError then tells a failed read from the real end of the data. The
 * subclasses here differ in where windows come from: a memory block, a file buffer, or another
 * stream cut at line feeds. The text decoder and the memory line reader build on the same rules,
 * the latter sharing its line-ending logic with QIStream through two templates.
 */
#include "enginelib/QStream/qStream.hpp"

#include "enginelib/QStream/qOStream.hpp"
#include "foundation/Framework/appFrame.hpp"
#include "foundation/Memory/memFunctions.hpp"

#include <cstdlib>
#include <cstring>

// --- Stream buffers ------------------------------------------------------

QIStreamBuffer::QIStreamBuffer(int size) : _data(nullptr), _size(0)
{
  // A size of zero or less gives a buffer with null data and size 0, which ClampWindow later turns
  // into an empty window.
  if (size <= 0) return;
  _data = static_cast<char *>(malloc((size_t)size));
  if (!_data) OnOutOfMemory((size_t)size);
  _size = size;
}

QIStreamBuffer::~QIStreamBuffer()
{
  free(_data);
  _data = nullptr;
  _size = 0;
}

// Resizes by allocating a new block and copying the first keep bytes. keep is cut to both the old
// and the new size, so the copy stays inside both blocks: going from 100 to 60 bytes with keep 80
// copies 60. Bytes beyond keep are left uninitialised, and pointers taken from the old block are
// invalid afterwards.
void QIStreamBuffer::Realloc(int newSize, int keep)
{
  if (newSize < 0) newSize = 0;
  if (newSize == _size) return;
  if (keep > _size) keep = _size;
  if (keep > newSize) keep = newSize;
  // With nothing to keep, the old block is released before the new one is allocated, so the two
  // need not exist together.
  if (keep <= 0)
  {
    free(_data);
    _data = nullptr;
    _size = 0;
    keep = 0;
  }
  char *data = nullptr;
  if (newSize > 0)
  {
    data = static_cast<char *>(malloc((size_t)newSize));
    if (!data) OnOutOfMemory((size_t)newSize);
    if (keep > 0) memcpy(data, _data, (size_t)keep);
  }
  free(_data);
  _data = data;
  _size = newSize;
}

// --- QIStream ------------------------------------------------------------

QIStream::QIStream() : _readFromBuf(0), _fail(false), _eof(false), _error(LSNoError) {}

QIStream::~QIStream() {}

void QIStream::GetSourceLocation(RString &file, int &line) const
{
  file = RString();
  line = 1;
}

// A window never claims more bytes than its buffer holds.
static void ClampWindow(PosQIStreamBuffer &w)
{
  int32_t bufferSize = w._buffer ? w._buffer->GetSize() : 0;
  if (w._len < 0) w._len = 0;
  if (w._len > bufferSize) w._len = bufferSize;
}

// Turns the stream position into an offset in the new window and returns the bytes left from
// there. A window starting at 4096 with length 4096, asked for position 5000, gives offset 904 and
// 3192 bytes. The subtraction is done in 64 bits so that a window starting after pos shows up as a
// negative offset rather than wrapping.
unsigned QIStream::AcceptWindow(unsigned pos)
{
  PosQIStreamBuffer &w = _buffer;
  ClampWindow(w);
  int64_t offset = (int64_t)pos - w._start;
  if (offset < 0 || offset > INT32_MAX)
  {
    // Not representable as an offset into this window: no data at pos.
    w = PosQIStreamBuffer(nullptr, pos, 0);
    _readFromBuf = 0;
    return 0;
  }
  _readFromBuf = (int32_t)offset;
  return offset < w._len ? (unsigned)(w._len - offset) : 0;
}

unsigned QIStream::RefillBuffer(unsigned delivered)
{
  // The position must be taken before _buffer is replaced, because TellG is the sum of the window
  // start and the read offset.
  unsigned pos = TellG();
  _buffer = ReadBuffer(_buffer, pos);
  unsigned available = AcceptWindow(pos);
  if (available == 0)
  {
    _eof = true;
    // Running out before the first byte is an ordinary end and sets only eof; running out in the
    // middle of a read means a truncated item, so fail is set too.
    if (delivered > 0) _fail = true;
    if (IsReadError(pos))
    {
      _fail = true;
      _error = LSDiskError;
    }
  }
  return available;
}

// The variant for readers that take single bytes or walk windows. No partial read is possible
// here, so the end of the data sets only eof unless the source reports a read error.
bool QIStream::Refill()
{
  unsigned pos = TellG();
  _buffer = ReadBuffer(_buffer, pos);
  if (AcceptWindow(pos) == 0)
  {
    _eof = true;
    if (IsReadError(pos))
    {
      _fail = true;
      _error = LSDiskError;
    }
    return false;
  }
  return true;
}

int QIStream::GetCharSlow()
{
  if (!Refill()) return -1;
  // The byte is widened through unsigned char so that 0xFF comes back as 255 and can't be confused
  // with the -1 that marks the end.
  return (unsigned char)_buffer.Data()[_readFromBuf++];
}

unsigned QIStream::Read(void *dst, unsigned n)
{
  if (n == 0) return 0;
  char *out = static_cast<char *>(dst);
  unsigned delivered = 0;
  // Each pass copies what the window still holds, so a read may span several windows: 10 bytes
  // with 4 left copies 4, refills, then copies 6. delivered is passed on so that RefillBuffer can
  // tell a short read from a clean end.
  while (n > 0)
  {
    unsigned available =
      _readFromBuf >= 0 && _readFromBuf < _buffer._len ? (unsigned)(_buffer._len - _readFromBuf) : 0;
    if (available == 0)
    {
      available = RefillBuffer(delivered);
      if (available == 0)
      {
        memset(out, 0xFF, n);
        return delivered;
      }
    }
    unsigned k = n < available ? n : available;
    memcpy(out, _buffer.Data() + _readFromBuf, k);
    _readFromBuf += (int32_t)k;
    out += k;
    delivered += k;
    n -= k;
  }
  return delivered;
}

void QIStream::ReadInt32(int32_t &value)
{
  // With only two bytes left, value gets those two and two bytes of 0xFF, and both eof and fail
  // are set.
  Read(&value, 4);
}

void QIStream::SeekG(unsigned pos)
{
  int size = GetDataSize();
  unsigned limit = size > 0 ? (unsigned)size : 0;
  if (pos > limit) pos = limit;
  // The end of the window counts as inside, so seeking to the end of a memory block keeps its
  // window. fail and eof are left alone on this path.
  if (_buffer._start <= (int64_t)pos && (int64_t)pos <= _buffer._start + _buffer._len)
  {
    _readFromBuf = (int32_t)((int64_t)pos - _buffer._start);
    return;
  }
  // An empty window starting at pos keeps TellG correct and makes the next read fetch the data
  // there.
  _buffer._start = pos;
  _buffer._len = 0;
  _readFromBuf = 0;
  _fail = false;
  _eof = false;
}

void QIStream::SeekG(int offset, int origin)
{
  unsigned base;
  if (origin == 0)
    base = 0;
  else if (origin == 2)
    base = (unsigned)GetDataSize();
  else
    base = TellG();
  // A negative offset works through unsigned wraparound: base 10 with offset -4 gives 6.
  SeekG(base + (unsigned)offset);
}

// The line rules that QIStream and MemLineReader share. getChar gives the
// next byte or -1 at the end of data; unget steps back over the byte it gave
// last.
template <class GetChar, class Unget>
static bool SkipLineOf(GetChar getChar, Unget unget)
{
  for (;;)
  {
    int c = getChar();
    if (c < 0) return false;
    if (c == '\n') return true;
    if (c == '\r')
    {
      int d = getChar();
      // CR may be a line end by itself, so the byte after it is read and put back unless it is LF.
      // Stepping back one is valid even if that read fetched a new window, since the offset is
      // then at least 1. At the end of data nothing was taken, so nothing is put back.
      if (d >= 0 && d != '\n') unget();
      return true;
    }
  }
}

// Stores a line without its ending and always terminates a usable buffer. A last line with no line
// ending is stored but returns false, so callers must look at the buffer before stopping on false.
template <class GetChar, class Unget>
static bool ReadLineOf(GetChar getChar, Unget unget, char *buffer, int size)
{
  if (size < 1 || !buffer) return SkipLineOf(getChar, unget);
  int stored = 0;
  for (;;)
  {
    int c = getChar();
    if (c < 0)
    {
      buffer[stored] = 0;
      return false;
    }
    if (c == '\r')
    {
      int d = getChar();
      if (d >= 0 && d != '\n') unget();
      buffer[stored] = 0;
      return true;
    }
    if (c == '\n')
    {
      buffer[stored] = 0;
      return true;
    }
    // Tested after the line endings, so a line that exactly fits isn't treated as too long. With
    // size 4, "abc" and LF is stored whole, while "abcdef" stores "abc", drops the d already read
    // and skips the rest.
    if (stored >= size - 1)
    {
      buffer[stored] = 0;
      return SkipLineOf(getChar, unget);
    }
    buffer[stored++] = (char)c;
  }
}

bool QIStream::ReadLine(char *buffer, int size)
{
  return ReadLineOf([this] { return GetChar(); }, [this] { _readFromBuf--; }, buffer, size);
}

bool QIStream::SkipLine()
{
  return SkipLineOf([this] { return GetChar(); }, [this] { _readFromBuf--; });
}

void QIStream::CopyTo(QOStream &out)
{
  char block[4096];
  for (;;)
  {
    unsigned n = Read(block, sizeof(block));
    // Only the delivered count is written, which keeps the 0xFF filling of a short read out of the
    // output.
    if (n > 0) out.Write(block, n);
    // A read that delivers the whole block has not met the end or an error;
    // testing the count rather than the sticky flags also copies a stream
    // that was sought back after reaching its end.
    if (n < sizeof(block)) break;
  }
}

void QIStream::SetBuffer(QIStreamBuffer *buffer)
{
  _buffer = PosQIStreamBuffer(buffer, 0, buffer ? buffer->GetSize() : 0);
}

// --- QIStrStream ---------------------------------------------------------

void QIStrStream::Init(const void *data, int size)
{
  QIStreamBufferTemp *buffer = new QIStreamBufferTemp(data, size);
  _buffer = PosQIStreamBuffer(buffer, 0, buffer->GetSize());
  _readFromBuf = 0;
}

void QIStrStream::Init(QOStream &out)
{
  _buffer = out.GetBuffer();
}

PosQIStreamBuffer QIStrStream::ReadBuffer(PosQIStreamBuffer &current, unsigned pos)
{
  // The block is the only window, so a refill at its end returns the same window, AcceptWindow
  // finds no bytes left, and the reader sees eof.
  return _buffer;
}

QIStream *QIStrStream::Clone() const
{
  QIStrStream *clone = new QIStrStream();
  // The clone shares the memory block through the window's buffer; only the position, flags and
  // error are separate.
  clone->_buffer = _buffer;
  clone->_readFromBuf = _readFromBuf;
  clone->_fail = _fail;
  clone->_eof = _eof;
  clone->_error = _error;
  return clone;
}

// --- QIStreamDataSource --------------------------------------------------

QIStreamDataSource::QIStreamDataSource(const QIStreamDataSource &other) : QIStream()
{
  *this = other;
}

// Source and window are shared with the other stream, but a pending request is not: this stream
// drops its own and starts without one.
QIStreamDataSource &QIStreamDataSource::operator=(const QIStreamDataSource &other)
{
  if (this == &other) return *this;
  _source = other._source;
  _request.Free();
  _buffer = other._buffer;
  _readFromBuf = other._readFromBuf;
  _fail = other._fail;
  _eof = other._eof;
  _error = other._error;
  return *this;
}

QIStreamDataSource::~QIStreamDataSource() {}

void QIStreamDataSource::DropWindow()
{
  _buffer = PosQIStreamBuffer();
  _readFromBuf = 0;
}

void QIStreamDataSource::Attach(const Ref<IFileBuffer> &buffer, unsigned start, unsigned size)
{
  _error = LSUnknownError;
  DropWindow();
  _request.Free();
  if (!buffer || buffer->IsError())
  {
    _source = new FileBufferError();
    _fail = true;
    return;
  }
  _source = MakeSubRange(buffer, start, size);
  _fail = false;
  _error = LSNoError;
}

void QIStreamDataSource::SetSource(const Ref<IFileBuffer> &buffer)
{
  DropWindow();
  _source = buffer;
  _request.Free();
}

void QIStreamDataSource::Close()
{
  DropWindow();
  _source.Free();
  _request.Free();
}

PosQIStreamBuffer QIStreamDataSource::ReadBuffer(PosQIStreamBuffer &current, unsigned pos)
{
  PosQIStreamBuffer result;
  if (!_source)
  {
    current.FreeBuffer();
    return PosQIStreamBuffer::Empty(pos);
  }
  _source->ReadBuffer(result, _request, current, pos);
  return result;
}

bool QIStreamDataSource::PreReadBuffer(IFileRequestTarget *target, intptr_t value, int flag, unsigned pos,
                                       unsigned size)
{
  if (!_source) return true;
  return _source->PreloadBuffer(_request, target, value, flag, pos, size);
}

void QIStreamDataSource::PreReadSequential(int size)
{
  if (!_source) return;
  unsigned pos = TellG();
  if (!_source->IsPreloaded(_request, pos, (unsigned)size)) _source->PreloadSequential(pos, (unsigned)size);
}

int QIStreamDataSource::GetDataSize() const
{
  return _source ? _source->GetSize() : 0;
}

QIStream *QIStreamDataSource::Clone() const
{
  return new QIStreamDataSource(*this);
}

// No data at a position below the size the source claims is a failure. With size 100, an empty
// window at 40 is a read error, while one at 100 is the end.
bool QIStreamDataSource::IsReadError(unsigned pos) const
{
  if (!_source) return false;
  int size = _source->GetSize();
  return size > 0 && pos < (unsigned)size;
}

// --- QIFStream -----------------------------------------------------------

void QIFStream::Open(const RString &name, unsigned start, unsigned size)
{
  Attach(CreateFileBufferLoading(name.Data(), start, size));
}

void QIFStream::Open(const char16_t *name, unsigned start, unsigned size)
{
  Attach(CreateFileBufferLoading(name, start, size));
}

bool QIFStream::FileExist(const char16_t *name)
{
  Ref<IFileBuffer> file = new FileBufferLoading(name);
  return !file->IsError();
}

unsigned QIFStream::GetFileSize(const char16_t *name)
{
  Ref<IFileBuffer> file = new FileBufferLoading(name);
  return file->IsError() ? 0 : (unsigned)file->GetSize();
}

bool QIFStream::FileExist(const char *name)
{
  QIFileServerFunctions *server = GFileServerFunctions;
  QFileHandle handle = server->OpenReadHandle(name);
  if (!server->CheckReadHandle(handle)) return false;
  server->CloseReadHandle(handle);
  return true;
}

unsigned QIFStream::GetFileSize(const char *name)
{
  QIFileServerFunctions *server = GFileServerFunctions;
  QFileHandle handle = server->OpenReadHandle(name);
  if (!server->CheckReadHandle(handle)) return 0;
  uint32_t size = server->GetFileSize(handle);
  server->CloseReadHandle(handle);
  // 0xFFFFFFFF is the failure value here, and it is reported as 0 like a file that can't be
  // opened.
  return size == 0xFFFFFFFFu ? 0 : size;
}

uint32_t QIFStream::TimeStamp(const char *name)
{
  QIFileServerFunctions *server = GFileServerFunctions;
  QFileHandle handle = server->OpenReadHandle(name);
  if (!server->CheckReadHandle(handle)) return 0;
  uint32_t time = server->GetTimeStamp(handle);
  server->CloseReadHandle(handle);
  return time;
}

// --- QIPreprocessedStream ------------------------------------------------

QIPreprocessedStream::QIPreprocessedStream(QIStream *source) : _source(source), _line(1), _pending(false)
{
  // Starts from the window the source already holds, so data fetched there is used before the
  // source is asked for more.
  if (_source) _sourceBuffer = _source->GetWindow();
  ClampWindow(_sourceBuffer);
}

QIPreprocessedStream::~QIPreprocessedStream()
{
  delete _source;
}

PosQIStreamBuffer QIPreprocessedStream::ReadBuffer(PosQIStreamBuffer &current, unsigned pos)
{
  // Cleared on each fetch, so that an earlier read error isn't reported again for an
  // out-of-sequence read.
  _sourceFailed = false;
  if (!_source) return PosQIStreamBuffer::Empty(pos);
  // Anything but a sequential read sees the end of the data.
  if ((int64_t)pos != current._start + current._len) return PosQIStreamBuffer::Empty(pos);
  // The line number advances when the next chunk is requested, not when the line feed is found, so
  // GetSourceLocation names the line still being read from the current window.
  if (_pending)
  {
    _line++;
    _pending = false;
  }
  int64_t remaining = _sourceBuffer._start + _sourceBuffer._len - (int64_t)pos;
  if (remaining <= 0 || (int64_t)pos < _sourceBuffer._start)
  {
    _sourceBuffer = _source->ReadBuffer(_sourceBuffer, pos);
    ClampWindow(_sourceBuffer);
    remaining = _sourceBuffer._start + _sourceBuffer._len - (int64_t)pos;
    if (remaining <= 0 || (int64_t)pos < _sourceBuffer._start)
    {
      // End of the source's data, or a read error of the source.
      _sourceFailed = _source->IsReadError(pos);
      return PosQIStreamBuffer::Empty(pos);
    }
  }
  int64_t from = (int64_t)pos - _sourceBuffer._start;
  const char *data = _sourceBuffer.Data();
  const void *lf = memchr(data + from, '\n', (size_t)remaining);
  if (lf)
  {
    _pending = true;
    // The chunk keeps the source window's start and only its length grows. For "ab", LF, "cd", LF
    // at start 0, the first window has length 3 and the second length 6, read from offset 3.
    int64_t end = static_cast<const char *>(lf) - data + 1;
    return PosQIStreamBuffer(_sourceBuffer._buffer, _sourceBuffer._start, (int32_t)end);
  }
  // Without a line feed the rest of the source window goes out with _pending false, so a line
  // spanning several windows is counted once.
  return _sourceBuffer;
}

bool QIPreprocessedStream::PreReadBuffer(IFileRequestTarget *target, intptr_t value, int flag, unsigned pos,
                                         unsigned size)
{
  return _source ? _source->PreReadBuffer(target, value, flag, pos, size) : true;
}

int QIPreprocessedStream::GetDataSize() const
{
  return _source ? _source->GetDataSize() : 0;
}

QIStream *QIPreprocessedStream::Clone() const
{
  FOUNDATION_ERROR("Not tested");
  QIPreprocessedStream *clone = new QIPreprocessedStream(_source ? _source->Clone() : nullptr);
  // Both windows are copied along with the line state, since ReadBuffer compares the requested
  // position with the end of one and searches the other.
  clone->_sourceBuffer = _sourceBuffer;
  clone->_buffer = _buffer;
  clone->_readFromBuf = _readFromBuf;
  clone->_fail = _fail;
  clone->_eof = _eof;
  clone->_error = _error;
  clone->_fileName = _fileName;
  clone->_line = _line;
  clone->_pending = _pending;
  return clone;
}

void QIPreprocessedStream::GetSourceLocation(RString &file, int &line) const
{
  file = _fileName;
  line = _line;
}

void QIPreprocessedStream::SetSourceLocation(const RString &file, int line)
{
  _fileName = file;
  _line = line;
}

// --- Text decoding -------------------------------------------------------

QIStream *QITextDecoder::Decode(QIStrStream *target)
{
  QIStream *source = _source;
  int a = source->GetChar();
  if (a >= 0)
  {
    int c = source->GetChar();
    if (c >= 0)
    {
      if ((a == 0xFF && c == 0xFE) || (a == 0xFE && c == 0xFF))
      {
        // FF FE selects little-endian and FE FF big-endian input. Each 2-byte unit needs at most 3
        // bytes of UTF-8, so a 4096-byte block yields up to 6144, within the 8196 bytes of text.
        QOStrStream converted;
        Utf16ToUtf8 converter(a == 0xFE);
        char block[4096];
        char text[2 * sizeof(block) + 4];
        for (;;)
        {
          unsigned n = source->Read(block, sizeof(block));
          int k = converter.Convert(block, (int)n, text);
          if (k > 0) converted.Write(text, (unsigned)k);
          if (n < sizeof(block) || source->Fail()) break;
        }
        int k = converter.Finish(text);
        if (k > 0) converted.Write(text, (unsigned)k);
        if (!target) target = new QIStrStream();
        // target shares the reference-counted buffer, so the text outlives the local output
        // stream. The source is neither returned nor deleted on this path and stays with the
        // caller.
        target->Init(converted);
        // A read error of the source stays visible in the converted text.
        if (source->GetError() != LSNoError)
        {
          target->SetFail();
          target->SetError(source->GetError());
        }
        return target;
      }
      if (a == 0xEF && c == 0xBB)
      {
        int d = source->GetChar();
        // After EF BB BF the source stands at position 3, past the mark, so it is returned without
        // rewinding.
        if (d == 0xBF) return source;
      }
    }
  }
  source->SeekG(0u);
  return source;
}

// --- MemLineReader -------------------------------------------------------

int MemLineReader::GetChar()
{
  if (_data && _pos < _size) return (unsigned char)_data[_pos++];
  // Set only by an attempt to read past the last byte. After a final LF, IsEnd stays false until
  // the next call; after a final CR, the look at the following byte sets it at once.
  _end = true;
  return -1;
}

bool MemLineReader::ReadLine(char *buffer, int size)
{
  return ReadLineOf([this] { return GetChar(); }, [this] { _pos--; }, buffer, size);
}

bool MemLineReader::SkipLine()
{
  return SkipLineOf([this] { return GetChar(); }, [this] { _pos--; });
}
