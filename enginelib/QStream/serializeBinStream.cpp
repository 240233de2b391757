/*
 * Moves values between memory and a binary stream in the direction fixed at construction: one
 * constructor sets _in, the other _out, and the transfers test these pointers to choose between
 * reading and writing. Integers and floats all pass through the unsigned 32-bit transfer, so byte
 * order is settled in one place. Larger blocks follow a size rule that loading, saving and
 * skipping must share, because the stream does not record which form was used. Failures are kept
 * in _error, which no transfer tests or clears, so later transfers still run after an error and
 * the caller checks once at the end.
 */
#include "enginelib/QStream/serializeBinStream.hpp"
#include "foundation/Framework/byteOrder.hpp"

#include "enginelib/QStream/lzss.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "enginelib/QStream/qOStream.hpp"
#include "foundation/Containers/autoArray.hpp"
#include "foundation/Framework/appFrame.hpp"

#include <cstring>

namespace
{
// Blocks below this size are stored raw even when compression is asked for.
const int MinCompressedSize = 1024;

void ReportLzo()
{
  ReportF("SerializeBinStream: LZO compressed blocks are not supported");
}
} // namespace

SerializeBinStream::SerializeBinStream(QIStream *in)
  : _in(in), _out(nullptr), _error(0), _context(nullptr), _version(-1), _lzo(false)
{
}

SerializeBinStream::SerializeBinStream(QOStream *out)
  : _in(nullptr), _out(out), _error(0), _context(nullptr), _version(-1), _lzo(false)
{
}

// --- positions ----------------------------------------------------------

unsigned SerializeBinStream::TellG()
{
  if (!_in)
  {
    FOUNDATION_ERROR("File is not readable");
    return 0;
  }
  return _in->TellG();
}

unsigned SerializeBinStream::TellP()
{
  if (!_out)
  {
    FOUNDATION_ERROR("File is not writeable");
    return 0;
  }
  return _out->TellP();
}

void SerializeBinStream::SeekG(unsigned position)
{
  if (!_in)
  {
    FOUNDATION_ERROR("Cannot SeekG on output stream");
    return;
  }
  _in->SeekG(position);
}

void SerializeBinStream::SeekP(int position)
{
  if (!_out)
  {
    FOUNDATION_ERROR("Cannot SeekP on input stream");
    return;
  }
  _out->SeekP(position);
}

void SerializeBinStream::SkipG(int n)
{
  // The unsigned addition wraps, so a negative n moves back: position 100 with n = -4 gives 96.
  SeekG(TellG() + unsigned(n));
}

void SerializeBinStream::PreReadSequential(int n)
{
  if (_in) _in->PreReadSequential(n);
}

unsigned SerializeBinStream::BytesLeft()
{
  if (!_in) return 0;
  unsigned size = unsigned(_in->GetDataSize());
  unsigned pos = _in->TellG();
  // A position at or past the end gives 0, where the bare subtraction would wrap to a huge count.
  return pos < size ? size - pos : 0;
}

bool SerializeBinStream::CheckCount(int count, int minBytesPerItem)
{
  if (!_in) return true;
  // The product is taken in 64 bits so that a damaged count cannot wrap past the test: 0x40000000
  // items of 4 bytes make 4294967296, which 32 bits would cut to 0. With an item size of 0 or less
  // only the sign of the count is checked.
  if (count < 0 || int64_t(count) * (minBytesPerItem > 0 ? minBytesPerItem : 0) > int64_t(BytesLeft()))
  {
    _error = ErrorFormat;
    return false;
  }
  return true;
}

// --- single values --------------------------------------------------------

bool SerializeBinStream::LoadByte(uint8_t &c)
{
  int value = _in->GetChar();
  if (value < 0)
  {
    c = 0xFF;
    return false;
  }
  c = uint8_t(value);
  return true;
}

void SerializeBinStream::Transfer(uint32_t &value)
{
  uint8_t bytes[4];
  if (_in)
  {
    _in->Read(bytes, 4); // missing bytes read as 0xFF
    value = GetLittleEndian32(bytes);
  }
  else if (_out)
  {
    PutLittleEndian32(bytes, value);
    _out->Write(bytes, 4);
  }
}

void SerializeBinStream::Transfer(int32_t &value)
{
  uint32_t v = uint32_t(value);
  Transfer(v);
  value = int32_t(v);
}

void SerializeBinStream::Transfer(uint8_t &value)
{
  if (_in) LoadByte(value);
  else if (_out) _out->Put(char(value));
}

void SerializeBinStream::Transfer(float &value)
{
  uint32_t bits;
  // The bits are copied, not converted, so every float pattern survives. When saving, the transfer
  // leaves bits as they were and the copy back restores the same value.
  memcpy(&bits, &value, 4);
  Transfer(bits);
  memcpy(&value, &bits, 4);
}

int SerializeBinStream::LoadInt()
{
  FOUNDATION_ASSERT(_in);
  // This is the result without an input stream, and four missing bytes also read as -1, so a
  // caller cannot tell either from a stored -1.
  int32_t value = -1;
  if (_in) Transfer(value);
  return value;
}

void SerializeBinStream::SaveInt(int value)
{
  FOUNDATION_ASSERT(_out);
  int32_t v = value;
  if (_out) Transfer(v);
}

// --- strings --------------------------------------------------------------

namespace
{
// Characters of a string being loaded: the first 4096 bytes inside the
// object, longer strings on the heap.
typedef AutoArray<char, MemAllocInline<4096>> StringChars;
} // namespace

