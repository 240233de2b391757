/*
 * Runs a table of errno values through Win32ErrorFromErrno and compares each result with the
 * expected Win32 number; a failure prints the errno value concerned.
 */
#include "foundation/Framework/win32FromErrno.hpp"

#include <gtest/gtest.h>

TEST(Win32FromErrno, EveryErrnoValueHasItsWin32Number)
{
  // Several values may share one number: EACCES, EPERM and EISDIR all give 5. The last row, -1, is
  // no errno value and stands for unknown input, which gives GenFailure.
  const struct
  {
    int error;
    uint32_t win32;
  } cases[] = {
    {0, Win32Error::Success},
    {ENOENT, Win32Error::FileNotFound},
    {ENOTDIR, Win32Error::PathNotFound},
    {EMFILE, Win32Error::TooManyOpenFiles},
    {ENFILE, Win32Error::TooManyOpenFiles},
    {EACCES, Win32Error::AccessDenied},
    {EPERM, Win32Error::AccessDenied},
    {EISDIR, Win32Error::AccessDenied},
    {EBADF, Win32Error::InvalidHandle},
    {ENOMEM, Win32Error::NotEnoughMemory},
    {EROFS, Win32Error::WriteProtect},
    {ESPIPE, Win32Error::Seek},
    {EIO, Win32Error::WriteFault},
    {EBUSY, Win32Error::SharingViolation},
#ifdef ETXTBSY
    {ETXTBSY, Win32Error::SharingViolation},
#endif
    {ENOLCK, Win32Error::LockViolation},
    {EEXIST, Win32Error::FileExists},
    {EINVAL, Win32Error::InvalidParameter},
    // A full disk reads as the number a write on Windows reports.
    {ENOSPC, Win32Error::DiskFull},
#ifdef EDQUOT
    {EDQUOT, Win32Error::DiskFull},
#endif
    {ENAMETOOLONG, Win32Error::FilenameTooLong},
    {EFBIG, Win32Error::FileTooLarge},
    {EINTR, Win32Error::GenFailure},
    {-1, Win32Error::GenFailure},
  };
  for (const auto &c : cases) EXPECT_EQ(Win32ErrorFromErrno(c.error), c.win32) << c.error;
}
