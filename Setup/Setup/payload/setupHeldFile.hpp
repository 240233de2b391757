// The payload's containers as the setup holds them: the program or module
// and the part files beside it are opened once, when they are checked, so
// that nobody may change, rename or delete them (no write or delete
// sharing), and every later read goes through that same handle, never
// through the path again. A path can meanwhile name another file (a running
// program, or a module loaded as an image, may be renamed aside and a file
// of the same name put in its place); the held handle still reads the file
// that was checked.
#pragma once

#include "Setup/ClassLib/cString.hpp"
#include "enginelib/QStream/fileBuffer.hpp"

#include <cstdint>
#include <memory>
#include <mutex>

class CFile;

// Opens a file for reading so that others may read it but nobody may
// write, rename or delete it while it is held; null when it does not open.
std::shared_ptr<CFile> HoldFileForReading(const CString &path);

// The bytes of a held file as an engine file buffer (banks and streams read
// through it). Reads are serialized: the buffer may be read from several
// threads. The last window that ReadBuffer read stays, and serves the
// windows asked within it. A file of 2 GiB or more, or one whose size cannot be read, is an
// error buffer.
class HeldFileBuffer : public IFileBuffer
{
public:
  explicit HeldFileBuffer(std::shared_ptr<CFile> file);

  bool IsError() const override { return !_file; }
  const char *GetData() const override { return nullptr; }
  int GetSize() const override { return _size; }
  void ReadBuffer(PosQIStreamBuffer &result, Ref<RefCount> &request, PosQIStreamBuffer &current,
                  unsigned pos) override;
  bool PreloadBuffer(Ref<RefCount> &, IFileRequestTarget *, intptr_t, int, unsigned, unsigned) override
  {
    return true;
  }
  unsigned ReadData(void *dst, unsigned pos, unsigned size) override;
  bool FlushHandle(intptr_t) override { return false; }
  bool IsReady() const override { return true; }

private:
  unsigned ReadLocked(void *dst, unsigned pos, unsigned size);

  std::shared_ptr<CFile> _file;
  int32_t _size = 0;
  std::mutex _lock;
  // Under _lock.
  PosQIStreamBuffer _window;
};
