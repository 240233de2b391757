#include "enginelib/PreprocC/preproc.hpp"

#include "enginelib/QStream/qOStream.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "foundation/Containers/autoArray.hpp"
#include "foundation/Framework/appFrame.hpp"
#include "foundation/Memory/memFunctions.hpp"

#include <cstdlib>
#include <cstring>

namespace
{
const char NullSymbolName[] = "00NULL00";

// A private copy of a text on the C heap; null stays null.
char *DupText(const char *text)
{
  if (!text) return nullptr;
  size_t length = strlen(text);
  char *copy = static_cast<char *>(malloc(length + 1));
  if (!copy) OnOutOfMemory(length + 1);
  memcpy(copy, text, length + 1);
  return copy;
}

// Plain ASCII classes: the C library's are locale dependent.
bool IsLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsIdentifierStart(int c) { return IsLetter(c) || c == '_'; }
bool IsIdentifierChar(int c) { return IsLetter(c) || IsDigit(c) || c == '_'; }
// What SkipSpaces passes over: a character up to and including 32 other
// than the line feed (never the end of the input).
bool IsBlank(int c) { return c >= 0 && c <= 32 && c != '\n'; }

Preproc::Token KeywordCode(const char *text)
{
  static const struct
  {
    const char *text;
    Preproc::Token code;
  } keywords[] = {
    {"include", Preproc::TokInclude}, {"define", Preproc::TokDefine}, {"ifdef", Preproc::TokIfdef},
    {"ifndef", Preproc::TokIfndef},   {"else", Preproc::TokElse},     {"endif", Preproc::TokEndif},
    {"undef", Preproc::TokUndef},
  };
  for (const auto &keyword : keywords)
    if (strcmp(text, keyword.text) == 0) return keyword.code;
  return Preproc::TokIdentifier;
}
} // namespace

// --- Symbols ---------------------------------------------------------------

Preproc::Symbol::Symbol() : _name(DupText(NullSymbolName)) {}
Preproc::Symbol::Symbol(const char *name) : _name(DupText(name ? name : "")) {}
Preproc::Symbol::Symbol(const Symbol &other) : _name(DupText(other._name)) {}

Preproc::Symbol &Preproc::Symbol::operator=(const Symbol &other)
{
  if (this != &other)
  {
    char *name = DupText(other._name);
    free(_name);
    _name = name;
  }
  return *this;
}

Preproc::Symbol::~Symbol() { free(_name); }

Preproc::MacroParam::MacroParam(const char *name, const char *value) : Symbol(name), _value(DupText(value)) {}
Preproc::MacroParam::MacroParam(const MacroParam &other) : Symbol(other), _value(DupText(other._value)) {}

Preproc::MacroParam &Preproc::MacroParam::operator=(const MacroParam &other)
{
  if (this != &other)
  {
    Symbol::operator=(other);
    SetValue(other._value);
  }
  return *this;
}

Preproc::MacroParam::~MacroParam() { free(_value); }

void Preproc::MacroParam::SetValue(const char *value)
{
  char *copy = DupText(value);
  free(_value);
  _value = copy;
}

Preproc::MacTableList::MacTableList(const MacTableList &other) : MapStringToClass<MacroParam>(), _next(other._next)
{
  const_cast<MacTableList &>(other).ForEach([this](const MacroParam &item) { Add(item); });
}

Preproc::MacTableList &Preproc::MacTableList::operator=(const MacTableList &other)
{
  if (this != &other)
  {
    Clear(true);
    const_cast<MacTableList &>(other).ForEach([this](const MacroParam &item) { Add(item); });
    _next = other._next;
  }
  return *this;
}

Preproc::MacTableList::~MacTableList() {}

