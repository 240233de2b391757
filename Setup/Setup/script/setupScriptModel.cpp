// The script's reading, line by line, by the grammar (setupScriptModel.hpp).
//
// A line is a list of fields separated by ":". The command is the first
// character of the first field, upper-cased; the further characters of the
// first field are modifier letters, compared exactly. Where a command takes
// "the rest" of a line it rejoins the fields from there with ":"
// (TokenLine::JoinFrom), so the value may hold colons. Lines with too few
// fields for their command are passed over unless the grammar says that
// they fail the parse.
#include "Setup/Setup/script/setupScriptModel.hpp"

#include <cstdlib>
#include <string>

namespace
{
CStringChar Upper(CStringChar c) { return (c >= 'a' && c <= 'z') ? (CStringChar)(c - 'a' + 'A') : c; }

bool StartsWithChar(const CString &text, CStringChar c) { return !text.IsEmpty() && text[0] == c; }

std::string Utf8(const CString &text) { return text.ToUtf8(); }

// A floating-point number at the start of the text; false when there is none.
bool ReadDouble(const CString &text, double &value)
{
  std::string s = text.ToUtf8();
  const char *begin = s.c_str();
  char *end = nullptr;
  double v = strtod(begin, &end);
  if (end == begin) return false;
  value = v;
  return true;
}

// A decimal number at the start of the text, held to 32 bits; false when
// there is none.
bool ReadDecimal(const CString &text, int32_t &value)
{
  std::string s = text.ToUtf8();
  const char *begin = s.c_str();
  char *end = nullptr;
  long v = strtol(begin, &end, 10);
  value = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v;
  return end != begin;
}

class LineReader
{
public:
  LineReader(ScriptLine &line, std::vector<ScriptDiagnostic> &diagnostics) : _line(line), _out(diagnostics) {}

  void Read(ScriptReadState &state);

private:
  int Size() const { return _line.fields.Size(); }
  CString Field(int i) const { return _line.fields.Field(i); }
  void Set(ScriptRole role, int first, int count = 1)
  {
    _line.spans[(int)role].first = (int8_t)first;
    _line.spans[(int)role].count = (int8_t)count;
  }
  void Rest(ScriptRole role, int first) { Set(role, first, ScriptSpan::Rest); }
  void Say(int field, const std::string &text, bool fails = false)
  {
    _out.push_back(ScriptDiagnostic{_line.number, field, fails, text});
  }
  void Ignore(int field, const std::string &text)
  {
    _line.use = ScriptLine::Ignored;
    Say(field, text + ": the line is passed over");
  }
  void Fail(int field, const std::string &text)
  {
    _line.use = ScriptLine::Fails;
    Say(field, text + ": the parse fails", true);
  }

  void ReadModifiers();
  void ReadMacro();
  void ReadCopy();
  void ReadInstallFolder();
  void ReadShortcut();
  void ReadOption();
  void ReadTargetCheck();
  void ReadUninstall(ScriptReadState &state);

