// The setup.crc reader over arbitrary bytes: it ends, in time that grows
// with the input, and every name it gives lies inside the input and holds
// no line end.
#include "Setup/Setup/payload/setupCrc.hpp"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  std::vector<CrcListEntry> entries;
  ParseCrcListText(reinterpret_cast<const char *>(data), size, entries);
  size_t used = 0;
  for (const CrcListEntry &entry : entries)
  {
    used += entry.name.size();
    if (entry.name.find('\n') != std::string::npos || entry.name.find('\0') != std::string::npos) abort();
  }
  if (used > size) abort();
  return 0;
}
