// The script's reading alone: what each line says, and a diagnostic with
// its line and field for everything the setup passes over or fails on.
#include "Setup/Setup/script/setupScriptModel.hpp"
#include "Setup/ClassLib/testing/textHelpers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Splits one script line at every colon, keeping empty fields, so n colons always give n + 1
// fields. ":x" becomes an empty field and "x", and "D:\Games" becomes "D" and "\Games", which the
// reader has to join again where a path is meant.
TokenLine Fields(const std::string &line)
{
  TokenLine t;
  size_t start = 0;
  for (size_t colon; (colon = line.find(':', start)) != std::string::npos; start = colon + 1)
    t.Add(W(line.substr(start, colon - start).c_str()));
  // The text after the last colon is added even when it is empty; a line without a colon becomes a
  // single field.
  t.Add(W(line.substr(start).c_str()));
  return t;
}

// Turns each string into one token line, in order, so the string at index i is script line i + 1
// in the diagnostics.
ScriptModel Read(const std::vector<std::string> &lines)
{
  AutoArray<TokenLine> tokens;
  for (const std::string &line : lines) tokens.Add(Fields(line));
  return ReadScript(tokens);
}
} // namespace

// Each row is read as the second line of a small script and must give either no diagnostic or
// exactly one.
TEST(ScriptModel, EachLineThatIsPassedOverOrFailsHasItsLineAndField)
{
  const struct
  {
    const char *line;
    // Separate from the diagnostic: a line can be Used and still be reported, as when only a
    // surplus field or an unknown modifier is passed over.
    ScriptLine::Use use;
    // Fields count from 0, the command itself. A missing field is reported at the place it would
    // have had: "F:a.txt" has fields 0 and 1, so the diagnostic names 2.
    int field; // -1: no diagnostic
    bool fails;
    // Only a part of the message, so the wording around it can change without breaking the row.
    const char *says;
  } cases[] = {
    {"F:a.txt:a.txt", ScriptLine::Used, -1, false, ""},
    {"G:Frostvale", ScriptLine::Used, -1, false, ""},
    {"Fp:documents:x:a:b", ScriptLine::Used, 0, false, "\"p\" are not read (the command takes PC, in that order)"},
    {"FCP:documents:x:a:b", ScriptLine::Used, 0, false, "\"P\" are not read"},
    {"GX:Frostvale", ScriptLine::Used, 0, false, "the command takes none"},
    {"SX:name:target", ScriptLine::Used, 0, false, "\"X\" is not one of CAILDT"},
    {"S:name:target:surplus", ScriptLine::Used, 3, false, "not read"},
    {"F:a.txt", ScriptLine::Ignored, 2, false, "too few fields for F[P][C]"},
    {"C:LABEL:marker", ScriptLine::Fails, 3, true, "too few fields for C:"},
    {"L:many", ScriptLine::Fails, 1, true, "L takes a number"},
    {"K:x", ScriptLine::Ignored, 0, false, "\"K\" is no command"},
    {"Q:colour:blue", ScriptLine::Ignored, 1, false, "\"colour\" is no option"},
    {"Q:directx:maybe", ScriptLine::Used, 2, false, "Q:directx takes dialog|silent|no, not \"maybe\""},
    {"Q:allusers:No", ScriptLine::Used, 2, false, "Q:allusers takes no"},
    {"T:X:a", ScriptLine::Ignored, 1, false, "T takes T:<file> or T:R:<file>"},
    {"U:U:a:b", ScriptLine::Ignored, 1, false, "U:U takes exactly one file"},
    {"U:F", ScriptLine::Ignored, 1, false, "U:F takes a text"},
    {"U:D:UnInstall.exe:Frostvale", ScriptLine::Ignored, 1, false, "an uninstall log takes"},
    {"Z:yes", ScriptLine::Ignored, 1, false, "Z takes only Z:true"},
    {":x", ScriptLine::Ignored, 0, false, "without a command letter"},
    {"P:a.bmp:heavy", ScriptLine::Used, 2, false, "the weight is no number"},
    {"SL:name:target:x", ScriptLine::Used, 3, false, "the icon index is no number"},
    {"Q:registry:v:dword:hkcu:k:d", ScriptLine::Ignored, 2, false, "the registry value is not"},
    {"FP:mydocs:x:a:b", ScriptLine::Used, 1, false, "\"mydocs\" is no path macro"},
    {"I:mydocs:x", ScriptLine::Used, 1, false, "\"mydocs\" is no path macro"},
    {"U:N", ScriptLine::Used, 1, false, "U:N closes no uninstall log"},
  };
  for (const auto &c : cases)
  {
    // The A line in front puts the tested line at index 1 and makes its reported number 2, which
    // tells line numbers from indexes.
    const ScriptModel model = Read({"A:Frostvale", c.line});
    ASSERT_EQ(2u, model.lines.size());
    EXPECT_EQ(c.use, model.lines[1].use) << c.line;
    if (c.field < 0)
    {
      // The message is evaluated only when the expectation fails, so diagnostics[0] is not touched
      // while the list is empty.
      EXPECT_TRUE(model.diagnostics.empty()) << c.line << ": " << model.diagnostics[0].text;
      continue;
    }
    // Guards the index below, and goes on to the next row where an ASSERT would end the whole
    // test.
    if (model.diagnostics.size() != 1)
    {
      ADD_FAILURE() << c.line << ": " << model.diagnostics.size() << " diagnostics";
      continue;
    }
    const ScriptDiagnostic &d = model.diagnostics[0];
    EXPECT_EQ(2, d.line) << c.line;
    EXPECT_EQ(c.field, d.field) << c.line;
    EXPECT_EQ(c.fails, d.fails) << c.line;
    EXPECT_NE(std::string::npos, d.text.find(c.says)) << c.line << ": " << d.text;
  }
}

