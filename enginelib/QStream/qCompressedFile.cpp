/*
 * Reads a payload file through one of two decoders, which Open picks by the name's extension and
 * records in _kind. Read and Close follow that choice. Read turns both decoders' error reporting
 * into one rule: a byte count, 0 at a complete end, -1 on damage. Open closes first, so one object
 * can read several files in turn.
 */
#include "enginelib/QStream/qCompressedFile.hpp"

#include "enginelib/QStream/qLzmaStream.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "foundation/Framework/platformFiles.hpp"
#include "foundation/Strings/strHelpers.hpp"

bool QICompressedFile::Open(const char *name)
{
  Close();
  if (!name) return false;
  if (StrEqualCI(GetFileExt(name), ".xz"))
  {
    QIFStream *file = new QIFStream;
    file->Open(name);
    if (file->Fail())
    {
      // A missing payload file must not read as an empty one.
      delete file;
      return false;
    }
    _kind = KindXz;
    _file = file;
    _xz = new QILzmaStream(file);
    return true;
  }
  _gz = Platform::OpenGzFile(name, "rb");
  if (!_gz) return false;
  _kind = KindGzip;
  return true;
}

int QICompressedFile::Read(void *buffer, int n)
{
  if (n < 0) return -1;
  switch (_kind)
  {
  case KindGzip:
  {
    int count = gzread(_gz, buffer, unsigned(n));
    if (count <= 0)
    {
      // zlib reports a gzip file cut short only through gzerror.
      int error = Z_OK;
      gzerror(_gz, &error);
      if (error != Z_OK) return -1;
    }
    return count;
  }
  case KindXz:
  {
    unsigned count = _xz->Read(buffer, unsigned(n));
    // Bytes decoded before an error are handed out first; only an empty read has to tell damage
    // from the end.
    if (count == 0 && _xz->GetError() != LSNoError) return -1;
    return int(count);
  }
  default: return -1;
  }
}

void QICompressedFile::Close()
{
  if (_kind == KindGzip && _gz) gzclose(_gz);
  _gz = nullptr;
  if (_xz)
  {
    _file->Close();
    delete _xz; // deletes the file stream
  }
  _xz = nullptr;
  _file = nullptr;
  _kind = KindNone;
}