  ScriptLine &_line;
  std::vector<ScriptDiagnostic> &_out;
};

// The modifier letters after the command letter: in the grammar's order
// (each at most once), or, for a command that takes them in any order, each
// the grammar names. A letter not read gets its diagnostic; the line is
// read without it.
void LineReader::ReadModifiers()
{
  const CString first = Field(0);
  const ScriptCommandRule &rule = *_line.rule;
  int at = 1;
  if (rule.anyOrder)
  {
    for (; at < first.GetLength(); at++)
      if (const ScriptModifierRule *m = FindModifier(rule, first[at]))
        _line.modifiers |= 1u << (int)m->meaning;
      else
      {
        if (!_line.unreadModifier) _line.unreadModifier = at;
        Say(0, "the modifier letter \"" + Utf8(first.Mid(at, 1)) + "\" is not one of " + ModifierLetters(rule) +
                 " and is not read");
      }
    return;
  }
  for (const ScriptModifierRule &m : rule.modifiers)
    if (m.letter && at < first.GetLength() && first[at] == (CStringChar)m.letter)
    {
      _line.modifiers |= 1u << (int)m.meaning;
      at++;
    }
  if (at >= first.GetLength()) return;
  _line.unreadModifier = at;
  Say(0, "the modifier letters \"" + Utf8(first.Mid(at)) + "\" are not read (" +
             (ModifierLetters(rule).empty() ? std::string("the command takes none")
                                            : "the command takes " + ModifierLetters(rule) + ", in that order") +
             ")");
}

// D and F: [<macro>:<folder>:]<source>:<target>[:<condition>]; without a
// condition the target is the rest of the line.
void LineReader::ReadCopy()
{
  int k = 1;
  if (_line.Has(ScriptModifier::BaseFolder))
  {
    Set(ScriptRole::Macro, 1);
    Set(ScriptRole::Folder, 2);
    ReadMacro();
    k = 3;
  }
  Set(ScriptRole::Source, k);
  if (_line.Has(ScriptModifier::Condition))
  {
    Set(ScriptRole::Target, k + 1);
    Rest(ScriptRole::Condition, k + 2);
  }
  else
    Rest(ScriptRole::Target, k + 1);
}

// A macro outside the grammar's leaves the folder as written.
void LineReader::ReadMacro()
{
  const CString macro = _line.Text(ScriptRole::Macro);
  if (!FindPathMacro(macro))
    Say(_line.FieldOf(ScriptRole::Macro), "\"" + Utf8(macro) + "\" is no path macro: the folder is taken as written");
}

// I:<macro>:<default>[:<key>:<value name>[:<suffix>]]; with the macro N the
// default is a full path, written <drive>:<path> in two fields.
void LineReader::ReadInstallFolder()
{
  Set(ScriptRole::Macro, 1);
  int k = 3;
  if (Field(1).CompareNoCase(CSTR("N")) == 0)
  {
    Set(ScriptRole::Folder, 2, 2);
    k = 4;
  }
  else
    Set(ScriptRole::Folder, 2);
  Set(ScriptRole::Key, k);
  Set(ScriptRole::ValueName, k + 1);
  Set(ScriptRole::Suffix, k + 2);
  ReadMacro();
}

// S: the fields from field 1 on, in this fixed order, each only when its
// modifier asks for it: condition, name, arguments, target, icon file, icon
// index. Surplus fields are not read.
void LineReader::ReadShortcut()
{
  int k = 1;
  auto next = [&](bool wanted, ScriptRole role) {
    if (wanted) Set(role, k++);
  };
  next(_line.Has(ScriptModifier::Condition), ScriptRole::Condition);
  next(true, ScriptRole::Name);
  next(_line.Has(ScriptModifier::Arguments), ScriptRole::Arguments);
  next(true, ScriptRole::Target);
  next(_line.Has(ScriptModifier::Icon), ScriptRole::Icon);
  next(_line.Has(ScriptModifier::IconIndex), ScriptRole::IconIndex);
  if (Size() > k) Say(k, "the fields from here on are not read");
  if (_line.Present(ScriptRole::IconIndex) && !ReadDecimal(_line.Text(ScriptRole::IconIndex), _line.iconIndex))
    Say(_line.FieldOf(ScriptRole::IconIndex), "the icon index is no number: 0 is taken");
}

// Q:<option>:<value>: the option's name in any case, the value the rest.
// A value's word: its place among the option's words in any case, or, for
// a Contains option, 0 when it holds the word as written.
void LineReader::ReadOption()
{
  Set(ScriptRole::Option, 1);
  Rest(ScriptRole::Value, 2);
  _line.option = FindScriptOption(Field(1));
  if (!_line.option)
  {
    Ignore(1, "\"" + Utf8(Field(1)) + "\" is no option");
    return;
  }
  const ScriptOptionRule &rule = *_line.option;
  const CString value = _line.fields.JoinFrom(2);
  switch (rule.kind)
  {
  case ScriptOptionKind::YesNo:
  case ScriptOptionKind::Words:
  {
    const std::vector<std::string> words = OptionWords(rule);
    for (size_t i = 0; i < words.size() && _line.word < 0; i++)
      if (value.CompareNoCase(CString::FromUtf8(words[i])) == 0) _line.word = (int)i;
    break;
  }
  case ScriptOptionKind::Contains:
    if (value.Find(CString::FromUtf8(rule.values)) >= 0) _line.word = 0;
    break;
  case ScriptOptionKind::Program:
    Set(ScriptRole::Source, 2);
    Set(ScriptRole::Arguments, 3);
    Set(ScriptRole::Condition, 4);
    return;
  case ScriptOptionKind::Registry:
  {
    CRegistryItem item;
    if (!item.Parse(value)) Ignore(2, "the registry value is not <value name>:string:<hklm|hkcu|hkcr>:<key>:<data>");
    return;
  }
  default: return;
  }
  if (_line.word < 0)
    Say(2, "Q:" + Utf8(CString(rule.name)) + " takes " + rule.values + ", not \"" + Utf8(value) +
             "\": the value changes nothing");
}

// T:<file> (two fields) or T:R:<file> (three, the second beginning with R
// in any case).
void LineReader::ReadTargetCheck()
{
  if (Size() == 2)
    Set(ScriptRole::Path, 1);
  else if (Size() == 3 && (StartsWithChar(Field(1), 'R') || StartsWithChar(Field(1), 'r')))
  {
    Set(ScriptRole::Path, 2);
    _line.required = true;
  }
  else
    Ignore(1, "T takes T:<file> or T:R:<file>");
}

// U by its kind's first letter (any case): S, F and P take the rest, U
// exactly one field, N nothing; any other kind opens an uninstall log:
// U:<kind>:<uninstaller>:<registration name>:<display name>.
void LineReader::ReadUninstall(ScriptReadState &state)
{
  using U = ScriptUninstall;
  Set(ScriptRole::Kind, 1);
  const CString kind = Field(1);
  _line.kind = kind.IsEmpty() ? 0 : Upper(kind[0]);
  // An empty kind, as any other letter, opens a log.
  _line.uninstall = _line.kind == 'S' ? U::DeleteFolder
                  : _line.kind == 'F' ? U::DeleteFile
                  : _line.kind == 'N' ? U::CloseLog
                  : _line.kind == 'U' ? U::UpgradeMarker
                  : _line.kind == 'P' ? U::UserData
                                      : U::Log;
  switch (_line.uninstall)
  {
  case U::DeleteFolder:
  case U::DeleteFile:
  case U::UserData:
    if (Size() < 3)
      Ignore(1, "U:" + Utf8(kind) + " takes a text after it");
    else
      Rest(ScriptRole::Value, 2);
    return;
  case U::CloseLog:
    if (state.openLogs == 0)
      Say(1, "U:N closes no uninstall log: none is open");
    else
      state.openLogs--;
    return;
  case U::UpgradeMarker:
    if (Size() != 3)
      Ignore(1, "U:U takes exactly one file");
    else
      Set(ScriptRole::Value, 2);
    return;
  default: break;
  }
  if (Size() < 5)
  {
    Ignore(1, "an uninstall log takes U:<kind>:<uninstaller>:<registration name>:<display name>");
    return;
  }
  Set(ScriptRole::Uninstaller, 2);
  Set(ScriptRole::Name, 3);
  Rest(ScriptRole::DisplayName, 4);
  state.openLogs++;
}

void LineReader::Read(ScriptReadState &state)
{
  const CString first = Field(0);
  if (first.IsEmpty())
  {
    Ignore(0, "the line begins with \":\", without a command letter");
    return;
  }
  _line.command = Upper(first[0]);
  _line.rule = FindScriptCommand(_line.command);
  if (!_line.rule)
  {
    _line.unrecognized = true;
    Ignore(0, "\"" + Utf8(first.Left(1)) + "\" is no command");
    return;
  }
  const ScriptCommandRule &rule = *_line.rule;
  if (Size() < rule.minFields)
  {
    const std::string text = "too few fields for " + std::string(rule.form);
    if (rule.shortLineFails)
      Fail(Size(), text);
    else
      Ignore(Size(), text);
    return;
  }
  if (_line.command != '/' && _line.command != ';') ReadModifiers();
  switch (_line.command)
  {
  case '/':
    _line.unrecognized = !(Size() > 1 && StartsWithChar(Field(1), '/'));
    break;
  case ';': break;
  case 'A':
  case 'B':
  case 'G':
  case 'J':
  case 'M':
  case 'R':
  case 'Z': Rest(ScriptRole::Value, 1); break;
  case 'C':
    Set(ScriptRole::Label, 1);
    Set(ScriptRole::Marker, 2);
    Rest(ScriptRole::Folder, 3);
    break;
  case 'D':
  case 'F': ReadCopy(); break;
  case 'E':
  case 'O':
  case 'W':
    if (++state.finishActions > CSetupObject::MaxFinishActions)
      Ignore(0, "the setup takes at most " + std::to_string(CSetupObject::MaxFinishActions) + " E, O and W lines");
    break;
  case 'I': ReadInstallFolder(); break;
  case 'L':
    if (!ReadScriptInteger(Field(1), _line.total)) Fail(1, "L takes a number");
    break;
  case 'P':
    Set(ScriptRole::Name, 1);
    Rest(ScriptRole::Weight, 2);
    if (!ReadDouble(_line.Text(ScriptRole::Weight), _line.weight))
      Say(2, "the weight is no number: the picture weighs 0");
    break;
  case 'Q': ReadOption(); break;
  case 'S': ReadShortcut(); break;
  case 'T': ReadTargetCheck(); break;
  case 'U': ReadUninstall(state); break;
  case 'X':
    Set(ScriptRole::Source, 1);
    Rest(ScriptRole::Target, 2);
    break;
  default:
    // A command of the grammar without a reading here.
    _line.unrecognized = true;
    Ignore(0, "\"" + Utf8(first.Left(1)) + "\" is not read");
    break;
  }
  if (_line.command == 'Z' && _line.use == ScriptLine::Used && _line.Text(ScriptRole::Value).CompareNoCase(CSTR("true")))
    Ignore(1, "Z takes only Z:true");
}
} // namespace

