// xz input over arbitrary bytes: read in large blocks and byte by byte, the
// stream must deliver the same bytes and agree on whether the data was
// damaged; a damaged stream has fail set. Headers that ask for more decoder
// memory than the stream allows read as damaged data.
#include "enginelib/QStream/qLzmaStream.hpp"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size > 1 << 20) return 0;
  std::vector<uint8_t> blocks;
  bool damaged;
  {
    QILzmaStream xz(new QIStrStream(data, int(size)));
    uint8_t block[3000];
    for (;;)
    {
      unsigned n = xz.Read(block, sizeof(block));
      blocks.insert(blocks.end(), block, block + n);
      if (n < sizeof(block) || blocks.size() > (1u << 24)) break;
    }
    damaged = xz.GetError() != LSNoError;
    if (damaged && !xz.Fail()) abort();
  }
  std::vector<uint8_t> bytes;
  {
    QILzmaStream xz(new QIStrStream(data, int(size)));
    int c;
    while ((c = xz.GetChar()) >= 0 && bytes.size() < blocks.size() + 1) bytes.push_back((uint8_t)c);
    if (blocks.size() <= (1u << 24) && damaged != (xz.GetError() != LSNoError)) abort();
  }
  if (blocks.size() <= (1u << 24) && bytes != blocks) abort();
  return 0;
}
