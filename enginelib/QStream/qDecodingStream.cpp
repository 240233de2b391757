#include "enginelib/QStream/qDecodingStream.hpp"

#include <cstdint>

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
  // Only this stream still referring to the last buffer means no reader
  // can see it: it takes the next window. Otherwise a new one does.
  if (!_window || _window->RefCounter() != 1) _window = new QIStreamBuffer(WindowBlock);
  int count = Decode(_window->Data(), WindowBlock);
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
  return PosQIStreamBuffer(_window, pos, count);
}
