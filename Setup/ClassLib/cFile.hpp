// CFile: a binary file on disk, with failures raised as CFileException.
// Portable: CreateFileW and friends on Windows, open/read/write elsewhere
// (there a '\' in a path means '/', and share modes are not enforced).
//
// Every system call goes through the current CFileOperations: the class
// library's own (the platform's files) until another object is put in
// place. The programs' system interface (Setup/Platform/system.hpp) is such
// an object, and putting a system in place makes it CFile's operations, so
// that a fake system serves CFile's files too; tests of the class library
// alone put their own in place to make reads, writes or opens fail. Error
// codes are Win32 error codes on both sides (natively the nearest Win32
// code of errno), so that the programs' logic sees the same causes
// everywhere.
//
// Objects are used by one thread at a time; different objects may be used
// by different threads at once.
#pragma once

#include <cstdint>

#include "Setup/ClassLib/cString.hpp"
#include "foundation/Framework/win32Errors.hpp"

// The Win32 error codes the file layer produces and tells apart (from the
// foundation's table).
namespace CFileOsError
{
constexpr uint32_t None = Win32Error::Success;
constexpr uint32_t FileNotFound = Win32Error::FileNotFound;
constexpr uint32_t PathNotFound = Win32Error::PathNotFound;
constexpr uint32_t TooManyOpenFiles = Win32Error::TooManyOpenFiles;
constexpr uint32_t AccessDenied = Win32Error::AccessDenied;
constexpr uint32_t InvalidHandle = Win32Error::InvalidHandle;
constexpr uint32_t InvalidDrive = Win32Error::InvalidDrive;
constexpr uint32_t CurrentDirectory = Win32Error::CurrentDirectory;
constexpr uint32_t WriteProtect = Win32Error::WriteProtect;
constexpr uint32_t Crc = Win32Error::Crc;
constexpr uint32_t Seek = Win32Error::Seek;
constexpr uint32_t WriteFault = Win32Error::WriteFault;
constexpr uint32_t ReadFault = Win32Error::ReadFault;
constexpr uint32_t GenFailure = Win32Error::GenFailure;
constexpr uint32_t SharingViolation = Win32Error::SharingViolation;
constexpr uint32_t LockViolation = Win32Error::LockViolation;
constexpr uint32_t HandleEof = Win32Error::HandleEof;
constexpr uint32_t HandleDiskFull = Win32Error::HandleDiskFull;
constexpr uint32_t FileExists = Win32Error::FileExists;
constexpr uint32_t CannotMake = Win32Error::CannotMake;
constexpr uint32_t InvalidParameter = Win32Error::InvalidParameter;
constexpr uint32_t DiskFull = Win32Error::DiskFull;
constexpr uint32_t FileTooLarge = Win32Error::FileTooLarge;
constexpr uint32_t InvalidName = Win32Error::InvalidName;
constexpr uint32_t NegativeSeek = Win32Error::NegativeSeek;
constexpr uint32_t BadPathName = Win32Error::BadPathName;
constexpr uint32_t AlreadyExists = Win32Error::AlreadyExists;
constexpr uint32_t FilenameTooLong = Win32Error::FilenameTooLong;
} // namespace CFileOsError

class CFileException
{
public:
  enum Cause
  {
    none,
    genericException,
    fileNotFound,
    badPath,
    tooManyOpenFiles,
    accessDenied,
    invalidFile,
    removeCurrentDir,
    directoryFull,
    badSeek,
    hardIO,
    sharingViolation,
    lockViolation,
    diskFull,
    endOfFile,
  };

  CFileException() = default;
  CFileException(Cause cause, uint32_t osError, const CString &fileName) : m_cause(cause), m_lOsError(osError), m_strFileName(fileName) {}
  // The cause that a Win32 error code stands for.
  static Cause CauseFromOsError(uint32_t osError);

  Cause m_cause = none;
  uint32_t m_lOsError = CFileOsError::None; // the Win32 error code
  CString m_strFileName;
};

// A platform file handle (Windows HANDLE or POSIX descriptor), -1 for none.
typedef intptr_t CFileHandle;
constexpr CFileHandle CFileNoHandle = -1;

