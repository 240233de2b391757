#include "enginelib/PreprocC/preprocessorFunctions.hpp"

#include "enginelib/PreprocC/filePreprocessor.hpp"
#include "enginelib/QStream/bankList.hpp"
#include "enginelib/QStream/qOStream.hpp"
#include "enginelib/QStream/qfBank.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "foundation/Framework/appFrame.hpp"

namespace
{
// The failure message: with the innermost file still being read when there
// is one (every file is closed by the time a run returns, so the short form
// is the one seen).
void ReportFailure(const FilePreprocessor &preprocessor, const char *name)
{
  const AutoArray<FilePreprocessor::IncludeEntry> &stack = preprocessor.GetIncludeStack();
  if (stack.Size() > 0 && !stack[stack.Size() - 1]._path.IsEmpty())
  {
    const FilePreprocessor::IncludeEntry &source = stack[stack.Size() - 1];
    ErrorMessage("Preprocessor failed on file %s - error %d (source %s, line %d).", name, preprocessor.GetError(),
                 source._path.Data(), (int)source._line);
  }
  else
    ErrorMessage("Preprocessor failed on file %s - error %d.", name, preprocessor.GetError());
}
} // namespace

bool PreprocessorFunctions::PreprocessBankFile(QOStream &output, QFBank &bank, const char *name,
                                               const PreprocParams &params)
{
  if (!bank.FileExists(name)) return false;
  QIFStreamB input;
  input.Open(bank, name);
  input.CopyTo(output);
  return true;
}

bool PreprocessorFunctions::PreprocessFile(QOStream &output, const char *name, const PreprocParams &params)
{
  if (!QIFStreamB::FileExist(name, nullptr)) return false;
  QIFStreamB input;
  input.AutoOpen(name, 0, QFBankToEnd);
  input.CopyTo(output);
  return true;
}

bool CPreprocessorFunctions::PreprocessBankFile(QOStream &output, QFBank &bank, const char *name,
                                                const PreprocParams &params)
{
  BankPreprocessor preprocessor(bank, params);
  if (preprocessor.IncludeFile(output, name)) return true;
  ReportFailure(preprocessor, name);
  return false;
}

bool CPreprocessorFunctions::PreprocessFile(QOStream &output, const char *name, const PreprocParams &params)
{
  FilePreprocessor preprocessor(params);
  if (preprocessor.IncludeFile(output, name)) return true;
  ReportFailure(preprocessor, name);
  return false;
}

// Constant-initialised and never destroyed: usable from any static
// initialiser and any destructor that runs at exit.
namespace
{
union DefaultPreprocessorFunctions
{
  CPreprocessorFunctions functions;
  constexpr DefaultPreprocessorFunctions() : functions() {}
  ~DefaultPreprocessorFunctions() {}
};
DefaultPreprocessorFunctions GDefaultPreprocessorFunctions;
} // namespace

PreprocessorFunctions *GPreprocessorFunctions = &GDefaultPreprocessorFunctions.functions;
