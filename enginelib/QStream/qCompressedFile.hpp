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
  // Returns the bytes read, 0 at the end, -1 on a gzip error or when
  // nothing is open.
  int Read(void *buffer, int n);
  void Close();

  Kind GetKind() const { return _kind; }

private:
  Kind _kind;
  gzFile _gz;
  QIFStream *_file; // owned by _xz
  QILzmaStream *_xz;
};

// zlib's gzopen of an engine path (qCompressedFileWin32.cpp,
// qCompressedFilePosix.cpp).
gzFile OpenGzFile(const char *name, const char *mode);
