/*
 * Checks, on Windows only, a stream buffer backed by a mapped view of a file. The fixture turns
 * the global mapping switch on and writes one patterned file; tests map ranges by handle or by
 * name and compare size, data pointer and stream windows with what was written. A captured log
 * tells which failures are reported. Where a test owns the handle, the buffer lives in an inner
 * scope, so it is gone before the handle is used again or closed.
 */
#ifdef _WIN32

#include <windows.h>

#include "enginelib/QStream/fileMapping.hpp"
#include "foundation/testing/scratchFolder.hpp"
#include "foundation/testing/captureSink.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace
{
// Three windows of 65536 bytes and a short one of 3392, so both full and partial windows occur.
const int FileBytes = 200000;

// The low byte of i * 7 repeats every 256 bytes; the shifted term adds 1 per 512 bytes, so byte
// 65536 is 128 where byte 0 is 0 and a mix-up of these two starts shows.
std::string Pattern()
{
  std::string bytes(FileBytes, 0);
  for (int i = 0; i < FileBytes; ++i)
    bytes[i] = (char)(i * 7 + (i >> 9));
  return bytes;
}

class FileMapping : public testing::Test
{
protected:
  FileMapping() : _folder("mapping"), _bytes(Pattern())
  {
    _folder.Write("data.bin", _bytes);
    _path = _folder.Path("data.bin");
    GUseFileMapping = true;
  }
  // The switch is global, so it must not stay on for tests outside this fixture.
  ~FileMapping() override { GUseFileMapping = false; }

  HANDLE Open() const
  {
    return CreateFileA(_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
  }

  ScratchFolder _folder;
  std::string _bytes;
  std::string _path;
};
} // namespace

TEST_F(FileMapping, ClampsTheRangeToTheFile)
{
  const struct
  {
    int start, size;
    bool error;
    int expectedSize;
    int dataFrom; // -1: no data
  } cases[] = {
    {0, 100, false, 100, 0},
    {65536, INT_MAX, false, FileBytes - 65536, 65536},
    {131072, 100, false, 100, 131072},
    {FileBytes + 1000, 100, true, 0, -1}, // start beyond the end: the end, size 0
    {-5, 100, false, 100, 0},             // a negative start counts as 0
    {0, -1, true, 0, -1},                 // nothing is mapped
    {0, 0, true, 0, -1},
    {100, 50, true, 50, -1}, // unaligned: the view fails, the size stays
  };
  for (const auto &c : cases)
  {
    HANDLE file = Open();
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    {
      // Installed first, so that messages logged during construction are caught too.
      CaptureSink sink;
      Ref<FileBufferMapped> buffer = new FileBufferMapped(file, c.start, c.size);
      EXPECT_EQ(buffer->IsError(), c.error) << c.start << "," << c.size;
      EXPECT_EQ(buffer->GetSize(), c.expectedSize) << c.start << "," << c.size;
      if (c.dataFrom < 0)
      {
        EXPECT_EQ(buffer->GetData(), nullptr);
        char dst[16] = {};
        EXPECT_EQ(buffer->ReadData(dst, 0, sizeof dst), 0u);
        PosQIStreamBuffer current, window;
        Ref<RefCount> request;
        buffer->ReadBuffer(window, request, current, 0);
        EXPECT_EQ(window._len, 0);
      }
      else
      {
        ASSERT_NE(buffer->GetData(), nullptr);
        EXPECT_EQ(std::string(buffer->GetData(), (size_t)c.expectedSize), _bytes.substr((size_t)c.dataFrom, (size_t)c.expectedSize));
      }
      // Only the unaligned case starts at 100. Windows takes a view offset only in multiples of
      // the allocation granularity, commonly 65536, which is why the starts that succeed are 0,
      // 65536 and 131072.
      if (c.start == 100)
      {
        EXPECT_TRUE(sink.Contains("Error ")) << "a failed view is logged";
      }
      EXPECT_FALSE(sink.Contains("Assertion failed"));
    }
    CloseHandle(file);
  }
}

TEST_F(FileMapping, TheCallersHandleOutlivesTheBuffer)
{
  HANDLE file = Open();
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  {
    Ref<FileBufferMapped> buffer = new FileBufferMapped(file, 0, 4096);
    ASSERT_FALSE(buffer->IsError());
  }
  char first[8] = {};
  DWORD read = 0;
  // SetFilePointer returns the new position, so 0 is success here.
  ASSERT_TRUE(SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0);
  ASSERT_TRUE(ReadFile(file, first, sizeof first, &read, nullptr));
  EXPECT_EQ(read, sizeof first);
  EXPECT_EQ(std::string(first, sizeof first), _bytes.substr(0, sizeof first));
  EXPECT_TRUE(CloseHandle(file));
}

TEST_F(FileMapping, WindowsAcross65536)
{
  Ref<FileBufferMapped> buffer = new FileBufferMapped(_path.c_str(), 0, FileBytes);
  ASSERT_FALSE(buffer->IsError());
  ASSERT_EQ(buffer->GetSize(), FileBytes);

  PosQIStreamBuffer current, window;
  Ref<RefCount> request;
  buffer->ReadBuffer(window, request, current, 0);
  EXPECT_EQ(window._start, 0);
  EXPECT_EQ(window._len, 65536);
  buffer->ReadBuffer(window, request, current, 65536);
  EXPECT_EQ(window._start, 65536);
  EXPECT_EQ(window._len, 65536);
  EXPECT_EQ(std::string(window.Data(), 16), _bytes.substr(65536, 16));
  buffer->ReadBuffer(window, request, current, 196608);
  EXPECT_EQ(window._len, FileBytes - 196608);

  std::string across(4000, 0);
  // Reads bytes 63536 to 67535, 2000 on each side of the window boundary, in one call.
  EXPECT_EQ(buffer->ReadData(&across[0], 65536 - 2000, 4000), 4000u);
  EXPECT_EQ(across, _bytes.substr(65536 - 2000, 4000));
  std::string tail(100, 0);
  EXPECT_EQ(buffer->ReadData(&tail[0], FileBytes - 40, 100), 40u);
  EXPECT_TRUE(buffer->PreloadBuffer(request, nullptr, 0, 0, 0, FileBytes));
  EXPECT_TRUE(buffer->IsReady());
  EXPECT_FALSE(buffer->FlushHandle(0));
}

TEST_F(FileMapping, ByNameAMissingFileMapsNothing)
{
  Ref<FileBufferMapped> missing = new FileBufferMapped(_folder.Path("absent.bin").c_str(), 0, 100);
  EXPECT_TRUE(missing->IsError());
  EXPECT_EQ(missing->GetSize(), 0);
  EXPECT_EQ(missing->GetData(), nullptr);
  Ref<FileBufferMapped> empty = new FileBufferMapped(_path.c_str(), 0, 0);
  EXPECT_TRUE(empty->IsError());
}

TEST_F(FileMapping, TheSwitchOffIsReportedAndTheBufferStillWorks)
{
  GUseFileMapping = false;
  CaptureSink sink;
  Ref<FileBufferMapped> buffer = new FileBufferMapped(_path.c_str(), 0, 100);
  EXPECT_FALSE(buffer->IsError());
  std::vector<std::string> errors = sink.Texts(CaptureSink::Error);
  ASSERT_EQ(errors.size(), 2u); // the constructor and the mapping step
  for (const std::string &text : errors)
  {
    // Only the file name and the text after the line number are matched, so moving code in that
    // source does not break the test.
    EXPECT_NE(text.find("enginelib/QStream/fileMappingWin32.cpp("), std::string::npos) << text;
    EXPECT_NE(text.find(") : Assertion failed 'GUseFileMapping'"), std::string::npos) << text;
  }
}

TEST_F(FileMapping, LargeFilesAreClampedIn64Bits)
{
  // A sparse file just over 4 GiB: its low 32 bits of size say 4096.
  HANDLE file = CreateFileA(_folder.Path("large.bin").c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  LARGE_INTEGER end;
  // Clamping with the low 32 bits alone would cut the 1 MiB request below to 4096 bytes.
  end.QuadPart = (1LL << 32) + 4096;
  // SetEndOfFile sets the length at the current position, so the pointer moves first.
  ASSERT_TRUE(SetFilePointerEx(file, end, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(file));
  {
    Ref<FileBufferMapped> head = new FileBufferMapped(file, 0, 1 << 20);
    EXPECT_FALSE(head->IsError());
    EXPECT_EQ(head->GetSize(), 1 << 20);
    // A range that ends beyond INT32_MAX is refused.
    Ref<FileBufferMapped> beyond = new FileBufferMapped(file, 0x7FFF0000, 0x20000);
    // 0x7FFF0000 + 0x20000 is 0x80010000, above 0x7FFFFFFF. The file is long enough and the start
    // is a multiple of 65536, so neither of those explains the refusal.
    EXPECT_TRUE(beyond->IsError());
    EXPECT_EQ(beyond->GetData(), nullptr);
  }
  CloseHandle(file);
}

#endif
