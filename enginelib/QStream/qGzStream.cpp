/*
 * Decodes gzip data from a stream or a memory block, member after member, and checks each member's
 * CRC. Init reaches Start, which sets up inflate and reads the first header, so Read begins at
 * deflate data; at a member's end Read itself takes the trailer and the next header. Header
 * parsing and inflate share one input buffer through next_in and avail_in of _z, so neither loses
 * bytes the other has fetched. _error steers Read: Ok goes on, End gives 0, a negative code gives
 * -1.
 */
#include "enginelib/QStream/qGzStream.hpp"

#include "foundation/Framework/platformFiles.hpp"
#include "foundation/Framework/appFrame.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// gzip header flags
const int FlagHeaderCrc = 0x02;
const int FlagExtra = 0x04;
const int FlagName = 0x08;
const int FlagComment = 0x10;
const int FlagReserved = 0xE0;

const int FileBlock = 4096;
} // namespace

// --- GzReadState ------------------------------------------------------------

GzReadState::GzReadState()
  : _source(nullptr), _memory(nullptr), _memorySize(0), _memoryPos(0), _zStarted(false), _error(Ok),
    _inputEnd(false), _transparent(false), _short(false), _crc(0), _input(nullptr)
{
  memset(&_z, 0, sizeof(_z));
}

GzReadState::~GzReadState()
{
  Drop();
}

bool GzReadState::Init(QIStream *source)
{
  Drop();
  if (!source) return false;
  _source = source;
  return Start();
}

// The block is not copied, so it must stay valid until the last Read. A negative size counts as
// empty input.
bool GzReadState::Init(const void *data, int size)
{
  Drop();
  if (!data) return false;
  _memory = static_cast<const uint8_t *>(data);
  _memorySize = size < 0 ? 0 : size;
  _memoryPos = 0;
  return Start();
}

bool GzReadState::Start()
{
  _error = Ok;
  _inputEnd = false;
  _transparent = false;
  _short = false;
  _crc = crc32(0L, Z_NULL, 0);
  _input = static_cast<uint8_t *>(malloc(InputSize));
  memset(&_z, 0, sizeof(_z));
  _z.next_in = _input;
  _z.avail_in = 0;
  // ReadHeader and Read parse the gzip header and trailer themselves, so zlib must be given the
  // deflate data alone.
  _zStarted = _input && inflateInit2(&_z, -MAX_WBITS) == Z_OK; // raw deflate, no zlib header
  if (!_zStarted)
  {
    Drop();
    return false;
  }
  ReadHeader();
  return true;
}

// Can be called repeatedly: _zStarted guards inflateEnd and the pointers are cleared. The source
// is only forgotten, not deleted.
void GzReadState::Drop()
{
  if (_zStarted) inflateEnd(&_z);
  _zStarted = false;
  free(_input);
  _input = nullptr;
  _source = nullptr;
  _memory = nullptr;
  _memorySize = _memoryPos = 0;
  _error = -1; // nothing more to read
}

int GzReadState::SourceRead(void *dst, int n)
{
  if (n <= 0) return 0;
  if (_source) return int(_source->Read(dst, unsigned(n)));
  int k = _memorySize - _memoryPos;
  if (k > n) k = n;
  if (k <= 0) return 0;
  memcpy(dst, _memory + _memoryPos, size_t(k));
  _memoryPos += k;
  return k;
}

void GzReadState::Refill()
{
  if (_z.avail_in > 0 || _inputEnd) return;
  int k = SourceRead(_input, InputSize);
  if (k == 0) _inputEnd = true;
  _z.next_in = _input;
  _z.avail_in = uInt(k);
}

void GzReadState::EnsureTwo()
{
  // A magic split over two fills must not lose its first byte: the rest of
  // the buffer moves to its start and the fill tops it up.
  while (_z.avail_in < 2 && !_inputEnd)
  {
    // With one byte left at the buffer's end, that byte moves to index 0 and up to 4095 new ones
    // follow it.
    if (_z.avail_in > 0) memmove(_input, _z.next_in, _z.avail_in);
    _z.next_in = _input;
    int k = SourceRead(_input + _z.avail_in, InputSize - int(_z.avail_in));
    if (k == 0) _inputEnd = true;
    _z.avail_in += uInt(k);
  }
}

int GzReadState::GetByte()
{
  if (_z.avail_in == 0)
  {
    Refill();
    if (_z.avail_in == 0)
    {
      _short = true;
      return -1;
    }
  }
  _z.avail_in--;
  return *_z.next_in++;
}

uint32_t GzReadState::GetLong()
{
  uint32_t value = 0;
  for (int i = 0; i < 4; i++)
  {
    int c = GetByte();
    // A missing byte comes as -1 and is merged as 0xFF, so the value counts only while _short is
    // false. Bytes 78 56 34 12 give 0x12345678.
    value |= uint32_t(c & 0xFF) << (8 * i);
  }
  return value;
}

