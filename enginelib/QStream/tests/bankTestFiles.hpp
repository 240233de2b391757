// Files for the bank tests: reading files and buffers back (the folder of a
// test is a ScratchFolder with the system's separators, made the current
// folder where loose files and bank logs are found relative to it).
#pragma once

#include "enginelib/QStream/fileBuffer.hpp"
#include "foundation/testing/scratchFolder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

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
