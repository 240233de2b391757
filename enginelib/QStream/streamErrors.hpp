// Stream errors: the LSError codes that streams, file buffers and loaders
// report, their texts, and the Win32 error codes of file operations that
// they are made from (the POSIX side of the file server reports the same
// codes).
#pragma once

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
// Win32FileNotFound -> LSNoSuchFile; Win32DiskFull -> LSDiskFull; access
// denied, write protected, sharing and lock violations and network access
// denied -> LSAccessDenied; CRC error, write and read faults -> LSDiskError;
// 0 -> LSNoError; anything else LSUnknownError.
LSError LSErrorFromWin32(uint32_t code);

// Win32 error codes of file operations (pinned to the SDK in
// fileServerWin32.cpp).
constexpr uint32_t Win32FileNotFound = 2;
constexpr uint32_t Win32PathNotFound = 3;
constexpr uint32_t Win32TooManyOpenFiles = 4;
constexpr uint32_t Win32AccessDenied = 5;
constexpr uint32_t Win32InvalidHandle = 6;
constexpr uint32_t Win32NotEnoughMemory = 8;
constexpr uint32_t Win32WriteProtect = 19;
constexpr uint32_t Win32Crc = 23;
constexpr uint32_t Win32WriteFault = 29;
constexpr uint32_t Win32ReadFault = 30;
constexpr uint32_t Win32GenFailure = 31;
constexpr uint32_t Win32SharingViolation = 32;
constexpr uint32_t Win32LockViolation = 33;
constexpr uint32_t Win32DiskFull = 39;
constexpr uint32_t Win32NetworkAccessDenied = 65;
constexpr uint32_t Win32FileExists = 80;
constexpr uint32_t Win32InvalidParameter = 87;
constexpr uint32_t Win32FilenameTooLong = 206;
constexpr uint32_t Win32FileTooLarge = 223;
