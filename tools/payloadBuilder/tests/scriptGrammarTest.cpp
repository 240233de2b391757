// The script's grammar is written once (Setup/Setup/script/setupGrammar.hpp):
// every command, option and path macro in its tables is read by the setup's
// parser, has a rule in the builder's check and a place in docs/script.md,
// and docs/script.md names no other. A command added to the tables alone, or
// to the documentation alone, fails here.
#include "tools/payloadBuilder/scriptCheck.hpp"

#include "Setup/Platform/testing/fakeSystem.hpp"
#include "Setup/Setup/script/setupGrammar.hpp"
#include "Setup/Setup/script/setupScriptModel.hpp"
#include "Setup/Setup/setupObject.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace
{
std::string Utf8(const CString &text) { return text.ToUtf8(); }

// The lines of docs/script.md from the heading that begins with title up to
// the next heading of that level or above (or of the level below, with
// head).
std::vector<std::string> Section(const std::string &title, bool head = false)
{
  std::ifstream in(SCRIPT_DOCS);
  std::vector<std::string> lines;
  bool inside = false;
  for (std::string line; std::getline(in, line);)
  {
    if (line.compare(0, 3, "## ") == 0) inside = line.compare(0, title.size(), title) == 0;
    if (head && line.compare(0, 4, "### ") == 0) inside = false;
    if (inside) lines.push_back(line);
  }
  return lines;
}

// The names in backticks in the first cell of each row of the section's
// tables.
std::set<std::string> FirstCells(const std::vector<std::string> &lines)
{
  std::set<std::string> names;
  const std::regex quoted("`([^`]+)`");
  for (const std::string &line : lines)
  {
    if (line.compare(0, 2, "| ") != 0) continue;
    std::string cell = line.substr(2, line.find(" |", 1) - 2);
    for (std::sregex_iterator it(cell.begin(), cell.end(), quoted), end; it != end; ++it) names.insert((*it)[1]);
  }
  return names;
}

// The check of one script line, with a table, the product and a data folder
// that hold what the usual lines name.
std::vector<std::string> CheckErrors(const std::string &line)
{
  ScriptCheckInput input;
  input.scriptPath = "setup.dat";
  input.stringsPath = "SETUP.CSV";
  input.script = "U:D:UnInstall.exe:Harbor:Harbor\r\nA:Harbor\r\nL:10\r\n" + line + "\r\n";
  input.strings = "LANGUAGE,English\r\nNAME,Harbor\r\n";
  input.product = {{"x", "/nonexistent/x", 1, 10}, {"UnInstall.exe", "/nonexistent/u", 1, 1}};
  input.testProduct = true;
  ScriptCheckResult result;
  CheckScript(input, result);
  return result.errors;
}

// The modifier letters a form writes after its command letter, in order:
// "D[N][P][C]:..." gives NPC, "S[C][A][I][L][D|T]:..." CAILDT.
std::string FormModifiers(const std::string &form)
{
  std::string letters;
  for (size_t at = 1; at < form.size() && form[at] == '[';)
  {
    const size_t close = form.find(']', at);
    if (close == std::string::npos) break;
    for (char c : form.substr(at + 1, close - at - 1))
      if (isupper((unsigned char)c)) letters += c;
    at = close + 1;
  }
  return letters;
}

// The form cell of the command's row in docs/script.md's commands table
// (its markdown escapes taken out).
std::string DocumentedForm(char letter)
{
  const std::string row = "| [`" + std::string(1, letter) + "`]";
  for (const std::string &line : Section("## Commands", true))
  {
    if (line.compare(0, row.size(), row) != 0) continue;
    const size_t open = line.find('`', line.find(" | ") + 3), close = line.find('`', open + 1);
    std::string form = line.substr(open + 1, close - open - 1);
    form.erase(std::remove(form.begin(), form.end(), '\\'), form.end());
    return form;
  }
  return std::string();
}

// What does not agree about a command's modifiers: the letters of its rule,
// of its form and of docs/script.md, and what the parse reads of each.
std::vector<std::string> ModifierMismatches(const ScriptCommandRule &rule)
{
  std::vector<std::string> mismatches;
  const std::string letter(1, rule.letter), letters = ModifierLetters(rule);
  if (FormModifiers(rule.form) != letters)
    mismatches.push_back(letter + ": the form " + rule.form + " does not write the modifiers " + letters);
  if (isalpha((unsigned char)rule.letter) && FormModifiers(DocumentedForm(rule.letter)) != letters)
    mismatches.push_back(letter + ": docs/script.md writes " + DocumentedForm(rule.letter) + ", not the modifiers " +
                         letters);
  for (char m : letters)
  {
    // The setup's reading of a line with that letter finds its meaning.
    TokenLine t;
    for (const char *field : {"x", "x", "x", "x", "x", "x", "x"}) t.Add(CString::FromUtf8(field));
    t._fields[0] = CString::FromUtf8(letter + m);
    ScriptReadState state;
    std::vector<ScriptDiagnostic> diagnostics;
    const ScriptLine line = ReadScriptLine(t, 1, state, diagnostics);
    const ScriptModifierRule *known = FindModifier(rule, (CStringChar)m);
    if (!known || !line.Has(known->meaning) || line.unreadModifier)
      mismatches.push_back(letter + m + ": the setup does not read the modifier " + std::string(1, m));
  }
  return mismatches;
}

bool Holds(const std::vector<std::string> &texts, const std::string &part)
{
  for (const std::string &text : texts)
    if (text.find(part) != std::string::npos) return true;
  return false;
}
} // namespace

