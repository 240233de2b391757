// The preprocessor over arbitrary bytes with the in-memory include table:
// the input is split at its zero bytes into the files "0" (preprocessed),
// "1", "2", ... (at most 8), which can include each other by those names.
// Every run must end, whatever the input.
#include "enginelib/PreprocC/memPreprocessor.hpp"
#include "enginelib/QStream/qOStream.hpp"
#include "foundation/testing/silentSink.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  InstallSilentSink();

  MemPreprocessor preprocessor;
  preprocessor.SetExpansionLimit(1 << 20);
  preprocessor.SetWorkLimit(1 << 22);
  const char *bytes = reinterpret_cast<const char *>(data);
  const char *end = bytes + size;
  for (int file = 0; file < 8; file++)
  {
    const char *split = static_cast<const char *>(memchr(bytes, 0, end - bytes));
    const char *stop = split ? split : end;
    std::string name = std::to_string(file);
    preprocessor.AddFile(name.c_str(), bytes, (int)(stop - bytes));
    if (!split) break;
    bytes = split + 1;
  }
  QOStrStream output;
  bool result = preprocessor.Run(output, "0");
  int error = preprocessor.GetError();
  // Directive failures always name their error.
  if (!result && error == PreprocOK) abort();
  if (error < 0 || error > 12) abort();
  return 0;
}
