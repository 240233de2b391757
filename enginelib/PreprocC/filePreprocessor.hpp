// FilePreprocessor: the preprocessor over files (bank-aware paths), and
// BankPreprocessor: the same over the entries of one bank. They keep a stack
// of the files being read, resolves included names relative to the
// including file, reads UTF-16 text (with a byte-order mark) as UTF-8, and
// can write "#line" marks so that a later parser can report positions in
// the files as written.
#pragma once

#include "enginelib/PreprocC/preproc.hpp"
#include "enginelib/PreprocC/preprocessorFunctions.hpp"
#include "foundation/Containers/autoArray.hpp"
#include "foundation/Strings/rString.hpp"

class FilePreprocessor : public Preproc
{
public:
  // One file being read: its path and the line being read in it (from 1).
  struct IncludeEntry
  {
    RString _path;
    int32_t _line;
  };

  // Takes the line-mark flag and adds the predefined symbols.
  explicit FilePreprocessor(const PreprocParams &params);
  ~FilePreprocessor() override;

  const AutoArray<IncludeEntry> &GetIncludeStack() const { return _includeStack; }

  // The path of a file that the file at includingPath includes by name:
  // a name that begins with two backslashes is used unchanged, one that
  // begins with '\' or '/' is taken from the root of the search (that
  // character dropped), any other is joined to the including file's folder
  // (its path up to the last '\', or else the last '/'). An empty name is
  // reported as a failed assertion and gives the empty path.
  static RString ResolvePath(const RString &includingPath, const char *name);

protected:
  void OnNewLine(QOStream *output) override;
  QIStream *OnEnterInclude(const char *name) override;
  void OnExitInclude(QIStream *stream) override;

  // Where files come from: bank-aware paths.
  virtual bool FileExists(const RString &path);
  virtual QIStream *OpenFile(const RString &path);

  void WriteLineMark(int line, const RString &path);

  bool _lineMarks;
  AutoArray<IncludeEntry> _includeStack;
};

DECLARE_BITWISE_RELOCATABLE(FilePreprocessor::IncludeEntry);

class QFBank;

class BankPreprocessor : public FilePreprocessor
{
public:
  // The bank is not owned; it outlives the preprocessor.
  BankPreprocessor(QFBank &bank, const PreprocParams &params);

protected:
  bool FileExists(const RString &path) override;
  QIStream *OpenFile(const RString &path) override;

  QFBank &_bank;
};
