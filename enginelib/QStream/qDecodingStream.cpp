#include "enginelib/QStream/qDecodingStream.hpp"

#include <cstdint>
#include <cstring>

namespace
{
const int WindowBlock = 65536;
}

QIDecodingStream::~QIDecodingStream()
{
  delete _source;
}

PosQIStreamBuffer QIDecodingStream::ReadBuffer(PosQIStreamBuffer &current, unsigned pos)
{
  current.FreeBuffer();
  uint8_t block[WindowBlock];
  int count = Decode(block, WindowBlock);
  if (count <= 0)
  {
    // The end of the data; after a read error of the source or a decoding
    // error the stream fails.
    LSError sourceError = _source ? _source->GetError() : LSNoError;
    if (sourceError != LSNoError || Damaged())
    {
      _fail = true;
      _error = sourceError != LSNoError ? sourceError : LSBadFile;
    }
    return PosQIStreamBuffer::Empty(pos);
  }
  QIStreamBuffer *buffer = new QIStreamBuffer(count);
  memcpy(buffer->Data(), block, size_t(count));
  return PosQIStreamBuffer(buffer, pos, count);
}
