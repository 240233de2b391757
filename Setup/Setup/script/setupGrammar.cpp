#include "Setup/Setup/script/setupGrammar.hpp"

#include "Setup/Setup/setupObject.hpp"

#include <iterator>

namespace
{
CStringChar Upper(CStringChar c) { return (c >= 'a' && c <= 'z') ? (CStringChar)(c - 'a' + 'A') : c; }

const ScriptCommandRule Commands[] = {
  {'/', "", 1, false, "// text"},
  {';', "", 1, false, "; text"},
  {'A', "", 2, false, "A:<name>"},
  {'B', "", 2, false, "B:<file name>"},
  {'C', "", 4, true, "C:<volume label>:<marker file>:<folder>"},
  {'D', "NPC", 3, false, "D[N][P][C]:[<macro>:<folder>:]<source>:<target>[:<condition>]"},
  {'E', "", 1, false, "E:<+ or ->:<base>:<path>[|<label>]"},
  {'O', "", 1, false, "O:<+ or ->:<base>:<path>[|<label>]"},
  {'W', "", 1, false, "W:<+ or ->:<base>:<path>[|<label>]"},
  {'F', "PC", 3, false, "F[P][C]:[<macro>:<folder>:]<source>:<target>[:<condition>]"},
  {'G', "", 2, false, "G:<group>"},
  {'I', "", 1, false, "I:<macro>:<default>[:<key>:<value name>[:<suffix>]]"},
  {'J', "", 2, false, "J:<folder name>"},
  {'L', "", 2, false, "L:<bytes>"},
  {'M', "", 2, false, "M:<program>"},
  {'P', "", 3, false, "P:<bitmap>:<weight>"},
  {'Q', "", 3, false, "Q:<option>:<value>"},
  {'R', "", 2, false, "R:<key>"},
  {'S', "CAILDT", 1, false, "S[C][A][I][L][D|T]:[<condition>:]<name>:[<arguments>:]<target>[:<icon file>][:<icon index>]"},
  {'T', "", 2, false, "T:<file> or T:R:<file>"},
  {'U', "", 2, false, "U:<kind>:..."},
  {'X', "", 3, false, "X:<source>:<target>"},
  {'Z', "", 2, false, "Z:true"},
};

using K = ScriptOptionKind;
const ScriptOptionRule Options[] = {
  {CSTR("directx"), K::Words, "dialog|silent|no", nullptr, nullptr, nullptr},
  {CSTR("gameexplorer"), K::Text, "", nullptr, &CSetupObject::_gameExplorer, nullptr},
  {CSTR("geplaytask"), K::List, "", nullptr, nullptr, &CSetupObject::_gePlayTasks},
  {CSTR("gesupporttask"), K::List, "", nullptr, nullptr, &CSetupObject::_geSupportTasks},
  {CSTR("filetype"), K::List, "", nullptr, nullptr, &CSetupObject::_fileTypes},
  {CSTR("filetypeex"), K::List, "", nullptr, nullptr, &CSetupObject::_fileTypesEx},
  {CSTR("registry"), K::Registry, "", nullptr, nullptr, nullptr},
  {CSTR("testVolumeLabel"), K::Words, "yes|no", nullptr, nullptr, nullptr},
  {CSTR("openAL"), K::Words, "no|silent|yes", nullptr, nullptr, nullptr},
  {CSTR("firewall"), K::List, "", nullptr, nullptr, &CSetupObject::_firewallEntries},
  {CSTR("harddest"), K::YesNo, "yes|no", &CSetupObject::_hardDest, nullptr, nullptr},
  {CSTR("license"), K::YesNo, "yes|no", &CSetupObject::_showLicence, nullptr, nullptr},
  {CSTR("welcome"), K::YesNo, "yes|no", &CSetupObject::_showWelcome, nullptr, nullptr},
  {CSTR("showresultok"), K::YesNo, "yes|no", &CSetupObject::_showResultOk, nullptr, nullptr},
  {CSTR("forceinstall"), K::Words, "no|yes|silent", nullptr, nullptr, nullptr},
  {CSTR("langprefix"), K::Words, "short", nullptr, nullptr, nullptr},
  {CSTR("info"), K::Contains, "yes", nullptr, nullptr, nullptr},
  {CSTR("allusers"), K::Contains, "no", nullptr, nullptr, nullptr},
  {CSTR("runapp"), K::Program, "", nullptr, nullptr, nullptr},
};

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

const ScriptCommandRule *FindScriptCommand(CStringChar letter)
{
  for (const ScriptCommandRule &rule : Commands)
    if ((CStringChar)rule.letter == Upper(letter)) return &rule;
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
const ScriptOptionRule *ScriptOptionsBegin() { return std::begin(Options); }
const ScriptOptionRule *ScriptOptionsEnd() { return std::end(Options); }

const PathMacroRule *FindPathMacro(const CString &name)
{
  for (const PathMacroRule &rule : Macros)
    if (name.CompareNoCase(rule.name) == 0) return &rule;
  return nullptr;
}
const PathMacroRule *PathMacrosBegin() { return std::begin(Macros); }
const PathMacroRule *PathMacrosEnd() { return std::end(Macros); }
