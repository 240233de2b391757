// gzip input over arbitrary bytes: the stream and the memory reader must
// deliver the same bytes and end, and agree on whether the data was damaged.
#include "enginelib/QStream/qGzStream.hpp"

#include "foundation/Framework/appFrame.hpp"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  std::vector<uint8_t> fromStream;
  bool streamDamaged;
  {
    QIGzStream gz(new QIStrStream(data, int(size)));
    uint8_t block[3000];
    for (;;)
    {
      unsigned n = gz.Read(block, sizeof(block));
      fromStream.insert(fromStream.end(), block, block + n);
      if (n < sizeof(block)) break;
    }
    streamDamaged = gz.GetError() != LSNoError;
    if (streamDamaged && !gz.Fail()) abort();
  }
  std::vector<uint8_t> fromMemory;
  {
    GzReadState state;
    if (!state.Init(data, int(size))) abort();
    uint8_t block[777];
    int n;
    while ((n = state.Read(block, sizeof(block))) > 0) fromMemory.insert(fromMemory.end(), block, block + n);
    if (streamDamaged != (state.GetError() < 0)) abort();
  }
  if (fromStream != fromMemory) abort();
  return 0;
}
