// The payload file reader: a plain file read through zlib's gzip file
// functions (which pass files that are not gzip through unchanged), or,
// for a name ending in ".xz" (any case), through the xz stream.
#pragma once

#include <zlib.h>

class QIFStream;
class QILzmaStream;

class QICompressedFile
{
public:
  enum Kind
  {
    KindNone = 0,
    KindGzip = 1,
    KindXz = 2,
  };

  QICompressedFile() : _kind(KindNone), _gz(nullptr), _file(nullptr), _xz(nullptr) {}
  ~QICompressedFile() { Close(); }
  QICompressedFile(const QICompressedFile &) = delete;
  QICompressedFile &operator=(const QICompressedFile &) = delete;

  // Closes what was open, then opens the file; false when it cannot be
  // opened (a missing file of either kind).
  bool Open(const char *name);
  // Returns the bytes read, 0 at the end of complete data, -1 when nothing
  // is open or once the data ends in a decoding error (a damaged or
  // truncated file of either kind), so that the caller can tell a damaged
  // file from a complete one. zlib may drop the bytes of the read in which
  // it finds a gzip member's CRC wrong.
  int Read(void *buffer, int n);
  void Close();

  Kind GetKind() const { return _kind; }

private:
  Kind _kind;
  gzFile _gz;
  QIFStream *_file; // owned by _xz
  QILzmaStream *_xz;
};
