/*
 * Turns the text of a step script into a list of checked steps, stopping at the first error. Parse
 * cuts the text into lines and hands each one that is not blank or a comment to ParseLine, which
 * splits it into a verb, keys, flags and a quoted text and then holds them against the verb's row
 * in one static table. ReadValue resolves escapes and wildcards on the way. The number parsers
 * serve twice: here to refuse bad values, and in the driver to read the same literals when a step
 * runs.
 */
#include "tools/uiDriver/core/uiScript.hpp"

#include <algorithm>
#include <cstdlib>

namespace uiscript
{
namespace
{
// Whether a step takes a quoted text that stands alone. ParseLine tests No and Must; May passes
// both tests.
enum class Needs
{
  No,
  May,
  Must
};

// One row of the step table, filled by position, so the order of the fields matters. A key named
// in `oneOf` or `must` has to be in `keys` too, because ParseLine refuses keys outside that list
// first.
struct VerbRule
{
  const char *name;
  Verb verb;
  std::vector<std::string> keys;  // allowed keys
  std::vector<std::string> oneOf; // at least one of these keys
  std::vector<std::string> must;  // every one of these keys
  std::vector<std::string> flags; // allowed flags
  Needs value;
};

const std::vector<std::string> kSelector = {"id", "text", "class"};

// Takes the list by value, so kSelector itself stays as it is.
std::vector<std::string> With(std::vector<std::string> keys, std::initializer_list<const char *> more)
{
  keys.insert(keys.end(), more.begin(), more.end());
  return keys;
}

const std::vector<VerbRule> &Rules()
{
  // Built on the first call and kept, so pointers to its rows stay valid. expect-text leaves
  // `oneOf` empty although it allows the selector keys: without a selector it is about the
  // window's caption.
  static const std::vector<VerbRule> rules = {
      {"wait-window", Verb::WaitWindow, {"caption", "class", "text", "process", "timeout"},
       {"caption", "class", "text", "process"}, {}, {}, Needs::No},
      {"wait-close", Verb::WaitClose, {"caption", "class", "text", "process", "timeout"}, {}, {}, {}, Needs::No},
      {"wait-exit", Verb::WaitExit, {"name", "timeout"}, {}, {"name"}, {"at-once"}, Needs::No},
      {"list", Verb::List, {}, {}, {}, {}, Needs::No},
      {"read", Verb::Read, With(kSelector, {"timeout"}), kSelector, {}, {}, Needs::No},
      {"expect-text", Verb::ExpectText, With(kSelector, {"timeout"}), {}, {}, {}, Needs::Must},
      {"expect-checked", Verb::ExpectChecked, With(kSelector, {"timeout"}), kSelector, {}, {}, Needs::No},
      {"expect-unchecked", Verb::ExpectUnchecked, With(kSelector, {"timeout"}), kSelector, {}, {}, Needs::No},
      {"expect-enabled", Verb::ExpectEnabled, With(kSelector, {"timeout"}), kSelector, {}, {}, Needs::No},
      {"expect-disabled", Verb::ExpectDisabled, With(kSelector, {"timeout"}), kSelector, {}, {}, Needs::No},
      {"expect-visible", Verb::ExpectVisible, With(kSelector, {"timeout"}), kSelector, {}, {}, Needs::No},
      {"expect-hidden", Verb::ExpectHidden, With(kSelector, {"timeout"}), kSelector, {}, {}, Needs::No},
      {"expect-bar", Verb::ExpectBar, With(kSelector, {"at", "timeout"}), kSelector, {"at"}, {}, Needs::No},
      {"press", Verb::Press, With(kSelector, {"timeout"}), kSelector, {}, {}, Needs::No},
      {"check", Verb::Check, With(kSelector, {"timeout"}), kSelector, {}, {}, Needs::No},
      {"uncheck", Verb::Uncheck, With(kSelector, {"timeout"}), kSelector, {}, {}, Needs::No},
      {"set-text", Verb::SetText, With(kSelector, {"timeout"}), kSelector, {}, {}, Needs::Must},
      {"answer-box", Verb::AnswerBox, {"button", "expect", "caption", "timeout"}, {}, {"button"}, {"at-once"},
       Needs::No},
      {"close", Verb::Close, {}, {}, {}, {}, Needs::No},
      {"screenshot", Verb::Screenshot, {"file"}, {}, {"file"}, {"window"}, Needs::No},
      {"sleep", Verb::Sleep, {"ms"}, {}, {"ms"}, {}, Needs::No},
      {"probe-start", Verb::ProbeStart, {"bar"}, {}, {}, {}, Needs::No},
      {"probe-stop", Verb::ProbeStop, {"limit", "bar-end"}, {}, {}, {}, Needs::No},
  };
  return rules;
}

bool Contains(const std::vector<std::string> &list, const std::string &item)
{
  return std::find(list.begin(), list.end(), item) != list.end();
}

std::string Join(const std::vector<std::string> &list)
{
  std::string out;
  for (const std::string &item : list)
    out += (out.empty() ? "" : ", ") + item;
  return out;
}

// '\r' counts as a blank because Parse cuts lines at '\n' only, which leaves it at the end of each
// line of a CRLF script.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Reads a value at `at`: quoted ("...", ending at the closing quote) or bare
// (ending at a blank). Escapes in both: \" \\ \* \n \r \t.
bool ReadValue(const std::string &line, std::size_t &at, Value &value, std::string &error)
{
  const bool quoted = at < line.size() && line[at] == '"';
  if (quoted)
    ++at;
  value = Value();
  // There is one piece from the start, so `pieces` is never empty and holds one more entry than
  // there are wildcards. Matches relies on that when it takes the front and back.
  value.pieces.emplace_back();
  for (;;)
  {
    if (at >= line.size())
    {
      if (quoted)
      {
        error = "the quoted text has no closing quote";
        return false;
      }
      break;
    }
    char c = line[at];
    if (quoted ? c == '"' : IsBlank(c))
    {
      if (quoted)
        ++at;
      break;
    }
    ++at;
    // An unescaped star starts a new piece: a*b gives the literal "a*b" and the pieces "a" and
    // "b". a\*b gives the same literal but the single piece "a*b", so only `pieces` tells a
    // wildcard from a star.
    if (c == '*')
    {
      value.literal += '*';
      value.pieces.emplace_back();
      continue;
    }
    if (c == '"' && !quoted)
    {
      error = "a quote inside a bare value (quote the whole value)";
      return false;
    }
    if (c == '\\')
    {
      if (at >= line.size())
      {
        error = "a backslash at the end of the line";
        return false;
      }
      char e = line[at++];
      switch (e)
      {
      case '"':
      case '\\':
      case '*':
        c = e;
        break;
      case 'n':
        c = '\n';
        break;
      case 'r':
        c = '\r';
        break;
      case 't':
        c = '\t';
        break;
      default:
        error = std::string("unknown escape \\") + e + " (known: \\\" \\\\ \\* \\n \\r \\t)";
        return false;
      }
    }
    // Resolved escapes arrive here as plain characters, past the tests for a closing quote, a
    // blank and a wildcard.
    value.literal += c;
    value.pieces.back() += c;
  }
  if (quoted && at < line.size() && !IsBlank(line[at]))
  {
    error = "no blank after the closing quote";
    return false;
  }
  return true;
}

// Works in two passes: first it splits the line into tokens, then it checks them against the
// verb's rule. `step` must come in fresh, since keys and flags are added to what it holds.
bool ParseLine(const std::string &line, Step &step, std::string &error)
{
  std::size_t at = 0;
  bool haveVerb = false;
  std::string verbName;
  for (;;)
  {
    while (at < line.size() && IsBlank(line[at]))
      ++at;
    // '#' starts a comment only where a token could start: in id=5#x it belongs to the value,
    // which then fails as a number.
    if (at >= line.size() || line[at] == '#')
      break;
    if (line[at] == '"')
    {
      if (!haveVerb)
      {
        error = "a step starts with its name, not with a quoted text";
        return false;
      }
      if (step.hasValue)
      {
        error = "more than one quoted text";
        return false;
      }
      if (!ReadValue(line, at, step.value, error))
        return false;
      step.hasValue = true;
      continue;
    }
    std::size_t start = at;
    // For id=5 the word is "id" and `at` stops on the '='. A word that ends at a blank or the
    // line's end is the verb or a flag.
    while (at < line.size() && !IsBlank(line[at]) && line[at] != '=' && line[at] != '"')
      ++at;
    std::string word = line.substr(start, at - start);
    if (at < line.size() && line[at] == '"')
    {
      error = "a quote right after \"" + word + "\" (write key=\"...\")";
      return false;
    }
    if (at < line.size() && line[at] == '=')
    {
      if (!haveVerb || word.empty())
      {
        error = haveVerb ? "a '=' without a key" : "a step starts with its name, not with key=value";
        return false;
      }
      ++at;
      Value value;
      if (!ReadValue(line, at, value, error))
        return false;
      // emplace does not replace an existing entry, so a repeated key shows up as false in
      // `second`.
      if (!step.keys.emplace(word, value).second)
      {
        error = "\"" + word + "\" given twice";
        return false;
      }
      continue;
    }
    if (!haveVerb)
    {
      verbName = word;
      haveVerb = true;
    }
    else
      step.flags.push_back(word);
  }
  if (!haveVerb)
    return true; // blank or comment

  const VerbRule *rule = nullptr;
  for (const VerbRule &r : Rules())
    if (verbName == r.name)
      rule = &r;
  if (!rule)
  {
    std::vector<std::string> names;
    for (const VerbRule &r : Rules())
      names.push_back(r.name);
    error = "unknown step \"" + verbName + "\" (known: " + Join(names) + ")";
    return false;
  }
  step.verb = rule->verb;
  // Unknown keys and words are reported before missing ones, so in wait-exit nme=a.exe the message
  // names the misspelt "nme" and not the absent "name".
  for (const auto &key : step.keys)
    if (!Contains(rule->keys, key.first))
    {
      error = verbName + " takes no \"" + key.first + "\"" +
              (rule->keys.empty() ? std::string() : " (it takes: " + Join(rule->keys) + ")");
      return false;
    }
  for (const std::string &flag : step.flags)
    if (!Contains(rule->flags, flag))
    {
      error = verbName + ": unknown word \"" + flag + "\"" +
              (rule->flags.empty() ? std::string() : " (known: " + Join(rule->flags) + ")");
      return false;
    }
  for (const std::string &key : rule->must)
    if (!step.Has(key))
    {
      error = verbName + " needs " + key + "=...";
      return false;
    }
  // The test for an empty list is needed: none_of is true for an empty range and would refuse
  // verbs that make no such demand.
  if (!rule->oneOf.empty() &&
      std::none_of(rule->oneOf.begin(), rule->oneOf.end(), [&](const std::string &k) { return step.Has(k); }))
  {
    error = verbName + " needs one of: " + Join(rule->oneOf);
    return false;
  }
  if (rule->value == Needs::Must && !step.hasValue)
  {
    error = verbName + " needs a quoted text";
    return false;
  }
  if (rule->value == Needs::No && step.hasValue)
  {
    error = verbName + " takes no quoted text";
    return false;
  }

  // Numbers and names are checked now, not when the step runs.
  unsigned number = 0;
  // Both results are dropped. The step keeps only the text, and the driver parses it again without
  // looking at the return value, so a numeric key left unchecked here would go unnoticed there.
  double seconds = 0;
  if (const Value *id = step.Get("id"); id && !ParseControlId(id->literal, number))
  {
    error = "id=" + id->literal + " is not a control id (0 to 65535, decimal or 0x hex)";
    return false;
  }
  if (const Value *timeout = step.Get("timeout"); timeout && !ParseSeconds(timeout->literal, seconds))
  {
    error = "timeout=" + timeout->literal + " is not a number of seconds (above 0, at most 3600)";
    return false;
  }
  if (const Value *ms = step.Get("ms"); ms && !ParseMilliseconds(ms->literal, number))
  {
    error = "ms=" + ms->literal + " is not a number of milliseconds (at most 600000)";
    return false;
  }
  if (const Value *bar = step.Get("bar"); bar && !ParseControlId(bar->literal, number))
  {
    error = "bar=" + bar->literal + " is not a control id (0 to 65535, decimal or 0x hex)";
    return false;
  }
  // `number` is compared with 0 only after a successful parse; before that it may still hold the
  // value of an earlier key.
  if (const Value *limit = step.Get("limit"); limit && (!ParseMilliseconds(limit->literal, number) || number == 0))
  {
    error = "limit=" + limit->literal + " is not a number of milliseconds (1 to 600000)";
    return false;
  }
  // Bar positions share the range of control ids, so the same parser serves, hex included: at=0x28
  // means 40.
  if (const Value *at = step.Get("at"); at && !ParseControlId(at->literal, number))
  {
    error = "at=" + at->literal + " is not a bar position (0 to 65535)";
    return false;
  }
  if (const Value *end = step.Get("bar-end"); end && !ParseControlId(end->literal, number))
  {
    error = "bar-end=" + end->literal + " is not a bar position (0 to 65535)";
    return false;
  }
  // These values are used as they stand and not matched against a text. A star in a purely numeric
  // key has already failed its number check above.
  for (const char *literalOnly : {"file", "name", "process", "button", "ms", "timeout", "id", "bar", "limit", "bar-end", "at"})
    if (const Value *v = step.Get(literalOnly); v && v->HasWildcard())
    {
      error = std::string(literalOnly) + "= takes no wildcard '*' (write \\* for the character)";
      return false;
    }
  if (const Value *file = step.Get("file"); file && file->literal.empty())
  {
    error = "file= is empty";
    return false;
  }
  return true;
}
} // namespace

bool Step::HasFlag(const std::string &flag) const { return Contains(flags, flag); }

bool ParseControlId(const std::string &text, unsigned &id)
{
  if (text.empty() || text.size() > 10)
    return false;
  // "0x" alone is too short to count as hex, so it is read as decimal and fails at the 'x'.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  std::size_t start = hex ? 2 : 0;
  unsigned long value = 0;
  for (std::size_t i = start; i < text.size(); ++i)
  {
    char c = text[i];
    int digit = c >= '0' && c <= '9'                 ? c - '0'
                : hex && c >= 'a' && c <= 'f'        ? c - 'a' + 10
                : hex && c >= 'A' && c <= 'F'        ? c - 'A' + 10
                                                     : -1;
    if (digit < 0)
      return false;
    value = value * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
    // Testing after each digit also keeps the next multiplication small: at most 65535 * 16 + 15 =
    // 1048575. `id` is written only on success.
    if (value > 65535)
      return false;
  }
  id = static_cast<unsigned>(value);
  return true;
}

bool ParseSeconds(const std::string &text, double &seconds)
{
  // Digits with at most one decimal point: no signs, exponents or names.
  if (text.empty() || text.size() > 12 || text == ".")
    return false;
  int points = 0;
  for (char c : text)
    if (c == '.')
      ++points;
    else if (c < '0' || c > '9')
      return false;
  if (points > 1)
    return false;
  // Forms such as "5." and ".5" are accepted. `seconds` is written before the range test, so it
  // counts only when the result is true.
  seconds = std::strtod(text.c_str(), nullptr);
  return seconds > 0 && seconds <= 3600;
}

bool ParseMilliseconds(const std::string &text, unsigned &ms)
{
  // Six digits reach at most 999999, so the sum below cannot overflow. Leading zeros count towards
  // the length.
  if (text.empty() || text.size() > 6)
    return false;
  unsigned value = 0;
  for (char c : text)
  {
    if (c < '0' || c > '9')
      return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 600000)
    return false;
  ms = value;
  return true;
}

bool Parse(const std::string &text, Script &script, std::string &error)
{
  // After an error the list still holds the steps read before the bad line, so a caller uses it
  // only when the result is true.
  script.steps.clear();
  std::size_t start = 0;
  int lineNumber = 0;
  // A UTF-8 byte order mark is skipped.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
    start = 3;
  // `<=` lets an empty text, or the end after a last '\n', pass as one more blank line; the break
  // below then ends the loop.
  while (start <= text.size())
  {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(start, end - start);
    ++lineNumber;
    // The driver passes script texts on as C strings, which would end at a NUL. Comment lines are
    // checked as well.
    if (line.find('\0') != std::string::npos)
    {
      error = "line " + std::to_string(lineNumber) + ": a NUL character";
      return false;
    }
    Step step;
    step.line = lineNumber;
    std::string lineError;
    std::size_t first = line.find_first_not_of(" \t");
    bool blank = first == std::string::npos || line[first] == '#' || line[first] == '\r';
    // A blank line must not be pushed: its step would keep the default verb and run as `list`.
    if (!blank)
    {
      if (!ParseLine(line, step, lineError))
      {
        error = "line " + std::to_string(lineNumber) + ": " + lineError;
        return false;
      }
      // The driver prints this text in its log. A comment behind the step stays in it; the
      // trailing blanks and '\r' go.
      step.source = line.substr(first);
      while (!step.source.empty() && IsBlank(step.source.back()))
        step.source.pop_back();
      script.steps.push_back(std::move(step));
    }
    if (end == text.size())
      break;
    start = end + 1;
  }
  return true;
}
} // namespace uiscript
