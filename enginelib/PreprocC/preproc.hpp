// Preproc: the engine's small C-like text preprocessor. It reads one input
// stream and writes the result to an output stream, handling #include,
// #define (with and without parameters), #undef, #ifdef, #ifndef, #else,
// #endif, macro expansion with # (quote) and ## (paste), __FILE__, __LINE__,
// and the removal of // and /* */ comments. Line ends are written through,
// so that a parser reading the output counts the same lines as the input
// (skipped conditional branches excepted).
//
// It is not a full C preprocessor, and differs from one on purpose:
// - there is no #if and no expression evaluation;
// - a failed call of a macro with parameters drops the macro name and the
//   tokens read for its arguments, and the token after them is written;
// - keywords (include, define, ifdef, ifndef, else, endif, undef) never count
//   as identifiers: they are not expanded and cannot be macro parameters;
// - while a branch is skipped only #else and #endif are recognised, so a
//   conditional nested in a skipped branch ends that branch at its own
//   #else or #endif; skipped branches do not write their line ends;
// - __LINE__ is the number of line ends passed in the current file (0 on
//   the first line);
// - leading blanks of every line are dropped.
//
// Input is taken byte by byte as ints 0-255 with -1 at the end; characters
// are classified by plain ASCII tests, so bytes from 128 up (UTF-8 text) are
// copied through as they are.
//
// A failure is an error number (GetError), see PreprocError. Directive
// errors stop the run; macro errors are recorded and the run goes on.
// Opening and closing included files is left to subclasses.
//
// Every run ends: includes are limited in depth and in number, conditionals
// and macro calls in nesting depth, the text that macro calls may read and
// write in one run is limited, and so is the whole work of a run: every byte
// read (files and macro bodies, in every included file), every byte written
// and every file opened.
#pragma once

#include "foundation/Containers/mapStringToClass.hpp"
#include "foundation/Framework/refCount.hpp"
#include "foundation/Strings/rString.hpp"

#include <cstdint>

class QIStream;
class QOStream;

// Error numbers of a preprocessor run.
enum PreprocError : int32_t
{
  PreprocOK = 0,
  // An included file could not be opened, or includes nest too deep or are
  // too many.
  PreprocCannotInclude = 1,
  // #include not followed by a double quote or '<'.
  PreprocBadInclude = 2,
  // A macro parameter list not closed by ')'.
  PreprocBadParameterList = 4,
  // #else or #endif outside a conditional (also how a branch ends inside).
  PreprocElseEndif = 6,
  // '#' at the start of a line followed by an unknown directive.
  PreprocUnknownDirective = 7,
  // The end of the input inside macro arguments; macro calls nested too
  // deep; more expanded text than one run may produce; more work than one
  // run may do.
  PreprocMacroArguments = 8,
  // More macro arguments than parameters.
  PreprocTooManyArguments = 9,
  // Fewer macro arguments than parameters, or a macro with parameters used
  // without '('.
  PreprocTooFewArguments = 10,
  // #ifdef, #ifndef or #undef not followed by a name.
  PreprocNameExpected = 11,
  // A conditional not closed by #endif, or conditionals nested too deep.
  PreprocEndifExpected = 12,
};

class Preproc : private NoCopy
{
public:
  // A named symbol; the name is a private copy on the C heap. A symbol made
  // without a name is called "00NULL00" (the not-found objects of the
  // tables).
  class Symbol
  {
  public:
    Symbol();
    explicit Symbol(const char *name);
    Symbol(const Symbol &other);
    Symbol &operator=(const Symbol &other);
    virtual ~Symbol();

    const char *GetName() const { return _name; }
    const char *GetKey() const { return _name; }

  protected:
    char *_name;
  };

  // A name with an optional value (null when none): macro parameters,
  // argument bindings, and the item of the symbol tables.
  class MacroParam : public Symbol
  {
  public:
    MacroParam() : _value(nullptr) {}
    MacroParam(const char *name, const char *value);
    MacroParam(const MacroParam &other);
    MacroParam &operator=(const MacroParam &other);
    ~MacroParam() override;

    const char *GetValue() const { return _value; }
    void SetValue(const char *value);

  protected:
    char *_value;
  };

  // A table of MacroParam by name (case-sensitive). The argument tables of
  // the macros being expanded form a stack through _next.
  class MacTableList : public MapStringToClass<MacroParam>
  {
  public:
    MacTableList() : _next(nullptr) {}
    MacTableList(const MacTableList &other);
    MacTableList &operator=(const MacTableList &other);
    ~MacTableList();

    MacTableList *_next;
  };

  // A macro: the name, the body as the value, the parameter table (for the
  // i-th parameter two entries: name -> no value, and the decimal text of i
  // -> the name), the busy count (1 while the macro is being defined,
  // raised while it is being expanded; a macro is expanded only at 0) and
  // whether it takes parameters.
  class DefineSymb : public MacroParam
  {
  public:
    DefineSymb() : _busy(0), _hasParams(false) {}
    DefineSymb(const char *name, const char *body);
    DefineSymb(const DefineSymb &other);
    DefineSymb &operator=(const DefineSymb &other);
    ~DefineSymb() override;

    MacTableList _params;
    int32_t _busy;
    bool _hasParams;
  };

