#include "enginelib/QStream/qLzmaStream.hpp"

#include "foundation/Framework/appFrame.hpp"

#include <cstdlib>
#include <cstring>

QILzmaStream::QILzmaStream(QIStream *source)
  : QIDecodingStream(source), _lzma(LZMA_STREAM_INIT), _inputEnd(false), _finished(false), _damaged(false),
    _input(nullptr)
{
  _initResult = lzma_auto_decoder(&_lzma, MemoryLimit, 0);
  _input = static_cast<uint8_t *>(malloc(InputSize));
}

QILzmaStream::~QILzmaStream()
{
  lzma_end(&_lzma);
  free(_input);
}

int QILzmaStream::Decode(void *out, int n)
{
  if (n <= 0 || _finished) return 0;
  if (!_source || !_input || _initResult != LZMA_OK)
  {
    _finished = _damaged = true;
    return 0;
  }
  _lzma.next_out = static_cast<uint8_t *>(out);
  _lzma.avail_out = size_t(n);
  while (_lzma.avail_out > 0)
  {
    if (_lzma.avail_in == 0 && !_inputEnd)
    {
      unsigned k = _source->Read(_input, InputSize);
      if (k == 0) _inputEnd = true;
      _lzma.next_in = _input;
      _lzma.avail_in = k;
    }
    size_t room = _lzma.avail_out;
    lzma_ret ret = lzma_code(&_lzma, LZMA_RUN);
    // With all input taken and room for output, a call that produces
    // nothing means the input ended inside the stream.
    if (ret == LZMA_OK && _inputEnd && _lzma.avail_out == room) ret = LZMA_BUF_ERROR;
    if (ret != LZMA_OK)
    {
      // The end of the stream and every error alike end the data here;
      // only the end of the stream is a complete file.
      _finished = true;
      _damaged = ret != LZMA_STREAM_END;
      break;
    }
    if (_inputEnd) break;
  }
  return n - int(_lzma.avail_out);
}

QIStream *QILzmaStream::Clone() const
{
  FOUNDATION_ERROR("Not tested!");
  return new QILzmaStream(_source ? _source->Clone() : nullptr);
}
