/*
 * Streams the content of a file, decompressing it on the way. Open picks the decoder from the
 * path's extension: ".xz" goes to liblzma, anything else to the gzip path, which also hands
 * through data that is not gzip. Read dispatches to ReadXz or ReadGzip, and both draw on the one
 * input buffer in State that Fill and FillTwo replenish. A Read gives the bytes produced, 0 at the
 * end and -1 on failure.
 */
#include "Setup/Setup/payload/setupPlainReader.hpp"

#include <lzma.h>
#include <zlib.h>

#include <cstring>

namespace
{
const uint32_t InputSize = 65536;
enum Kind { KindGzip, KindXz };
} // namespace

struct SetupPlainReader::State
{
  CFile file;
  Kind kind = KindGzip;
  uint8_t input[InputSize];
  // The unread input is the range from inputPos up to inputLen; whatever a decoder leaves there is
  // offered again on the next round.
  uint32_t inputPos = 0, inputLen = 0;
  // Set only when a read returns 0 bytes, so a short read does not count as the end.
  bool fileEnd = false;
  bool failed = false;
  bool finished = false;
  // gzip: whether a member is being inflated, or the rest passes through.
  bool inMember = false;
  bool passThrough = false;
  bool started = false;
  z_stream z = {};
  // The ready flags let the destructor release only decoders that were initialized.
  bool zReady = false;
  lzma_stream xz = LZMA_STREAM_INIT;
  bool xzReady = false;

  ~State()
  {
    if (zReady) inflateEnd(&z);
    if (xzReady) lzma_end(&xz);
  }

  // Refills the input when it is used up; false on a read error.
  bool Fill()
  {
    if (inputPos < inputLen || fileEnd) return true;
    try
    {
      inputLen = file.Read(input, InputSize);
    }
    catch (const CFileException &)
    {
      return false;
    }
    inputPos = 0;
    if (inputLen == 0) fileEnd = true;
    return true;
  }

  // Makes sure that two bytes are ready when the file has them.
  bool FillTwo()
  {
    if (inputLen - inputPos >= 2 || fileEnd) return true;
    // An unread byte moves to the front so the read appends to it: with inputPos 65535 and
    // inputLen 65536, one byte lands at index 0 and up to 65535 follow.
    memmove(input, input + inputPos, inputLen - inputPos);
    inputLen -= inputPos;
    inputPos = 0;
    try
    {
      uint32_t n = file.Read(input + inputLen, InputSize - inputLen);
      if (n == 0) fileEnd = true;
      inputLen += n;
    }
    catch (const CFileException &)
    {
      return false;
    }
    return true;
  }

  int ReadGzip(uint8_t *out, int n)
  {
    int produced = 0;
    while (produced < n)
    {
      if (!inMember && !passThrough)
      {
        // At the start or after a member: another member, or the rest of the
        // data as it is.
        if (!FillTwo()) return -1;
        // Running out of input between members is the normal end, and an empty file ends here too.
        if (inputLen - inputPos == 0) return produced;
        if (inputLen - inputPos >= 2 && input[inputPos] == 0x1F && input[inputPos + 1] == 0x8B)
        {
          // One z_stream serves all members: the first initializes it for the gzip wrapper with
          // the largest window, later ones only reset it.
          if (!zReady)
          {
            if (inflateInit2(&z, 15 + 16) != Z_OK) return -1;
            zReady = true;
          }
          else
            inflateReset(&z);
          inMember = true;
        }
        else
          passThrough = true;
        started = true;
      }
      if (!Fill()) return -1;
      // Once set, this mode lasts to the end of the file, so a gzip signature further on is copied
      // like other bytes.
      if (passThrough)
      {
        uint32_t take = inputLen - inputPos;
        if (take == 0) return produced;
        if (take > (uint32_t)(n - produced)) take = (uint32_t)(n - produced);
        memcpy(out + produced, input + inputPos, take);
        inputPos += take;
        produced += (int)take;
        continue;
      }
      if (inputLen - inputPos == 0) return -1; // a member cut short
      z.next_in = input + inputPos;
      z.avail_in = inputLen - inputPos;
      z.next_out = out + produced;
      z.avail_out = (uInt)(n - produced);
      int result = inflate(&z, Z_NO_FLUSH);
      // zlib reports what is left over: with n = 100 and avail_out = 30, 70 bytes have been
      // produced.
      produced = n - (int)z.avail_out;
      inputPos = inputLen - z.avail_in;
      // The loop goes on after a member ends, so one call can return data from several members.
      if (result == Z_STREAM_END)
        inMember = false;
      else if (result != Z_OK && result != Z_BUF_ERROR)
        return -1;
    }
    return produced;
  }

  int ReadXz(uint8_t *out, int n)
  {
    if (!xzReady)
    {
      if (lzma_auto_decoder(&xz, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) return -1;
      xzReady = true;
    }
    if (finished) return 0;
    // Set once per call, since liblzma advances the output itself, while the input is set again
    // after every Fill.
    xz.next_out = out;
    xz.avail_out = (size_t)n;
    while (xz.avail_out > 0)
    {
      if (!Fill()) return -1;
      xz.next_in = input + inputPos;
      xz.avail_in = inputLen - inputPos;
      // With LZMA_CONCATENATED the decoder reports the stream's end only after it is told
      // LZMA_FINISH.
      lzma_ret result = lzma_code(&xz, fileEnd ? LZMA_FINISH : LZMA_RUN);
      inputPos = inputLen - (uint32_t)xz.avail_in;
      if (result == LZMA_STREAM_END)
      {
        finished = true;
        break;
      }
      if (result != LZMA_OK) return -1;
      if (fileEnd && xz.avail_in == 0 && xz.avail_out > 0) return -1; // cut short
    }
    return n - (int)xz.avail_out;
  }
};

SetupPlainReader::SetupPlainReader() {}

SetupPlainReader::~SetupPlainReader() { Close(); }

bool SetupPlainReader::Open(const CStringChar *path)
{
  Close();
  std::unique_ptr<State> state(new State);
  if (!state->file.Open(path, CFile::modeRead | CFile::typeBinary)) return false;
  CString name(path);
  int dot = name.ReverseFind('.');
  // Compares from the last dot in any case, so "data.XZ" is xz and "data.tar.gz" is not.
  if (dot >= 0 && name.Mid(dot).CompareNoCase(CSTR(".xz")) == 0) state->kind = KindXz;
  // Stored only after the file opened; a failed Open leaves the reader closed.
  _state = std::move(state);
  return true;
}

int SetupPlainReader::Read(void *buffer, int n)
{
  if (!_state || _state->failed) return -1;
  if (n <= 0) return 0;
  int result = _state->kind == KindXz ? _state->ReadXz((uint8_t *)buffer, n) : _state->ReadGzip((uint8_t *)buffer, n);
  // A failure sticks: each later Read returns -1 until another Open.
  if (result < 0) _state->failed = true;
  return result;
}

// Does nothing when no file is open, so Open and the destructor call it unconditionally.
void SetupPlainReader::Close()
{
  if (_state) _state->file.Abort();
  _state.reset();
}
