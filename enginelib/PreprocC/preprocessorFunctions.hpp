// The preprocessor hook: code that wants a text file preprocessed (string
// tables, configuration files) calls GPreprocessorFunctions, whose built-in
// implementation runs the C-like preprocessor over the file and its
// includes and reports failures.
#pragma once

class QFBank;
class QOStream;

// One predefined symbol of a run: a name and its value (null is the empty
// text).
struct PreprocDefine
{
  const char *_name;
  const char *_value;
};

// What a caller passes for one run: the predefined symbols, an array ended
// by an entry with a null name (or null for none), whether the output
// gets "#line" marks naming the file and line each piece of text comes
// from, and a bound on the run's work (see Preproc::SetWorkLimit; it bounds
// the text that macro calls may read and write too) for text that may be
// hostile, 0 for the preprocessor's defaults.
struct PreprocParams
{
  PreprocParams(const PreprocDefine *defines = nullptr, bool lineMarks = false, int workLimit = 0)
    : _defines(defines), _lineMarks(lineMarks), _workLimit(workLimit)
  {
  }

  const PreprocDefine *_defines;
  bool _lineMarks;
  int _workLimit;
};

class PreprocessorFunctions
{
public:
  virtual ~PreprocessorFunctions() {}
  // Writes the bank's entry into the output; included names are entries of
  // the same bank. This base copies the entry unchanged; false when the bank
  // has no such entry.
  virtual bool PreprocessBankFile(QOStream &output, QFBank &bank, const char *name, const PreprocParams &params);
  // Writes the file (a bank-aware path) into the output. This base copies
  // the file unchanged; false when it does not exist.
  virtual bool PreprocessFile(QOStream &output, const char *name, const PreprocParams &params);
};

// Runs the C-like preprocessor; a failure is reported through ErrorMessage.
class CPreprocessorFunctions : public PreprocessorFunctions
{
public:
  constexpr CPreprocessorFunctions() {}
  bool PreprocessBankFile(QOStream &output, QFBank &bank, const char *name, const PreprocParams &params) override;
  bool PreprocessFile(QOStream &output, const char *name, const PreprocParams &params) override;
};

// The hook in use: the built-in CPreprocessorFunctions, from load time on.
extern PreprocessorFunctions *GPreprocessorFunctions;