// The system calls behind CFile. Each returns 0 on success or a Win32 error
// code.
class CFileOperations
{
public:
  virtual ~CFileOperations() = default;
  // flags are CFile::OpenFlags.
  virtual uint32_t Open(const CStringChar *path, unsigned flags, CFileHandle &handle) = 0;
  // done < count only at the end of the file.
  virtual uint32_t Read(CFileHandle handle, void *buffer, uint32_t count, uint32_t &done) = 0;
  // done < count without an error means the medium is full.
  virtual uint32_t Write(CFileHandle handle, const void *buffer, uint32_t count, uint32_t &done) = 0;
  // from is CFile::SeekPosition.
  virtual uint32_t Seek(CFileHandle handle, int64_t offset, int from, uint64_t &position) = 0;
  virtual uint32_t GetLength(CFileHandle handle, uint64_t &length) = 0;
  virtual uint32_t Flush(CFileHandle handle) = 0;
  virtual uint32_t Close(CFileHandle handle) = 0;
  // Gives the open file (opened with CFile::modeRename; from is the path it
  // was opened by) the name to, replacing a file of that name, as a move of
  // the file would.
  virtual uint32_t Rename(CFileHandle handle, const CStringChar *from, const CStringChar *to) = 0;
  // Marks the open file (opened with CFile::modeRename; path is the path
  // it was opened by) to be removed when it is closed, or (remove false)
  // takes the mark back.
  virtual uint32_t RemoveOnClose(CFileHandle handle, const CStringChar *path, bool remove) = 0;
};

// The class library's own file operations: the platform's files.
CFileOperations &PlatformFileOperations();
// The operations CFile uses now.
CFileOperations &FileOperations();
// Replaces them (null: the class library's own again); returns the previous
// ones. SetSystem calls it; tests of the class library alone replace them
// through ScopedReplacement (foundation/testing/scopedReplacement.hpp).
CFileOperations *SetFileOperations(CFileOperations *operations);

class CFile
{
public:
  enum OpenFlags : unsigned
  {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    // Sharing: by default others may read and write the file meanwhile.
    shareDenyNone = 0x0000,
    shareDenyWrite = 0x0020,
    shareExclusive = 0x0010,
    // Creates the file, replacing an existing one unless modeNoTruncate.
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    // With modeCreate: only a new file; when a file (or a link) of that
    // name is there the open fails with FileExists and leaves it alone.
    modeCreateNew = 0x4000,
    // Files are always binary; accepted for clarity.
    typeBinary = 0x8000,
    // The open file may be renamed (Rename) or marked for removal
    // (RemoveOnClose).
    modeRename = 0x100000,
  };
  enum SeekPosition
  {
    begin = 0,
    current = 1,
    end = 2,
  };

  CFile() = default;
  // Opens or throws.
  CFile(const CStringChar *path, unsigned flags);
  CFile(const CFile &) = delete;
  CFile &operator=(const CFile &) = delete;
  // Closes an open file without raising anything.
  ~CFile();

  // False on failure, with the exception's details in error when given.
  bool Open(const CStringChar *path, unsigned flags, CFileException *error = nullptr);
  bool IsOpen() const { return m_handle != CFileNoHandle; }
  const CString &GetFilePath() const { return m_path; }
  // The operations' handle of the open file (CFileNoHandle when closed),
  // for calls of the same operations that ask about the file itself.
  CFileHandle Handle() const { return m_handle; }

  // Bytes read; fewer than count only at the end of the file.
  uint32_t Read(void *buffer, uint32_t count);
  // Writes everything or throws (a short write: diskFull).
  void Write(const void *buffer, uint32_t count);
  uint64_t Seek(int64_t offset, SeekPosition from);
  void SeekToBegin() { Seek(0, begin); }
  uint64_t SeekToEnd() { return Seek(0, end); }
  uint64_t GetPosition();
  uint64_t GetLength();
  void Flush();
  // Closes; throws when the system reports a failure (the file is closed
  // all the same).
  void Close();
  // Closes and ignores failures; what was written stays.
  void Abort();
  // Gives the open file (opened with modeRename) another name, replacing a
  // file of that name; false when the system refuses (the file keeps its
  // name and stays open). Under Windows this spares the second opening of
  // the file that a move by its path costs.
  bool Rename(const CStringChar *to);
  // Marks the open file (opened with modeRename) to be removed when it is
  // closed; under Windows the system removes it also when the process ends
  // without closing it, killed included. RemoveOnClose(false) takes the
  // mark back. False when the system refuses. Natively the mark is the
  // class library's own: it names the path the file was opened by, and a
  // process that is killed leaves the file.
  bool RemoveOnClose(bool remove);

private:
  [[noreturn]] void Throw(uint32_t osError) const;
  void RequireOpen() const;

  CFileHandle m_handle = CFileNoHandle;
  CString m_path;
};