TEST(ScriptGrammar, EveryCommandIsParsedCheckedAndDocumented)
{
  std::set<std::string> letters;
  for (const ScriptCommandRule *rule = ScriptCommandsBegin(); rule != ScriptCommandsEnd(); rule++)
  {
    const std::string letter(1, rule->letter);
    letters.insert(letter);
    std::string line = letter;
    for (int i = 1; i < rule->minFields; i++) line += ":x";
    // The parser reads it: in debug mode an unread line gets a box.
    FakeSystemScope scope;
    CSetupObject setup;
    setup._debug = true;
    setup._scriptLines.Add(CString::FromUtf8(line + (letter == "/" ? ":/" : "")));
    setup.TokenizeLine(0);
    setup.ParseScript();
    for (const auto &box : scope.fake.Boxes())
      EXPECT_EQ(std::string::npos, Utf8(box.text).find("not recognized")) << letter << ": the parser does not read it";
    // The check has a rule for it.
    if (rule->letter != '/' && rule->letter != ';')
    {
      EXPECT_FALSE(Holds(CheckErrors(line), "unknown command")) << letter << ": the check has no rule for it";
    }
  }
  // docs/script.md: the commands table names every command and no other,
  // and each but Q (the options) has a heading of its own.
  EXPECT_EQ(letters, FirstCells(Section("## Commands", true)));
  std::set<std::string> headed = {"Q"}, comments = {"/", ";"};
  const std::regex heading("^### ([A-Z](, [A-Z])*): ");
  std::smatch match;
  for (const std::string &l : Section("## Commands"))
    if (std::regex_search(l, match, heading))
      for (char c : match[1].str())
        if (isalpha((unsigned char)c)) headed.insert(std::string(1, c));
  for (const std::string &c : comments) headed.insert(c);
  EXPECT_EQ(letters, headed) << "a command without its heading in docs/script.md";
  EXPECT_FALSE(Section("## Options (Q lines)").empty());
  // A letter outside the grammar is no command to either.
  EXPECT_EQ(nullptr, FindScriptCommand('K'));
  EXPECT_TRUE(Holds(CheckErrors("K:x"), "unknown command \"K\""));
}

TEST(ScriptGrammar, EveryOptionIsCheckedAndDocumented)
{
  std::set<std::string> names;
  for (const ScriptOptionRule *rule = ScriptOptionsBegin(); rule != ScriptOptionsEnd(); rule++)
  {
    const std::string name = Utf8(CString(rule->name));
    names.insert(name);
    std::string value = *rule->values ? std::string(rule->values).substr(0, std::string(rule->values).find('|'))
                                      : std::string("x:y:x:0:y:1");
    EXPECT_FALSE(Holds(CheckErrors("Q:" + name + ":" + value), "unknown option")) << name;
    CString lower = rule->name;
    lower.MakeLower();
    EXPECT_EQ(rule, FindScriptOption(lower)) << name << ": names compare in any case";
  }
  EXPECT_EQ(names, FirstCells(Section("## Options (Q lines)")));
  EXPECT_TRUE(Holds(CheckErrors("Q:colour:blue"), "unknown option \"colour\""));
}

TEST(ScriptGrammar, EveryPathMacroIsExpandedCheckedAndDocumented)
{
  std::set<std::string> names;
  FakeSystemScope scope;
  CSetupObject setup;
  for (const PathMacroRule *rule = PathMacrosBegin(); rule != PathMacrosEnd(); rule++)
  {
    const std::string name = Utf8(CString(rule->name));
    names.insert(name);
    // The parser expands it: a name it does not know leaves the path as it is.
    CString folder;
    ASSERT_TRUE(setup.ExpandPathMacro(CString::FromUtf8(name), CSTR("Harbor%temp%"), folder)) << name;
    EXPECT_NE("Harbor%temp%", Utf8(folder)) << name << ": the parser does not expand it";
    EXPECT_FALSE(Holds(CheckErrors("FP:" + name + ":Harbor:x:x"), "is no path macro")) << name;
  }
  CString folder;
  setup.ExpandPathMacro(CSTR("mydocs"), CSTR("Harbor%temp%"), folder);
  EXPECT_EQ("Harbor%temp%", Utf8(folder));
  EXPECT_TRUE(Holds(CheckErrors("FP:mydocs:Harbor:x:x"), "\"mydocs\" is no path macro"));
  EXPECT_EQ(names, FirstCells(Section("## Path macros")));
}

TEST(ScriptGrammar, EveryModifierIsReadCheckedAndDocumented)
{
  for (const ScriptCommandRule *rule = ScriptCommandsBegin(); rule != ScriptCommandsEnd(); rule++)
  {
    for (const std::string &m : ModifierMismatches(*rule)) ADD_FAILURE() << m;
    // The check takes each letter as the setup does.
    for (char m : ModifierLetters(*rule))
    {
      const std::string first = std::string(1, rule->letter) + m;
      const std::string line = first + (rule->letter == 'S' ? ":x:x:x:x:x" : ":x:x:documents:x:x:x");
      EXPECT_FALSE(Holds(CheckErrors(line), "the modifiers are")) << first;
    }
  }
  // A modifier letter changed in the table alone: the form, docs/script.md
  // and the setup's reading no longer agree with it.
  for (const auto &change : {std::make_pair('F', 'P'), std::make_pair('D', 'N'), std::make_pair('S', 'L')})
  {
    ScriptCommandRule changed = *FindScriptCommand((CStringChar)change.first);
    for (ScriptModifierRule &m : changed.modifiers)
      if (m.letter == change.second) m.letter = 'B';
    EXPECT_FALSE(ModifierMismatches(changed).empty()) << change.first << change.second;
  }
}
