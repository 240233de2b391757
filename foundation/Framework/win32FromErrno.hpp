// The one map from a C library errno value to the nearest Win32 error
// number, for the file code that runs on POSIX systems, so that every stream
// and file error reads there as it would on Windows. A full disk is
// Win32Error::DiskFull (112), the number WriteFile itself reports.
//   0                      0 (no error)
//   ENOENT                 2 (file not found)
//   ENOTDIR                3 (path not found)
//   EMFILE, ENFILE         4 (too many open files)
//   EACCES, EPERM, EISDIR  5 (access denied)
//   EBADF                  6 (invalid handle)
//   ENOMEM                 8 (not enough memory)
//   EROFS                  19 (write protected)
//   ESPIPE                 25 (seek error)
//   EIO                    29 (write fault)
//   EBUSY, ETXTBSY         32 (sharing violation)
//   ENOLCK                 33 (lock violation)
//   EEXIST                 80 (file exists)
//   EINVAL                 87 (invalid parameter)
//   ENOSPC, EDQUOT         112 (disk full)
//   ENAMETOOLONG           206 (name too long)
//   EFBIG                  223 (file too large)
//   anything else          31 (device not functioning)
#pragma once

#include "foundation/Framework/win32Errors.hpp"

#include <cerrno>
#include <cstdint>

inline uint32_t Win32ErrorFromErrno(int error)
{
  switch (error)
  {
  case 0: return Win32Error::Success;
  case ENOENT: return Win32Error::FileNotFound;
  case ENOTDIR: return Win32Error::PathNotFound;
  case EMFILE:
  case ENFILE: return Win32Error::TooManyOpenFiles;
  case EACCES:
  case EPERM:
  case EISDIR: return Win32Error::AccessDenied;
  case EBADF: return Win32Error::InvalidHandle;
  case ENOMEM: return Win32Error::NotEnoughMemory;
  case EROFS: return Win32Error::WriteProtect;
  case ESPIPE: return Win32Error::Seek;
  case EIO: return Win32Error::WriteFault;
  case EBUSY:
#ifdef ETXTBSY
  case ETXTBSY:
#endif
    return Win32Error::SharingViolation;
  case ENOLCK: return Win32Error::LockViolation;
  case EEXIST: return Win32Error::FileExists;
  case EINVAL: return Win32Error::InvalidParameter;
  case ENOSPC:
#ifdef EDQUOT
  case EDQUOT:
#endif
    return Win32Error::DiskFull;
  case ENAMETOOLONG: return Win32Error::FilenameTooLong;
  case EFBIG: return Win32Error::FileTooLarge;
  default: return Win32Error::GenFailure;
  }
}