void GzReadState::ReadHeader()
{
  EnsureTwo();
  if (_z.avail_in == 0)
  {
    // No byte at all where a header could start is a clean end, both for an empty source and after
    // a complete member.
    _error = End;
    return;
  }
  if (_z.avail_in < 2 || _z.next_in[0] != 0x1F || _z.next_in[1] != 0x8B)
  {
    // Not gzip: what is left passes through as it is.
    _transparent = true;
    _error = Ok;
    return;
  }
  _z.next_in += 2;
  _z.avail_in -= 2;
  _short = false;
  int method = GetByte();
  int flags = GetByte();
  if (method != Z_DEFLATED || flags < 0 || (flags & FlagReserved))
  {
    _error = DataError;
    return;
  }
  for (int i = 0; i < 6; i++) GetByte(); // time, extra flags, operating system
  if (flags & FlagExtra)
  {
    int low = GetByte();
    int high = GetByte();
    // Low byte 0x05 and high byte 0x01 give 261 bytes to skip; if either is missing, nothing is
    // skipped.
    int len = _short ? 0 : low | high << 8;
    while (!_short && len-- > 0) GetByte();
  }
  if (flags & FlagName)
  {
    int c;
    // Stops at the terminating 0 and also at -1 when the input runs out; _short then turns the
    // header into a DataError.
    while ((c = GetByte()) > 0) {}
  }
  if (flags & FlagComment)
  {
    int c;
    while ((c = GetByte()) > 0) {}
  }
  if (flags & FlagHeaderCrc)
  {
    GetByte();
    GetByte();
  }
  _error = _short ? DataError : Ok;
}

int GzReadState::ReadTransparent(uint8_t *out, int n)
{
  int count = 0;
  if (_z.avail_in > 0)
  {
    count = int(_z.avail_in) < n ? int(_z.avail_in) : n;
    memcpy(out, _z.next_in, size_t(count));
    _z.next_in += count;
    _z.avail_in -= uInt(count);
  }
  if (count < n && !_inputEnd)
  {
    int k = SourceRead(out + count, n - count);
    if (k < n - count) _inputEnd = true;
    count += k;
  }
  return count;
}

int GzReadState::Read(void *outData, int n)
{
  if (!_zStarted) return -1;
  if (_error == End) return 0;
  if (_error != Ok) return -1;
  if (n <= 0) return 0;
  uint8_t *out = static_cast<uint8_t *>(outData);
  if (_transparent) return ReadTransparent(out, n);

  _z.next_out = out;
  _z.avail_out = uInt(n);
  // Marks the first output byte not yet in _crc. The sum is brought up to date at a member's end
  // and before returning, so a member may span several calls with different output buffers.
  uint8_t *crcFrom = out;
  while (_z.avail_out > 0 && _error == Ok && !_transparent)
  {
    // At the end of the input inflate still runs: it may hold output of
    // input it has already taken. Without progress it reports Z_BUF_ERROR,
    // which ends the data like any other negative code.
    if (_z.avail_in == 0) Refill();
    int ret = inflate(&_z, Z_NO_FLUSH);
    if (ret == Z_STREAM_END)
    {
      _crc = crc32(_crc, crcFrom, uInt(_z.next_out - crcFrom));
      crcFrom = _z.next_out;
      _short = false;
      uint32_t stored = GetLong();
      if (_short || stored != _crc)
      {
        _error = DataError;
        break;
      }
      GetLong(); // length, not compared
      if (_short)
      {
        _error = DataError;
        break;
      }
      ReadHeader();
      if (_error == Ok && !_transparent)
      {
        // The reset leaves next_in and avail_in alone, so input already buffered for the next
        // member is kept.
        inflateReset(&_z);
        _crc = crc32(0L, Z_NULL, 0);
      }
    }
    else if (ret != Z_OK)
    {
      // Every other code ends the data here.
      _error = ret < 0 ? ret : DataError;
      break;
    }
  }
  _crc = crc32(_crc, crcFrom, uInt(_z.next_out - crcFrom));
  int count = n - int(_z.avail_out);
  // Plain data after the last member fills the rest of the same call: with n = 100 and 30 bytes
  // inflated, up to 70 follow.
  if (_transparent && count < n) count += ReadTransparent(out + count, n - count);
  // An error met in this call shows only in _error; the bytes before it are returned now, and the
  // next call gives -1.
  return count;
}

// --- QIGzStream -------------------------------------------------------------

QIGzStream::QIGzStream(QIStream *source) : QIDecodingStream(source)
{
  // _state only borrows the source, which the base class deletes. If Init fails, _error stays at
  // -1, so the first ReadBuffer marks the stream failed instead of showing an empty one.
  _state.Init(source);
}

QIStream *QIGzStream::Clone() const
{
  FOUNDATION_ERROR("Not tested!");
  return new QIGzStream(_source ? _source->Clone() : nullptr);
}

// --- unpacking into a file --------------------------------------------------

namespace
{
int GunzipToFile(GzReadState &state, const char *fileName)
{
  FILE *file = Platform::OpenFile(fileName, "wb");
  if (!file)
  {
    state.Drop();
    return 0;
  }
  // The first member header was read by the set-up.
  int total = 0;
  uint8_t block[FileBlock];
  for (;;)
  {
    int count = state.Read(block, FileBlock);
    // The end and an error both stop the loop; bytes decoded before an error stay in the file and
    // in the count.
    if (count <= 0) break;
    total += int(fwrite(block, 1, size_t(count), file));
  }
  fclose(file);
  state.Drop();
  return total;
}
} // namespace

int GunzipMemoryToFile(const void *data, int size, const char *fileName)
{
  if (!data) return 0;
  GzReadState state;
  // Init comes before the file is opened, so a failed set-up leaves an existing target untouched.
  if (!state.Init(data, size)) return 0;
  return GunzipToFile(state, fileName);
}

int GunzipStreamToFile(QIStream &source, const char *fileName)
{
  GzReadState state;
  if (!state.Init(&source)) return 0;
  return GunzipToFile(state, fileName);
}
