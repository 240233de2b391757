// The file-list reader over arbitrary bytes: it ends, keeps no more
// entries than the data can hold, and every name lies inside the data.
#include "Setup/Setup/payload/setupFileListRead.hpp"

#include "foundation/testing/silentSink.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  InstallSilentSink();
  AutoArray<SetupFileListEntry> entries;
  ReadSetupFileList(data, (uint32_t)size, entries);
  size_t used = 4;
  for (int i = 0; i < entries.Size(); i++) used += (size_t)entries[i]._name.GetLength() + 6;
  if (entries.Size() > 0 && used > size) abort();
  return 0;
}
