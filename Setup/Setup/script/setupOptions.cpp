// The script's Q lines: Q:<option>:<value>. The reading finds the option
// and the value's word (setupScriptModel.cpp); a value that matches none of
// the listed words leaves the field as it is; an unknown option is ignored.
#include "Setup/Setup/script/setupExpand.hpp"
#include "Setup/Setup/script/setupGrammar.hpp"
#include "Setup/Setup/script/setupParse.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/base/setupTexts.hpp"

namespace
{
bool Is(const CString &text, const CStringChar *word) { return text.CompareNoCase(word) == 0; }
} // namespace

void ApplyOptionSetting(CSetupObject &setup, const ScriptLine &line)
{
  const ScriptOptionRule *rule = line.option;
  if (line.use != ScriptLine::Used || !rule) return;
  const CString value = line.Text(ScriptRole::Value);
  // What a flag, a text or a list takes is the grammar's; so are the words,
  // whose place (line.word, -1 for none) says what they set.
  switch (rule->kind)
  {
  case ScriptOptionKind::YesNo:
    if (rule->flag && line.word >= 0) setup.*rule->flag = line.word == 0; // "yes|no"
    return;
  case ScriptOptionKind::Text:
    if (rule->text) setup.*rule->text = value;
    return;
  case ScriptOptionKind::List:
    if (rule->list) (setup.*rule->list).Add(value);
    return;
  default: break;
  }
  if (line.word < 0) return;
  switch (rule->id)
  {
  case ScriptOption::DirectX: setup._directXMode = line.word; break;           // "dialog|silent|no"
  case ScriptOption::ForceInstall: setup._forceInstall = line.word; break;     // "no|yes|silent"
  case ScriptOption::TestVolumeLabel: GTestVolumeLabel = line.word == 0; break; // "yes|no"
  case ScriptOption::OpenAL:                                                    // "no|silent|yes"
    if (line.word < 2) setup._runOpenAL = line.word == 1;
    break;
  case ScriptOption::LangPrefix: GLanguageSuffixes = GLanguageSuffixesShort; break; // "short"
  case ScriptOption::Info: setup._showInfo = true; break;                           // contains "yes"
  case ScriptOption::AllUsers: setup._allUsersChoice = false; break;               // contains "no"
  default: break;
  }
}

void ResolveOption(CSetupObject &setup, const ScriptLine &line)
{
  if (line.use != ScriptLine::Used || !line.option) return;
  switch (line.option->id)
  {
  case ScriptOption::Registry:
  {
    CRegistryItem item;
    if (item.Parse(line.Text(ScriptRole::Value))) setup._registryItems.Add(item);
    return;
  }
  case ScriptOption::RunApp:
  {
    const CString file = line.Text(ScriptRole::Source);
    CSetupFileItem *copy = new CSetupFileItem();
    copy->_source = file;
    copy->_target = StripCompressionSuffix(file);
    copy->_part = (int8_t)setup.FindFileListPart(file);
    copy->_disc = setup._currentDisc;
    setup._copyQueue.Add(copy);
    CSetupFileItem *run = new CSetupFileItem();
    run->_target = copy->_target;
    run->_arguments = line.Text(ScriptRole::Arguments);
    run->_condition = line.Text(ScriptRole::Condition);
    setup._runApps.Add(run);
    return;
  }
  default: ApplyOptionSetting(setup, line); return;
  }
}

bool CRegistryItem::Parse(const CString &definition)
{
  CString valueName, rest, type, afterType, root, afterRoot, key, data;
  if (!SplitAtColon(definition, valueName, rest)) return false;
  if (!SplitAtColon(rest, type, afterType) || !Is(type, CSTR("string"))) return false;
  if (!SplitAtColon(afterType, root, afterRoot)) return false;
  SetupRegistryRoot parsedRoot;
  if (Is(root, CSTR("hklm")))
    parsedRoot = SetupRootLocalMachine;
  else if (Is(root, CSTR("hkcu")))
    parsedRoot = SetupRootCurrentUser;
  else if (Is(root, CSTR("hkcr")))
    parsedRoot = SetupRootClassesRoot;
  else
    return false;
  if (!SplitAtColon(afterRoot, key, data)) return false;
  _isString = 1;
  _valueName = valueName;
  _root = parsedRoot;
  _key = key;
  _data = data;
  return true;
}
