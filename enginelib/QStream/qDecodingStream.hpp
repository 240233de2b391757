// The frame that the decompressing input streams share: a stream that owns
// its source and hands out, whatever position is asked for, the next bytes
// its decoder gives. At the end of the data, a read error of the source or
// damaged data leaves the stream failed, so that damaged data never looks
// complete.
#pragma once

#include "enginelib/QStream/qStream.hpp"

class QIDecodingStream : public QIStream
{
public:
  // Takes ownership of the source.
  explicit QIDecodingStream(QIStream *source) : _source(source) {}
  ~QIDecodingStream() override;

  // Sequential: whatever position is asked for, the next decoded bytes (up
  // to 64 KB) come back as the window at that position; none is the end.
  PosQIStreamBuffer ReadBuffer(PosQIStreamBuffer &current, unsigned pos) override;
  bool PreReadBuffer(IFileRequestTarget *, intptr_t, int, unsigned, unsigned) override { return true; }
  void PreReadSequential(int size) override {}
  // No size is known.
  int GetDataSize() const override { return 0; }

protected:
  // Up to n decoded bytes; returns the count, 0 or less at the end of data.
  virtual int Decode(void *out, int n) = 0;
  // After the end of data: true when it ended anywhere but at the end of
  // complete data.
  virtual bool Damaged() const = 0;

  QIStream *_source;

private:
  // The buffer of the last window handed out: the next window is decoded
  // into it again once no reader holds it any more.
  Ref<QIStreamBuffer> _window;
};