Preproc::DefineSymb::DefineSymb(const char *name, const char *body)
  : MacroParam(name, body ? body : ""), _busy(0), _hasParams(false)
{
}
Preproc::DefineSymb::DefineSymb(const DefineSymb &other) = default;
Preproc::DefineSymb &Preproc::DefineSymb::operator=(const DefineSymb &other) = default;
Preproc::DefineSymb::~DefineSymb() {}

// --- Character reader --------------------------------------------------------

// One input being read (a file or a macro body): the stream, a push-back
// stack, and the line ends swallowed by line continuations since they were
// last written.
class Preproc::CharReader
{
public:
  CharReader(Preproc &owner, QIStream *input)
    : _owner(owner), _input(input), _pushed(), _pushedCount(0), _continuations(0)
  {
  }

  // The top of the push-back stack, else the next byte (0-255), -1 at the
  // end. Each byte taken from the input counts against the run's work; once
  // that is spent the input reads as ended.
  int GetRaw()
  {
    if (_pushedCount > 0) return _pushed[--_pushedCount];
    if (!_input) return -1;
    if (_owner._workLeft <= 0)
    {
      _owner.Exhaust();
      return -1;
    }
    _owner._workLeft--;
    return _input->GetChar();
  }

  void Push(int c)
  {
    // The readers push back at most a few characters in a row.
    FOUNDATION_ASSERT(_pushedCount < MaxPushed);
    if (_pushedCount < MaxPushed) _pushed[_pushedCount++] = c;
  }

  enum { MaxPushed = 10 };
  Preproc &_owner;
  QIStream *_input;
  int _pushed[MaxPushed];
  int _pushedCount;
  int _continuations;
};

// --- Preproc -----------------------------------------------------------------

Preproc::Preproc()
  : _output(nullptr), _argumentStack(nullptr), _token(TokInclude), _textLength(0), _line(0), _error(0),
    _includeDepth(0), _includeFiles(0), _conditionalDepth(0), _macroDepth(0),
    _expansionLimit(DefaultExpansionLimit), _expansionLeft(DefaultExpansionLimit),
    _workLimit(DefaultWorkLimit), _workLeft(DefaultWorkLimit), _exhausted(false),
    _stopped(false)
{
  _text[0] = 0;
}

Preproc::~Preproc()
{
  _defines.Clear(true);
}

void Preproc::AddDefine(const char *name, const char *value)
{
  _defines.Add(DefineSymb(name, value));
}

bool Preproc::IncludeFile(QOStream &output, const char *name)
{
  if (_includeDepth == 0)
  {
    // A new run.
    _includeFiles = 0;
    _conditionalDepth = 0;
    _macroDepth = 0;
    _argumentStack = nullptr;
    _expansionLeft = _expansionLimit;
    _workLeft = _workLimit;
    _exhausted = false;
    _stopped = false;
  }
  _output = &output;
  _line = 0;
  _error = PreprocOK;
  _fileName = name;

  if (_includeDepth >= MaxIncludeDepth || _includeFiles >= MaxIncludeFiles)
  {
    ReportF("Include of %s refused: more than %d nested or %d included files", name, (int)MaxIncludeDepth,
            (int)MaxIncludeFiles);
    ReportF("Cannot include file %s", name);
    _error = PreprocCannotInclude;
    return false;
  }
  SpendWork(IncludeWork);
  if (_exhausted)
  {
    _error = PreprocMacroArguments;
    return false;
  }
  QIStream *stream = OnEnterInclude(name);
  if (!stream)
  {
    ReportF("Cannot include file %s", name);
    _error = PreprocCannotInclude;
    return false;
  }
  _includeDepth++;
  _includeFiles++;
  OnNewLine(_output);
  _token = TokStart;
  bool result;
  {
    CharReader reader(*this, stream);
    result = Process(reader, _output);
  }
  // Spent work ends the input early: whatever the reading made of that, the
  // run fails with the limit's error.
  if (_exhausted)
  {
    _error = PreprocMacroArguments;
    result = false;
  }
  // A file whose bytes could not all be read (a disc or share error, or an
  // open that failed after the file was found) must not pass as a shorter
  // text.
  if (stream->GetError() != LSNoError)
  {
    ReportF("Cannot read file %s", name);
    _error = PreprocCannotInclude;
    result = false;
  }
  _includeDepth--;
  OnExitInclude(stream);
  return result;
}

