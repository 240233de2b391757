// What both sides of the file-system seam share: opening goes through the
// native path.
#include "foundation/Framework/platformFiles.hpp"

#include <zlib.h>

namespace Platform
{
FILE *OpenFile(const char *path, const char *mode)
{
  return fopen(NativePath(path).c_str(), mode);
}

gzFile_s *OpenGzFile(const char *path, const char *mode)
{
  return gzopen(NativePath(path).c_str(), mode);
}
} // namespace Platform
