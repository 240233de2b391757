// Input streams and stream errors.
//
// A stream holds one window (a shared buffer, the stream position of its
// first byte, its valid length) and a read offset inside it, and asks its
// virtual ReadBuffer for the next window whenever a reader runs past the end
// of the current one. Errors are sticky flags (fail, eof) and an LSError kept
// in the stream; nothing here throws.
//
// Rules every reader keeps: a read error never reads as a clean end of data
// (a source that cannot deliver bytes it claims to hold sets fail and
// LSDiskError), and nothing is copied past a window: a read offset at or
// beyond the window length counts as no data.
//
// Positions and sizes that readers pass are unsigned 32-bit.
#pragma once

#include "enginelib/QStream/fileBuffer.hpp"
#include "enginelib/QStream/qStreamBuffer.hpp"
#include "enginelib/QStream/streamErrors.hpp"
#include "foundation/Strings/utf16.hpp"
#include "foundation/Framework/refCount.hpp"
#include "foundation/Strings/rString.hpp"

#include <cstdint>

class QOStream;


class QIStream : private NoCopy
{
public:
  QIStream();
  virtual ~QIStream();

  // The window that contains pos, or an empty window at pos when there is no
  // data there. current (the stream's window) may be released first.
  virtual PosQIStreamBuffer ReadBuffer(PosQIStreamBuffer &current, unsigned pos) = 0;
  // Asks the source to have a range ready; true when it is ready now.
  virtual bool PreReadBuffer(IFileRequestTarget *target, intptr_t value, int flag, unsigned pos,
                             unsigned size) = 0;
  // Hint: that many bytes from the current position will be read next.
  virtual void PreReadSequential(int size) {}
  virtual int GetDataSize() const = 0;
  // A new stream of the same kind over the same data at the same position,
  // owned by the caller.
  virtual QIStream *Clone() const = 0;
  // Where the current text came from; the base gives an empty name, line 1.
  virtual void GetSourceLocation(RString &file, int &line) const;
  virtual void SetSourceLocation(const RString &file, int line) {}

  // Reads n bytes; returns the bytes delivered. Missing bytes are filled
  // with 0xFF; eof is set at the end of data, and fail as well when the
  // read had delivered part of its bytes.
  unsigned Read(void *dst, unsigned n);
  // Fetches the window at the current position; returns the bytes now
  // available. At the end of data sets eof, and fail when delivered > 0.
  unsigned RefillBuffer(unsigned delivered);
  // Fetches the window at the current position; false (eof) at the end.
  bool Refill();
  // The next byte (0-255) or -1 at the end of data.
  int GetChar()
  {
    if (_readFromBuf >= 0 && _readFromBuf < _buffer._len)
      return (unsigned char)_buffer.Data()[_readFromBuf++];
    return GetCharSlow();
  }
  // The unread bytes of the current window, for readers that walk them in
  // place; available gets their count (0 at or past the window's end, where
  // Refill fetches the next window).
  const char *WindowRest(unsigned &available) const
  {
    if (_readFromBuf >= 0 && _readFromBuf < _buffer._len)
    {
      available = (unsigned)(_buffer._len - _readFromBuf);
      return _buffer.Data() + _readFromBuf;
    }
    available = 0;
    return nullptr;
  }
  // Moves the read offset over count of the bytes WindowRest gave.
  void Consume(unsigned count) { _readFromBuf += (int32_t)count; }
  // Four bytes as they lie (0xFFFFFFFF entirely past the end).
  void ReadInt32(int32_t &value);

  unsigned TellG() const { return (unsigned)_buffer._start + (unsigned)_readFromBuf; }
  // Clamps to GetDataSize. Inside the current window only the offset moves;
  // elsewhere the window is emptied and fail and eof are cleared.
  void SeekG(unsigned pos);
  // origin 0: from the start, 2: from GetDataSize, otherwise from the
  // current position.
  void SeekG(int offset, int origin);

  // Reads one line ended by LF, CR LF, CR or the end of data into a buffer
  // of size bytes (at most size - 1 characters; the rest of a longer line is
  // skipped). False at the end of data. A size below 1 stores nothing and
  // skips the line.
  bool ReadLine(char *buffer, int size);
  bool SkipLine();

  // Copies the rest of the stream into the output in 4096-byte blocks.
  void CopyTo(QOStream &out);

  // Makes the whole buffer the window (start 0); the read offset stays.
  void SetBuffer(QIStreamBuffer *buffer);

  bool Fail() const { return _fail; }
  bool Eof() const { return _eof; }
  LSError GetError() const { return _error; }
  void SetError(LSError error) { _error = error; }
  void SetFail() { _fail = true; }
  // The current window.
  const PosQIStreamBuffer &GetWindow() const { return _buffer; }

  // Asked after a refill found no data at pos: true when that is a read
  // error of the source rather than the end of the data. The stream then
  // sets fail and LSDiskError.
  virtual bool IsReadError(unsigned pos) const { return false; }

protected:
  int GetCharSlow();
  // Takes the window just fetched for pos: a window that does not contain
  // pos (or claims more bytes than its buffer holds) is no data at pos.
  // Returns the bytes available from pos.
  unsigned AcceptWindow(unsigned pos);

  PosQIStreamBuffer _buffer;
  int32_t _readFromBuf;
  bool _fail;
  bool _eof;
  LSError _error;
};

