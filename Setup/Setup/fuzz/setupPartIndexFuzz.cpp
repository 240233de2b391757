// The part-index reader over arbitrary container ends: an accepted record
// places every part inside the container, back to back before the record.
#include "Setup/Setup/payload/setupFileListRead.hpp"

#include "enginelib/QStream/qStream.hpp"
#include "foundation/testing/silentSink.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  InstallSilentSink();
  QIStrStream in(data, (int)size);
  AutoArray<SetupPart> parts;
  bool ok = ReadPartIndexRecord(in, (uint32_t)size, parts);
  if (!ok && parts.Size() != 0) abort();
  uint64_t end = 0;
  for (int i = 0; i < parts.Size(); i++)
  {
    if (i > 0 && parts[i]._start != end) abort();
    end = (uint64_t)parts[i]._start + parts[i]._size;
    if (end > size) abort();
  }
  return 0;
}
