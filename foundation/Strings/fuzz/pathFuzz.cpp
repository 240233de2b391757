// Wildcard matching and path normalisation on arbitrary bytes: the input is
// split at its first zero byte into a text and a pattern.
#include "foundation/Strings/strHelpers.hpp"
#include "foundation/testing/wildcardReference.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  const char *bytes = reinterpret_cast<const char *>(data);
  const char *split = static_cast<const char *>(memchr(bytes, 0, size));
  std::string text(bytes, split ? split - bytes : size);
  std::string pattern = split ? std::string(split + 1, size - (split + 1 - bytes)) : std::string();
  pattern = pattern.c_str(); // up to its own first zero byte

  bool match = MatchWildcard(text.c_str(), pattern.c_str());
  if (text.size() <= 8 && pattern.size() <= 8 && match != ReferenceMatchWildcard(text.c_str(), pattern.c_str()))
    abort();

  std::string path = text;
  NormalizePath(&path[0]);
  const char *normal = path.c_str();
  size_t length = strlen(normal);
  if (length > text.size()) abort();
  if (length > 0 && normal[length - 1] == '\\') abort();
  for (size_t i = 0; i < length; ++i)
  {
    if (normal[i] == '/' || (normal[i] >= 'A' && normal[i] <= 'Z')) abort();
    if (normal[i] == '\\' && normal[i + 1] == '\\') abort();
  }
  std::string once(normal);
  NormalizePath(&path[0]); // normalising again changes nothing
  if (once != path.c_str()) abort();
  return 0;
}
