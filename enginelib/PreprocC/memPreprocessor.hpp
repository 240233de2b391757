// Preprocessors over texts held in memory.
// MemPreprocessor: a table of file names and their texts, from which the
// top-level file and every #include are read. A file that is already being
// read cannot be included again.
// TextPreprocessor: one text, given where a file name would be; it has no
// files, so an #include inside it is refused ("#include directive not
// supported here").
#pragma once

#include "enginelib/PreprocC/preproc.hpp"
#include "foundation/Containers/autoArray.hpp"
#include "foundation/Strings/rString.hpp"

class MemPreprocessor : public Preproc
{
public:
  MemPreprocessor();
  ~MemPreprocessor() override;

  // Adds or replaces a file; a negative length takes the text up to its
  // terminating zero. Not while a run is reading the files.
  void AddFile(const char *name, const char *text, int length = -1);

  // Preprocesses the named file into the output.
  bool Run(QOStream &output, const char *name) { return IncludeFile(output, name); }

protected:
  QIStream *OnEnterInclude(const char *name) override;
  void OnExitInclude(QIStream *stream) override;

public:
  struct File
  {
    RString _name;
    AutoArray<char> _text;
  };

private:
  const File *FindFile(const char *name) const;

  AutoArray<File> _files;
  // Names of the files being read, innermost last.
  AutoArray<RString> _open;
};

DECLARE_BITWISE_RELOCATABLE(MemPreprocessor::File);

class TextPreprocessor : public Preproc
{
public:
  TextPreprocessor() {}
  ~TextPreprocessor() override;

  // Preprocesses the zero-terminated text into the output.
  bool Run(QOStream &output, const char *text) { return IncludeFile(output, text ? text : ""); }

protected:
  // The include name is the text itself; a second request while the text is
  // being read is an #include inside it.
  QIStream *OnEnterInclude(const char *name) override;
  void OnExitInclude(QIStream *stream) override;

private:
  QIStream *_stream = nullptr;
};
