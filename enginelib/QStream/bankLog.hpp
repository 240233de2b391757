// The bank log: the names of the entries read from one bank, for finding out
// which files a run uses.
#pragma once

#include "foundation/Containers/autoArray.hpp"
#include "foundation/Framework/refCount.hpp"
#include "foundation/Strings/rString.hpp"

#include <cstdio>

// Banks record the entries they are asked for in a log (off at start): when
// on, QFBank::SetPrefix gives each bank a QFBankLog.
extern bool GLogBankUse;

class IBankLog : public RefCount
{
public:
  virtual void Open(const char *bankName) = 0;
  virtual void LogFile(const char *name) = 0;
  virtual void Flush() = 0;
};

// The names read from one bank, one a line, in "FilesUsed\<bank>.log"
// under the current folder; a name already in the file is not written again.
class QFBankLog : public IBankLog
{
public:
  QFBankLog() : _file(nullptr) {}
  ~QFBankLog() override;

  // Closes a previous file; the log of "data\textures\" is
  // "FilesUsed\data\textures.log" (at most 1023 characters), its folders
  // created, its lines read as the names already logged, and the file kept
  // open for appending. A file that cannot be opened leaves the log closed.
  void Open(const char *bankName) override;
  // Writes the name and a line feed unless it is already logged (exact
  // compare); flushes.
  void LogFile(const char *name) override;
  void Flush() override;

  bool IsOpen() const { return _file != nullptr; }

private:
  void Close();

  FILE *_file;
  AutoArray<RString> _names;
};

