// Output streams: a growable, reference-counted memory buffer with a write
// position; the subclass decides what happens when the buffer is full.
// QOStrStream keeps everything in memory (readable again through
// QIStrStream::Init); QOFStream writes the buffer to a file whenever it fills
// and on close, and keeps a sticky fail flag and an LSError.
//
// Positions are signed 32-bit: a file stream whose position would pass
// 2 GiB fails with LSDiskError instead of wrapping.
#pragma once

#include "enginelib/QStream/fileServer.hpp"
#include "enginelib/QStream/qStreamBuffer.hpp"
#include "enginelib/QStream/streamErrors.hpp"

#include <cstdint>

class QOStream
{
public:
  // Starts with a buffer of 65536 bytes.
  QOStream();
  virtual ~QOStream();
  QOStream(const QOStream &) = delete;
  QOStream &operator=(const QOStream &) = delete;

  virtual void Close() {}
  virtual bool Fail() const { return false; }
  // Makes room for at least needed bytes in the buffer.
  virtual void Flush(int needed) = 0;
  virtual void SeekP(int pos) = 0;

  // Returns the new write position.
  int Write(const void *data, unsigned n);
  void Put(char c);
  void WriteString(const char *text);
  int TellP() const { return _bufferStart + _bufferOffset; }
  // origin 0: from the beginning, 2: from the end (total size), otherwise
  // from the current position.
  void SeekP(int offset, int origin);

  // What was written: the buffer shared, start 0, length the total size
  // (cut to the buffer's size). Meaningful for memory streams, whose buffer
  // holds all of the output.
  PosQIStreamBuffer GetBuffer() const;
  char *Data() { return _buffer->Data(); }
  const char *Data() const { return _buffer->Data(); }
  // The highest output position written so far.
  int GetTotalSize() const { return _totalSize; }

protected:
  int Capacity() const { return _buffer->GetSize(); }
  // A write or seek would take the position outside 0..2 GiB - 1; the
  // operation is dropped. A memory stream reports it through ErrorF.
  virtual void PositionOutOfRange();
  // Zeroes a gap between the bytes written and the write offset.
  void FillGap();

  Ref<QIStreamBuffer> _buffer;
  int32_t _bufferOffset; // write offset in the buffer
  int32_t _bufferSize;   // highest offset written since the buffer was emptied
  int32_t _bufferStart;  // output position of the buffer's first byte
  int32_t _totalSize;    // highest output position written
};

// Everything in memory. A SeekP past the end leaves a gap that reads as
// zero bytes once something is written after it.
class QOStrStream : public QOStream
{
public:
  using QOStream::SeekP;
  void Flush(int needed) override;
  void SeekP(int pos) override;
};

// Writes to a file. The file's contents are complete after Close (or a
// Flush); once fail is set nothing more is written, though Write still
// accepts data.
class QOFStream : public QOStream
{
public:
  using QOStream::SeekP;
  QOFStream() : _file(0), _fileBase(0), _fail(false), _error(LSNoError) {}
  explicit QOFStream(const char *name);
  ~QOFStream() override;

  // Creates or truncates the file (no sharing). A stream that is open is
  // closed first, its data flushed.
  void Open(const char *name);
  // Opens or creates the file and appends; the counters start at 0 at the
  // append point.
  void OpenForAppend(const char *name);
  void Close() override;
  bool Fail() const override { return _fail; }
  LSError GetError() const { return _error; }
  bool IsOpen() const { return _file != 0; }

  void Flush(int needed) override;
  void SeekP(int pos) override;

protected:
  // Fails the stream with LSDiskError.
  void PositionOutOfRange() override;

private:
  void OpenWith(const char *name, bool append);
  void SetFailed(LSError error);
  void SetFailedFromLastError();

  QFileHandle _file;  // 0 when no file is open
  uint64_t _fileBase; // file position of output position 0 (the append point)
  bool _fail;
  LSError _error;
};
