// Files for the bank tests: a fresh folder per test, removed afterwards,
// and optionally made the current folder while the test runs (loose files
// and bank logs are found relative to it).
#pragma once

#include "enginelib/QStream/fileBuffer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

class BankTestFolder
{
public:
  explicit BankTestFolder(bool makeCurrent = false) : _makeCurrent(makeCurrent)
  {
    const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("bankTest-") + (info ? info->name() : "x") + "-" +
                       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    for (char &c : name)
      if (c == '/') c = '-';
    _path = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(_path);
    if (_makeCurrent)
    {
      _previous = std::filesystem::current_path();
      std::filesystem::current_path(_path);
    }
  }
  ~BankTestFolder()
  {
    std::error_code ignored;
    if (_makeCurrent) std::filesystem::current_path(_previous, ignored);
    std::filesystem::remove_all(_path, ignored);
  }
  BankTestFolder(const BankTestFolder &) = delete;
  BankTestFolder &operator=(const BankTestFolder &) = delete;

  // The absolute path of a name in the folder ("/" in the name is fine).
  std::string Path(const std::string &name) const { return (_path / std::filesystem::path(name)).make_preferred().string(); }
  std::string Root() const { return _path.string(); }

  std::string Write(const std::string &name, const std::string &bytes) const
  {
    std::filesystem::path file = _path / std::filesystem::path(name);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
    return Path(name);
  }

private:
  bool _makeCurrent;
  std::filesystem::path _path;
  std::filesystem::path _previous;
};

inline std::string ReadFileText(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// All bytes of a file buffer; "<null>" for none.
inline std::string BufferBytes(IFileBuffer *buffer)
{
  if (!buffer) return "<null>";
  std::string bytes((size_t)buffer->GetSize(), '\0');
  unsigned copied = buffer->ReadData(&bytes[0], 0, (unsigned)bytes.size());
  bytes.resize(copied);
  return bytes;
}

// A memory buffer that owns a copy of the bytes.
inline Ref<IFileBuffer> MemoryBuffer(const std::string &bytes)
{
  FileBufferMemory *buffer = new FileBufferMemory((int)bytes.size());
  if (!bytes.empty()) memcpy(buffer->GetWritableData(), bytes.data(), bytes.size());
  return Ref<IFileBuffer>(buffer);
}
