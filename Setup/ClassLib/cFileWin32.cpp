// The system's file operations on Windows.
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <vector>

#include "Setup/ClassLib/cFile.hpp"

// Implements CFileOperations directly on Win32 handles, each method returning 0 or the error code
// of the failed call. The class keeps no state of its own, so one shared instance serves all
// files. Seek passes its origin to the system unconverted, which is why these values must match.
static_assert(CFile::begin == FILE_BEGIN && CFile::current == FILE_CURRENT && CFile::end == FILE_END, "seek origins");

namespace
{
HANDLE ToHandle(CFileHandle handle)
{
  return reinterpret_cast<HANDLE>(handle);
}

uint32_t LastError()
{
  // A failed call that left no error code must not return 0, which callers read as success.
  DWORD error = ::GetLastError();
  return error ? uint32_t(error) : CFileOsError::GenFailure;
}

class Win32FileOperations : public CFileOperations
{
public:
  uint32_t Open(const CStringChar *path, unsigned flags, CFileHandle &handle) override
  {
    // modeRead is 0 and cannot be tested as a bit, so it is what remains when neither write flag
    // is set.
    DWORD access = (flags & CFile::modeReadWrite) ? GENERIC_READ | GENERIC_WRITE : (flags & CFile::modeWrite) ? GENERIC_WRITE : GENERIC_READ;
    // Both the rename and the delete disposition need DELETE access on the handle, and it can only
    // be asked for at opening.
    if (flags & CFile::modeRename) access |= DELETE;
    // FILE_SHARE_DELETE is in none of the cases, so while the file is open another open that asks
    // for DELETE access fails with a sharing violation.
    DWORD share = (flags & CFile::shareExclusive) ? 0 : (flags & CFile::shareDenyWrite) ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
    // modeCreateNew and modeNoTruncate count only together with modeCreate, and modeCreateNew wins
    // over modeNoTruncate. For example, 0x1000 with 0x2000 gives OPEN_ALWAYS, which keeps the
    // contents of an existing file.
    DWORD creation = !(flags & CFile::modeCreate)      ? OPEN_EXISTING
                     : (flags & CFile::modeCreateNew)  ? CREATE_NEW
                     : (flags & CFile::modeNoTruncate) ? OPEN_ALWAYS
                                                       : CREATE_ALWAYS;
    HANDLE file = ::CreateFileW(path, access, share, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
      return LastError();
    handle = reinterpret_cast<CFileHandle>(file);
    return CFileOsError::None;
  }

  uint32_t Read(CFileHandle handle, void *buffer, uint32_t count, uint32_t &done) override
  {
    DWORD got = 0;
    // At the end of a file ReadFile succeeds with 0 bytes, so the end shows as a short count and
    // not as an error.
    if (!::ReadFile(ToHandle(handle), buffer, count, &got, nullptr))
      return LastError();
    done = got;
    return CFileOsError::None;
  }

  uint32_t Write(CFileHandle handle, const void *buffer, uint32_t count, uint32_t &done) override
  {
    DWORD put = 0;
    if (!::WriteFile(ToHandle(handle), buffer, count, &put, nullptr))
      return LastError();
    done = put;
    return CFileOsError::None;
  }

  uint32_t Seek(CFileHandle handle, int64_t offset, int from, uint64_t &position) override
  {
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER result;
    if (!::SetFilePointerEx(ToHandle(handle), distance, &result, DWORD(from)))
      return LastError();
    position = uint64_t(result.QuadPart);
    return CFileOsError::None;
  }

  uint32_t GetLength(CFileHandle handle, uint64_t &length) override
  {
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(ToHandle(handle), &size))
      return LastError();
    length = uint64_t(size.QuadPart);
    return CFileOsError::None;
  }

  uint32_t Flush(CFileHandle handle) override
  {
    return ::FlushFileBuffers(ToHandle(handle)) ? CFileOsError::None : LastError();
  }

  uint32_t Close(CFileHandle handle) override
  {
    return ::CloseHandle(ToHandle(handle)) ? CFileOsError::None : LastError();
  }

  uint32_t Rename(CFileHandle handle, const CStringChar *, const CStringChar *to) override
  {
    // The rename that a move by path makes after opening the file again.
    const size_t length = wcslen(to);
    // The structure already holds one character of the name, so the zero-filled buffer leaves room
    // for a terminator after the copy.
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + length * sizeof(WCHAR));
    FILE_RENAME_INFO *info = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    // Counted in bytes without the terminator: a name of 10 characters gives 20.
    info->FileNameLength = DWORD(length * sizeof(WCHAR));
    memcpy(info->FileName, to, length * sizeof(WCHAR));
    if (!::SetFileInformationByHandle(ToHandle(handle), FileRenameInfo, info, DWORD(buffer.size())))
      return LastError();
    return CFileOsError::None;
  }

  uint32_t RemoveOnClose(CFileHandle handle, const CStringChar *, bool remove) override
  {
    // The file's delete disposition: the system acts on it when the last
    // handle is closed, also the handles of a process that ends.
    FILE_DISPOSITION_INFO info;
    // FALSE clears a mark set earlier on the file.
    info.DeleteFile = remove ? TRUE : FALSE;
    if (!::SetFileInformationByHandle(ToHandle(handle), FileDispositionInfo, &info, sizeof info))
      return LastError();
    return CFileOsError::None;
  }
};
} // namespace

CFileOperations &PlatformFileOperations()
{
  // Built on first use, so it is ready even for calls made while other static objects are being
  // constructed.
  static Win32FileOperations operations;
  return operations;
}