// A stream over one block of memory: its single window is the whole block.
class QIStrStream : public QIStream
{
public:
  QIStrStream() {}
  // The caller keeps the data alive while the stream reads it.
  QIStrStream(const void *data, int size) { Init(data, size); }

  // Window = the block, offset 0; flags and error stay as they are.
  void Init(const void *data, int size);
  // Window = what the output stream holds (its buffer shared); the offset
  // stays.
  void Init(QOStream &out);

  PosQIStreamBuffer ReadBuffer(PosQIStreamBuffer &current, unsigned pos) override;
  bool PreReadBuffer(IFileRequestTarget *, intptr_t, int, unsigned, unsigned) override { return true; }
  int GetDataSize() const override { return _buffer._len; }
  QIStream *Clone() const override;
};

// A stream over a file buffer.
class QIStreamDataSource : public QIStream
{
public:
  QIStreamDataSource() {}
  QIStreamDataSource(const QIStreamDataSource &other);
  QIStreamDataSource &operator=(const QIStreamDataSource &other);
  ~QIStreamDataSource() override;

  // Reads the range (start, size) of the buffer (size -1 or -2: to the
  // end). A null buffer or one that reports IsError leaves the stream
  // failed with error LSUnknownError; otherwise fail and error are cleared.
  // eof stays as it was.
  void Attach(const Ref<IFileBuffer> &buffer, unsigned start = 0, unsigned size = 0xFFFFFFFE);
  // Takes the buffer as it is.
  void SetSource(const Ref<IFileBuffer> &buffer);
  // Drops the window and the source.
  void Close();
  IFileBuffer *GetSource() const { return _source.GetRef(); }

  PosQIStreamBuffer ReadBuffer(PosQIStreamBuffer &current, unsigned pos) override;
  bool PreReadBuffer(IFileRequestTarget *target, intptr_t value, int flag, unsigned pos, unsigned size) override;
  void PreReadSequential(int size) override;
  int GetDataSize() const override;
  QIStream *Clone() const override;

  bool IsReadError(unsigned pos) const override;

protected:
  void DropWindow();

  Ref<IFileBuffer> _source;
  Ref<RefCount> _request;
};

// A stream over a file.
class QIFStream : public QIStreamDataSource
{
public:
  // A missing file leaves the stream failed with error LSUnknownError.
  void Open(const RString &name, unsigned start = 0, unsigned size = 0xFFFFFFFE);
  // By a wide (UTF-16) path, which may hold any character.
  void Open(const char16_t *name, unsigned start = 0, unsigned size = 0xFFFFFFFE);

  static bool FileExist(const char *name);
  static bool FileExist(const char16_t *name);
  // 0 when the size cannot be read.
  static unsigned GetFileSize(const char *name);
  // 0 also for a file of 2 GiB or more.
  static unsigned GetFileSize(const char16_t *name);
  // Last-write time in seconds since 1970; 0 when there is none.
  static uint32_t TimeStamp(const char *name);
};

// Hands out another stream's data in line-sized chunks, each ending just
// after a line feed, and counts the lines. Reading out of sequence reads as
// the end of data.
class QIPreprocessedStream : public QIStream
{
public:
  // Takes ownership of the source.
  explicit QIPreprocessedStream(QIStream *source);
  ~QIPreprocessedStream() override;

  PosQIStreamBuffer ReadBuffer(PosQIStreamBuffer &current, unsigned pos) override;
  bool PreReadBuffer(IFileRequestTarget *target, intptr_t value, int flag, unsigned pos, unsigned size) override;
  int GetDataSize() const override;
  QIStream *Clone() const override;
  void GetSourceLocation(RString &file, int &line) const override;
  void SetSourceLocation(const RString &file, int line) override;
  bool IsReadError(unsigned pos) const override { return _sourceFailed; }

private:
  QIStream *_source;
  PosQIStreamBuffer _sourceBuffer;
  RString _fileName;
  int32_t _line;
  bool _pending;
  bool _sourceFailed = false; // the last fetch from the source was a read error
};

// Turns UTF-16 text with a byte-order mark into UTF-8; other text is read as
// it is.
class QITextDecoder
{
public:
  explicit QITextDecoder(QIStream *source) : _source(source) {}

  // The stream to read the text from: the source (rewound, or after a UTF-8
  // mark), or, for UTF-16, target initialised over the converted text. With
  // a null target a new QIStrStream is made for converted text and the
  // caller owns it.
  QIStream *Decode(QIStrStream *target);
  // The decoder's own inner stream as the target.
  QIStream *Decode() { return Decode(&_converted); }

private:
  QIStream *_source;
  QIStrStream _converted;
};

// Lines of a block of memory that the caller owns, with the rules of
// QIStream::ReadLine and QIStream::SkipLine.
class MemLineReader
{
public:
  MemLineReader() : _data(nullptr), _size(0), _pos(0), _flag(true), _end(false) {}
  MemLineReader(const char *data, int size, bool flag = false)
    : _data(data), _size(size < 0 ? 0 : size), _pos(0), _flag(flag), _end(false)
  {
  }

  bool ReadLine(char *buffer, int size);
  bool SkipLine();
  bool IsEnd() const { return _end; }
  int GetPos() const { return _pos; }
  // The flag given at construction; the reader itself does not use it.
  bool GetFlag() const { return _flag; }

private:
  int GetChar();

  const char *_data;
  int32_t _size;
  int32_t _pos;
  bool _flag;
  bool _end;
};

