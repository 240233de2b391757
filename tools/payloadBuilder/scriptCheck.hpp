// The payload builder's checks before it builds: it reads the install
// script and the string table as the setup will, and refuses, with the file,
// the line and what is wrong, whatever would make the setup fail or quietly
// do something else on the player's machine:
//   - a line the setup would ignore or that makes its parse fail (unknown
//     command, modifier or option, a missing field, a value the option does
//     not take, a line longer than the setup's line buffer, text that is not
//     UTF-8);
//   - a product file, directory copy, picture or wizard text that the script
//     names and the product (or the wizard's data folder) does not have, and
//     a file or folder of a later disc given to the build that the disc
//     does not have;
//   - a "$" reference to a key that the string table lacks or leaves empty
//     in any of its languages, a table row the table reader would run to the
//     end of the file (an unterminated quote), a table that is not UTF-8;
//   - a product file name that the code page the setup reads names in
//     cannot hold.
// It hands back the script as the setup splits it (every line ended by
// CR LF) with the byte count filled in when the script leaves it to the
// builder (no L line, or "L:" with no number): the installed size of every
// file the script copies.
// Things that only may be wrong (no uninstaller in the product for the U
// line, a side installer the options run but the payload lacks) are
// warnings: printed, not refused.
//
// The lines and fields are split by the setup's own code (SplitAtColon,
// ExpandText with the table loaded by LoadSetupTableFromMemory, the
// registry spec's CRegistryItem::Parse, StripCompressionSuffix); the field
// rules of each command follow the setup's parser, which ignores what it
// does not understand rather than saying so.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ScriptCheckFile
{
  std::string name;       // relative path, backslashes, UTF-8 (as on disk)
  std::string path;       // where it is
  int part = 1;           // -1 plain, 0 resource, 1-127 bank
  uint64_t installed = 0; // size as installed
};

struct ScriptCheckInput
{
  std::string scriptPath;  // for the messages
  std::string script;      // its bytes
  std::string stringsPath; // for the messages
  std::string strings;     // SETUP.CSV bytes
  std::vector<ScriptCheckFile> product;
  // The files of the wizard's data folder (the data bank) and of the
  // DirectX folder, named as above; empty when no folder was given.
  std::vector<ScriptCheckFile> data;
  std::vector<ScriptCheckFile> directx;
  std::string codePage = "1252";
  // The later discs whose content the build signs (--disc): the volume
  // label and every file of the disc, named relative to its root.
  struct Disc
  {
    std::string label;
    std::vector<ScriptCheckFile> files;
  };
  std::vector<Disc> discs;
  // One of the project's own test products: what a shipped product must
  // not do but a test product does on purpose (an uninstaller that no line
  // installs, the A line before the first U line, setup texts the table
  // leaves out) is a warning, not a refusal.
  bool testProduct = false;
  // Every warning is a refusal (for a publisher's build server), but for
  // those whose names are listed (each warning ends with its name in
  // brackets: "[setup-mode-box]").
  bool strict = false;
  std::vector<std::string> allowedWarnings;
};

struct ScriptCheckResult
{
  std::string script;  // the script to sign
  std::string strings; // the table to store, as the setup reads it
  int64_t totalBytes = 0;
  bool computedTotal = false;
  std::vector<std::string> errors;   // "<file>:<line>: <what>"
  std::vector<std::string> warnings; // the same form, ending with " [<name>]"
  std::vector<std::string> notes;    // what the builder mended itself (a byte-order mark)
};

// False with result.errors when the script or the table is refused.
bool CheckScript(const ScriptCheckInput &input, ScriptCheckResult &result);

// The setup's own text keys that a product's table must hold (those its
// windows and boxes can show), in the order the check lists them.
std::vector<std::string> SetupTextKeys();

// The edit distance of two texts (insertions, deletions, replacements), for
// the "did you mean" of a slip.
size_t EditDistance(const std::string &a, const std::string &b);

// The player's machine that the checker expands paths on: the setup's
// folders and environment with the longest names a player's Windows commonly
// gives them (a user name of 20 letters, the program-files folder of a
// 32-bit program on 64-bit Windows, documents and desktop below a
// synchronised folder), so that a path that fits there fits on nearly every
// player's machine. Texts in UTF-8.
struct PlayerFolders
{
  std::vector<std::pair<std::string, std::string>> environment; // name, value
  std::string documents, desktop; // the user's Shell Folders values Personal and Desktop
  std::string commonDocuments;    // the shared documents folder
};
const PlayerFolders &LongestPlayerFolders();

// The installed size of a product file: a name ending ".gz" or ".xz" whose
// bytes are in that form installs decompressed. False when they are
// damaged.
bool InstalledSizeOf(const std::string &path, const std::string &name, uint64_t &size, std::string &error);

// The name in the 8-bit form of the code page ("1252", ...); false when the
// name is no UTF-8 or holds a character that the code page lacks.
bool NameInCodePage(const std::string &utf8, const std::string &codePage, std::string &out);

// A resource name as Windows looks it up: the name's UTF-16, upper-cased as
// the system upper-cases the name it is asked for.
std::u16string ResourceNameOf(const std::string &utf8);

// Whether the program carries the public key whose signature record
// (setup.dat.qzsign) was made for the script: every public-key blob in the
// program is tried with the setup's own check. False with the reason.
bool CheckProgramKey(const std::string &program, const std::string &programName, const std::string &script,
                     const std::string &signature, std::string &error);
