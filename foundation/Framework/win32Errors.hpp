// The Win32 error numbers the engine and the programs tell apart, written
// once. The stream errors, the class library's files and the programs'
// system interface all name their codes from this table, so that logic
// written against the system's documentation reads the same on every side;
// on Windows each number is checked against the system's own.
#pragma once

#include <cstdint>

namespace Win32Error
{
constexpr uint32_t Success = 0;
// ENOENT is turned into this number, also when it was a folder on the way that was missing, since
// errno does not tell the two apart; ENOTDIR gives PathNotFound.
constexpr uint32_t FileNotFound = 2;
constexpr uint32_t PathNotFound = 3;
constexpr uint32_t TooManyOpenFiles = 4;
// Not the same as NetworkAccessDenied, 65; code that tests for refused access by number has to
// name each one it means.
constexpr uint32_t AccessDenied = 5;
constexpr uint32_t InvalidHandle = 6;
constexpr uint32_t NotEnoughMemory = 8;
constexpr uint32_t InvalidData = 13;
constexpr uint32_t InvalidDrive = 15;
constexpr uint32_t CurrentDirectory = 16;
constexpr uint32_t WriteProtect = 19;
constexpr uint32_t Crc = 23;
constexpr uint32_t Seek = 25;
constexpr uint32_t WriteFault = 29;
constexpr uint32_t ReadFault = 30;
// The general failure, also the result for errno values without a closer match, such as EINTR.
constexpr uint32_t GenFailure = 31;
constexpr uint32_t SharingViolation = 32;
constexpr uint32_t LockViolation = 33;
// Reports that the end of the file was reached, which a reading loop may take as its normal end.
constexpr uint32_t HandleEof = 38;
// One of two numbers for a full disk. ENOSPC is turned into DiskFull, 112, so a test for this one
// alone would miss it.
constexpr uint32_t HandleDiskFull = 39;
constexpr uint32_t NetworkAccessDenied = 65;
// Differs from AlreadyExists, 183: Windows reports 80 when a file that must be new exists, and 183
// for an existing directory. EEXIST gives 80 in both cases.
constexpr uint32_t FileExists = 80;
constexpr uint32_t CannotMake = 82;
constexpr uint32_t InvalidParameter = 87;
constexpr uint32_t DiskFull = 112;
constexpr uint32_t CallNotImplemented = 120;
// The buffer was too small for the result; MoreData, 234, is a separate number that calls use when
// part of the data may have been delivered.
constexpr uint32_t InsufficientBuffer = 122;
constexpr uint32_t InvalidName = 123;
// Also what LoadLibraryW leaves as the last error when the search finds no such library.
constexpr uint32_t ModNotFound = 126;
constexpr uint32_t ProcNotFound = 127;
constexpr uint32_t NegativeSeek = 131;
constexpr uint32_t DirNotEmpty = 145;
constexpr uint32_t BadPathName = 161;
constexpr uint32_t AlreadyExists = 183;
// The system's name for 206 is ERROR_FILENAME_EXCED_RANGE, so a search for the macro by this name
// finds nothing.
constexpr uint32_t FilenameTooLong = 206;
constexpr uint32_t FileTooLarge = 223;
constexpr uint32_t MoreData = 234;
// Marks the normal end of an enumeration, not a fault in it.
constexpr uint32_t NoMoreItems = 259;
constexpr uint32_t Directory = 267;
} // namespace Win32Error

#ifdef _WIN32
#include <winerror.h>

// Each constant above has its own term here, and a new one needs a term too, or a mistyped number
// would go unnoticed. The comparison is limited to Windows because the ERROR_ macros come from
// winerror.h.
static_assert(Win32Error::Success == ERROR_SUCCESS && Win32Error::FileNotFound == ERROR_FILE_NOT_FOUND &&
                Win32Error::PathNotFound == ERROR_PATH_NOT_FOUND &&
                Win32Error::TooManyOpenFiles == ERROR_TOO_MANY_OPEN_FILES &&
                Win32Error::AccessDenied == ERROR_ACCESS_DENIED && Win32Error::InvalidHandle == ERROR_INVALID_HANDLE &&
                Win32Error::NotEnoughMemory == ERROR_NOT_ENOUGH_MEMORY &&
                Win32Error::InvalidData == ERROR_INVALID_DATA && Win32Error::InvalidDrive == ERROR_INVALID_DRIVE &&
                Win32Error::CurrentDirectory == ERROR_CURRENT_DIRECTORY &&
                Win32Error::WriteProtect == ERROR_WRITE_PROTECT && Win32Error::Crc == ERROR_CRC &&
                Win32Error::Seek == ERROR_SEEK && Win32Error::WriteFault == ERROR_WRITE_FAULT &&
                Win32Error::ReadFault == ERROR_READ_FAULT && Win32Error::GenFailure == ERROR_GEN_FAILURE &&
                Win32Error::SharingViolation == ERROR_SHARING_VIOLATION &&
                Win32Error::LockViolation == ERROR_LOCK_VIOLATION && Win32Error::HandleEof == ERROR_HANDLE_EOF &&
                Win32Error::HandleDiskFull == ERROR_HANDLE_DISK_FULL &&
                Win32Error::NetworkAccessDenied == ERROR_NETWORK_ACCESS_DENIED &&
                Win32Error::FileExists == ERROR_FILE_EXISTS && Win32Error::CannotMake == ERROR_CANNOT_MAKE &&
                Win32Error::InvalidParameter == ERROR_INVALID_PARAMETER && Win32Error::DiskFull == ERROR_DISK_FULL &&
                Win32Error::CallNotImplemented == ERROR_CALL_NOT_IMPLEMENTED &&
                Win32Error::InsufficientBuffer == ERROR_INSUFFICIENT_BUFFER &&
                Win32Error::InvalidName == ERROR_INVALID_NAME && Win32Error::ModNotFound == ERROR_MOD_NOT_FOUND &&
                Win32Error::ProcNotFound == ERROR_PROC_NOT_FOUND && Win32Error::NegativeSeek == ERROR_NEGATIVE_SEEK &&
                Win32Error::DirNotEmpty == ERROR_DIR_NOT_EMPTY && Win32Error::BadPathName == ERROR_BAD_PATHNAME &&
                Win32Error::AlreadyExists == ERROR_ALREADY_EXISTS &&
                Win32Error::FilenameTooLong == ERROR_FILENAME_EXCED_RANGE &&
                Win32Error::FileTooLarge == ERROR_FILE_TOO_LARGE && Win32Error::MoreData == ERROR_MORE_DATA &&
                Win32Error::NoMoreItems == ERROR_NO_MORE_ITEMS && Win32Error::Directory == ERROR_DIRECTORY,
              "the Win32 error numbers");
#endif
