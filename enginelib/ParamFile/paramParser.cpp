// The text parser: preprocessed configuration text into a file object.
//
// The input is read byte by byte with one byte of look-back. Messages that
// name a position read "File %s, line %d: %s"; configuration text only ever
// reaches them as an argument. Nesting of classes and arrays is limited so
// that damaged or hostile text cannot exhaust the stack.
#include "enginelib/ParamFile/paramFile.hpp"
#include "enginelib/ParamFile/paramSources.hpp"

#include "enginelib/PreprocC/preprocessorFunctions.hpp"
#include "enginelib/QStream/bankList.hpp"
#include "enginelib/QStream/qOStream.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "enginelib/QStream/qfBank.hpp"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
// Classes and arrays nested deeper than this are a structure error.
const int MaxNesting = ParamMaxNesting;

// Turns preprocessed configuration text into entries of the class tree by recursive descent over
// single characters. ConfigReader supplies the characters, and its _word hands the last value word
// to the caller, who must use it before the next word is read. ParseBody looks at the first
// identifier and passes on to the code for members, enums, statements or nested classes; Add then
// gives the finished entry to its class. Parse and ParseFromBank preprocess and check the size
// before ParseStreamNamed clears the file, parses it and attaches the source. Errors travel back
// up the recursion as LSError codes.
class ConfigReader
{
public:
  explicit ConfigReader(QIStream &in) : _in(in) {}

  int Get()
  {
    if (_back != NoBack)
    {
      int c = _back;
      _back = NoBack;
      return c;
    }
    return _in.GetChar();
  }
  // There is one slot, so a second Unget before a Get would lose the first character.
  void Unget(int c) { _back = c; }
  // The next character that is not white space.
  int GetNonSpace()
  {
    // The test for a negative code must come before isspace, which is not defined for arbitrary
    // negative values.
    int c;
    do
      c = Get();
    while (c >= 0 && isspace(c));
    return c;
  }
  void SkipSpace() { Unget(GetNonSpace()); }
  bool Fail() const { return _in.Fail(); }
  QIStream &Stream() { return _in; }

  // "File %s, line %d: " followed by the formatted text, as a warning or a
  // report.
  void Warn(const char *format, ...) APPFRAME_PRINTF(2, 3);
  void Report(const char *format, ...) APPFRAME_PRINTF(2, 3);

  std::string _word;
  // The root's body ended at a closing brace instead of the end of data.
  bool _rootClosed = false;

private:
  // The empty mark is -2 and not just any negative number, because an end-of-data code can be put
  // back too and must then be returned by the next Get.
  enum { NoBack = -2 };
  void Position(RString &file, int &line) const { _in.GetSourceLocation(file, line); }
  void Message(bool warning, const char *format, va_list args);

  QIStream &_in;
  int _back = NoBack;
};

void ConfigReader::Message(bool warning, const char *format, va_list args)
{
  // A message that quotes a very long word is cut to 511 characters; vsnprintf still ends it with
  // a zero.
  char text[512];
  vsnprintf(text, sizeof(text), format, args);
  RString file;
  int line = 0;
  Position(file, line);
  if (warning)
    WarningMessage("File %s, line %d: %s", file.Data(), line, text);
  else
    ReportF("File %s, line %d: %s", file.Data(), line, text);
}

void ConfigReader::Warn(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  Message(true, format, args);
  va_end(args);
}

void ConfigReader::Report(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  Message(false, format, args);
  va_end(args);
}

// %c of a character; the end of data prints as the byte 0xFF.
int Printable(int c) { return c < 0 ? 0xFF : c; }

// Digits count in first place too, so 10mm is read as one identifier.
bool IsIdentChar(int c) { return c >= 0 && (isalnum(c) || c == '_'); }

// Leaves the buffer empty when the next character cannot be part of a name. That character is put
// back, so the caller can see what stood there; the white space before it is gone.
void ReadConfigIdentifier(ConfigReader &in, std::string &buffer)
{
  buffer.clear();
  int c = in.GetNonSpace();
  while (IsIdentChar(c))
  {
    buffer += (char)c;
    c = in.Get();
  }
  in.Unget(c);
}

