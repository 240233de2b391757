// POSIX side of the file server, the write functions and the plain-file
// functions. Engine paths use '\'; here a '\' means '/'. A handle is the
// descriptor plus one, so that neither 0 nor -1 is ever a valid handle.
//
// Failures are kept as Win32 error codes, so that the stream errors come out
// as on Windows: the foundation's errno map (win32FromErrno.hpp), except
// that ENOENT reads as 3 (path not found) when the folder of the name does
// not exist.
#include "enginelib/QStream/fileServerOs.hpp"
#include "foundation/Framework/platformFiles.hpp"
#include "foundation/Framework/win32FromErrno.hpp"
#include "foundation/Strings/utf16.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
thread_local uint32_t GLastError = 0;

bool FolderExists(const std::string &path)
{
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return true;
  std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
  struct stat st;
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

uint32_t Win32FromErrno(int error, const std::string *path)
{
  if (error == ENOENT && path && !FolderExists(*path)) return Win32PathNotFound;
  return Win32ErrorFromErrno(error);
}

void Failed(const std::string *path = nullptr)
{
  GLastError = Win32FromErrno(errno, path);
}

int Fd(QFileHandle handle)
{
  return handle > 0 ? (int)(handle - 1) : -1;
}

QFileHandle Handle(int fd)
{
  return fd >= 0 ? (QFileHandle)fd + 1 : QInvalidFileHandle;
}
} // namespace

namespace FileOs
{
QFileHandle OpenRead(const char *name)
{
  std::string path = Platform::NativePath(name);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
  {
    Failed(&path);
    return QInvalidFileHandle;
  }
  // A folder is not a file to read (as on Windows).
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))
  {
    close(fd);
    GLastError = Win32AccessDenied;
    return QInvalidFileHandle;
  }
  return Handle(fd);
}

QFileHandle OpenRead(const char16_t *name)
{
  return OpenRead(Utf16ToUtf8Text(name).Data());
}

QFileHandle OpenWrite(const char *name, bool truncate)
{
  std::string path = Platform::NativePath(name);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0), 0666);
  if (fd < 0)
  {
    Failed(&path);
    return QInvalidFileHandle;
  }
  if (!truncate && lseek(fd, 0, SEEK_END) < 0)
  {
    Failed();
    close(fd);
    return QInvalidFileHandle;
  }
  return Handle(fd);
}

bool Close(QFileHandle handle)
{
  if (close(Fd(handle)) == 0) return true;
  Failed();
  return false;
}

bool Seek(QFileHandle handle, uint64_t pos)
{
  if (pos > (uint64_t)INT64_MAX)
  {
    GLastError = 87;
    return false;
  }
  if (lseek(Fd(handle), (off_t)pos, SEEK_SET) >= 0) return true;
  Failed();
  return false;
}

bool Tell(QFileHandle handle, uint64_t &pos)
{
  off_t at = lseek(Fd(handle), 0, SEEK_CUR);
  if (at < 0)
  {
    Failed();
    return false;
  }
  pos = (uint64_t)at;
  return true;
}

uint32_t ReadSome(QFileHandle handle, void *dst, uint32_t size)
{
  char *out = static_cast<char *>(dst);
  uint32_t done = 0;
  while (done < size)
  {
    ssize_t n = read(Fd(handle), out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Failed();
    if (n <= 0) break;
    done += (uint32_t)n;
  }
  return done;
}

uint32_t Write(QFileHandle handle, const void *data, uint32_t size)
{
  const char *in = static_cast<const char *>(data);
  uint32_t done = 0;
  while (done < size)
  {
    ssize_t n = write(Fd(handle), in + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
    {
      if (n < 0)
        Failed();
      else
        GLastError = 29;
      break;
    }
    done += (uint32_t)n;
  }
  return done;
}

bool Size(QFileHandle handle, uint64_t &size)
{
  struct stat st;
  if (fstat(Fd(handle), &st) != 0)
  {
    Failed();
    return false;
  }
  size = (uint64_t)st.st_size;
  return true;
}

bool LastWriteTime(QFileHandle handle, uint64_t &fileTime)
{
  struct stat st;
  if (fstat(Fd(handle), &st) != 0 || st.st_mtim.tv_sec < 0)
  {
    Failed();
    return false;
  }
  fileTime = UnixTimeToFileTime((uint64_t)st.st_mtim.tv_sec) + (uint64_t)st.st_mtim.tv_nsec / 100;
  return true;
}

intptr_t NativeHandle(QFileHandle handle)
{
  return Fd(handle);
}

uint32_t LastError()
{
  return GLastError;
}

bool MakeWritable(const char *name)
{
  std::string path = Platform::NativePath(name);
  if (chmod(path.c_str(), S_IRUSR | S_IWUSR) == 0) return true;
  Failed(&path);
  return false;
}

bool Remove(const char *name)
{
  // Files only, as the C library's remove on Windows.
  std::string path = Platform::NativePath(name);
  if (unlink(path.c_str()) == 0) return true;
  Failed(&path);
  return false;
}

bool CanReadWrite(const char *name)
{
  std::string path = Platform::NativePath(name);
  return access(path.c_str(), R_OK | W_OK) == 0;
}

bool IsProtected(const char *name)
{
  std::string path = Platform::NativePath(name);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return true;
  if (S_ISDIR(st.st_mode)) return true;
  // No write permission for anyone is the read-only attribute; there is no
  // system attribute.
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool SameFile(const char *a, const char *b)
{
  std::string pathA = Platform::NativePath(a), pathB = Platform::NativePath(b);
  struct stat stA, stB;
  if (stat(pathA.c_str(), &stA) != 0 || stat(pathB.c_str(), &stB) != 0) return false;
  return stA.st_dev == stB.st_dev && stA.st_ino == stB.st_ino;
}
} // namespace FileOs