// --- Reading characters and tokens ---------------------------------------------

// GetRaw without carriage returns; a backslash before a line feed is a line
// continuation, which is swallowed and counted.
int Preproc::Get(CharReader &reader)
{
  for (;;)
  {
    int c = reader.GetRaw();
    if (c == '\r') continue;
    if (c != '\\') return c;
    int next;
    do
      next = reader.GetRaw();
    while (next == '\r');
    if (next != '\n')
    {
      reader.Push(next);
      return '\\';
    }
    reader._continuations++;
  }
}

void Preproc::SkipSpaces(CharReader &reader)
{
  for (;;)
  {
    int c = Get(reader);
    if (!IsBlank(c))
    {
      reader.Push(c);
      return;
    }
  }
}

void Preproc::ReadIdentifier(CharReader &reader)
{
  int length = 0;
  for (;;)
  {
    int c = Get(reader);
    bool accepted = length == 0 ? IsIdentifierStart(c) : IsIdentifierChar(c);
    if (!accepted || length >= MaxTokenLength)
    {
      reader.Push(c);
      break;
    }
    _text[length++] = (char)c;
  }
  _text[length] = 0;
  _textLength = length;
}

// Up to MaxTokenLength characters before the terminator (or the end of the
// input), which is pushed back. The buffer holds MaxTokenLength + 1.
int Preproc::ReadUntil(CharReader &reader, int terminator, char *buffer)
{
  int length = 0;
  while (length < MaxTokenLength)
  {
    int c = Get(reader);
    if (c < 0 || c == terminator)
    {
      reader.Push(c);
      break;
    }
    buffer[length++] = (char)c;
  }
  buffer[length] = 0;
  return length;
}

void Preproc::SetSingleToken(int c)
{
  _text[0] = (char)c;
  _text[1] = 0;
  _textLength = 1;
  switch (c)
  {
  case '(': _token = TokOpen; break;
  case ')': _token = TokClose; break;
  case ',': _token = TokComma; break;
  case '#': _token = TokHash; break;
  case '\n': _token = TokLineFeed; break;
  case '"': _token = TokQuote; break;
  case '<': _token = TokLess; break;
  case '>': _token = TokGreater; break;
  default: _token = TokOther; break;
  }
}

void Preproc::NextToken(CharReader &reader)
{
  ReadToken(reader);
  // Every token read while a macro call is in progress counts against the
  // expansion limit by its length, also those that write nothing (such as
  // calls of empty macros in arguments), so that the work of a run stays
  // bounded.
  if (_macroDepth > 0) Spend(_textLength + 1);
}

void Preproc::ReadToken(CharReader &reader)
{
  int c = Get(reader);
  if (c < 0)
  {
    _token = TokEnd;
    _text[0] = 0;
    _textLength = 0;
    return;
  }
  if (IsIdentifierStart(c))
  {
    reader.Push(c);
    ReadIdentifier(reader);
    _token = KeywordCode(_text);
    return;
  }
  if (c == '#')
  {
    int next = Get(reader);
    if (next == '#')
    {
      strcpy(_text, "##");
      _textLength = 2;
      _token = TokPaste;
      return;
    }
    reader.Push(next);
    SetSingleToken(c);
    return;
  }
  if (c == '/' || c == '\\')
  {
    int next = Get(reader);
    if (!IsIdentifierStart(next))
    {
      int code = -1;
      if (c == '/' && next == '/')
        code = TokLineComment;
      else if (c == '/' && next == '*')
        code = TokBlockComment;
      else if (c == '\\' && next == '\n')
        code = TokContinuation;
      if (code >= 0)
      {
        _text[0] = (char)c;
        _text[1] = (char)next;
        _text[2] = 0;
        _textLength = 2;
        _token = code;
        if (code == TokContinuation) CountLine();
        return;
      }
    }
    reader.Push(next);
  }
  SetSingleToken(c);
  if (c == '\n') CountLine();
}