bool ParseLineDirective(ConfigReader &in);

// The zero byte has to be excluded, since strchr also finds the terminating zero of the set and
// would report a match for it.
bool IsTerminator(int c, const char *terminators) { return c > 0 && strchr(terminators, c) != nullptr; }

// One value word into in._word. True for every quoted word and for an
// unquoted word that is not empty after trimming.
bool ReadConfigWord(ConfigReader &in, const char *terminators, bool *quotedOut)
{
  std::string &word = in._word;
  word.clear();
  int c = in.GetNonSpace();
  if (c == '"')
  {
    if (quotedOut) *quotedOut = true;
    for (;;)
    {
      c = in.Get();
      if (c < 0) return true; // the end of data ends the word
      if (c == '"')
      {
        int next = in.Get();
        // A doubled quote stands for one quote inside the word: "a""b" gives a"b.
        if (next == '"')
        {
          word += '"';
          continue;
        }
        in.Unget(next);
        next = in.GetNonSpace();
        // A closing quote followed by \n and another opening quote continues the same word with a
        // line break between the parts: "one" \n "two" is one value of two lines. To find this
        // out, the white space after the quote is consumed, line ends included, so a caller never
        // sees the line end that follows a quoted word.
        if (next != '\\')
        {
          in.Unget(next);
          return true;
        }
        next = in.Get();
        // Another letter after the backslash is warned about and then treated like n.
        if (next != 'n') in.Warn("Config: Unsupported escape sequence \\%c after %s", Printable(next), word.c_str());
        next = in.GetNonSpace();
        // Without a second quote the word ends as read so far, with no line break added, and the
        // character is left for the caller.
        if (next != '"')
        {
          in.Warn("Config: '\"' expected after %s", word.c_str());
          in.Unget(next);
          return true;
        }
        word += '\n';
        continue;
      }
      // A line end inside quotes draws a warning but stays part of the word.
      if (c == '\n' || c == '\r') in.Warn("Config: End of line encountered after %s", word.c_str());
      word += (char)c;
    }
  }
  if (quotedOut) *quotedOut = false;
  for (;;)
  {
    if (c < 0) break;
    // Terminators are tested before line ends. A member value, whose set contains the line ends,
    // therefore stops here and lets ParseMember deal with a missing semicolon, while an array item
    // goes on to the branch below. The terminator is put back so that the caller can tell which
    // one it was.
    if (IsTerminator(c, terminators))
    {
      in.Unget(c);
      break;
    }
    if (c == '\n' || c == '\r')
    {
      // The word ends at the line break; what follows up to a terminator
      // must be white space or directives.
      bool ok = true;
      for (;;)
      {
        c = in.GetNonSpace();
        if (c < 0) break;
        if (c == '#')
        {
          if (!ParseLineDirective(in))
          {
            in.Warn("Config: Wrong # directive");
            ok = false;
            break;
          }
          continue;
        }
        if (IsTerminator(c, terminators))
        {
          in.Unget(c);
          break;
        }
        // Stray characters are dropped one at a time, each with a warning: an array item 1
        // followed by a line with 2 and a comma gives the word 1.
        in.Warn("Config: '%c' after %s", Printable(c), word.c_str());
      }
      if (!ok) return false;
      break;
    }
    // Blanks within an unquoted word are kept, and those at its end are cut off below: big tree ;
    // gives the text big tree.
    word += (char)c;
    c = in.Get();
  }
  while (!word.empty() && isspace((unsigned char)word.back())) word.pop_back();
  return !word.empty();
}

// Expects the # to have been read already. False means that the directive is not a line directive
// or has no valid number; the callers give the warning, each in its own words.
bool ParseLineDirective(ConfigReader &in)
{
  std::string identifier;
  ReadConfigIdentifier(in, identifier);
  if (identifier != "line") return false;
  ReadConfigWord(in, " \n\r", nullptr);
  int32_t line;
  if (!ParamParseInt(in._word.c_str(), line)) return false;
  if (line < 0) line = 0;
  ReadConfigWord(in, "\n\r", nullptr);
  in.Stream().SetSourceLocation(RString(in._word.c_str()), line - 1);
  return true;
}

