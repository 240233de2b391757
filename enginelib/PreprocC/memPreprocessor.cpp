/*
 * Supplies Preproc::IncludeFile with its input streams, from a table of named texts or from the
 * name itself taken as text. IncludeFile pairs each successful OnEnterInclude with one
 * OnExitInclude, nested for #include, so streams close innermost first. A null return makes it
 * fail with PreprocCannotInclude.
 */
#include "enginelib/PreprocC/memPreprocessor.hpp"

#include "enginelib/QStream/qStream.hpp"
#include "foundation/Framework/appFrame.hpp"

#include <cstring>

MemPreprocessor::MemPreprocessor() {}

MemPreprocessor::~MemPreprocessor() {}

void MemPreprocessor::AddFile(const char *name, const char *text, int length)
{
  if (!text) text = "";
  if (length < 0) length = (int)strlen(text);
  File *file = const_cast<File *>(FindFile(name));
  if (!file)
  {
    file = &_files[_files.Append()];
    file->_name = name;
  }
  file->_text.Clear();
  // No terminating zero is stored; readers must take the length from Size().
  for (int i = 0; i < length; i++) file->_text.Add(text[i]);
}

const MemPreprocessor::File *MemPreprocessor::FindFile(const char *name) const
{
  for (const File &file : _files)
    if (strcmp(file._name.Data(), name ? name : "") == 0) return &file;
  return nullptr;
}

QIStream *MemPreprocessor::OnEnterInclude(const char *name)
{
  // Stops cycles: if a includes b and b includes a, _open holds a, b and the second a is refused.
  // Once closed, b may be included again.
  for (const RString &open : _open)
    if (strcmp(open.Data(), name) == 0)
    {
      WarningMessage("Include file %s is already open.", name);
      return nullptr;
    }
  const File *file = FindFile(name);
  if (!file)
  {
    WarningMessage("Include file %s not found.", name);
    return nullptr;
  }
  _open.Add(RString(name));
  return new QIStrStream(file->_text.Data(), file->_text.Size());
}

void MemPreprocessor::OnExitInclude(QIStream *stream)
{
  delete stream;
  // Refused names were never added, so the last entry belongs to this stream.
  if (_open.Size() > 0) _open.Delete(_open.Size() - 1);
}

TextPreprocessor::~TextPreprocessor() { delete _stream; }

QIStream *TextPreprocessor::OnEnterInclude(const char *name)
{
  if (_stream)
  {
    ReportF("#include directive not supported here");
    return nullptr;
  }
  _stream = new QIStrStream(name, (int)strlen(name));
  return _stream;
}

void TextPreprocessor::OnExitInclude(QIStream *stream)
{
  // The stream is forgotten with its deletion, so that the next run starts
  // afresh and nothing is deleted twice.
  if (stream == _stream) _stream = nullptr;
  delete stream;
}