void Preproc::CountLine()
{
  _line++;
  OnNewLine(_output);
}

// The line ends swallowed by continuations are written before the next line.
void Preproc::FlushContinuations(CharReader &reader, QOStream *output)
{
  if (!output) return;
  while (reader._continuations > 0)
  {
    reader._continuations--;
    CountLine();
    Write(output, "\n", 1);
  }
}

// Drops the characters up to the next line feed, which stays to be read.
void Preproc::SkipLineComment(CharReader &reader)
{
  for (;;)
  {
    int c = Get(reader);
    if (c < 0 || c == '\n')
    {
      reader.Push(c);
      return;
    }
  }
}

// Drops the characters up to and including the next "*/" (or to the end of
// the input); their line ends are written and counted.
void Preproc::SkipBlockComment(CharReader &reader, QOStream *output)
{
  int previous = 0;
  for (;;)
  {
    int c = Get(reader);
    if (c < 0) return;
    if (c == '\n')
    {
      Write(output, "\n", 1);
      CountLine();
    }
    else if (previous == '*' && c == '/')
      return;
    previous = c;
  }
}

// --- Writing -------------------------------------------------------------------

void Preproc::Write(QOStream *output, const char *text, int length)
{
  if (!output || length <= 0 || _exhausted) return;
  if (_macroDepth > 0) Spend(length);
  SpendWork(length);
  if (_exhausted) return;
  output->Write(text, (unsigned)length);
}

void Preproc::Spend(int units)
{
  if (_exhausted) return;
  if (units > _expansionLeft)
  {
    _expansionLeft = 0;
    Exhaust();
    return;
  }
  _expansionLeft -= units;
}

void Preproc::SpendWork(int units)
{
  if (_exhausted) return;
  if (units > _workLeft)
  {
    _workLeft = 0;
    Exhaust();
    return;
  }
  _workLeft -= units;
}

void Preproc::Exhaust()
{
  _exhausted = true;
  _error = PreprocMacroArguments;
}

// --- Processing ------------------------------------------------------------------

// Runs until the end of the input (true) or a directive failure (false). A
// null output skips: nothing is written and only #else and #endif count.
bool Preproc::Process(CharReader &reader, QOStream *output)
{
  bool inString = false;
  for (;;)
  {
    if (_exhausted) return false;
    int token = _token;
    if (token == TokEnd) return true;
    if (token == TokQuote)
    {
      inString = !inString;
      WriteToken(output);
      NextToken(reader);
      continue;
    }
    if (inString)
    {
      WriteToken(output);
      NextToken(reader);
      continue;
    }
    switch (token)
    {
    case TokStart:
    case TokLineFeed:
      FlushContinuations(reader, output);
      SkipSpaces(reader);
      NextToken(reader);
      if (token == TokLineFeed) Write(output, "\n", 1);
      if (_token != TokHash) continue;
      NextToken(reader);
      SkipSpaces(reader);
      switch (_token)
      {
      case TokInclude:
      case TokDefine:
      case TokIfdef:
      case TokIfndef:
      case TokUndef:
      {
        // While skipping, the directive's name goes on as ordinary text.
        if (!output) continue;
        int directive = _token;
        NextToken(reader);
        bool ok;
        switch (directive)
        {
        case TokInclude: ok = DirectiveInclude(reader, output); break;
        case TokDefine: ok = DirectiveDefine(reader, output); break;
        case TokIfdef: ok = DirectiveIfdef(reader, output, true); break;
        case TokIfndef: ok = DirectiveIfdef(reader, output, false); break;
        default: ok = DirectiveUndef(reader); break;
        }
        if (!ok) return false;
        continue;
      }
      case TokElse:
      case TokEndif:
        // Ends the branch being processed; the conditional decides the rest.
        _error = PreprocElseEndif;
        return false;
      default:
        _error = PreprocUnknownDirective;
        return false;
      }
    case TokLineComment:
      SkipLineComment(reader);
      NextToken(reader);
      continue;
    case TokBlockComment:
      SkipBlockComment(reader, output);
      NextToken(reader);
      continue;
    case TokIdentifier:
      if (output)
        ProcessIdentifier(reader, output);
      else
        NextToken(reader);
      continue;
    default:
      WriteToken(output);
      NextToken(reader);
      continue;
    }
  }
}