// An unquoted word into a value: __EVAL replaced by the evaluated rest, then
// an integer, a float or a text.
enum WordKind { WordText, WordInt, WordFloat };

WordKind ClassifyWord(ParamFile *file, std::string &word, int32_t &i, float &f)
{
  if (word.compare(0, 6, "__EVAL") == 0)
  {
    // The text after the six letters is passed on with its parentheses, so __EVAL(1+2) evaluates
    // (1+2). The result goes through the number scans below like typed text, which is how an
    // evaluated value can become an integer or a float.
    RString evaluated = file ? file->EvaluateText(word.c_str() + 6) : RString(word.c_str() + 6);
    word = evaluated.Data();
  }
  // The integer scan has to come first, because a whole number would pass the float scan as well:
  // 10 becomes an integer, 1.5 a float and 10mm a text.
  if (ParamParseInt(word.c_str(), i)) return WordInt;
  if (ParamParseFloat(word.c_str(), f)) return WordFloat;
  return WordText;
}

int32_t ClampToInt(float value)
{
  // NaN is the one value that differs from itself. Without this test it would reach
  // ParamRoundToInt and come back as INT32_MIN instead of 0.
  if (value != value) return 0;
  // As a float this constant is 2147483648, the first value past the int32 range. The next smaller
  // float is 2147483520, which fits, so nothing out of range gets through to the rounding.
  if (value >= 2147483647.0f) return INT32_MAX;
  if (value <= -2147483648.0f) return INT32_MIN;
  return ParamRoundToInt(value);
}
} // namespace

// The parser's access to the classes it fills.
class ParamTextParser
{
public:
  static int ParseBody(ParamClass &cls, ConfigReader &in, ParamFile *file, int depth);
  static int ParseArray(ParamRawArray &array, ConfigReader &in, ParamFile *file, int depth);
  static int ParseEnum(ParamClass &cls, ConfigReader &in, ParamFile *file);
  static int ParseExec(ParamClass &cls, ConfigReader &in, ParamFile *file);
  static int ParseMember(ParamClass &cls, ConfigReader &in, ParamFile *file, const std::string &name,
                         ParamEntry *&entry, int depth);
  static void Add(ParamClass &cls, ConfigReader &in, ParamFile *file, ParamEntry *entry);
};

// Takes over the entry: it is either appended to the class or deleted here, and the caller must
// not use it afterwards.
void ParamTextParser::Add(ParamClass &cls, ConfigReader &in, ParamFile *file, ParamEntry *entry)
{
  // The first definition wins; a later member of the same name is dropped with a warning and
  // parsing goes on.
  if (cls.IndexOf(entry->GetName().Data()) >= 0)
  {
    in.Warn("%s: Member already defined.", GetContext(cls, entry->GetName().Data()).Data());
    ParamClass *dropped = entry->GetClass();
    // A parsed class already refers to its parent and perhaps to a base, so these links are cut
    // before it is deleted.
    if (dropped) dropped->ClearLinks();
    delete entry;
    return;
  }
  if (strcmp(entry->GetName().Data(), "access") == 0 && !entry->IsClass() && !entry->IsArray())
  {
    // The tree as a whole receives its file after the body has been parsed. This value is read
    // right now, so it needs the file early, for instance to evaluate an expression.
    entry->SetFile(file);
    int32_t mode = entry->GetInt();
    // A mode below PADefault is ignored, but the entry itself is still stored as an ordinary
    // member.
    if (mode >= PADefault) cls.SetAccessMode(mode);
  }
  cls.AppendNewEntry(entry);
}

