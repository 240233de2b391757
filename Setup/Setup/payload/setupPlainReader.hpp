// The reader of plain payload files for the copy worker: the file opened by
// its wide path through the class library's file class, and read through
// the xz decoder when its name ends ".xz" (any case), otherwise through the
// gzip decoder, which passes data that is not gzip through unchanged (at
// the start, or after the last of several members).
//
// A read or decoding failure is an error, never the end of the file:
// damaged or cut gzip or xz data, a read error of the file, and an ".xz"
// file that is not xz data all read as -1.
#pragma once

#include "Setup/ClassLib/cFile.hpp"

#include <cstdint>
#include <memory>

class SetupPlainReader
{
public:
  SetupPlainReader();
  ~SetupPlainReader();
  SetupPlainReader(const SetupPlainReader &) = delete;
  SetupPlainReader &operator=(const SetupPlainReader &) = delete;

  // False when the file cannot be opened.
  bool Open(const CStringChar *path);
  // Up to n bytes; 0 at the end of complete data, -1 after an error (and
  // every later call).
  int Read(void *buffer, int n);
  void Close();

private:
  struct State;
  std::unique_ptr<State> _state;
};
