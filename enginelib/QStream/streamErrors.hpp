// Stream errors: the LSError codes that streams, file buffers and loaders
// report, their texts, and the Win32 error codes of file operations that
// they are made from (the POSIX side of the file server reports the same
// codes).
#pragma once

#include "foundation/Framework/win32Errors.hpp"

#include <cstdint>

enum LSError : int32_t
{
  LSOK = 0,
  LSNoError = 0,
  LSNoSuchFile = 1,
  LSBadFile = 2,
  LSBadFileStructure = 3,
  LSUnsupportedFormat = 4,
  LSVersionTooNew = 5,
  LSVersionTooOld = 6,
  LSDiskFull = 7,
  LSAccessDenied = 8,
  LSDiskError = 9,
  LSNoEntry = 10,
  LSUnknownError = 12,
};

// "No error", "No such file" (also for LSDiskFull), "Bad file (CRC, ...)",
// "Bad file structure", "Unsupported format", "Version is too new",
// "Version is too old", "Access denied", "Disk error", "No entry",
// "Unknown error". 11 and values outside 0-12 report "LSError" through
// ErrorF and give "Unknown error".
const char *LSErrorText(LSError error);
// Win32FileNotFound -> LSNoSuchFile; both disk-full numbers (39, and the
// 112 a write reports) -> LSDiskFull; access denied, write protected,
// sharing and lock violations and network access denied -> LSAccessDenied;
// CRC error, write and read faults -> LSDiskError; 0 -> LSNoError; anything
// else LSUnknownError.
LSError LSErrorFromWin32(uint32_t code);

// Win32 error codes of file operations (from the foundation's table).
constexpr uint32_t Win32FileNotFound = Win32Error::FileNotFound;
constexpr uint32_t Win32PathNotFound = Win32Error::PathNotFound;
constexpr uint32_t Win32TooManyOpenFiles = Win32Error::TooManyOpenFiles;
constexpr uint32_t Win32AccessDenied = Win32Error::AccessDenied;
constexpr uint32_t Win32InvalidHandle = Win32Error::InvalidHandle;
constexpr uint32_t Win32NotEnoughMemory = Win32Error::NotEnoughMemory;
constexpr uint32_t Win32WriteProtect = Win32Error::WriteProtect;
constexpr uint32_t Win32Crc = Win32Error::Crc;
constexpr uint32_t Win32WriteFault = Win32Error::WriteFault;
constexpr uint32_t Win32ReadFault = Win32Error::ReadFault;
constexpr uint32_t Win32GenFailure = Win32Error::GenFailure;
constexpr uint32_t Win32SharingViolation = Win32Error::SharingViolation;
constexpr uint32_t Win32LockViolation = Win32Error::LockViolation;
constexpr uint32_t Win32DiskFull = Win32Error::HandleDiskFull;
constexpr uint32_t Win32WriteDiskFull = Win32Error::DiskFull;
constexpr uint32_t Win32NetworkAccessDenied = Win32Error::NetworkAccessDenied;
constexpr uint32_t Win32FileExists = Win32Error::FileExists;
constexpr uint32_t Win32InvalidParameter = Win32Error::InvalidParameter;
constexpr uint32_t Win32FilenameTooLong = Win32Error::FilenameTooLong;
constexpr uint32_t Win32FileTooLarge = Win32Error::FileTooLarge;
