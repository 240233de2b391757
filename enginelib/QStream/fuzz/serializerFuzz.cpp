// The loading serializer's string and integer reads over arbitrary bytes:
// every read ends, and counts that the data cannot hold are refused before
// anything is allocated.
#include "enginelib/QStream/serializeBinStream.hpp"

#include "enginelib/QStream/qStream.hpp"
#include "foundation/testing/silentSink.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  InstallSilentSink();
  if (size < 1) return 0;
  // The first byte picks the reads, two bits per step.
  unsigned program = data[0];
  QIStrStream in(data + 1, int(size - 1));
  SerializeBinStream s(&in);
  for (size_t step = 0; step <= size; step++)
  {
    unsigned before = s.TellG();
    switch ((program >> ((step % 4) * 2)) & 3)
    {
    case 0:
    {
      RString text;
      s.Transfer(text);
      if (unsigned(text.GetLength()) > size) abort();
      break;
    }
    case 1:
    {
      RStringBanked text;
      s.Transfer(text);
      if (unsigned(text.GetLength()) > size) abort();
      break;
    }
    case 2:
    {
      int32_t value;
      s.Transfer(value);
      uint8_t byte;
      s.Transfer(byte);
      float f;
      s.Transfer(f);
      break;
    }
    case 3:
    {
      int count = s.LoadInt();
      if (s.CheckCount(count, 1))
      {
        if (unsigned(count) > s.BytesLeft()) abort();
        s.SkipG(count);
      }
      s.SetError(0);
      break;
    }
    }
    if (s.TellG() < before) abort();
    if (s.BytesLeft() == 0 && in.Eof()) break;
  }
  return 0;
}
