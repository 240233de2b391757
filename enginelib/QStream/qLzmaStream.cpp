#include "enginelib/QStream/qLzmaStream.hpp"

#include "foundation/Framework/appFrame.hpp"

#include <cstdlib>
#include <cstring>

namespace
{
const int WindowBlock = 65536;
}

QILzmaStream::QILzmaStream(QIStream *source)
  : _source(source), _lzma(LZMA_STREAM_INIT), _inputEnd(false), _finished(false), _input(nullptr)
{
  _initResult = lzma_auto_decoder(&_lzma, UINT64_MAX, 0);
  _input = static_cast<uint8_t *>(malloc(InputSize));
}

QILzmaStream::~QILzmaStream()
{
  lzma_end(&_lzma);
  free(_input);
  delete _source;
}

int QILzmaStream::Decode(void *out, int n)
{
  if (n <= 0 || _finished || !_source || !_input || _initResult != LZMA_OK) return 0;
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
    lzma_ret ret = lzma_code(&_lzma, LZMA_RUN);
    if (ret != LZMA_OK)
    {
      // The end of the stream and every error alike end the data here.
      _finished = true;
      break;
    }
    if (_inputEnd) break;
  }
  return n - int(_lzma.avail_out);
}

PosQIStreamBuffer QILzmaStream::ReadBuffer(PosQIStreamBuffer &current, unsigned pos)
{
  current.FreeBuffer();
  uint8_t block[WindowBlock];
  int count = Decode(block, WindowBlock);
  if (count <= 0) return PosQIStreamBuffer::Empty(pos);
  QIStreamBuffer *buffer = new QIStreamBuffer(count);
  memcpy(buffer->Data(), block, size_t(count));
  return PosQIStreamBuffer(buffer, pos, count);
}

QIStream *QILzmaStream::Clone() const
{
  FOUNDATION_ERROR("Not tested!");
  return new QILzmaStream(_source ? _source->Clone() : nullptr);
}
