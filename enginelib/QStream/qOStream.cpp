#include "enginelib/QStream/qOStream.hpp"

#include "enginelib/QStream/fileServerOs.hpp"
#include "foundation/Framework/appFrame.hpp"

#include <cstring>

static const int InitialBufferSize = 0x10000;

// --- QOStream ------------------------------------------------------------

QOStream::QOStream()
  : _buffer(new QIStreamBuffer(InitialBufferSize)), _bufferOffset(0), _bufferSize(0), _bufferStart(0), _totalSize(0)
{
}

QOStream::~QOStream() {}

void QOStream::PositionOutOfRange()
{
  FOUNDATION_ERROR("Output stream position out of range");
}

void QOStream::FillGap()
{
  if (_bufferOffset > _bufferSize) memset(_buffer->Data() + _bufferSize, 0, (size_t)(_bufferOffset - _bufferSize));
}

int QOStream::Write(const void *data, unsigned n)
{
  // Writing nothing does not move the end: a gap left by a seek past the end
  // would otherwise count as written without being filled (or even held).
  if (n == 0) return TellP();
  if ((int64_t)_bufferStart + _bufferOffset + n > INT32_MAX)
  {
    PositionOutOfRange();
    return TellP();
  }
  const char *in = static_cast<const char *>(data);
  while (n > 0)
  {
    if ((int64_t)_bufferOffset + n > Capacity())
    {
      int64_t capacity = Capacity() > 0 ? Capacity() : 1;
      while (capacity < (int64_t)_bufferOffset + n) capacity *= 2;
      Flush(capacity > INT32_MAX ? INT32_MAX : (int)capacity);
    }
    FillGap();
    int64_t room = (int64_t)Capacity() - _bufferOffset;
    if (room <= 0) break; // the subclass could not make room
    unsigned k = (int64_t)n < room ? n : (unsigned)room;
    memcpy(_buffer->Data() + _bufferOffset, in, k);
    _bufferOffset += (int32_t)k;
    if (_bufferSize < _bufferOffset) _bufferSize = _bufferOffset;
    in += k;
    n -= k;
  }
  if (_totalSize < _bufferStart + _bufferOffset) _totalSize = _bufferStart + _bufferOffset;
  return TellP();
}

void QOStream::Put(char c)
{
  if ((int64_t)_bufferStart + _bufferOffset + 1 > INT32_MAX)
  {
    PositionOutOfRange();
    return;
  }
  if (_bufferOffset + 1 > Capacity())
  {
    int64_t capacity = Capacity() > 0 ? (int64_t)Capacity() * 2 : 1;
    while (capacity < (int64_t)_bufferOffset + 1) capacity *= 2;
    Flush(capacity > INT32_MAX ? INT32_MAX : (int)capacity);
    if (_bufferOffset + 1 > Capacity()) return;
  }
  FillGap();
  _buffer->Data()[_bufferOffset++] = c;
  if (_bufferSize < _bufferOffset) _bufferSize = _bufferOffset;
  if (_totalSize < _bufferStart + _bufferOffset) _totalSize = _bufferStart + _bufferOffset;
}

void QOStream::WriteString(const char *text)
{
  if (text) Write(text, (unsigned)strlen(text));
}

void QOStream::SeekP(int offset, int origin)
{
  int64_t pos;
  if (origin == 0)
    pos = offset;
  else if (origin == 2)
    pos = (int64_t)_totalSize + offset;
  else
    pos = (int64_t)_bufferStart + _bufferOffset + offset;
  if (pos < 0 || pos > INT32_MAX)
  {
    PositionOutOfRange();
    return;
  }
  SeekP((int)pos);
}

PosQIStreamBuffer QOStream::GetBuffer() const
{
  // A file stream's buffer holds only its last part: the window never claims
  // more than the buffer holds.
  int32_t len = _totalSize < Capacity() ? _totalSize : Capacity();
  return PosQIStreamBuffer(_buffer, 0, len);
}

// --- QOStrStream ---------------------------------------------------------

