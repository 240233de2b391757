// The script's Q lines: Q:<option>:<value>. Option names compare in any
// letter case, and so do values, except where a value "contains" a word
// (a case-sensitive substring test). A value that matches none of the
// listed words leaves the field as it is; an unknown option is ignored. The
// options are the grammar's (setupGrammar.hpp).
#include "Setup/Setup/script/setupExpand.hpp"
#include "Setup/Setup/script/setupGrammar.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/base/setupTexts.hpp"

namespace
{
bool Is(const CString &text, const CStringChar *word) { return text.CompareNoCase(word) == 0; }

// Sets flag from "no" (false) and "yes" (true).
void YesNo(const CString &value, bool &flag)
{
  if (Is(value, CSTR("no")))
    flag = false;
  else if (Is(value, CSTR("yes")))
    flag = true;
}
} // namespace

void CSetupObject::ParseOption(const TokenLine &t)
{
  if (t.Size() < 3) return;
  const CString option = t.Field(1);
  const CString value = t.JoinFrom(2);
  const ScriptOptionRule *rule = FindScriptOption(option);
  if (!rule) return;
  // What a flag, a text or a list takes is the grammar's; the words of the
  // other options are read here.
  switch (rule->kind)
  {
  case ScriptOptionKind::YesNo:
    if (rule->flag) YesNo(value, this->*rule->flag);
    return;
  case ScriptOptionKind::Text:
    if (rule->text) this->*rule->text = value;
    return;
  case ScriptOptionKind::List:
    if (rule->list) (this->*rule->list).Add(value);
    return;
  default: break;
  }
  if (Is(option, CSTR("directx")))
  {
    if (Is(value, CSTR("silent")))
      _directXMode = 1;
    else if (Is(value, CSTR("no")))
      _directXMode = 2;
    else if (Is(value, CSTR("dialog")))
      _directXMode = 0;
  }
  else if (Is(option, CSTR("registry")))
  {
    CRegistryItem item;
    if (item.Parse(value)) _registryItems.Add(item);
  }
  else if (Is(option, CSTR("testVolumeLabel")))
    YesNo(value, GTestVolumeLabel);
  else if (Is(option, CSTR("openAL")))
  {
    if (Is(value, CSTR("no")))
      _runOpenAL = false;
    else if (Is(value, CSTR("silent")))
      _runOpenAL = true;
  }
  else if (Is(option, CSTR("forceinstall")))
  {
    if (Is(value, CSTR("no")))
      _forceInstall = 0;
    else if (Is(value, CSTR("yes")))
      _forceInstall = 1;
    else if (Is(value, CSTR("silent")))
      _forceInstall = 2;
  }
  else if (Is(option, CSTR("langprefix")))
  {
    if (Is(value, CSTR("short"))) GLanguageSuffixes = GLanguageSuffixesShort;
  }
  else if (Is(option, CSTR("info")))
  {
    if (value.Find(CSTR("yes")) >= 0) _showInfo = true;
  }
  else if (Is(option, CSTR("allusers")))
  {
    if (value.Find(CSTR("no")) >= 0) _allUsersChoice = false;
  }
  else if (Is(option, CSTR("runapp")))
  {
    const CString file = t.Field(2);
    CSetupFileItem *copy = new CSetupFileItem();
    copy->_source = file;
    copy->_target = StripCompressionSuffix(file);
    copy->_part = (int8_t)FindFileListPart(file);
    copy->_disc = _currentDisc;
    _copyQueue.Add(copy);
    CSetupFileItem *run = new CSetupFileItem();
    run->_target = copy->_target;
    run->_arguments = t.Field(3);
    run->_condition = t.Field(4);
    _runApps.Add(run);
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
