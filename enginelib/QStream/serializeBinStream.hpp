// SerializeBinStream: two-way binary serializer. One object wraps either an
// input stream (loading) or an output stream (saving); every Transfer reads
// in the first case and writes in the second, so a record's layout is
// written once as a sequence of transfers.
//
// Encodings (little-endian, no alignment, no padding): integers and floats
// as their 4 bytes, a byte as itself, strings as their bytes and a 0 byte.
// A compressed block of n bytes (n known from the context) is stored raw
// when n < 1024 and as an LZSS block (lzss.hpp) otherwise.
//
// Errors do not throw: they set the error code (0 while all is well, 4 =
// LSUnsupportedFormat after a decoding error, a missing string terminator or
// a count that cannot fit in the data left), which callers test after a
// sequence of transfers. Short data otherwise shows in the input stream's
// eof and fail flags.
//
// The serializer neither owns nor closes its stream.
#pragma once

#include "foundation/Strings/rString.hpp"
#include "foundation/Strings/rStringBank.hpp"

#include <cstdint>

class QIStream;
class QOStream;

class SerializeBinStream
{
public:
  // The error code of decoding failures.
  enum { ErrorFormat = 4 };

  explicit SerializeBinStream(QIStream *in);
  explicit SerializeBinStream(QOStream *out);

  bool IsLoading() const { return _in != nullptr; }
  bool IsSaving() const { return _out != nullptr; }
  QIStream *GetLoadStream() const { return _in; }
  QOStream *GetSaveStream() const { return _out; }

  int GetError() const { return _error; }
  void SetError(int error) { _error = error; }
  // A caller-owned object carried through a load or save (for example the
  // configuration loader's state); the serializer does not touch it.
  void *GetContext() const { return _context; }
  void SetContext(void *context) { _context = context; }
  // -1 until a Version transfer sets it.
  int GetVersion() const { return _version; }
  // Selects the LZO form of compressed blocks, which this build does not
  // carry: a compressed block of 1024 bytes or more then fails with error 4.
  void SetLzo(bool lzo) { _lzo = lzo; }
  bool GetLzo() const { return _lzo; }

  // Positions. The wrong direction is reported and has no effect.
  unsigned TellG();
  unsigned TellP();
  void SeekG(unsigned position);
  void SeekP(int position);
  void SkipG(int n);
  void PreReadSequential(int n);

  // Bytes between the read position and the end of the data (0 when saving
  // or when the input cannot tell its size).
  unsigned BytesLeft();
  // Checks a count that was just loaded before anything is allocated for
  // it: true when 0 <= count and count * minBytesPerItem fits in the data
  // left; otherwise sets error 4 and returns false. Always true when saving.
  bool CheckCount(int count, int minBytesPerItem);

  // Transfers. Loading past the end gives all bits set (0xFF, 0xFFFFFFFF)
  // and sets no error of the serializer.
  void Transfer(int32_t &value);
  void Transfer(uint32_t &value);
  void Transfer(uint8_t &value);
  void Transfer(float &value);
  // Saving writes the text and a 0 byte. Loading stops at a 0 byte, at a
  // 0xFF byte or at the end of data; the terminator is not kept and the end
  // of data is no error.
  void Transfer(RString &value);
  // Loading stops only at a 0 byte (0xFF is a character); the end of data
  // reports "EOF in string", sets error 4 and keeps what was read.
  void Transfer(RStringBanked &value);

  int LoadInt();
  void SaveInt(int value);

  void TransferRaw(void *data, int n);
  void LoadRaw(void *data, int n);
  void SaveRaw(const void *data, int n);

  // n raw bytes, or a compressed block when compressed is true.
  void TransferBinary(void *data, int n, bool compressed);
  void LoadCompressed(void *data, int n);
  void SaveCompressed(const void *data, int n);
  // Writes everything another output stream holds (saving only).
  void SaveStream(QOStream &stream, bool compressed);
  // Passes over a block of n unpacked bytes (loading only).
  void SkipCompressed(int n, bool compressed);

  // Loading reads the version, keeps it and returns min <= version <= max;
  // saving writes max, keeps it and returns true.
  bool Version(int min, int max);
  bool Version(int version) { return Version(version, version); }

  // Writes a -1 placeholder at the current output position and returns it.
  int ReserveOffset();
  // Writes the current output position into the placeholder at position
  // and carries on writing at the end.
  void FillOffset(int position);
  // Writes value at position and returns to where it was.
  void PatchInt(int position, int value);

private:
  bool LoadByte(uint8_t &c);

  QIStream *_in;
  QOStream *_out;
  int32_t _error;
  void *_context;
  int32_t _version;
  bool _lzo;
};
