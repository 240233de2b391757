// The binarized table parser over arbitrary bytes: the first byte picks the
// language, the rest is the table. Parsed once from memory and once through
// windows of a few bytes; both must give the same table, and no count may
// lead to more items than the data has bytes.
#include "enginelib/QStream/qStream.hpp"
#include "enginelib/QStream/testing/tinyWindowBuffer.hpp"
#include "enginelib/Stringtable/stringtable.hpp"
#include "foundation/testing/silentSink.hpp"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{
const char *const Languages[] = {"English", "German", "", "a"};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  InstallSilentSink();
  if (size == 0) return 0;
  GLanguage = Languages[data[0] % (sizeof(Languages) / sizeof(Languages[0]))];
  // Most inputs start with the tag, so that the fuzzer gets past it.
  std::string bytes(reinterpret_cast<const char *>(data) + 1, size - 1);
  if (data[0] & 0x80) bytes = "BLMX" + bytes;

  Stringtable whole("t", 0);
  QIStrStream in(bytes.data(), (int)bytes.size());
  bool read = whole.Parse(in, StringtableBinarized);

  Stringtable windows("t", 0);
  std::unique_ptr<QIStream> tiny(NewTinyWindowStream(bytes, (uint32_t)size, 5));
  if (windows.Parse(*tiny, StringtableBinarized) != read) abort();

  // A table that does not read adds nothing.
  if (!read && whole.ItemCount() != 0) abort();
  if (whole.ItemCount() != windows.ItemCount()) abort();
  if ((size_t)whole.ItemCount() > bytes.size()) abort();
  return 0;
}