int ParamTextParser::ParseArray(ParamRawArray &array, ConfigReader &in, ParamFile *file, int depth)
{
  int c = in.GetNonSpace();
  if (c != '{')
  {
    in.Warn("Config: '%c' encountered instead of '{'", Printable(c));
    return LSBadFileStructure;
  }
  // The depth is that of this array: an array directly in the root has depth 1, depth 1000 is
  // accepted and 1001 is refused before the recursion goes further.
  if (depth > MaxNesting)
  {
    in.Warn("Config: arrays nested deeper than %d levels", MaxNesting);
    return LSBadFileStructure;
  }
  for (;;)
  {
    c = in.GetNonSpace();
    if (c == '{')
    {
      // The nested call reads the opening brace itself, so it goes back first. The nested array
      // joins its holder before it is filled; after an error there is nothing to delete here, and
      // ParseMember deletes the outermost array.
      in.Unget(c);
      ParamArrayValueArray *nested = static_cast<ParamArrayValueArray *>(array.AddNestedArray());
      int result = ParseArray(*nested, in, file, depth + 1);
      if (result != LSNoError) return result;
    }
    else if (c == '#')
    {
      if (!ParseLineDirective(in))
      {
        in.Warn("Config: Wrong # directive");
        return LSBadFileStructure;
      }
      // A directive is not an item, so the test for a separator below is skipped.
      continue;
    }
    else
    {
      // The @ marks an expression and is not stored. Its text is kept unevaluated and is not
      // classified as a number, whether quoted or not.
      bool expression = c == '@';
      if (!expression) in.Unget(c);
      bool quoted = false;
      bool nonEmpty = ReadConfigWord(in, ",;}", &quoted);
      int next = in.GetNonSpace();
      in.Unget(next);
      // An empty place counts as an item when a separator follows it, but not when the closing
      // brace does: {1,,2} has three items, {1,} has one and {} has none.
      if (quoted || nonEmpty || next == ',' || next == ';')
      {
        std::string &word = in._word;
        if (expression)
          array.AddExpression(RStringBanked(word.c_str()));
        else if (quoted)
          array.AddText(RStringBanked(word.c_str()));
        else
        {
          int32_t i = 0;
          float f = 0;
          switch (ClassifyWord(file, word, i, f))
          {
          case WordInt: array.AddItemInt(i); break;
          case WordFloat: array.AddItemFloat(f); break;
          default: array.AddText(RStringBanked(word.c_str())); break;
          }
        }
      }
    }
    c = in.GetNonSpace();
    if (c < 0)
    {
      in.Warn("EOF encountered.");
      return LSBadFileStructure;
    }
    if (c == '}')
    {
      in.SkipSpace();
      array.CompactItems();
      return 0;
    }
    if (c == ';')
    {
      // The semicolon is reported but works like a comma, so {1;2} still gives two items.
      in.Report("Config: ';' used as a separator in the array");
      continue;
    }
    if (c != ',')
    {
      in.Warn("Config: '%c' encountered instead of ','", Printable(c));
      return LSBadFileStructure;
    }
  }
}

// Creates no entry in the class, which serves the messages alone: the constants exist as variables
// of the evaluator. A name between the keyword and the brace is optional and is not used.
int ParamTextParser::ParseEnum(ParamClass &cls, ConfigReader &in, ParamFile *file)
{
  std::string name;
  ReadConfigIdentifier(in, name);
  int c = in.GetNonSpace();
  if (c != '{')
  {
    in.Warn("%s: '%c' encountered instead of '{'", GetContext(cls).Data(), Printable(c));
    return LSBadFileStructure;
  }
  int32_t counter = 0;
  for (;;)
  {
    ReadConfigIdentifier(in, name);
    c = in.GetNonSpace();
    if (c == '=')
    {
      ReadConfigWord(in, ",}", nullptr);
      // An explicit value restarts the count: { A, B = 5, C } defines A as 0, B as 5 and C as 6.
      // The value goes through the evaluator, so it may be an expression if the evaluator handles
      // them.
      counter = ClampToInt(file ? file->EvaluateFloat(in._word.c_str()) : 0.0f);
      c = in.GetNonSpace();
    }
    // The name is empty in an enum without constants and after a trailing comma; both are accepted
    // and define nothing.
    if (!name.empty())
    {
      if (file) file->DefineVariable(name.c_str(), (float)counter, 1, 1);
      // Stays at the largest value, since going past it would overflow a signed integer.
      if (counter < INT32_MAX) counter++;
    }
    if (c == ',') continue;
    if (c != '}')
    {
      in.Warn("%s: '%c' encountered instead of '}'", GetContext(cls).Data(), Printable(c));
      return LSBadFileStructure;
    }
    break;
  }
  // Semicolons after the brace are optional, and several are accepted.
  for (;;)
  {
    c = in.Get();
    if (c < 0 || (!isspace(c) && c != ';')) break;
  }
  in.Unget(c);
  return 0;
}

