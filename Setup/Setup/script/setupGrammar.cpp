/*
 * Holds the script language as three constant tables: commands by letter, options by name and path
 * macros by name. The Find functions search a table from its start and return a pointer to the
 * row, or null when nothing matches. The rows are static, so these pointers stay valid while the
 * program runs and must not be freed. The Begin and End functions expose the same rows for walking
 * a whole table, so a new row reaches both uses.
 */
#include "Setup/Setup/script/setupGrammar.hpp"

#include "Setup/Setup/setupObject.hpp"

#include <iterator>

namespace
{
// Folds ASCII letters only, so the result does not depend on the locale, and "/" and ";" pass
// unchanged.
CStringChar Upper(CStringChar c) { return (c >= 'a' && c <= 'z') ? (CStringChar)(c - 'a' + 'A') : c; }

using M = ScriptModifier;
// Command letters must be upper case here, because FindScriptCommand raises only the letter it is
// given. A modifier letter has meaning only within its row: "D" is a command of its own, but after
// "S" it selects the desktop.
const ScriptCommandRule Commands[] = {
  {'/', {}, false, 1, false, "// text"},
  {';', {}, false, 1, false, "; text"},
  {'A', {}, false, 2, false, "A:<name>"},
  {'B', {}, false, 2, false, "B:<file name>"},
  {'C', {}, false, 4, true, "C:<volume label>:<marker file>:<folder>"},
  {'D', {{'N', M::NoLog}, {'P', M::BaseFolder}, {'C', M::Condition}}, false, 3, false,
   "D[N][P][C]:[<macro>:<folder>:]<source>:<target>[:<condition>]"},
  {'E', {}, false, 1, false, "E:<+ or ->:<base>:<path>[|<label>]"},
  {'O', {}, false, 1, false, "O:<+ or ->:<base>:<path>[|<label>]"},
  {'W', {}, false, 1, false, "W:<+ or ->:<base>:<path>[|<label>]"},
  {'F', {{'P', M::BaseFolder}, {'C', M::Condition}}, false, 3, false,
   "F[P][C]:[<macro>:<folder>:]<source>:<target>[:<condition>]"},
  {'G', {}, false, 2, false, "G:<group>"},
  {'I', {}, false, 1, false, "I:<macro>:<default>[:<key>:<value name>[:<suffix>]]"},
  {'J', {}, false, 2, false, "J:<folder name>"},
  {'L', {}, false, 2, false, "L:<bytes>"},
  {'M', {}, false, 2, false, "M:<program>"},
  {'P', {}, false, 3, false, "P:<bitmap>:<weight>"},
  {'Q', {}, false, 3, false, "Q:<option>:<value>"},
  {'R', {}, false, 2, false, "R:<key>"},
  {'S',
   {{'C', M::Condition},
    {'A', M::Arguments},
    {'I', M::Icon},
    {'L', M::IconIndex},
    {'D', M::Desktop},
    {'T', M::SendTo}},
   true, 1, false,
   "S[C][A][I][L][D|T]:[<condition>:]<name>:[<arguments>:]<target>[:<icon file>][:<icon index>]"},
  {'T', {}, false, 2, false, "T:<file> or T:R:<file>"},
  {'U', {}, false, 2, false, "U:<kind>:..."},
  {'X', {}, false, 3, false, "X:<source>:<target>"},
  {'Z', {}, false, 2, false, "Z:true"},
};

using K = ScriptOptionKind;
using O = ScriptOption;
// The last three columns point to the CSetupObject member that takes the value. A YesNo row fills
// the first, a Text row the second and a List row the third; rows of the other kinds leave all
// three null. A new row must keep kind and column in step.
const ScriptOptionRule Options[] = {
  {CSTR("directx"), O::DirectX, K::Words, "dialog|silent|no", nullptr, nullptr, nullptr},
  {CSTR("gameexplorer"), O::GameExplorer, K::Text, "", nullptr, &CSetupObject::_gameExplorer, nullptr},
  {CSTR("geplaytask"), O::PlayTask, K::List, "", nullptr, nullptr, &CSetupObject::_gePlayTasks},
  {CSTR("gesupporttask"), O::SupportTask, K::List, "", nullptr, nullptr, &CSetupObject::_geSupportTasks},
  {CSTR("filetype"), O::FileType, K::List, "", nullptr, nullptr, &CSetupObject::_fileTypes},
  {CSTR("filetypeex"), O::FileTypeEx, K::List, "", nullptr, nullptr, &CSetupObject::_fileTypesEx},
  {CSTR("registry"), O::Registry, K::Registry, "", nullptr, nullptr, nullptr},
  {CSTR("testVolumeLabel"), O::TestVolumeLabel, K::Words, "yes|no", nullptr, nullptr, nullptr},
  {CSTR("openAL"), O::OpenAL, K::Words, "no|silent|yes", nullptr, nullptr, nullptr},
  {CSTR("firewall"), O::Firewall, K::List, "", nullptr, nullptr, &CSetupObject::_firewallEntries},
  {CSTR("harddest"), O::HardDest, K::YesNo, "yes|no", &CSetupObject::_hardDest, nullptr, nullptr},
  {CSTR("license"), O::Licence, K::YesNo, "yes|no", &CSetupObject::_showLicence, nullptr, nullptr},
  {CSTR("welcome"), O::Welcome, K::YesNo, "yes|no", &CSetupObject::_showWelcome, nullptr, nullptr},
  {CSTR("showresultok"), O::ShowResultOk, K::YesNo, "yes|no", &CSetupObject::_showResultOk, nullptr, nullptr},
  {CSTR("forceinstall"), O::ForceInstall, K::Words, "no|yes|silent", nullptr, nullptr, nullptr},
  {CSTR("langprefix"), O::LangPrefix, K::Words, "short", nullptr, nullptr, nullptr},
  {CSTR("info"), O::Info, K::Contains, "yes", nullptr, nullptr, nullptr},
  {CSTR("allusers"), O::AllUsers, K::Contains, "no", nullptr, nullptr, nullptr},
  {CSTR("runapp"), O::RunApp, K::Program, "", nullptr, nullptr, nullptr},
};

// Several names may share one base, as "S", "programs" and "programfiles" do. Names are compared
// whole, so "programs" does not catch "programs(x86)" and the order of the rows does not matter.
const PathMacroRule Macros[] = {
  {CSTR("documents"), PathMacroBase::Documents},
  {CSTR("allusersdocuments"), PathMacroBase::AllUsersDocuments},
  {CSTR("desktop"), PathMacroBase::Desktop},
  {CSTR("temp"), PathMacroBase::Temp},
  {CSTR("tmp"), PathMacroBase::Temp},
  {CSTR("S"), PathMacroBase::ProgramFiles},
  {CSTR("programs"), PathMacroBase::ProgramFiles},
  {CSTR("programfiles"), PathMacroBase::ProgramFiles},
  {CSTR("Sx86"), PathMacroBase::ProgramFilesX86},
  {CSTR("programs(x86)"), PathMacroBase::ProgramFilesX86},
  {CSTR("programfiles(x86)"), PathMacroBase::ProgramFilesX86},
  {CSTR("N"), PathMacroBase::AsWritten},
};
} // namespace

