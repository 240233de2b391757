// gzip input: a stream that inflates another stream, and two functions that
// unpack gzip data straight into a file.
//
// A source of several gzip members yields their contents one after the
// other; data that is not gzip (at the start, or after the last member) is
// passed through unchanged. A decoding error (bad header, corrupt deflate
// data, a member cut short, a member CRC that does not match) reads as the
// end of the data after the bytes decoded so far; QIGzStream then has fail
// set and the error LSBadFile (or its source's error after a read error of
// the source), while a clean end leaves the error at LSNoError.
#pragma once

#include "enginelib/QStream/qDecodingStream.hpp"
#include "enginelib/QStream/qStream.hpp"

#include <cstdint>
#include <zlib.h>

// The state of one gzip reading over a stream or a memory block.
class GzReadState
{
public:
  enum
  {
    InputSize = 4096,
    // error values: zlib's codes
    Ok = 0,
    End = 1,
    DataError = -3,
  };

  GzReadState();
  ~GzReadState();
  GzReadState(const GzReadState &) = delete;
  GzReadState &operator=(const GzReadState &) = delete;

  // Set up over a stream (not owned) or a memory block, and read the first
  // member header. False when zlib cannot start or the input buffer cannot
  // be had; nothing is read then.
  bool Init(QIStream *source);
  bool Init(const void *data, int size);
  // Releases zlib's state and the input buffer.
  void Drop();

  // Up to n bytes of output; returns the count, 0 at the end of data, -1
  // after an error (every later call too).
  int Read(void *out, int n);

  int GetError() const { return _error; }

private:
  bool Start();
  int SourceRead(void *dst, int n);
  // Refills the input buffer when it is empty and the input has not ended.
  void Refill();
  // Tops the input buffer up to at least two bytes where the input allows.
  void EnsureTwo();
  int GetByte();
  uint32_t GetLong();
  void ReadHeader();
  int ReadTransparent(uint8_t *out, int n);

  QIStream *_source;
  const uint8_t *_memory;
  int32_t _memorySize;
  int32_t _memoryPos;
  z_stream _z;
  bool _zStarted;
  int32_t _error;
  bool _inputEnd;
  bool _transparent;
  // An input byte was missing inside a header or trailer.
  bool _short;
  uint32_t _crc;
  uint8_t *_input;
};

class QIGzStream : public QIDecodingStream
{
public:
  // Takes ownership of the source and reads the first member header.
  explicit QIGzStream(QIStream *source);

  // A new stream over a clone of the source; decoding restarts at the
  // source's position.
  QIStream *Clone() const override;

private:
  int Decode(void *out, int n) override { return _state.Read(out, n); }
  bool Damaged() const override { return _state.GetError() < 0; }

  GzReadState _state;
};

// Unpack gzip data into a new file; return the bytes written (0 when the
// data is missing, zlib cannot start or the file cannot be created).
int GunzipMemoryToFile(const void *data, int size, const char *fileName);
int GunzipStreamToFile(QIStream &source, const char *fileName);
