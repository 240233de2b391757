// The install script's grammar in one place: its commands with their
// modifier letters, the options of its Q lines and its path macros. The
// script's reading (setupScriptModel.hpp, which both the setup's parser and
// the payload builder's check run) takes every command, modifier, option and
// option word from here, and so do the setup's path macros; the builder
// words its messages from these tables; a test holds both and
// docs/script.md to them.
#pragma once

#include "Setup/ClassLib/classLib.hpp"

#include <cstdint>
#include <string>
#include <vector>

class CSetupObject;

// What a modifier letter after the command letter says.
enum class ScriptModifier : uint8_t
{
  NoLog,      // D: the files are recorded in no uninstall log
  BaseFolder, // D, F: a path macro and a folder come first
  Condition,  // D, F: the last field is a condition; S: the first
  Arguments,  // S: the arguments follow the name
  Icon,       // S: an icon file follows the target
  IconIndex,  // S: an icon index follows
  Desktop,    // S: a desktop shortcut
  SendTo,     // S: a Send To shortcut
};

struct ScriptModifierRule
{
  char letter; // a capital; 0 ends a command's list
  ScriptModifier meaning;
};
constexpr int MaxScriptModifiers = 6;

// A command: the first character of a line's first field, upper-cased.
struct ScriptCommandRule
{
  char letter;
  // The modifier letters it takes after the command letter (capitals,
  // compared exactly), in the order they are read: a letter out of that
  // order is not read, unless anyOrder.
  ScriptModifierRule modifiers[MaxScriptModifiers];
  bool anyOrder;
  // Fields a line needs (the command's own counted); a shorter line is
  // ignored, or fails the whole parse when shortLineFails.
  int minFields;
  bool shortLineFails;
  // The form, as docs/script.md writes it.
  const char *form;
};

// The command of the letter (any case), or null.
const ScriptCommandRule *FindScriptCommand(CStringChar letter);
// Its modifier letters in their order ("NPC"), and the rule of one (null).
std::string ModifierLetters(const ScriptCommandRule &rule);
const ScriptModifierRule *FindModifier(const ScriptCommandRule &rule, CStringChar letter);
// Every command, in the order of docs/script.md.
const ScriptCommandRule *ScriptCommandsBegin();
const ScriptCommandRule *ScriptCommandsEnd();

// How the value of an option sets the setup object.
enum class ScriptOptionKind
{
  YesNo,     // "yes" true, "no" false (any case) into a flag; others: no change
  Words,     // one of the listed words (any case), each its own effect
  Contains,  // the word, as written, anywhere in the value
  Text,      // the value as it is
  List,      // the value appended to a list
  Registry,  // a registry value specification
  Program,   // a program to copy and run after the copy
};

// Each option, for what the code does with it beyond the table.
enum class ScriptOption
{
  DirectX,
  GameExplorer,
  PlayTask,
  SupportTask,
  FileType,
  FileTypeEx,
  Registry,
  TestVolumeLabel,
  OpenAL,
  Firewall,
  HardDest,
  Licence,
  Welcome,
  ShowResultOk,
  ForceInstall,
  LangPrefix,
  Info,
  AllUsers,
  RunApp,
};

struct ScriptOptionRule
{
  const CStringChar *name; // compared in any case
  ScriptOption id;
  ScriptOptionKind kind;
  // The words a value may be ("yes|no", "dialog|silent|no"), the word a
  // Contains option looks for, or "" for any text. A value's word is its
  // place in this list (ScriptLine::word): the DirectX mode and the
  // forceinstall value are that place.
  const char *values;
  // The flag of a YesNo option, the text of a Text option, the list of a
  // List option; null where the setting says what the words do
  // (ApplyOptionSetting).
  bool CSetupObject::*flag;
  CString CSetupObject::*text;
  CStringArray CSetupObject::*list;
};

// The option of the name (any case), or null.
const ScriptOptionRule *FindScriptOption(const CString &name);
// The words of its values, in their order.
std::vector<std::string> OptionWords(const ScriptOptionRule &rule);
const ScriptOptionRule *ScriptOptionsBegin();
const ScriptOptionRule *ScriptOptionsEnd();

// The folder a path macro starts from.
enum class PathMacroBase
{
  Documents,         // the user's documents folder
  AllUsersDocuments, // the shared documents folder
  Desktop,           // the user's desktop folder
  Temp,              // %temp%
  ProgramFiles,      // %ProgramFiles%
  ProgramFilesX86,   // %ProgramFiles(x86)% where it exists, else %ProgramFiles%
  AsWritten,         // the path itself (a full path), variables expanded
};

struct PathMacroRule
{
  const CStringChar *name; // compared in any case
  PathMacroBase base;
};

// The macro of the name (any case), or null: the setup then takes the path
// as it is, unexpanded.
const PathMacroRule *FindPathMacro(const CString &name);
const PathMacroRule *PathMacrosBegin();
const PathMacroRule *PathMacrosEnd();
