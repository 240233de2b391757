// The install script's grammar in one place: its commands, the options of
// its Q lines and its path macros. The setup's parser (ParseScript,
// ParseOption, ExpandPathMacro) looks every command, option and macro up
// here, and so does the payload builder's check, which words its messages
// from these tables; a test holds both and docs/script.md to them.
#pragma once

#include "Setup/ClassLib/classLib.hpp"

class CSetupObject;

// A command: the first character of a line's first field, upper-cased.
struct ScriptCommandRule
{
  char letter;
  // The modifier letters it takes after the command letter (capitals), in
  // the order the parser reads them; "" for none.
  const char *modifiers;
  // Fields a line needs (the command's own counted); a shorter line is
  // ignored, or fails the whole parse when shortLineFails.
  int minFields;
  bool shortLineFails;
  // The form, as docs/script.md writes it.
  const char *form;
};

// The command of the letter (any case), or null.
const ScriptCommandRule *FindScriptCommand(CStringChar letter);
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

struct ScriptOptionRule
{
  const CStringChar *name; // compared in any case
  ScriptOptionKind kind;
  // The words a value may be ("yes|no", "dialog|silent|no"), the word a
  // Contains option looks for, or "" for any text.
  const char *values;
  // The flag of a YesNo option, the text of a Text option, the list of a
  // List option; null where the parser says what the words do.
  bool CSetupObject::*flag;
  CString CSetupObject::*text;
  CStringArray CSetupObject::*list;
};

// The option of the name (any case), or null.
const ScriptOptionRule *FindScriptOption(const CString &name);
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