int ParamTextParser::ParseExec(ParamClass &cls, ConfigReader &in, ParamFile *file)
{
  int c = in.GetNonSpace();
  if (c != '(')
  {
    in.Warn("%s: '%c' encountered instead of '('", GetContext(cls).Data(), Printable(c));
    return LSBadFileStructure;
  }
  // The parentheses are not part of the statement: __EXEC(x = 1); executes x = 1.
  ReadConfigWord(in, ")", nullptr);
  c = in.Get();
  if (c != ')')
  {
    in.Warn("%s: '%c' encountered instead of ')'", GetContext(cls).Data(), Printable(c));
    return LSBadFileStructure;
  }
  for (;;)
  {
    c = in.Get();
    if (c < 0 || (!isspace(c) && c != ';')) break;
  }
  in.Unget(c);
  // Runs during the parse, at its place in the text, so what it sets in the evaluator can affect
  // __EVAL words and enum values that come later but not earlier ones.
  if (file) file->Execute(in._word.c_str());
  return 0;
}

// On success entry receives a new object that the caller owns. On failure entry is left as it was,
// and an array begun here has been deleted.
int ParamTextParser::ParseMember(ParamClass &cls, ConfigReader &in, ParamFile *file, const std::string &name,
                                 ParamEntry *&entry, int depth)
{
  RStringBanked bankedName(name.c_str());
  int c = in.GetNonSpace();
  if (c == '[')
  {
    c = in.GetNonSpace();
    if (c != ']')
    {
      in.Warn("Config: %s: '%c' encountered instead of ']'", GetContext(cls, name.c_str()).Data(), Printable(c));
      return LSBadFileStructure;
    }
    c = in.GetNonSpace();
    if (c != '=')
    {
      in.Warn("Config: %s: '%c' encountered instead of '='", GetContext(cls, name.c_str()).Data(), Printable(c));
      return LSBadFileStructure;
    }
    ParamArray *array = new ParamArray(bankedName);
    // An array lies one level below the class that holds it, hence depth + 1.
    int result = ParseArray(*array, in, file, depth + 1);
    if (result == LSNoError)
    {
      c = in.GetNonSpace();
      if (c != ';')
      {
        in.Warn("%s: '%c' encountered instead of ';'", GetContext(cls, name.c_str()).Data(), Printable(c));
        result = LSBadFileStructure;
      }
    }
    if (result != LSNoError)
    {
      delete array;
      return result;
    }
    entry = array;
    return 0;
  }
  if (c == '=')
  {
    c = in.GetNonSpace();
    bool expression = c == '@';
    if (!expression) in.Unget(c);
    bool quoted = false;
    // The line ends are in the set so that an unquoted value without its semicolon stops at the
    // end of its line instead of swallowing the next member.
    ReadConfigWord(in, ";}\n\r", &quoted);
    c = in.Get();
    RString context = GetContext(cls, name.c_str());
    if (c == '}')
    {
      // The brace belongs to the class around this member, and ParseBody must see it to close that
      // class.
      in.Unget(c);
      in.Report("'%s': Missing ';' prior '}'", context.Data());
    }
    else if (c == '\n' || c == '\r')
      in.Report("'%s': Missing ';' at the end of line", context.Data());
    else if (c != ';')
    {
      // An unquoted word stops at a terminator or at the end of data, so here it means that the
      // data ended. After a quoted word the reader has already skipped the line end, and c may be
      // the first letter of the next member; it is put back and the value is kept, with a report.
      if (!quoted)
      {
        in.Warn("'%s': '%c' encountered instead of ';'", context.Data(), Printable(c));
        return LSBadFileStructure;
      }
      in.Unget(c);
      in.Report("'%s': Missing ';' at the end of line", context.Data());
    }
    std::string &word = in._word;
    // Tested before the quotes, so that a quoted text after @ is an expression too.
    if (expression)
    {
      ParamValueExpression *e = new ParamValueExpression(bankedName);
      e->_value = RStringBanked(word.c_str());
      entry = e;
      return 0;
    }
    // Quotes keep a value a text: "10" stays text, while an unquoted 10 becomes an integer.
    if (quoted)
    {
      ParamValueText *t = new ParamValueText(bankedName);
      t->_value = RStringBanked(word.c_str());
      entry = t;
      return 0;
    }
    int32_t i = 0;
    float f = 0;
    switch (ClassifyWord(file, word, i, f))
    {
    case WordInt:
    {
      ParamValueInt *v = new ParamValueInt(bankedName);
      v->_value = i;
      entry = v;
      break;
    }
    case WordFloat:
    {
      ParamValueFloat *v = new ParamValueFloat(bankedName);
      v->_value = f;
      entry = v;
      break;
    }
    default:
    {
      ParamValueText *t = new ParamValueText(bankedName);
      t->_value = RStringBanked(word.c_str());
      entry = t;
      break;
    }
    }
    return 0;
  }
  // Neither "=" nor "[]=": report the rest of the line.
  std::string rest;
  if (c >= 0 && c != '\n' && c != '\r') rest += (char)c;
  // Reads on to the end of the line so that the report can show the offending text; parsing does
  // not resume after this error.
  for (;;)
  {
    int r = in.Get();
    if (r < 0 || r == '\n' || r == '\r') break;
    rest += (char)r;
  }
  ReportF("Error context %s", rest.c_str());
  in.Warn("'%s': '%c' encountered instead of '='", GetContext(cls, name.c_str()).Data(), Printable(c));
  return LSBadFileStructure;
}