  // Token codes.
  enum Token : int32_t
  {
    TokInclude = 0,
    TokDefine = 1,
    TokIfdef = 2,
    TokIfndef = 3,
    TokElse = 4,
    TokEndif = 5,
    TokOpen = 6,
    TokClose = 7,
    TokComma = 8,
    TokHash = 9,
    TokStart = 10,
    TokLineFeed = 11,
    TokContinuation = 12,
    TokLineComment = 13,
    TokBlockComment = 14,
    TokIdentifier = 15,
    TokOther = 16,
    TokEnd = 17,
    TokQuote = 18,
    TokLess = 20,
    TokGreater = 21,
    TokPaste = 22,
    TokUndef = 23,
  };

  // Limits that make every run end.
  enum
  {
    MaxTokenLength = 127,
    // Files open at once, the top-level file included.
    MaxIncludeDepth = 32,
    // Files opened in one run, the top-level file included.
    MaxIncludeFiles = 4096,
    // Conditionals open at once.
    MaxConditionalDepth = 64,
    // Macro calls in progress at once (arguments being read or the body
    // being expanded).
    MaxMacroDepth = 64,
    // Default for SetExpansionLimit.
    DefaultExpansionLimit = 1 << 26,
    // Default for SetWorkLimit.
    DefaultWorkLimit = 1 << 26,
    // What opening a file costs against the work limit, besides its bytes.
    IncludeWork = 256,
  };

  Preproc();
  virtual ~Preproc();

  // Processes a whole file into the output: the top-level file of a run,
  // and each file that #include names. The name is the path that the hook
  // resolves (top level) or the text written in the #include. False on a
  // failure; GetError tells which.
  bool IncludeFile(QOStream &output, const char *name);

  // Adds or replaces a definition without parameters whose body is the
  // value (a null value is the empty text), ready for expansion.
  void AddDefine(const char *name, const char *value);

  int GetError() const { return _error; }

  // The number of bytes that macro calls may read and write in one run
  // (each token read counts its length + 1); beyond it the run stops with
  // PreprocMacroArguments.
  void SetExpansionLimit(int limit) { _expansionLimit = limit; }

  // The work that one run may do, in bytes read plus bytes written plus
  // IncludeWork for each file opened; beyond it the run stops with
  // PreprocMacroArguments. Includes multiply their text: a file that
  // includes another one many times over, at several levels, stops here.
  void SetWorkLimit(int limit) { _workLimit = limit; }

protected:
  // Called at the start of each file processed and once for each line end
  // counted, after the line counter was raised.
  virtual void OnNewLine(QOStream *output) {}
  // The stream to read the named file from, or null when it cannot be
  // opened. The stream stays with the subclass.
  virtual QIStream *OnEnterInclude(const char *name) = 0;
  // The file has been processed: close the stream.
  virtual void OnExitInclude(QIStream *stream) = 0;

  // The output of the file being processed.
  QOStream *_output;

private:
  class CharReader;
  enum ArgumentEnd
  {
    ArgumentComma,
    ArgumentClose,
  };

  int Get(CharReader &reader);
  void SkipSpaces(CharReader &reader);
  void ReadIdentifier(CharReader &reader);
  int ReadUntil(CharReader &reader, int terminator, char *buffer);
  void NextToken(CharReader &reader);
  void ReadToken(CharReader &reader);
  void SetSingleToken(int c);
  void CountLine();
  void FlushContinuations(CharReader &reader, QOStream *output);
  void SkipLineComment(CharReader &reader);
  void SkipBlockComment(CharReader &reader, QOStream *output);

  bool Process(CharReader &reader, QOStream *output);
  bool DirectiveInclude(CharReader &reader, QOStream *output);
  bool DirectiveDefine(CharReader &reader, QOStream *output);
  bool DirectiveUndef(CharReader &reader);
  bool DirectiveIfdef(CharReader &reader, QOStream *output, bool wantDefined);
  bool ProcessBranch(CharReader &reader, QOStream *output);

  bool ProcessIdentifier(CharReader &reader, QOStream *output);
  void ProcessIdentifierCall(CharReader &reader, QOStream *output);
  bool ReadArguments(CharReader &reader, const DefineSymb &macro, MacTableList *&arguments);
  ArgumentEnd ReadArgument(CharReader &reader, RString &text);
  void Expand(DefineSymb &macro, MacTableList *arguments, QOStream *output);

  void Write(QOStream *output, const char *text, int length);
  void WriteToken(QOStream *output) { Write(output, _text, _textLength); }
  void Spend(int units);
  void SpendWork(int units);
  void Exhaust();

  MapStringToClass<DefineSymb> _defines;
  MacTableList *_argumentStack;
  int32_t _token;
  char _text[MaxTokenLength + 1];
  int32_t _textLength;
  int32_t _line;
  RString _fileName;
  int32_t _error;

  int32_t _includeDepth;
  int32_t _includeFiles;
  int32_t _conditionalDepth;
  int32_t _macroDepth;
  int32_t _expansionLimit;
  int32_t _expansionLeft;
  int32_t _workLimit;
  int32_t _workLeft;
  // Set when the expansion or the work limit was passed: the run stops.
  bool _exhausted;
  // Set when an included file ended at an #else or #endif of its own: the
  // run stops with PreprocElseEndif.
  bool _stopped;
};

DECLARE_BITWISE_RELOCATABLE(Preproc::MacroParam);
DECLARE_BITWISE_RELOCATABLE(Preproc::DefineSymb);
