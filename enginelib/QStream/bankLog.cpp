/*
 * Keeps one list of distinct entry names per bank: Open loads the names of earlier runs into
 * _names, LogFile searches that list before it appends, and Close drops only the file, which is
 * why Open clears the names itself.
 */
#include "enginelib/QStream/bankLog.hpp"

#include "foundation/Framework/platformFiles.hpp"
#include "foundation/Strings/strHelpers.hpp"

#include <cstring>

bool GLogBankUse = false;

QFBankLog::~QFBankLog()
{
  Close();
  _names.Clear();
}

void QFBankLog::Close()
{
  if (_file) fclose(_file);
  _file = nullptr;
}

void QFBankLog::Open(const char *bankName)
{
  Close();
  _names.Clear();
  FixedString<1024> path("FilesUsed\\");
  path.Append(bankName ? bankName : "");
  size_t length = strlen(path);
  // Cut so that "data\" gives "FilesUsed\data.log" and not "FilesUsed\data\.log". A null or empty
  // name ends up as "FilesUsed.log".
  if (length > 0 && path[length - 1] == '\\') path.Data()[length - 1] = 0;
  path.Append(".log");
  CreatePath(path.Data());

  if (FILE *existing = Platform::OpenFile(path, "r"))
  {
    char line[1024];
    while (fgets(line, sizeof line, existing))
    {
      size_t n = strlen(line);
      if (n > 0 && line[n - 1] == '\n') line[--n] = 0;
      _names.Add(RString(line));
    }
    fclose(existing);
  }
  _file = Platform::OpenFile(path, "a+");
}

void QFBankLog::LogFile(const char *name)
{
  if (!_file || !name) return;
  for (const RString &logged : _names)
    if (strcmp(logged.Data(), name) == 0) return;
  _names.Add(RString(name));
  fprintf(_file, "%s\n", name);
  fflush(_file);
}

void QFBankLog::Flush()
{
  if (_file) fflush(_file);
}
