/*
 * Supplies the preprocessor with source text from files or from one bank, and tracks where it is
 * reading. On entry a name is resolved against the file on top of the include stack, refused if
 * already open or missing, then pushed, opened and decoded; leaving frees the stream and pops the
 * entry. Each new line raises the counter of the top entry, which gives the line mark its number
 * on return. The bank variant replaces only the existence check and the opening.
 */
#include "enginelib/PreprocC/filePreprocessor.hpp"

#include "enginelib/QStream/bankList.hpp"
#include "enginelib/QStream/qOStream.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "foundation/Framework/appFrame.hpp"
#include "foundation/Strings/strHelpers.hpp"

#include <cstring>

namespace
{
// Paths as Windows compares them: A-Z folded, '/' and '\' alike.
bool SamePath(const char *a, const char *b)
{
  for (;; a++, b++)
  {
    char ca = *a == '/' ? '\\' : ToLowerAscii(*a);
    char cb = *b == '/' ? '\\' : ToLowerAscii(*b);
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}
} // namespace

FilePreprocessor::FilePreprocessor(const PreprocParams &params) : _lineMarks(params._lineMarks)
{
  // A limit can only be lowered: 0 or less keeps both defaults, and a value above a default is cut
  // to it.
  if (params._workLimit > 0)
  {
    SetWorkLimit(params._workLimit < DefaultWorkLimit ? params._workLimit : DefaultWorkLimit);
    SetExpansionLimit(params._workLimit < DefaultExpansionLimit ? params._workLimit : DefaultExpansionLimit);
  }
  for (const PreprocDefine *define = params._defines; define && define->_name; define++)
    AddDefine(define->_name, define->_value);
}

FilePreprocessor::~FilePreprocessor() { _includeStack.Clear(); }

RString FilePreprocessor::ResolvePath(const RString &includingPath, const char *name)
{
  RString filename(name);
  if (filename.GetLength() == 0)
  {
    FOUNDATION_ASSERT(filename.GetLength() > 0);
    return RString();
  }
  // Tested before the single separator, which would otherwise strip the first of the two
  // backslashes.
  if (name[0] == '\\' && name[1] == '\\') return filename;
  if (name[0] == '\\' || name[0] == '/') return RString(name + 1);
  const char *including = includingPath.Data();
  // With both separators in use the last backslash wins: from a/b\c/d.h the name x.h becomes
  // a/b\x.h.
  const char *separator = strrchr(including, '\\');
  if (!separator) separator = strrchr(including, '/');
  if (!separator) return filename;
  return RString(including, (int)(separator - including) + 1) + filename;
}

void FilePreprocessor::OnNewLine(QOStream *output)
{
  if (_includeStack.Size() > 0) _includeStack[_includeStack.Size() - 1]._line++;
}

QIStream *FilePreprocessor::OnEnterInclude(const char *name)
{
  int count = _includeStack.Size();
  RString path = ResolvePath(count > 0 ? _includeStack[count - 1]._path : RString(), name);
  // Comparing with the whole stack also stops a cycle through other files, while a file that has
  // been closed may be included again.
  for (const IncludeEntry &entry : _includeStack)
    if (SamePath(entry._path.Data(), path.Data()))
    {
      WarningMessage("Include file %s is already open.", path.Data());
      return nullptr;
    }
  if (!FileExists(path))
  {
    WarningMessage("Include file %s not found.", path.Data());
    return nullptr;
  }
  IncludeEntry entry;
  entry._path = path;
  entry._line = 0;
  // Pushed only after both refusals, so a null return leaves the stack as it was.
  _includeStack.Add(entry);

  QIStream *file = OpenFile(path);
  QITextDecoder decoder(file);
  QIStream *stream = decoder.Decode(nullptr);
  // Decode may return the same stream or another. If another, the file is freed here;
  // OnExitInclude frees the one returned.
  if (stream != file) delete file;
  if (_lineMarks) WriteLineMark(1, path);
  return stream;
}

void FilePreprocessor::OnExitInclude(QIStream *stream)
{
  delete stream;
  int count = _includeStack.Size();
  if (count == 0) return;
  // The reader goes on in the including file at the line of the #include.
  if (_lineMarks && count >= 2) WriteLineMark(_includeStack[count - 2]._line, _includeStack[count - 2]._path);
  _includeStack.Delete(count - 1);
}

bool FilePreprocessor::FileExists(const RString &path) { return QIFStreamB::FileExist(path.Data(), nullptr); }

QIStream *FilePreprocessor::OpenFile(const RString &path)
{
  QIFStreamB *stream = new QIFStreamB;
  stream->AutoOpen(path.Data(), 0, QFBankToEnd);
  // The whole file is read, front to back.
  stream->PreReadSequential((int)QFBankToEnd);
  return stream;
}

void FilePreprocessor::WriteLineMark(int line, const RString &path)
{
  if (!_output) return;
  RString mark = RString("#line ") + FormatInt(line) + " \"" + path + "\"\n";
  _output->Write(mark.Data(), (unsigned)mark.GetLength());
}

BankPreprocessor::BankPreprocessor(QFBank &bank, const PreprocParams &params) : FilePreprocessor(params), _bank(bank) {}

bool BankPreprocessor::FileExists(const RString &path) { return _bank.FileExists(path.Data()); }

QIStream *BankPreprocessor::OpenFile(const RString &path)
{
  QIFStreamB *stream = new QIFStreamB;
  stream->Open(_bank, path.Data());
  return stream;
}