TEST(ScriptModel, ModifiersPlaceTheFields)
{
  // The checks below address these lines by index, so a new line belongs at the end.
  const ScriptModel model = Read({
    "DNPC:documents:Frostvale:saves:saves:!saves\\a.sav",
    "F:a.txt:maps\\b:c",
    "SCAIL:!a.txt:$NAME:-window:game.exe:game.ico:3",
    "STD:$NAME:game.exe",
    "I:N:D:\\Games\\Frostvale:Software\\Frostvale:MAIN:bin",
    "I:S:Frostvale",
    "T:r:game.exe",
    "Q:openAL:silent",
    "Q:info:maybe yes",
    "U:d:UnInstall.exe:Frostvale:Frostvale: the game",
  });
  ASSERT_TRUE(model.diagnostics.empty()) << model.diagnostics[0].text;
  const ScriptLine &d = model.lines[0];
  EXPECT_TRUE(d.Has(ScriptModifier::NoLog) && d.Has(ScriptModifier::BaseFolder) && d.Has(ScriptModifier::Condition));
  EXPECT_EQ("documents|Frostvale|saves|saves|!saves\\a.sav",
            Narrow(d.Text(ScriptRole::Macro) + CSTR("|") + d.Text(ScriptRole::Folder) + CSTR("|") +
               d.Text(ScriptRole::Source) + CSTR("|") + d.Text(ScriptRole::Target) + CSTR("|") +
               d.Text(ScriptRole::Condition)));
  // Without C the target is the rest of the line.
  EXPECT_EQ("maps\\b:c", Narrow(model.lines[1].Text(ScriptRole::Target)));
  EXPECT_FALSE(model.lines[1].HasRole(ScriptRole::Condition));
  const ScriptLine &s = model.lines[2];
  // Fields don't simply follow the modifier letters: the name stands between the condition and the
  // arguments, and the target between the arguments and the icon.
  EXPECT_EQ(1, s.FieldOf(ScriptRole::Condition));
  EXPECT_EQ(2, s.FieldOf(ScriptRole::Name));
  EXPECT_EQ(3, s.FieldOf(ScriptRole::Arguments));
  EXPECT_EQ(4, s.FieldOf(ScriptRole::Target));
  EXPECT_EQ(5, s.FieldOf(ScriptRole::Icon));
  EXPECT_EQ(6, s.FieldOf(ScriptRole::IconIndex));
  EXPECT_TRUE(model.lines[3].Has(ScriptModifier::SendTo) && model.lines[3].Has(ScriptModifier::Desktop));
  // Without C and A the name moves to field 1 and the target to field 2, against 4 in the line
  // above.
  EXPECT_EQ(2, model.lines[3].FieldOf(ScriptRole::Target));
  // The N form's default is a drive and a path in two fields.
  EXPECT_EQ("D:\\Games\\Frostvale", Narrow(model.lines[4].Text(ScriptRole::Folder)));
  EXPECT_EQ("MAIN", Narrow(model.lines[4].Text(ScriptRole::ValueName)));
  EXPECT_EQ("bin", Narrow(model.lines[4].Text(ScriptRole::Suffix)));
  EXPECT_EQ("Frostvale", Narrow(model.lines[5].Text(ScriptRole::Folder)));
  EXPECT_FALSE(model.lines[5].Present(ScriptRole::Key));
  EXPECT_TRUE(model.lines[6].required);
  EXPECT_EQ("game.exe", Narrow(model.lines[6].Text(ScriptRole::Path)));
  // A word is its place in the option's words; a Contains word is found
  // anywhere in the value.
  EXPECT_EQ(1, model.lines[7].word);
  EXPECT_EQ(0, model.lines[8].word);
  EXPECT_EQ(3, s.iconIndex);
  // The script has a small "d"; the kind is stored as a capital.
  EXPECT_EQ('D', model.lines[9].kind);
  // The last field takes the rest of the line, so its own colon survives the split.
  EXPECT_EQ("Frostvale: the game", Narrow(model.lines[9].Text(ScriptRole::DisplayName)));
}

TEST(ScriptModel, TheEleventhFinishActionAndTheFirstALine)
{
  std::vector<std::string> lines = {"Q:welcome:no", "A:Frost:vale"};
  for (int i = 0; i < 11; i++) lines.push_back("E:+:D:game.exe");
  lines.push_back("A:Other");
  const ScriptModel model = Read(lines);
  ASSERT_EQ(1u, model.diagnostics.size());
  EXPECT_EQ(13, model.diagnostics[0].line);
  EXPECT_EQ(ScriptLine::Ignored, model.lines[12].use);
  AutoArray<TokenLine> tokens;
  for (const std::string &line : lines) tokens.Add(Fields(line));
  CString name;
  // Works on the raw token lines without a model. It finds the A line although it isn't first,
  // keeps the colon in the name and doesn't let the later "Other" replace it.
  ASSERT_TRUE(ScriptAppName(tokens, name));
  EXPECT_EQ("Frost:vale", Narrow(name));
}
