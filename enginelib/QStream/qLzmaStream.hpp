// xz input: a stream that decodes another stream with liblzma's automatic
// decoder (.xz and .lzma data). A decoding error, a damaged check or data
// cut short reads as the end of the data after the bytes decoded so far;
// the stream then has fail set and the error LSBadFile (or its source's
// error after a read error of the source), while the end of a complete
// stream leaves the error at LSNoError.
#pragma once

#include "enginelib/QStream/qDecodingStream.hpp"
#include "enginelib/QStream/qStream.hpp"

#include <cstdint>
#include <lzma.h>

class QILzmaStream : public QIDecodingStream
{
public:
  enum { InputSize = 4096 };
  // The decoder memory a stream may ask for (the largest presets need
  // under 70 MiB); a header that asks for more reads as damaged data.
  static constexpr uint64_t MemoryLimit = 256u << 20;

  // Takes ownership of the source.
  explicit QILzmaStream(QIStream *source);
  ~QILzmaStream() override;

  // A new stream over a clone of the source; decoding restarts at the
  // source's position.
  QIStream *Clone() const override;

private:
  int Decode(void *out, int n) override;
  bool Damaged() const override { return _damaged; }

  lzma_stream _lzma;
  lzma_ret _initResult;
  bool _inputEnd;
  // The decoder reported the end of the stream or an error.
  bool _finished;
  // It ended anywhere but at the end of a complete stream.
  bool _damaged;
  uint8_t *_input;
};
