// Test helpers for streams and files that decode bytes: read them to their
// end, compare decoded bytes, move bytes to and from files, and check the
// report of an untested Clone.
#pragma once

#include "enginelib/QStream/qCompressedFile.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "foundation/testing/captureSink.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// n bytes of noise, the same for the same seed (data no coder can pack).
inline std::string Random(size_t n, unsigned seed)
{
  std::mt19937 random(seed);
  std::string s(n, '\0');
  for (char &c : s) c = (char)random();
  return s;
}

// Compares decoded bytes; a failure names the sizes and the first
// difference instead of printing both texts.
inline ::testing::AssertionResult Same(const std::string &expected, const std::string &actual)
{
  if (expected == actual) return ::testing::AssertionSuccess();
  size_t i = 0;
  while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) i++;
  return ::testing::AssertionFailure() << "expected " << expected.size() << " bytes, got " << actual.size()
                                       << ", first difference at " << i;
}

// Everything up to the end of the stream, in reads of 1000 bytes.
inline std::string ReadAll(QIStream &in)
{
  std::string out;
  char block[1000];
  for (;;)
  {
    unsigned n = in.Read(block, sizeof(block));
    out.append(block, n);
    if (n < sizeof(block)) break;
  }
  return out;
}

inline std::string ReadFile(const std::filesystem::path &path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path &path, const std::string &data)
{
  std::ofstream out(path, std::ios::binary);
  out.write(data.data(), std::streamsize(data.size()));
}

// Reads the file to its end in blocks of blockSize bytes, appending to out;
// returns the last result of Read (0 at a clean end, -1 after an error).
inline int ReadToEnd(QICompressedFile &file, std::string &out, int blockSize)
{
  std::vector<char> block((size_t)blockSize);
  int n;
  while ((n = file.Read(block.data(), blockSize)) > 0) out.append(block.data(), size_t(n));
  return n;
}

// Clone of a stream over the text reports, once, that it is untested, from
// the stream's own source file (whose repository path is given); the
// stream still reads the whole text afterwards. The sink is alive from
// before the stream was made.
inline void ExpectCloneReports(const CaptureSink &sink, QIStream &stream, const char *sourceFile,
                               const std::string &text)
{
  QIStream *clone = stream.Clone();
  ASSERT_NE(nullptr, clone);
  delete clone;
  std::vector<std::string> errors = sink.Texts(CaptureSink::Error);
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(0u, errors[0].find(std::string(sourceFile) + "("));
  EXPECT_NE(std::string::npos, errors[0].find(") : Not tested!"));
  EXPECT_EQ(text, ReadAll(stream));
}
