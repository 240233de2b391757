// The CSV table parser over arbitrary bytes: the first byte picks the
// language, the rest is the table text. The text is parsed once from memory
// and once through windows of a few bytes; both must give the same table.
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
const char *const Languages[] = {"English", "German", "Czech", "", "x"};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  InstallSilentSink();
  if (size == 0) return 0;
  GLanguage = Languages[data[0] % (sizeof(Languages) / sizeof(Languages[0]))];
  const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);

  Stringtable whole("t", 0);
  QIStrStream in(text.data(), (int)text.size());
  whole.Parse(in, StringtableCsv);

  Stringtable windows("t", 0);
  std::unique_ptr<QIStream> tiny(NewTinyWindowStream(text, (uint32_t)size, 4));
  windows.Parse(*tiny, StringtableCsv);

  if (whole.ItemCount() != windows.ItemCount()) abort();
  if ((size_t)whole.ItemCount() > text.size()) abort();
  return 0;
}