void QOStrStream::Flush(int needed)
{
  // Only ever grows: the buffer holds all of the output.
  if (needed <= Capacity()) return;
  _buffer->Realloc(needed, _totalSize);
}

void QOStrStream::SeekP(int pos)
{
  if (pos < 0)
  {
    PositionOutOfRange();
    return;
  }
  _bufferOffset = pos - _bufferStart;
}

// --- QOFStream -----------------------------------------------------------

QOFStream::QOFStream(const char *name) : _file(0), _fileBase(0), _fail(false), _error(LSNoError)
{
  Open(name);
}

QOFStream::~QOFStream()
{
  Close();
}

void QOFStream::SetFailed(LSError error)
{
  _fail = true;
  _error = error;
}

void QOFStream::SetFailedFromLastError()
{
  SetFailed(LSErrorFromWin32(QFileLastError()));
}

void QOFStream::PositionOutOfRange()
{
  SetFailed(LSDiskError);
}

void QOFStream::Open(const char *name)
{
  OpenWith(name, false);
}

void QOFStream::OpenForAppend(const char *name)
{
  OpenWith(name, true);
}

void QOFStream::OpenWith(const char *name, bool append)
{
  // An open stream is closed first, its buffered data written.
  if (_file) Close();
  _fail = false;
  _error = LSNoError;
  RString path = ToBackslashes(RString(name));
  GFileServerFunctions->FlushReadHandle(path.Data());
  QFileHandle file =
    append ? GFileWriteFunctions->OpenForAppend(path.Data()) : GFileWriteFunctions->OpenForWrite(path.Data());
  _fileBase = 0;
  if (file == QInvalidFileHandle || file == 0)
  {
    _file = 0;
    _fail = true;
    uint32_t code = QFileLastError();
    if (code != 0) _error = LSErrorFromWin32(code);
  }
  else
  {
    _file = file;
    // Output positions count from the append point.
    if (append && !FileOs::Tell(_file, _fileBase)) _fileBase = 0;
  }
  _bufferOffset = 0;
  _bufferSize = 0;
  _bufferStart = 0;
  _totalSize = 0;
}

void QOFStream::Close()
{
  if (!_file) return;
  Flush(0);
  if (!FileOs::Close(_file))
  {
    uint32_t code = QFileLastError();
    _fail = true;
    if (_error == LSNoError) _error = LSErrorFromWin32(code);
  }
  _file = 0;
  _fileBase = 0;
  _bufferOffset = 0;
  _bufferSize = 0;
  _bufferStart = 0;
  _totalSize = 0;
}

// The buffer start moves on to the write position whether or not the bytes
// reached the file: a stream that failed (or never opened) drops what it
// is given, but its positions stay those of the data it was given, so
// TellP, Write's result and the total size keep counting every byte. Were
// the start kept where the last real write left it, each flush of a failed
// stream would take the write position back to that point and the stream
// would report less output than it was given.
void QOFStream::Flush(int needed)
{
  int32_t newStart = _bufferStart + _bufferOffset;
  if (_file && !_fail && _bufferSize > 0)
  {
    uint32_t written = FileOs::Write(_file, _buffer->Data(), (uint32_t)_bufferSize);
    if (written < (uint32_t)_bufferSize) SetFailedFromLastError();
    // After a seek back inside the buffer the file position goes back to
    // the write position.
    if (!_fail && _bufferOffset != _bufferSize && !FileOs::Seek(_file, _fileBase + (uint64_t)newStart))
      SetFailedFromLastError();
  }
  _bufferStart = newStart;
  _bufferOffset = 0;
  _bufferSize = 0;
}

void QOFStream::SeekP(int pos)
{
  if (pos < 0)
  {
    PositionOutOfRange();
    return;
  }
  if (pos < _bufferStart || (int64_t)pos > (int64_t)_bufferStart + _bufferSize)
  {
    Flush(0);
    _bufferStart = pos;
    if (_file && !_fail && !FileOs::Seek(_file, _fileBase + (uint64_t)pos)) SetFailedFromLastError();
  }
  else
  {
    _bufferOffset = pos - _bufferStart;
  }
}