bool Preproc::DirectiveInclude(CharReader &reader, QOStream *output)
{
  if (_token != TokQuote && _token != TokLess)
  {
    _error = PreprocBadInclude;
    return false;
  }
  char name[MaxTokenLength + 1];
  ReadUntil(reader, _token == TokQuote ? '"' : '>', name);
  int32_t line = _line;
  RString fileName = _fileName;
  if (!IncludeFile(*output, name))
  {
    // An #else or #endif outside the included file's own conditionals fails
    // the run: no conditional of this file may take it for its own.
    if (_error == PreprocElseEndif) _stopped = true;
    return false;
  }
  NextToken(reader); // the closing character
  _line = line;
  _fileName = fileName;
  NextToken(reader);
  return true;
}

bool Preproc::DirectiveDefine(CharReader &reader, QOStream *output)
{
  // A name defined before keeps its entry (and whether it takes
  // parameters); its body and parameters are replaced.
  const DefineSymb *found = _defines.Find(_text);
  if (MapStringToClass<DefineSymb>::IsNull(*found))
  {
    _defines.Add(DefineSymb(_text, ""));
    found = _defines.Find(_text);
  }
  DefineSymb &macro = const_cast<DefineSymb &>(*found);
  macro._busy = 1;
  macro._params.Clear(true);
  NextToken(reader);

  if (_token == TokOpen)
  {
    macro._hasParams = true;
    SkipSpaces(reader);
    NextToken(reader);
    int index = 0;
    while (_token == TokIdentifier)
    {
      macro._params.Add(MacroParam(_text, nullptr));
      macro._params.Add(MacroParam(FormatInt(index).Data(), _text));
      index++;
      SkipSpaces(reader);
      NextToken(reader);
      if (_token == TokComma)
      {
        SkipSpaces(reader);
        NextToken(reader);
      }
    }
    if (_token != TokClose)
    {
      _error = PreprocBadParameterList;
      return false;
    }
    SkipSpaces(reader);
    NextToken(reader);
  }
  if (_textLength > 0 && IsBlank((unsigned char)_text[0]))
  {
    SkipSpaces(reader);
    NextToken(reader);
  }

  AutoArray<char> body;
  while (_token != TokLineFeed && _token != TokEnd)
  {
    switch (_token)
    {
    case TokLineComment: SkipLineComment(reader); break;
    case TokBlockComment: SkipBlockComment(reader, output); break;
    case TokContinuation: break;
    default:
      for (int i = 0; i < _textLength; i++) body.Add(_text[i]);
      break;
    }
    NextToken(reader);
  }
  body.Add(0);
  macro.SetValue(body.Data());
  macro._busy = 0;
  return true;
}

bool Preproc::DirectiveUndef(CharReader &reader)
{
  if (_token != TokIdentifier)
  {
    _error = PreprocNameExpected;
    return false;
  }
  _defines.Remove(_text);
  NextToken(reader);
  return true;
}

