// The step script of the UI driver: one step a line, read whole before the
// first step runs, so that a typing error fails the run at once with its line
// number. Portable: it knows nothing of windows; uiDriver.cpp runs the steps.
// The syntax is described at the top of uiDriver.cpp.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace uiscript
{
// A value as written in the script (UTF-8). `literal` is the text with its
// escapes resolved; `pieces` is the same text cut at each unescaped `*`, the
// wildcard that stands for any run of characters when the value is matched.
struct Value
{
  std::string literal;
  std::vector<std::string> pieces;

  bool HasWildcard() const { return pieces.size() > 1; }
};

enum class Verb
{
  WaitWindow,
  WaitClose,
  WaitExit,
  List,
  Read,
  ExpectText,
  ExpectChecked,
  ExpectUnchecked,
  ExpectEnabled,
  ExpectDisabled,
  ExpectVisible,
  ExpectHidden,
  ExpectBar,
  Press,
  Check,
  Uncheck,
  SetText,
  AnswerBox,
  Close,
  Screenshot,
  Sleep,
  ProbeStart,
  ProbeStop,
};

struct Step
{
  int line = 0;
  Verb verb = Verb::List;
  std::string source; // the line as written, without leading blanks
  std::map<std::string, Value> keys;
  std::vector<std::string> flags;
  bool hasValue = false;
  Value value; // the quoted text that stands alone, as in expect-text id=5 "Ready"

  bool Has(const std::string &key) const { return keys.count(key) != 0; }
  const Value *Get(const std::string &key) const
  {
    auto found = keys.find(key);
    return found == keys.end() ? nullptr : &found->second;
  }
  bool HasFlag(const std::string &flag) const;
};

struct Script
{
  std::vector<Step> steps;
};

// Reads a whole script. On an error returns false and sets `error` to a
// message that names the line ("line 3: ...").
bool Parse(const std::string &text, Script &script, std::string &error);

// Numbers in steps: control ids (decimal or 0x hex, 0..65535), seconds
// (a decimal such as 2.5, above 0 and at most an hour), milliseconds.
bool ParseControlId(const std::string &text, unsigned &id);
bool ParseSeconds(const std::string &text, double &seconds);
bool ParseMilliseconds(const std::string &text, unsigned &ms);

// Matches `text` against a value's pieces: equal when there is no wildcard,
// otherwise the pieces in order with anything between them. Templated on the
// string type so that the driver can match wide texts.
template <class String> bool Matches(const std::vector<String> &pieces, const String &text)
{
  if (pieces.size() == 1)
    return text == pieces[0];
  const String &first = pieces.front();
  const String &last = pieces.back();
  if (text.size() < first.size() + last.size() || text.compare(0, first.size(), first) != 0 ||
      text.compare(text.size() - last.size(), last.size(), last) != 0)
    return false;
  std::size_t at = first.size();
  const std::size_t end = text.size() - last.size();
  for (std::size_t i = 1; i + 1 < pieces.size(); ++i)
  {
    if (pieces[i].empty())
      continue;
    std::size_t found = text.find(pieces[i], at);
    if (found == String::npos || found + pieces[i].size() > end)
      return false;
    at = found + pieces[i].size();
  }
  return true;
}
} // namespace uiscript
