// xz input: a stream that decodes another stream with liblzma's automatic
// decoder (.xz and .lzma data). A decoding error, a damaged check or data
// cut short reads as the end of the data after the bytes decoded so far;
// the stream then has fail set and the error LSBadFile (or its source's
// error after a read error of the source), while the end of a complete
// stream leaves the error at LSNoError.
#pragma once

#include "enginelib/QStream/qStream.hpp"

#include <cstdint>
#include <lzma.h>

class QILzmaStream : public QIStream
{
public:
  enum { InputSize = 4096 };

  // Takes ownership of the source.
  explicit QILzmaStream(QIStream *source);
  ~QILzmaStream() override;

  // Sequential: whatever position is asked for, the next decoded bytes (up
  // to 64 KB) come back as the window at that position; none is the end.
  PosQIStreamBuffer ReadBuffer(PosQIStreamBuffer &current, unsigned pos) override;
  bool PreReadBuffer(IFileRequestTarget *, intptr_t, int, unsigned, unsigned) override { return true; }
  void PreReadSequential(int size) override {}
  // No size is known.
  int GetDataSize() const override { return 0; }
  // A new stream over a clone of the source; decoding restarts at the
  // source's position.
  QIStream *Clone() const override;

private:
  // Up to n decoded bytes; returns the count (0 at the end of data).
  int Decode(void *out, int n);

  QIStream *_source;
  lzma_stream _lzma;
  lzma_ret _initResult;
  bool _inputEnd;
  // The decoder reported the end of the stream or an error.
  bool _finished;
  // It ended anywhere but at the end of a complete stream.
  bool _damaged;
  uint8_t *_input;
};
