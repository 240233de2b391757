// The step-script reader over arbitrary bytes: it either reads the script or
// fails with a message naming a line; a script it reads gives steps whose
// lines are in order, and whose values match their own literal text.
#include "tools/uiDriver/core/uiScript.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  std::string text(reinterpret_cast<const char *>(data), size);
  uiscript::Script script;
  std::string error;
  if (!uiscript::Parse(text, script, error))
  {
    if (error.compare(0, 5, "line ") != 0)
      std::abort();
    return 0;
  }
  int line = 0;
  for (const uiscript::Step &step : script.steps)
  {
    if (step.line <= line || step.source.empty())
      std::abort();
    line = step.line;
    for (const auto &key : step.keys)
      if (!uiscript::Matches(key.second.pieces, key.second.literal))
        std::abort();
    if (step.hasValue && !uiscript::Matches(step.value.pieces, step.value.literal))
      std::abort();
  }
  return 0;
}