// Reads members up to the closing brace, which it consumes, or for the root up to the end of data.
// The opening brace has been read by the caller. Members added before an error stay in the class.
int ParamTextParser::ParseBody(ParamClass &cls, ConfigReader &in, ParamFile *file, int depth)
{
  if (depth > MaxNesting)
  {
    in.Warn("%s: classes nested deeper than %d levels", GetContext(cls).Data(), MaxNesting);
    return LSBadFileStructure;
  }
  std::string identifier;
  for (;;)
  {
    int c = in.GetNonSpace();
    // Tested before the end of data, since a failed read could otherwise pass for the regular end
    // of the root.
    if (in.Fail())
    {
      in.Warn("%s: File read error", GetContext(cls).Data());
      return LSBadFile;
    }
    if (c < 0)
    {
      // The root has no braces, so running out of data is its normal end; in a nested class it
      // means a missing brace.
      if (depth == 0) return 0;
      in.Warn("%s: Missing '}'", GetContext(cls).Data());
      return LSBadFileStructure;
    }
    if (c == '#')
    {
      if (!ParseLineDirective(in))
      {
        in.Warn("%s: Wrong # directive", GetContext(cls).Data());
        return LSBadFileStructure;
      }
      continue;
    }
    if (c == '}')
    {
      for (;;)
      {
        c = in.Get();
        if (c < 0 || (!isspace(c) && c != ';')) break;
      }
      in.Unget(c);
      // A closing brace at the root ends the body without an error here. The flag lets
      // ParseStreamNamed refuse the text even when nothing follows the brace.
      if (depth == 0) in._rootClosed = true;
      cls.Compact();
      cls.ResolveAccessMode();
      return 0;
    }
    in.Unget(c);
    ReadConfigIdentifier(in, identifier);
    ParamEntry *entry = nullptr;
    if (identifier == "delete")
    {
      std::string name;
      ReadConfigIdentifier(in, name);
      c = in.GetNonSpace();
      if (c != ';')
      {
        in.Warn("%s: '%c' encountered instead of ';'", GetContext(cls).Data(), Printable(c));
        return LSBadFileStructure;
      }
      // Stored as an entry of its own under that name; nothing is removed at this point.
      entry = new ParamClassDelete(RStringBanked(name.c_str()));
    }
    else if (identifier == "class")
    {
      std::string name;
      ReadConfigIdentifier(in, name);
      c = in.GetNonSpace();
      if (c == ';')
        entry = new ParamClassDecl(RStringBanked(name.c_str()));
      else
      {
        ParamClass *base = nullptr;
        ParamEntryHandle baseHandle;
        if (c == ':')
        {
          std::string baseName;
          ReadConfigIdentifier(in, baseName);
          // The binary form stores no base as an empty name, so an empty
          // name is no base that can be named.
          if (!baseName.empty()) baseHandle = cls.Find(baseName.c_str(), true, true);
          // The base is looked up before the new class exists, so it must have been defined
          // earlier in the text.
          if (!baseHandle)
          {
            in.Warn("%s: Undefined base class '%s'", GetContext(cls).Data(), baseName.c_str());
            return LSBadFileStructure;
          }
          base = baseHandle->GetClassInterface();
          if (!base)
          {
            in.Warn("%s: '%s' is not class", GetContext(cls).Data(), baseName.c_str());
            return LSBadFileStructure;
          }
          c = in.GetNonSpace();
        }
        if (c != '{')
        {
          in.Warn("%s: '%c' encountered instead of '{'", GetContext(cls).Data(), Printable(c));
          return LSBadFileStructure;
        }
        ParamClass *child = new ParamClass(RStringBanked(name.c_str()));
        // Parent and base are set before the body is read, because messages build their context
        // through the parents and classes inside the body look for their own bases from here. The
        // class becomes a member of cls after its body is complete.
        child->SetParent(&cls);
        if (base) child->SetBase(base);
        // The handle locks the base until the child has been given it.
        baseHandle.Free();
        int result = ParseBody(*child, in, file, depth + 1);
        if (result != LSNoError)
        {
          // The unfinished class is not yet a member of cls, so it has to be deleted here, with
          // its links to parent and base cut first.
          child->ClearLinks();
          delete child;
          return result;
        }
        entry = child;
      }
    }
    else if (identifier == "enum")
    {
      int result = ParseEnum(cls, in, file);
      if (result != LSNoError) return result;
      continue;
    }
    else if (identifier == "__EXEC")
    {
      int result = ParseExec(cls, in, file);
      if (result != LSNoError) return result;
      continue;
    }
    else
    {
      // Anything that is no keyword is taken as a member name. A stray % gives an empty identifier
      // and fails in ParseMember, which finds neither = nor [.
      int result = ParseMember(cls, in, file, identifier, entry, depth);
      if (result != LSNoError) return result;
    }
    Add(cls, in, file, entry);
  }
}

