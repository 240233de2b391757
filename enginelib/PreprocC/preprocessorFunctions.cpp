#include "enginelib/PreprocC/preprocessorFunctions.hpp"

#include "enginelib/PreprocC/filePreprocessor.hpp"
#include "enginelib/QStream/qOStream.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "foundation/Framework/appFrame.hpp"

bool PreprocessorFunctions::PreprocessFile(QOStream &output, const char *name, const PreprocParams &params)
{
  if (!QIFStream::FileExist(name)) return false;
  QIFStream input;
  input.Open(name);
  input.CopyTo(output);
  return true;
}

bool CPreprocessorFunctions::PreprocessFile(QOStream &output, const char *name, const PreprocParams &params)
{
  FilePreprocessor preprocessor(params);
  if (preprocessor.IncludeFile(output, name)) return true;
  const AutoArray<FilePreprocessor::IncludeEntry> &stack = preprocessor.GetIncludeStack();
  if (stack.Size() > 0 && !stack[stack.Size() - 1]._path.IsEmpty())
  {
    const FilePreprocessor::IncludeEntry &source = stack[stack.Size() - 1];
    ErrorMessage("Preprocessor failed on file %s - error %d (source %s, line %d).", name, preprocessor.GetError(),
                 source._path.Data(), (int)source._line);
  }
  else
    ErrorMessage("Preprocessor failed on file %s - error %d.", name, preprocessor.GetError());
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