void SerializeBinStream::Transfer(RString &value)
{
  if (_out)
  {
    _out->Write(value.Data(), unsigned(value.GetLength()) + 1);
    return;
  }
  if (!_in) return;
  StringChars chars;
  for (;;)
  {
    uint8_t c;
    // The end of data reads as 0xFF and ends the string like it.
    LoadByte(c);
    if (c == 0 || c == 0xFF) break;
    chars.Add(char(c));
  }
  value = RString(chars.Data(), chars.Size());
}

void SerializeBinStream::Transfer(RStringBanked &value)
{
  if (_out)
  {
    _out->Write(value.Data(), unsigned(value.GetLength()) + 1);
    return;
  }
  if (!_in) return;
  StringChars chars;
  for (;;)
  {
    uint8_t c;
    // The result has to be tested here: at the end of data c is 0xFF, which is also a valid
    // character of these strings.
    if (!LoadByte(c))
    {
      FOUNDATION_ERROR("EOF in string");
      _error = ErrorFormat;
      break;
    }
    if (c == 0) break;
    chars.Add(char(c));
  }
  // The constructor gets no length, so the text must carry its own terminator, also when the data
  // ended early.
  chars.Add(0);
  value = RStringBanked(chars.Data());
}

// --- raw and compressed blocks ---------------------------------------------

void SerializeBinStream::LoadRaw(void *data, int n)
{
  FOUNDATION_ASSERT(_in);
  // Stops a negative n before the cast, which would turn -1 into 4294967295 bytes.
  if (!_in || n <= 0) return;
  _in->Read(data, unsigned(n));
}

void SerializeBinStream::SaveRaw(const void *data, int n)
{
  FOUNDATION_ASSERT(_out);
  if (!_out || n <= 0) return;
  _out->Write(data, unsigned(n));
}

void SerializeBinStream::TransferRaw(void *data, int n)
{
  if (_in) LoadRaw(data, n);
  else SaveRaw(data, n);
}

void SerializeBinStream::LoadCompressed(void *data, int n)
{
  // n is the unpacked size and must equal the one used when saving: 1023 bytes are read raw, 1024
  // as an LZSS block.
  if (n < MinCompressedSize)
  {
    LoadRaw(data, n);
    return;
  }
  FOUNDATION_ASSERT(_in);
  if (!_in) return;
  // Tested before anything is read, so the position stays at the start of the block and data is
  // left untouched.
  if (_lzo)
  {
    ReportLzo();
    _error = ErrorFormat;
    return;
  }
  uint8_t window[LzssCodec::WindowSize];
  if (!LzssCodec::DecodeStream(window, data, n, *_in))
  {
    ReportF("Error in SerializeBinStream decoding");
    _error = ErrorFormat;
  }
}

void SerializeBinStream::SaveCompressed(const void *data, int n)
{
  if (n < MinCompressedSize)
  {
    SaveRaw(data, n);
    return;
  }
  FOUNDATION_ASSERT(_out);
  if (!_out) return;
  if (_lzo)
  {
    ReportLzo();
    _error = ErrorFormat;
    return;
  }
  LzssCodec::Encode(*_out, data, n);
}

void SerializeBinStream::TransferBinary(void *data, int n, bool compressed)
{
  if (_in)
  {
    if (compressed) LoadCompressed(data, n);
    else LoadRaw(data, n);
  }
  else
  {
    if (compressed) SaveCompressed(data, n);
    else SaveRaw(data, n);
  }
}

void SerializeBinStream::SaveStream(QOStream &stream, bool compressed)
{
  FOUNDATION_ASSERT(_out);
  if (!_out) return;
  PosQIStreamBuffer buffer = stream.GetBuffer();
  const char *data = buffer.Data();
  int n = buffer._len;
  if (compressed) SaveCompressed(data, n);
  else SaveRaw(data, n);
}

void SerializeBinStream::SkipCompressed(int n, bool compressed)
{
  FOUNDATION_ASSERT(_in);
  // Without this test a negative n would make SkipG move backwards.
  if (!_in || n <= 0) return;
  if (!compressed || n < MinCompressedSize)
  {
    SkipG(n);
    return;
  }
  if (_lzo)
  {
    ReportLzo();
    _error = ErrorFormat;
    return;
  }
  // The block does not store its packed length, so its end is found only by running through its
  // codes until n unpacked bytes are passed.
  uint8_t window[LzssCodec::WindowSize];
  if (!LzssCodec::SkipStream(window, n, *_in))
  {
    ReportF("Error in SerializeBinStream decoding");
    _error = ErrorFormat;
  }
}

// --- versions and offsets ---------------------------------------------------

bool SerializeBinStream::Version(int min, int max)
{
  if (_in)
  {
    int32_t value = 0;
    Transfer(value);
    // Kept even when out of range, so the caller can still see which version was found. A refusal
    // shows only in the result; _error is not set.
    _version = value;
    return min <= value && value <= max;
  }
  SaveInt(max);
  _version = max;
  return true;
}

// Pairs with FillOffset: reserving at 100 fills bytes 100 to 103, and if output has reached 260
// when FillOffset(100) is called, 260 is stored there.
int SerializeBinStream::ReserveOffset()
{
  int position = int(TellP());
  SaveInt(-1);
  return position;
}

void SerializeBinStream::FillOffset(int position)
{
  int end = int(TellP());
  PatchInt(position, end);
}

void SerializeBinStream::PatchInt(int position, int value)
{
  if (!_out)
  {
    FOUNDATION_ERROR("Cannot SeekP on input stream");
    return;
  }
  int here = int(TellP());
  SeekP(position);
  SaveInt(value);
  // Without this seek the next write would land just after the patched integer and overwrite data
  // already saved.
  SeekP(here);
}