// ---------------------------------------------------------------------------
// File operations

int ParamFile::ParseStream(QIStream &in, IParamClassSource *source, void *argument1, void *argument2)
{
  return ParseStreamNamed(in, nullptr, source, argument1, argument2);
}

int ParamFile::ParseStreamNamed(QIStream &in, const char *name, IParamClassSource *source, void *argument1,
                                void *argument2)
{
  Clear();
  // Clear has just removed the name and the evaluator, so both are set after it and before the
  // body, whose messages and expressions use them.
  if (name) SetName(name);
  CreateEvaluator(argument1, argument2, 1);
  ConfigReader reader(in);
  BeginContext();
  int result = ParamTextParser::ParseBody(*this, reader, this, 0);
  EndContext();
  // Done after a failed parse as well: the members read up to the error stay in the file and
  // belong to it.
  SetFile(this);
  Ref<IParamClassSource> owner(source);
  // A source that allows unloading is wrapped in one that does not, so the classes of a text file
  // stay in memory.
  if (owner && owner->CanUnload())
  {
    LogF("Strange - source %s of .cpp file can unload", owner->GetName().Data());
    owner = new ParamClassOwnerIndirectNoUnload(owner.GetRef());
  }
  if (owner) SetWholeFileSource(owner.GetRef());
  // A read failure outranks the parser's result, which may be a mere consequence of the lost data.
  if (in.Fail()) return LSBadFile;
  // After a structural error the body stops in the middle of the text, so
  // input is always left over there: the message would only repeat the
  // error with a wrong cause. It is given after a clean body alone.
  if (result == LSNoError)
  {
    int c = reader.GetNonSpace();
    if (c >= 0 || reader._rootClosed)
    {
      WarningMessage("Config %s: some input after EndOfFile.", _name.Data());
      return LSBadFileStructure;
    }
  }
  return result;
}

