/*
 * Turns stream error codes into texts and Win32 error numbers into the smaller set of stream
 * codes, with the unknown error as the fallback of both.
 */
#include "enginelib/QStream/streamErrors.hpp"

#include "foundation/Framework/appFrame.hpp"

const char *LSErrorText(LSError error)
{
  switch (error)
  {
  // LSOK has the same value, 0, so it is served by this case; a second label for it would not
  // compile.
  case LSNoError: return "No error";
  case LSNoSuchFile: return "No such file";
  case LSBadFile: return "Bad file (CRC, ...)";
  case LSBadFileStructure: return "Bad file structure";
  case LSUnsupportedFormat: return "Unsupported format";
  case LSVersionTooNew: return "Version is too new";
  case LSVersionTooOld: return "Version is too old";
  case LSDiskFull: return "No such file";
  case LSAccessDenied: return "Access denied";
  case LSDiskError: return "Disk error";
  case LSNoEntry: return "No entry";
  case LSUnknownError: return "Unknown error";
  default: break;
  }
  FOUNDATION_ERROR("LSError");
  return "Unknown error";
}

LSError LSErrorFromWin32(uint32_t code)
{
  switch (code)
  {
  case 0: return LSNoError;
  case Win32FileNotFound: return LSNoSuchFile;
  case Win32DiskFull:
  case Win32WriteDiskFull: return LSDiskFull;
  case Win32AccessDenied:
  case Win32WriteProtect:
  case Win32SharingViolation:
  case Win32LockViolation:
  case Win32NetworkAccessDenied: return LSAccessDenied;
  case Win32Crc:
  case Win32WriteFault:
  case Win32ReadFault: return LSDiskError;
  // Named codes without a case above, such as Win32TooManyOpenFiles, also end here, so a caller
  // that needs the exact cause must keep the original number.
  default: return LSUnknownError;
  }
}
