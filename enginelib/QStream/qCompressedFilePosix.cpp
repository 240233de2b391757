// POSIX side of the payload file reader: engine paths use '\', read as '/'.
#include "enginelib/QStream/qCompressedFile.hpp"

#include <string>

gzFile OpenGzFile(const char *name, const char *mode)
{
  std::string native(name ? name : "");
  for (char &c : native)
    if (c == '\\') c = '/';
  return gzopen(native.c_str(), mode);
}