bool Preproc::DirectiveIfdef(CharReader &reader, QOStream *output, bool wantDefined)
{
  if (_token != TokIdentifier)
  {
    _error = PreprocNameExpected;
    return false;
  }
  bool active = MapStringToClass<DefineSymb>::IsNull(_defines.Get(_text)) != wantDefined;
  NextToken(reader);
  if (_conditionalDepth >= MaxConditionalDepth)
  {
    _error = PreprocEndifExpected;
    return false;
  }
  _conditionalDepth++;
  bool ok = ProcessBranch(reader, active ? output : nullptr);
  if (ok && _token == TokElse)
  {
    NextToken(reader);
    ok = ProcessBranch(reader, active ? nullptr : output);
  }
  _conditionalDepth--;
  if (!ok) return false;
  if (_token != TokEndif)
  {
    _error = PreprocEndifExpected;
    return false;
  }
  NextToken(reader);
  return true;
}

// One branch of a conditional: it must end at #else or #endif. The end of
// the input there is a conditional without #endif.
bool Preproc::ProcessBranch(CharReader &reader, QOStream *output)
{
  if (Process(reader, output))
  {
    _error = PreprocEndifExpected;
    return false;
  }
  if (_stopped || _error != PreprocElseEndif) return false;
  _error = PreprocOK;
  return true;
}

// --- Macros ---------------------------------------------------------------------

// Handles the identifier token and leaves the token after what it consumed.
// False when this identifier's macro call failed; an error number recorded
// before stays when it succeeds.
bool Preproc::ProcessIdentifier(CharReader &reader, QOStream *output)
{
  int32_t earlier = _error;
  _error = PreprocOK;
  ProcessIdentifierCall(reader, output);
  bool ok = _error == PreprocOK;
  if (ok) _error = earlier;
  return ok;
}

void Preproc::ProcessIdentifierCall(CharReader &reader, QOStream *output)
{
  if (strcmp(_text, "__FILE__") == 0)
  {
    Write(output, "\"", 1);
    Write(output, _fileName.Data(), _fileName.GetLength());
    Write(output, "\"", 1);
    NextToken(reader);
    return;
  }
  if (strcmp(_text, "__LINE__") == 0)
  {
    RString line = FormatInt(_line);
    Write(output, line.Data(), line.GetLength());
    NextToken(reader);
    return;
  }
  for (MacTableList *table = _argumentStack; table; table = table->_next)
  {
    // Each table searched counts as well: the innermost body of calls
    // nested deep searches many.
    Spend(1);
    const MacroParam &argument = table->Get(_text);
    if (!MacTableList::IsNull(argument))
    {
      const char *value = argument.GetValue() ? argument.GetValue() : "";
      Write(output, value, (int)strlen(value));
      NextToken(reader);
      return;
    }
  }

  const DefineSymb *found = _defines.Find(_text);
  if (MapStringToClass<DefineSymb>::IsNull(*found) || found->_busy != 0)
  {
    WriteToken(output);
    NextToken(reader);
    return;
  }
  // Nothing changes the table of definitions while a macro is being called,
  // so the entry stays where it is.
  DefineSymb &macro = const_cast<DefineSymb &>(*found);
  NextToken(reader);
  if (_macroDepth >= MaxMacroDepth)
  {
    _error = PreprocMacroArguments;
    WriteToken(output);
    NextToken(reader);
    return;
  }
  _macroDepth++;
  MacTableList *arguments = nullptr;
  if (macro._hasParams && !ReadArguments(reader, macro, arguments))
  {
    // A failed call: what it read is dropped, the token after it written.
    _macroDepth--;
    WriteToken(output);
    NextToken(reader);
    return;
  }
  Expand(macro, arguments, output);
  _macroDepth--;
}

