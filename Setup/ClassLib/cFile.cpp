// CFile over the replaceable file operations, and the causes of errors.
#include "Setup/ClassLib/cFile.hpp"

#include <atomic>

namespace
{
// Carries CFile's calls to the current CFileOperations and turns their error codes into
// exceptions, or into false for Open, Rename and RemoveOnClose. This pointer selects the
// operations for the whole process, with null standing for the platform's own. They are looked up
// at every call, so a file that is already open goes to the new operations after a replacement. A
// CFile is open exactly while m_handle differs from CFileNoHandle.
std::atomic<CFileOperations *> GOperations{nullptr};
} // namespace

CFileOperations &FileOperations()
{
  // The acquire pairs with the release in SetFileOperations: a thread that sees the new pointer
  // also sees the object fully built.
  CFileOperations *operations = GOperations.load(std::memory_order_acquire);
  return operations ? *operations : PlatformFileOperations();
}

CFileOperations *SetFileOperations(CFileOperations *operations)
{
  CFileOperations *previous = GOperations.exchange(operations, std::memory_order_acq_rel);
  // Never null, so the caller can use the result directly or pass it back later to restore it.
  return previous ? previous : &PlatformFileOperations();
}

CFileException::Cause CFileException::CauseFromOsError(uint32_t osError)
{
  using namespace CFileOsError;
  // Several codes share one cause, and the exact code stays in the exception's m_lOsError. For
  // example, modeCreateNew on an existing file gives accessDenied with FileExists.
  switch (osError)
  {
  case None:
    return none;
  case FileNotFound:
    return fileNotFound;
  case PathNotFound:
  case InvalidDrive:
  case InvalidName:
  case BadPathName:
  case FilenameTooLong:
    return badPath;
  case TooManyOpenFiles:
    return tooManyOpenFiles;
  case AccessDenied:
  case WriteProtect:
  case FileExists:
  case AlreadyExists:
    return accessDenied;
  case InvalidHandle:
    return invalidFile;
  case CurrentDirectory:
    return removeCurrentDir;
  case CannotMake:
    return directoryFull;
  case Seek:
  case NegativeSeek:
    return badSeek;
  case Crc:
  case WriteFault:
  case ReadFault:
  case GenFailure:
    return hardIO;
  case SharingViolation:
    return sharingViolation;
  case LockViolation:
    return lockViolation;
  case HandleDiskFull:
  case DiskFull:
  case FileTooLarge:
    return diskFull;
  case HandleEof:
    return endOfFile;
  default:
    return genericException;
  }
}

CFile::CFile(const CStringChar *path, unsigned flags)
{
  CFileException error;
  if (!Open(path, flags, &error))
    throw error;
}

CFile::~CFile()
{
  // Abort instead of Close, since Close may throw and an exception leaving a destructor ends the
  // program.
  Abort();
}

bool CFile::Open(const CStringChar *path, unsigned flags, CFileException *error)
{
  // The previous file is closed first, so it is gone even when the new open fails.
  Abort();
  m_path = path ? path : CSTR("");
  CFileHandle handle = CFileNoHandle;
  uint32_t osError = m_path.IsEmpty() ? CFileOsError::FileNotFound : FileOperations().Open(m_path, flags, handle);
  // Success without a handle counts as a failure, so that true from Open always means IsOpen.
  if (osError == CFileOsError::None && handle == CFileNoHandle)
    osError = CFileOsError::InvalidHandle;
  if (osError != CFileOsError::None)
  {
    if (error)
      *error = CFileException(CFileException::CauseFromOsError(osError), osError, m_path);
    return false;
  }
  m_handle = handle;
  return true;
}

void CFile::Throw(uint32_t osError) const
{
  throw CFileException(CFileException::CauseFromOsError(osError), osError, m_path);
}

void CFile::RequireOpen() const
{
  if (m_handle == CFileNoHandle)
    Throw(CFileOsError::InvalidHandle);
}

uint32_t CFile::Read(void *buffer, uint32_t count)
{
  RequireOpen();
  uint32_t done = 0;
  if (count == 0)
    return 0;
  if (uint32_t osError = FileOperations().Read(m_handle, buffer, count, done))
    Throw(osError);
  // Limits the result to the buffer's size: if the operations claim 12 bytes for a count of 10,
  // the caller gets 10.
  return done < count ? done : count;
}

void CFile::Write(const void *buffer, uint32_t count)
{
  RequireOpen();
  if (count == 0)
    return;
  uint32_t done = 0;
  if (uint32_t osError = FileOperations().Write(m_handle, buffer, count, done))
    Throw(osError);
  // With 60 of 100 bytes written this throws diskFull; the 60 are not taken back.
  if (done < count)
    Throw(CFileOsError::DiskFull);
}

uint64_t CFile::Seek(int64_t offset, SeekPosition from)
{
  RequireOpen();
  uint64_t position = 0;
  if (uint32_t osError = FileOperations().Seek(m_handle, offset, from, position))
    Throw(osError);
  return position;
}

uint64_t CFile::GetPosition()
{
  return Seek(0, current);
}

uint64_t CFile::GetLength()
{
  RequireOpen();
  uint64_t length = 0;
  if (uint32_t osError = FileOperations().GetLength(m_handle, length))
    Throw(osError);
  return length;
}

void CFile::Flush()
{
  RequireOpen();
  if (uint32_t osError = FileOperations().Flush(m_handle))
    Throw(osError);
}

void CFile::Close()
{
  if (m_handle == CFileNoHandle)
    return;
  CFileHandle handle = m_handle;
  // Cleared before the call, so that a throw leaves the object closed and the destructor does not
  // close the handle again.
  m_handle = CFileNoHandle;
  if (uint32_t osError = FileOperations().Close(handle))
    Throw(osError);
}

bool CFile::Rename(const CStringChar *to)
{
  if (m_handle == CFileNoHandle || !to || !*to) return false;
  if (FileOperations().Rename(m_handle, m_path, to) != CFileOsError::None) return false;
  // Changed only on success, because later Rename and RemoveOnClose calls pass m_path as the
  // file's present name.
  m_path = to;
  return true;
}

bool CFile::RemoveOnClose(bool remove)
{
  if (m_handle == CFileNoHandle) return false;
  return FileOperations().RemoveOnClose(m_handle, m_path, remove) == CFileOsError::None;
}

void CFile::Abort()
{
  if (m_handle == CFileNoHandle)
    return;
  CFileHandle handle = m_handle;
  m_handle = CFileNoHandle;
  FileOperations().Close(handle);
}
