// The script's reading: what each tokenized line says, by the grammar's
// tables (setupGrammar.hpp), with nothing looked up outside the line. The
// setup's parser reads the script so and then resolves the lines against the
// payload, the registry and the folders (ParseScript); the payload builder's
// check reads it the same way and checks what it says against the product,
// the table and the discs. So each rule of a command's fields and modifiers,
// the I line's forms, the T and U forms and what an option's words are, is
// written here once.
//
// Whatever the reading passes over (a line too short for its command, a
// modifier letter it does not read, an option it does not know, a value
// none of whose words it takes) or that makes the parse fail gets a
// diagnostic with the line and the field.
#pragma once

#include "Setup/Setup/script/setupGrammar.hpp"
#include "Setup/Setup/setupObject.hpp"

#include <cstdint>
#include <string>
#include <vector>

// What a U line is, by its kind's first letter (any case).
enum class ScriptUninstall : uint8_t
{
  None,          // no U line
  DeleteFolder,  // U:S:<folder>, removed below the install folder at the end
  DeleteFile,    // U:F:<file>, deleted there at the end
  CloseLog,      // U:N, the most recent open log closed
  UpgradeMarker, // U:U:<marker>
  UserData,      // U:P:<record>
  Log,           // U:<kind>:<uninstaller>:<registration name>:<display name> (any other kind, an empty one too)
};

// What a field of a line is.
enum class ScriptRole : uint8_t
{
  Value,       // A, B, G, J, M, R, Z: the text; Q: the option's value; U:S, U:F, U:P, U:U
  Macro,       // D, F with P; I: the path macro
  Folder,      // D, F with P: the folder below the macro; C: the folder on the disc; I: the default folder
  Source,      // D, F, X: the source; Q:runapp: the program
  Target,      // D, F, X: the target; S: the shortcut's target
  Condition,   // D, F with C, S with C, Q:runapp
  Name,        // S: the shortcut's name; P: the bitmap; U: the registration name
  Arguments,   // S with A, Q:runapp
  Icon,        // S with I
  IconIndex,   // S with L
  Key,         // I: the product key whose value holds an installed folder
  ValueName,   // I: that value
  Suffix,      // I: what follows the installed folder
  Weight,      // P
  Option,      // Q: the option's name
  Kind,        // U: the kind
  Uninstaller, // U: the uninstaller's path
  DisplayName, // U
  Label,       // C: the volume label
  Marker,      // C: the marker file
  Path,        // T
  Count,
};

// Where a role's text lies: one field, fields joined with ":" (the I line's
// N form joins two, written "drive:path"), or the rest of the line.
struct ScriptSpan
{
  static constexpr int8_t Rest = -1;
  int8_t first = -1; // -1: the line has no such role
  int8_t count = 1;  // Rest: from first to the end
};

struct ScriptDiagnostic
{
  int line;  // from 1
  int field; // 0 the command and its modifiers, 1 the first field after it
  bool fails; // the setup's parse fails on it; otherwise it passes the line or the field over
  std::string text;
};

// One line as the setup reads it.
struct ScriptLine
{
  enum Use : uint8_t
  {
    Used,    // the setup acts on the line
    Ignored, // the setup passes it over (a diagnostic says why)
    Fails,   // the line makes the parse fail
  };

  int number = 0;                          // from 1
  CStringChar command = 0;                 // the first character, upper-cased; 0 for an empty first field
  const ScriptCommandRule *rule = nullptr; // null: no command of the grammar
  Use use = Used;
  // The setup's debug mode shows the line as not recognised (an unknown
  // command, a "/" line without a second field that begins with "/").
  bool unrecognized = false;
  uint32_t modifiers = 0; // bit (1 << ScriptModifier) for each read
  int unreadModifier = 0; // the place in the first field of the first letter not read, 0 for none
  TokenLine fields;
  ScriptSpan spans[(int)ScriptRole::Count];
  // Q: the option, and the place of the value's word in its words (-1:
  // none; for a Contains option 0 when the value holds the word).
  const ScriptOptionRule *option = nullptr;
  int word = -1;
  // U: the kind's letter, upper-cased (0 for an empty kind field), and
  // what it makes the line.
  CStringChar kind = 0;
  ScriptUninstall uninstall = ScriptUninstall::None;
  // L: the byte count.
  int64_t total = 0;
  // P: the weight (0 when it is no number); S with L: the icon index (0
  // when it is no number).
  double weight = 0;
  int32_t iconIndex = -1;
  // T: the R form.
  bool required = false;

  bool Has(ScriptModifier m) const { return (modifiers >> (int)m) & 1; }
  // A log whose kind D says that its uninstaller's path lies below the
  // install folder.
  bool InstallDirRelative() const { return uninstall == ScriptUninstall::Log && kind == 'D'; }
  bool HasRole(ScriptRole r) const { return spans[(int)r].first >= 0; }
  // The role's first field, -1 without one.
  int FieldOf(ScriptRole r) const { return spans[(int)r].first; }
  // Whether the line has that field at all (a role beyond the line's end
  // keeps the item's default).
  bool Present(ScriptRole r) const { return HasRole(r) && FieldOf(r) < fields.Size(); }
  // The role's text; empty without it.
  CString Text(ScriptRole r) const;
};

// The letters joined as a sentence lists them: "N, P and C".
std::string ListedLetters(const std::string &letters);

// What the lines read so far leave for the next.
struct ScriptReadState
{
  int finishActions = 0; // E, O and W lines (the setup takes MaxFinishActions)
  int openLogs = 0;      // uninstall logs opened and not closed by U:N
};

// Reads one tokenized line; number counts from 1. Diagnostics go to the end
// of diagnostics.
ScriptLine ReadScriptLine(const TokenLine &tokens, int number, ScriptReadState &state,
                          std::vector<ScriptDiagnostic> &diagnostics);

struct ScriptModel
{
  std::vector<ScriptLine> lines; // one per line, in order
  std::vector<ScriptDiagnostic> diagnostics;
};
ScriptModel ReadScript(const AutoArray<TokenLine> &tokens);

// The first A line's name, as the parse will set it; false without one.
bool ScriptAppName(const AutoArray<TokenLine> &tokens, CString &name);

// A 64-bit integer in C notation at the start of the text (decimal, 0x
// hexadecimal, a leading 0 octal); false when it has no digits.
bool ReadScriptInteger(const CString &text, int64_t &value);