// Reads "(arguments)" after the name of a macro with parameters and binds
// them to the parameters; arguments stays null when there are none. False
// for a failed call (the table is deleted).
bool Preproc::ReadArguments(CharReader &reader, const DefineSymb &macro, MacTableList *&arguments)
{
  if (_token != TokOpen)
  {
    _error = PreprocTooFewArguments;
    return false;
  }
  NextToken(reader);
  int count = 0;
  if (_token == TokClose)
    NextToken(reader);
  else
  {
    arguments = new MacTableList;
    for (;;)
    {
      RString text;
      ArgumentEnd end = ReadArgument(reader, text);
      if (_exhausted)
      {
        delete arguments;
        arguments = nullptr;
        return false;
      }
      const MacroParam &param = macro._params.Get(FormatInt(count).Data());
      if (MacTableList::IsNull(param))
      {
        _error = PreprocTooManyArguments;
        delete arguments;
        arguments = nullptr;
        return false;
      }
      arguments->Add(MacroParam(param.GetValue(), text.Data()));
      count++;
      if (end == ArgumentClose) break;
    }
  }
  if (!MacTableList::IsNull(macro._params.Get(FormatInt(count).Data())))
  {
    _error = PreprocTooFewArguments;
    delete arguments;
    arguments = nullptr;
    return false;
  }
  return true;
}

// One argument: its text (blanks kept) and whether a ',' ended it. A ')'
// that closes the list, the end of the input and a failed macro call inside
// it end the argument as the last one.
Preproc::ArgumentEnd Preproc::ReadArgument(CharReader &reader, RString &text)
{
  QOStrStream collected;
  int depth = 0;
  bool inString = false;
  ArgumentEnd end = ArgumentClose;
  for (;;)
  {
    if (_exhausted) break;
    int token = _token;
    if (token == TokEnd)
    {
      _error = PreprocMacroArguments;
      break;
    }
    if (token == TokQuote)
    {
      inString = !inString;
      WriteToken(&collected);
      NextToken(reader);
      continue;
    }
    if (!inString)
    {
      if (token == TokOpen)
        depth++;
      else if (token == TokClose && --depth < 0)
      {
        NextToken(reader);
        break;
      }
      else if (token == TokComma && depth == 0)
      {
        NextToken(reader);
        end = ArgumentComma;
        break;
      }
      else if (token == TokIdentifier)
      {
        if (!ProcessIdentifier(reader, &collected)) break;
        continue;
      }
    }
    WriteToken(&collected);
    NextToken(reader);
  }
  text = RString(collected.Data(), collected.GetTotalSize());
  return end;
}

// Writes the body of the macro with its arguments bound; the token after
// the call is kept across it.
void Preproc::Expand(DefineSymb &macro, MacTableList *arguments, QOStream *output)
{
  if (arguments)
  {
    arguments->_next = _argumentStack;
    _argumentStack = arguments;
  }
  macro._busy++;
  int32_t token = _token;
  int32_t textLength = _textLength;
  char text[MaxTokenLength + 1];
  memcpy(text, _text, sizeof text);

  const char *body = macro.GetValue() ? macro.GetValue() : "";
  QIStrStream stream(body, (int)strlen(body));
  CharReader reader(*this, &stream);
  int previous = TokOther;
  bool inString = false;
  NextToken(reader);
  while (_token != TokEnd && !_exhausted)
  {
    if (_token == TokQuote)
    {
      inString = !inString;
      WriteToken(output);
    }
    else if (inString)
      WriteToken(output);
    else if (_token == TokIdentifier)
    {
      bool quote = previous == TokHash;
      if (quote) Write(output, "\"", 1);
      ProcessIdentifier(reader, output);
      if (quote) Write(output, "\"", 1);
      previous = TokIdentifier;
      continue;
    }
    else if (_token == TokHash || _token == TokPaste)
      previous = _token;
    else
    {
      WriteToken(output);
      previous = _token;
    }
    NextToken(reader);
  }

  _token = token;
  _textLength = textLength;
  memcpy(_text, text, sizeof text);
  macro._busy--;
  if (arguments)
  {
    _argumentStack = arguments->_next;
    delete arguments;
  }
}