namespace
{
// Runs the preprocessed text through the parser.
int ParsePreprocessed(ParamFile &file, QOStrStream &text, const char *name, IParamClassSource *source,
                      void *argument1, void *argument2)
{
  QIStrStream *raw = new QIStrStream();
  raw->Init(text);
  QIPreprocessedStream in(raw);
  int result = file.ParseStreamNamed(in, name, source, argument1, argument2);
  file.SetName(name);
  // Replaces the general LSBadFile with the stream's own error code.
  if (in.Fail()) return in.GetError();
  return result;
}
} // namespace

int ParamFile::Parse(const char *fileName, IParamClassSource *source, void *argument1, void *argument2)
{
  // Named first so that a refusal for size quotes this file.
  SetName(fileName);
  if (!QIFStreamB::FileExist(fileName)) return 0;
  QOStrStream text;
  if (!GPreprocessorFunctions->PreprocessFile(text, fileName, PreprocParams(nullptr, true, PreprocessWorkLimit())))
    return LSBadFileStructure;
  // Measured after preprocessing, because included files and macros can make the text much longer
  // than the file itself.
  if (TooLargeToLoad(text.GetTotalSize())) return LSBadFileStructure;
  return ParsePreprocessed(*this, text, fileName, source, argument1, argument2);
}

int ParamFile::ParseFromBank(QFBank &bank, const char *fileName, void *argument1, void *argument2)
{
  SetName(fileName);
  if (!bank.FileExists(fileName)) return 0;
  QOStrStream text;
  if (!GPreprocessorFunctions->PreprocessBankFile(text, bank, fileName,
                                                  PreprocParams(nullptr, true, PreprocessWorkLimit())))
    return LSBadFileStructure;
  if (TooLargeToLoad(text.GetTotalSize())) return LSBadFileStructure;
  // The reference keeps the source alive until the parse has returned.
  Ref<IParamClassSource> owner(new ParamClassOwnerNoUnload(RStringBanked(fileName)));
  return ParsePreprocessed(*this, text, fileName, owner.GetRef(), argument1, argument2);
}

int ParamFile::ParseLinesStream(QIStream &in)
{
  ConfigReader reader(in);
  int number = 1;
  for (;;)
  {
    int c = reader.GetNonSpace();
    if (c < 0) break;
    std::string word;
    // Words are split at blanks, tabs and line ends alike: a line "red green" followed by a line
    // "blue" gives Line1 red, Line2 green and Line3 blue.
    while (c >= 0 && c != ' ' && c != '\t' && c != '\r' && c != '\n')
    {
      word += (char)c;
      c = reader.Get();
    }
    char name[32];
    // The longest name, Line2147483647, has 14 characters and fits the buffer.
    snprintf(name, sizeof(name), "Line%d", number);
    if (number < INT32_MAX) number++;
    ParamValueText *t = new ParamValueText(RStringBanked(name));
    t->_value = RStringBanked(word.c_str());
    ParamTextParser::Add(*this, reader, this, t);
  }
  Compact();
  Ref<IParamClassSource> owner(new ParamClassOwnerNoUnload(RStringBanked()));
  SetSource(owner.GetRef(), true);
  // Words read before a stream failure stay in the file, and the error code alone tells that the
  // list is incomplete.
  return in.Fail() ? in.GetError() : 0;
}

int ParamFile::ParseLines(const char *fileName)
{
  if (!QIFStreamB::FileExist(fileName)) return 0;
  QOStrStream text;
  if (!GPreprocessorFunctions->PreprocessFile(text, fileName, PreprocParams(nullptr, true))) return LSBadFileStructure;
  QIStrStream *raw = new QIStrStream();
  raw->Init(text);
  QIPreprocessedStream in(raw);
  return ParseLinesStream(in);
}