std::string ListedLetters(const std::string &letters)
{
  std::string text;
  for (size_t i = 0; i < letters.size(); i++)
    text += (i == 0 ? "" : i + 1 == letters.size() ? " and " : ", ") + std::string(1, letters[i]);
  return text;
}

CString ScriptLine::Text(ScriptRole r) const
{
  const ScriptSpan &span = spans[(int)r];
  if (span.first < 0) return CString();
  if (span.count == ScriptSpan::Rest) return fields.JoinFrom(span.first);
  CString text = fields.Field(span.first);
  for (int i = 1; i < span.count; i++) text += CSTR(":") + fields.Field(span.first + i);
  return text;
}

ScriptLine ReadScriptLine(const TokenLine &tokens, int number, ScriptReadState &state,
                          std::vector<ScriptDiagnostic> &diagnostics)
{
  ScriptLine line;
  line.number = number;
  line.fields = tokens;
  LineReader(line, diagnostics).Read(state);
  return line;
}

ScriptModel ReadScript(const AutoArray<TokenLine> &tokens)
{
  ScriptModel model;
  model.lines.reserve((size_t)tokens.Size());
  ScriptReadState state;
  for (int i = 0; i < tokens.Size(); i++)
    model.lines.push_back(ReadScriptLine(tokens[i], i + 1, state, model.diagnostics));
  return model;
}

bool ScriptAppName(const AutoArray<TokenLine> &tokens, CString &name)
{
  std::vector<ScriptDiagnostic> unused;
  ScriptReadState state;
  for (int i = 0; i < tokens.Size(); i++)
  {
    const ScriptLine line = ReadScriptLine(tokens[i], i + 1, state, unused);
    unused.clear();
    if (line.command != 'A' || line.use != ScriptLine::Used) continue;
    name = line.Text(ScriptRole::Value);
    return true;
  }
  return false;
}

bool ReadScriptInteger(const CString &text, int64_t &value)
{
  std::string s = text.ToUtf8();
  const char *begin = s.c_str();
  char *end = nullptr;
  long long v = strtoll(begin, &end, 0);
  if (end == begin) return false;
  value = (int64_t)v;
  return true;
}
