#include "Setup/Setup/payload/setupHeldFile.hpp"

#include "Setup/ClassLib/cFile.hpp"

namespace
{
// One window of a held file: large enough that a chunk of the copy takes
// one or two reads of the system.
const unsigned WindowSize = 0x40000;
const unsigned WindowAlign = 0x10000;
} // namespace

std::shared_ptr<CFile> HoldFileForReading(const CString &path)
{
  std::shared_ptr<CFile> file = std::make_shared<CFile>();
  if (!file->Open(path, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary)) return nullptr;
  return file;
}

HeldFileBuffer::HeldFileBuffer(std::shared_ptr<CFile> file) : _file(std::move(file))
{
  if (!_file) return;
  try
  {
    const uint64_t length = _file->GetLength();
    if (length < 0x80000000u)
      _size = (int32_t)length;
    else
      _file.reset();
  }
  catch (const CFileException &)
  {
    _file.reset();
  }
}

unsigned HeldFileBuffer::ReadData(void *dst, unsigned pos, unsigned size)
{
  std::lock_guard<std::mutex> guard(_lock);
  return ReadLocked(dst, pos, size);
}

unsigned HeldFileBuffer::ReadLocked(void *dst, unsigned pos, unsigned size)
{
  const unsigned total = (unsigned)_size;
  if (!_file || pos >= total || size == 0) return 0;
  if (size > total - pos) size = total - pos;
  try
  {
    _file->Seek((int64_t)pos, CFile::begin);
    unsigned done = 0;
    while (done < size)
    {
      const uint32_t n = _file->Read(static_cast<char *>(dst) + done, size - done);
      if (n == 0) break;
      done += n;
    }
    return done;
  }
  catch (const CFileException &)
  {
    return 0;
  }
}

void HeldFileBuffer::ReadBuffer(PosQIStreamBuffer &result, Ref<RefCount> &, PosQIStreamBuffer &current, unsigned pos)
{
  current.FreeBuffer();
  const unsigned total = (unsigned)_size;
  if (!_file || pos >= total)
  {
    result = PosQIStreamBuffer::Empty(pos);
    return;
  }
  std::lock_guard<std::mutex> guard(_lock);
  // The small entries of a bank lie one after another: the window read for
  // one serves the next ones too (the held file cannot change).
  if (_window._buffer && pos >= _window._start && pos < _window._start + _window._len)
  {
    result = _window;
    return;
  }
  const unsigned start = pos & ~(WindowAlign - 1);
  const unsigned want = total - start < WindowSize ? total - start : WindowSize;
  Ref<QIStreamBuffer> buffer = new QIStreamBuffer((int)want);
  const unsigned got = ReadLocked(buffer->Data(), start, want);
  // A read that does not reach the asked position gives no data there.
  if (start + got <= pos)
  {
    result = PosQIStreamBuffer::Empty(pos);
    return;
  }
  result = PosQIStreamBuffer(buffer, start, (int32_t)got);
  // Only a whole window is kept (a short read is asked again next time).
  if (got == want) _window = result;
}
