// Windows side of the payload file reader: engine paths are ANSI paths.
#include "enginelib/QStream/qCompressedFile.hpp"

gzFile OpenGzFile(const char *name, const char *mode)
{
  return gzopen(name ? name : "", mode);
}
