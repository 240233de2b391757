// The system's file operations on POSIX systems.
#include "Setup/ClassLib/cFile.hpp"
#include "foundation/Framework/win32FromErrno.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The nearest Win32 error code of an errno value (the foundation's map); a
// call that failed without an errno value is a device failure.
uint32_t FromErrno(int error)
{
  return error ? Win32ErrorFromErrno(error) : CFileOsError::GenFailure;
}

// A path as the system takes it: UTF-8, with slashes.
std::string NativeName(const CStringChar *path)
{
  std::string name = CString(path).ToUtf8();
  for (char &c : name)
  {
    if (c == '\\')
      c = '/';
  }
  return name;
}

int ToDescriptor(CFileHandle handle)
{
  return int(handle);
}

class PosixFileOperations : public CFileOperations
{
public:
  uint32_t Open(const CStringChar *path, unsigned flags, CFileHandle &handle) override
  {
    std::string name = NativeName(path);
    int mode = (flags & CFile::modeReadWrite) ? O_RDWR : (flags & CFile::modeWrite) ? O_WRONLY : O_RDONLY;
    if (flags & CFile::modeCreate)
      mode |= (flags & CFile::modeCreateNew) ? O_CREAT | O_EXCL : O_CREAT | ((flags & CFile::modeNoTruncate) ? 0 : O_TRUNC);
    int descriptor;
    do
      descriptor = ::open(name.c_str(), mode | O_CLOEXEC, 0666);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
    {
      int error = errno;
      // As on Windows: a missing folder on the way is another error than a
      // missing file in an existing folder.
      size_t slash = name.rfind('/');
      struct stat folder;
      if (error == ENOENT && slash != std::string::npos && slash > 0 && ::stat(name.substr(0, slash).c_str(), &folder) != 0)
        return CFileOsError::PathNotFound;
      return FromErrno(error);
    }
    // A folder is not a file here, as on Windows.
    struct stat status;
    if (::fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode))
    {
      ::close(descriptor);
      return CFileOsError::AccessDenied;
    }
    handle = CFileHandle(descriptor);
    return CFileOsError::None;
  }

  uint32_t Read(CFileHandle handle, void *buffer, uint32_t count, uint32_t &done) override
  {
    done = 0;
    char *at = static_cast<char *>(buffer);
    while (done < count)
    {
      ssize_t got = ::read(ToDescriptor(handle), at + done, count - done);
      if (got < 0 && errno == EINTR)
        continue;
      if (got < 0)
        return FromErrno(errno);
      if (got == 0)
        break;
      done += uint32_t(got);
    }
    return CFileOsError::None;
  }

  uint32_t Write(CFileHandle handle, const void *buffer, uint32_t count, uint32_t &done) override
  {
    done = 0;
    const char *at = static_cast<const char *>(buffer);
    while (done < count)
    {
      ssize_t put = ::write(ToDescriptor(handle), at + done, count - done);
      if (put < 0 && errno == EINTR)
        continue;
      if (put < 0)
        return FromErrno(errno);
      if (put == 0)
        break;
      done += uint32_t(put);
    }
    return CFileOsError::None;
  }

  uint32_t Seek(CFileHandle handle, int64_t offset, int from, uint64_t &position) override
  {
    int whence = from == CFile::begin ? SEEK_SET : from == CFile::current ? SEEK_CUR : SEEK_END;
    off_t result = ::lseek(ToDescriptor(handle), off_t(offset), whence);
    if (result < 0)
      return errno == EINVAL ? CFileOsError::NegativeSeek : FromErrno(errno);
    position = uint64_t(result);
    return CFileOsError::None;
  }

  uint32_t GetLength(CFileHandle handle, uint64_t &length) override
  {
    struct stat status;
    if (::fstat(ToDescriptor(handle), &status) != 0)
      return FromErrno(errno);
    length = uint64_t(status.st_size);
    return CFileOsError::None;
  }

  uint32_t Flush(CFileHandle handle) override
  {
    return ::fsync(ToDescriptor(handle)) == 0 || errno == EINVAL ? CFileOsError::None : FromErrno(errno);
  }

  uint32_t Close(CFileHandle handle) override
  {
    std::string removed;
    {
      std::lock_guard<std::mutex> guard(_lock);
      auto marked = _removeOnClose.find(ToDescriptor(handle));
      if (marked != _removeOnClose.end())
      {
        removed = marked->second;
        _removeOnClose.erase(marked);
      }
    }
    // The descriptor is gone even when close reports an error.
    uint32_t result = ::close(ToDescriptor(handle)) == 0 || errno == EINTR ? CFileOsError::None : FromErrno(errno);
    if (!removed.empty()) ::unlink(removed.c_str());
    return result;
  }

  uint32_t Rename(CFileHandle, const CStringChar *from, const CStringChar *to) override
  {
    // An open descriptor keeps its file across a rename of its path.
    return ::rename(NativeName(from).c_str(), NativeName(to).c_str()) == 0 ? CFileOsError::None : FromErrno(errno);
  }

  uint32_t RemoveOnClose(CFileHandle handle, const CStringChar *path, bool remove) override
  {
    // Kept here, by descriptor: the file of that path is unlinked when the
    // descriptor is closed.
    std::lock_guard<std::mutex> guard(_lock);
    if (remove)
      _removeOnClose[ToDescriptor(handle)] = NativeName(path);
    else
      _removeOnClose.erase(ToDescriptor(handle));
    return CFileOsError::None;
  }

private:
  std::mutex _lock;
  std::map<int, std::string> _removeOnClose;
};
} // namespace

CFileOperations &PlatformFileOperations()
{
  static PosixFileOperations operations;
  return operations;
}
