// Test helper: the class library's file operations over the files of a
// FakeSystem, so that what CFile writes lands in the fake beside the
// folders the setup made there. Faults can be injected: a write that fails
// once a file has reached a size, a write that waits for a signal.
#pragma once

#include "Setup/ClassLib/cFile.hpp"
#include "Setup/Platform/testing/fakeSystem.hpp"

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>

class FakeFiles : public CFileOperations
{
public:
  explicit FakeFiles(FakeSystem &fake) : _fake(fake), _previous(SetFileOperations(this)) {}
  ~FakeFiles() override { SetFileOperations(_previous); }
  FakeFiles(const FakeFiles &) = delete;
  FakeFiles &operator=(const FakeFiles &) = delete;

  // A write to a path whose text contains the fragment fails once the file
  // would grow past the size.
  void FailWritesAt(const std::string &fragment, uint64_t size)
  {
    std::lock_guard<std::mutex> guard(_lock);
    _failFragment = fragment;
    _failSize = size;
  }
  // A read of a path whose text contains the fragment fails once the file
  // has been read to the size.
  void FailReadsAt(const std::string &fragment, uint64_t size)
  {
    std::lock_guard<std::mutex> guard(_lock);
    _failReadFragment = fragment;
    _failReadSize = size;
  }
  // Called before every write, outside the lock (tests block in it).
  std::function<void(const std::string &path, uint64_t size)> beforeWrite;

  uint32_t Open(const CStringChar *path, unsigned flags, CFileHandle &handle) override
  {
    std::lock_guard<std::mutex> guard(_lock);
    CString name(path);
    uint32_t attributes = _fake.FileAttributes(name);
    bool writing = (flags & (CFile::modeWrite | CFile::modeReadWrite)) != 0;
    File file;
    file.path = name;
    if (writing)
    {
      if (attributes != SysConst::InvalidFileAttributes &&
          (attributes & (SysConst::FileAttributeReadOnly | SysConst::FileAttributeDirectory)))
        return CFileOsError::AccessDenied;
      if (attributes == SysConst::InvalidFileAttributes && !(flags & CFile::modeCreate))
        return CFileOsError::FileNotFound;
      if (!(flags & CFile::modeNoTruncate) || attributes == SysConst::InvalidFileAttributes)
      {
        if (!_fake.WriteWholeFile(name, std::string())) return CFileOsError::PathNotFound;
      }
      else
        _fake.ReadWholeFile(name, file.data);
    }
    else
    {
      if (attributes == SysConst::InvalidFileAttributes) return CFileOsError::FileNotFound;
      if (!_fake.ReadWholeFile(name, file.data)) return CFileOsError::AccessDenied;
    }
    file.writing = writing;
    file.renamable = (flags & CFile::modeRename) != 0;
    handle = ++_next;
    _files[handle] = file;
    return 0;
  }
  uint32_t Read(CFileHandle handle, void *buffer, uint32_t count, uint32_t &done) override
  {
    std::lock_guard<std::mutex> guard(_lock);
    File &file = _files.at(handle);
    done = 0;
    if (!_failReadFragment.empty() && file.path.ToUtf8().find(_failReadFragment) != std::string::npos &&
        file.position + count > _failReadSize)
      return CFileOsError::ReadFault;
    if (file.position < file.data.size())
      done = (uint32_t)std::min<uint64_t>(count, file.data.size() - file.position);
    memcpy(buffer, file.data.data() + file.position, done);
    file.position += done;
    return 0;
  }
  uint32_t Write(CFileHandle handle, const void *buffer, uint32_t count, uint32_t &done) override
  {
    std::string path;
    uint64_t size;
    {
      std::lock_guard<std::mutex> guard(_lock);
      path = _files.at(handle).path.ToUtf8();
      size = _files.at(handle).data.size();
    }
    if (beforeWrite) beforeWrite(path, size);
    std::lock_guard<std::mutex> guard(_lock);
    File &file = _files.at(handle);
    done = 0;
    if (!_failFragment.empty() && path.find(_failFragment) != std::string::npos && file.data.size() + count > _failSize)
      return CFileOsError::WriteFault;
    file.data.replace((size_t)file.position, count, (const char *)buffer, count);
    file.position += count;
    done = count;
    _fake.WriteWholeFile(file.path, file.data);
    return 0;
  }
  uint32_t Seek(CFileHandle handle, int64_t offset, int from, uint64_t &position) override
  {
    std::lock_guard<std::mutex> guard(_lock);
    File &file = _files.at(handle);
    int64_t base = from == CFile::begin ? 0 : from == CFile::current ? (int64_t)file.position : (int64_t)file.data.size();
    if (base + offset < 0) return CFileOsError::NegativeSeek;
    file.position = position = (uint64_t)(base + offset);
    return 0;
  }
  uint32_t GetLength(CFileHandle handle, uint64_t &length) override
  {
    std::lock_guard<std::mutex> guard(_lock);
    length = _files.at(handle).data.size();
    return 0;
  }
  uint32_t Flush(CFileHandle) override { return 0; }
  uint32_t Close(CFileHandle handle) override
  {
    std::lock_guard<std::mutex> guard(_lock);
    _files.erase(handle);
    return 0;
  }
  // As the system's move of the file.
  uint32_t Rename(CFileHandle handle, const CStringChar *, const CStringChar *to) override
  {
    std::lock_guard<std::mutex> guard(_lock);
    File &file = _files.at(handle);
    if (!file.renamable) return CFileOsError::AccessDenied;
    if (!_fake.MoveFileOver(file.path, CString(to))) return CFileOsError::AccessDenied;
    file.path = to;
    return 0;
  }

private:
  struct File
  {
    CString path;
    std::string data;
    uint64_t position = 0;
    bool writing = false;
    bool renamable = false;
  };
  FakeSystem &_fake;
  CFileOperations *_previous;
  std::mutex _lock;
  std::map<CFileHandle, File> _files;
  CFileHandle _next = 100;
  std::string _failFragment;
  uint64_t _failSize = 0;
  std::string _failReadFragment;
  uint64_t _failReadSize = 0;
};