// Either case finds the row: "d" and "D" give the same rule.
const ScriptCommandRule *FindScriptCommand(CStringChar letter)
{
  for (const ScriptCommandRule &rule : Commands)
    if ((CStringChar)rule.letter == Upper(letter)) return &rule;
  return nullptr;
}
// The letters come in table order: "NPC" for the command D, an empty string for a command without
// modifiers.
std::string ModifierLetters(const ScriptCommandRule &rule)
{
  std::string letters;
  for (const ScriptModifierRule &m : rule.modifiers)
    if (m.letter) letters += m.letter;
  return letters;
}

const ScriptModifierRule *FindModifier(const ScriptCommandRule &rule, CStringChar letter)
{
  // A slot with letter zero is unused and must not match a zero passed in. Unlike the command
  // letter, the modifier is compared as given, so a lower case one is not found here.
  for (const ScriptModifierRule &m : rule.modifiers)
    if (m.letter && (CStringChar)m.letter == letter) return &m;
  return nullptr;
}

const ScriptCommandRule *ScriptCommandsBegin() { return std::begin(Commands); }
const ScriptCommandRule *ScriptCommandsEnd() { return std::end(Commands); }

const ScriptOptionRule *FindScriptOption(const CString &name)
{
  for (const ScriptOptionRule &rule : Options)
    if (name.CompareNoCase(rule.name) == 0) return &rule;
  return nullptr;
}
std::vector<std::string> OptionWords(const ScriptOptionRule &rule)
{
  std::vector<std::string> words;
  const std::string text = rule.values;
  // For "yes|no" the bar is at 3, giving "yes"; the next start is 4 and the end 6 stands in for a
  // bar, giving "no"; start 7 then ends the loop. An empty text gives no words.
  for (size_t start = 0; start <= text.size();)
  {
    size_t bar = text.find('|', start);
    if (bar == std::string::npos) bar = text.size();
    if (bar > start) words.push_back(text.substr(start, bar - start));
    start = bar + 1;
  }
  return words;
}

const ScriptOptionRule *ScriptOptionsBegin() { return std::begin(Options); }
const ScriptOptionRule *ScriptOptionsEnd() { return std::end(Options); }

const PathMacroRule *FindPathMacro(const CString &name)
{
  for (const PathMacroRule &rule : Macros)
    if (name.CompareNoCase(rule.name) == 0) return &rule;
  return nullptr;
}
// End is one past the last row and must not be read.
const PathMacroRule *PathMacrosBegin() { return std::begin(Macros); }
const PathMacroRule *PathMacrosEnd() { return std::end(Macros); }
