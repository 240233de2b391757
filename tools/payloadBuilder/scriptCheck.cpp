#include "tools/payloadBuilder/scriptCheck.hpp"

#include "Setup/Platform/system.hpp"
#include "Setup/Setup/script/setupExpand.hpp"
#include "Setup/Setup/script/setupGrammar.hpp"
#include "Setup/Setup/script/setupParse.hpp"
#include "Setup/Setup/script/setupScriptModel.hpp"
#include "Setup/Setup/script/setupSystemQueries.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/base/setupSignature.hpp"
#include "Setup/Setup/script/setupScript.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "enginelib/PreprocC/memPreprocessor.hpp"
#include "enginelib/QStream/qGzStream.hpp"
#include "enginelib/QStream/qLzmaStream.hpp"
#include "enginelib/QStream/qOStream.hpp"
#include "enginelib/Stringtable/stringtable.hpp"
#include "foundation/Framework/appFrame.hpp"
#include "foundation/Strings/utf16.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <fstream>
#include <iconv.h>
#include <locale.h>
#include <algorithm>
#include <map>
#include <memory>
#include <set>

namespace
{
// ---------------------------------------------------------------- text helpers

std::string Lower(std::string text)
{
  for (char &c : text)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return text;
}

bool EqualNoCase(const std::string &a, const std::string &b) { return Lower(a) == Lower(b); }

bool StartsWithNoCase(const std::string &text, const std::string &prefix)
{
  return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

std::string Utf8(const CString &text) { return text.ToUtf8(); }

// "1 file", "2 files".
std::string Count(size_t n, const std::string &thing)
{
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

// A name as a person reads it: letters without their accents, in small
// letters (so "CHATEAU.dat" and "Château.dat" read alike).
std::string Folded(const std::string &utf8)
{
  // The Latin-1 letters from U+00C0 on, by the letter they are written on.
  static const char Base[] = "aaaaaaaceeeeiiiidnooooo*ouuuuyts"
                             "aaaaaaaceeeeiiiidnooooo/ouuuuyty";
  CString text = CString::FromUtf8(utf8);
  std::string out;
  for (int i = 0; i < text.GetLength(); i++)
  {
    unsigned c = (unsigned)text[i];
    if (c >= 'A' && c <= 'Z')
      out += (char)(c - 'A' + 'a');
    else if (c >= 0xC0 && c <= 0xFF)
      out += Base[c - 0xC0];
    else if (c < 0x80)
      out += (char)c;
  }
  return out;
}

// The candidate nearest to the name as a person reads it, when it is near
// enough to be a slip (an accent left out, a letter case, a letter or two
// wrong); "" otherwise.
std::string Nearest(const std::string &name, const std::vector<std::string> &candidates)
{
  const std::string folded = Folded(name);
  std::string best;
  size_t bestDistance = std::max<size_t>(2, folded.size() / 4) + 1;
  for (const std::string &candidate : candidates)
  {
    if (candidate == name) continue;
    size_t d = EditDistance(folded, Folded(candidate));
    if (d < bestDistance) best = candidate, bestDistance = d;
  }
  return best;
}

// Whether the bytes are well-formed UTF-8 (and hold no zero byte).
bool IsUtf8(const std::string &bytes) { return IsWellFormedUtf8(bytes.data(), bytes.size()); }

bool ReadBytes(const std::string &path, std::string &bytes, size_t limit = std::string::npos)
{
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.clear();
  char buffer[65536];
  while (bytes.size() < limit && in)
  {
    in.read(buffer, (std::streamsize)std::min(sizeof buffer, limit - bytes.size()));
    bytes.append(buffer, (size_t)in.gcount());
  }
  return true;
}

// ---------------------------------------------------------------- the table

// One row of the CSV text as the table reader splits it: its cells and the
// line it starts on. The reader runs a quoted cell without its closing quote
// to the end of the data; that is reported with the line of the quote.
struct CsvRow
{
  int line = 0;
  std::vector<std::string> cells;
};

// A line inside a quoted cell that begins as a row would (a key and a
// comma): most likely a row that a quote left open earlier swallowed.
struct SwallowedRow
{
  std::string key;
  int line;
  int quoteLine;
};

// The key of a row that would begin at text[i], or "".
std::string RowKeyAt(const std::string &text, size_t i)
{
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) i++;
  size_t start = i;
  while (i < text.size() && (isalnum((unsigned char)text[i]) || text[i] == '_')) i++;
  return i > start && i < text.size() && text[i] == ',' ? text.substr(start, i - start) : std::string();
}

// The rows of the table as the table reader splits them (its own cell
// reader): false with the line of a quote that nothing closes. A line end
// inside a quoted text followed by what begins like a row is noted.
bool SplitCsv(const std::string &text, std::vector<CsvRow> &rows, int &openQuoteLine,
              std::vector<SwallowedRow> &swallowed)
{
  QIStrStream in(text.data(), (int)text.size());
  AutoArray<StringtableCsvCell> cells;
  SplitStringtableCsv(in, cells);
  CsvRow row;
  for (int i = 0; i < cells.Size(); i++)
  {
    const StringtableCsvCell &cell = cells[i];
    if (row.cells.empty()) row.line = cell._line;
    const std::string value(cell._text.Data(), (size_t)cell._text.GetLength());
    if (cell._quoted && !cell._closed)
    {
      openQuoteLine = cell._line;
      return false;
    }
    if (cell._quoted)
    {
      int line = cell._line;
      for (size_t at = 0; at < value.size(); at++)
      {
        char c = value[at];
        if (c != '\n' && !(c == '\r' && (at + 1 >= value.size() || value[at + 1] != '\n'))) continue;
        line++;
        std::string key = RowKeyAt(value, at + 1);
        if (!key.empty()) swallowed.push_back(SwallowedRow{key, line, cell._line});
      }
    }
    row.cells.push_back(value);
    if (cell._endsRow)
    {
      rows.push_back(row);
      row = CsvRow();
    }
  }
  if (!row.cells.empty()) rows.push_back(row);
  return true;
}

// A small table in UTF-16 with its byte-order mark.
std::string Utf16Sample(bool littleEndian)
{
  std::string out = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
  for (char c : std::string("LANGUAGE,English\r\nK,v\r\n"))
    out += littleEndian ? std::string(1, c) + '\0' : std::string(1, '\0') + c;
  return out;
}

// The languages the setup chooses a column for (the setup's own table).
bool IsSetupLanguage(const std::string &name)
{
  for (const SetupLanguage *l = SetupLanguagesBegin(); l != SetupLanguagesEnd(); l++)
    if (EqualNoCase(name, l->_name)) return true;
  return false;
}

std::string SetupLanguageNames()
{
  std::string names;
  for (const SetupLanguage *l = SetupLanguagesBegin(); l != SetupLanguagesEnd(); l++)
    names += (names.empty() ? "" : ", ") + std::string(l->_name);
  return names;
}

// The keys the setup's own windows and boxes read, and when the player can
// see each.
enum ShownWhen
{
  ShownAlways,       // every run may show it (the progress page, failures)
  ShownWelcome,      // the welcome page
  ShownAllUsers,     // the welcome page's all-users box
  ShownInfo,         // the information page
  ShownLicence,      // the licence page
  ShownFolder,       // the folder page
  ShownTargetMarker, // a T line
  ShownDirectXPage,  // the DirectX page
  ShownDirectX,      // the DirectX installer runs
  ShownOpenAL,       // the OpenAL installer runs
  ShownResult,       // the result dialog (finish actions, showresultok)
  ShownWaitAction,   // a W action with showresultok
  ShownUpgrade,      // an upgrade marker
  ShownDiscs,        // a C line
};

const struct SetupKey
{
  const char *key;
  ShownWhen when;
} SetupKeys[] = {
  {"SETUP_STR_APP_NAME", ShownAlways},
  {"SETUP_DIALOG_TITLE", ShownAlways},
  {"SETUP_WIZARD_STP_TITLE", ShownAlways},
  {"SETUP_WIZARD_STP_MESSAGE", ShownAlways},
  {"SETUP_WIZARD_STP_SOURCE", ShownAlways},
  {"SETUP_WIZARD_STP_DESTINATION", ShownAlways},
  {"SETUP_WIZARD_STP_COPY_FROM", ShownAlways},
  {"SETUP_WIZARD_STP_COPY_TO", ShownAlways},
  {"SETUP_WIZARD_STP_STEP_FIREWALL", ShownAlways},
  {"SETUP_WIZARD_STP_STEP_SHORTCUTS", ShownAlways},
  {"SETUP_WIZARD_STP_STEP_REGISTER", ShownAlways},
  {"SETUP_WIZARD_STP_STEP_GAMEEXPLORER", ShownAlways},
  {"SETUP_WIZARD_STP_STEP_RUNAPPS", ShownAlways},
  {"SETUP_WIZARD_STP_STEP_FINISH", ShownAlways},
  {"SETUP_WIZARD_STP_ROLLBACK", ShownAlways},
  {"SETUP_STR_CANCEL_SETUP_VERIFY", ShownAlways},
  {"SETUP_STR_NO_ACCESS", ShownAlways},
  {"SETUP_STR_ALREADY_INSTALLED", ShownAlways},
  {"SETUP_STR_START_IN_ITS_FOLDER", ShownAlways},
  {"SETUP_STR_UNABLE_CREATE_PATH", ShownAlways},
  {"SETUP_STR_BIN_FILE_NOT_FOUND", ShownAlways},
  {"SETUP_STR_ERR_CREATE_FILE", ShownAlways},
  {"SETUP_STR_ERR_FILE_CRC", ShownAlways},
  {"SETUP_STR_ERR_FILE_NOT_FOUND", ShownAlways},
  {"SETUP_STR_ERR_FILE_READ", ShownAlways},
  {"SETUP_STR_ERR_FILE_WRITE", ShownAlways},
  {"SETUP_STR_RESULT_CANCELUSER", ShownAlways},
  {"SETUP_STR_RESULT_ERROR", ShownAlways},
  {"SETUP_STR_RESULT_INTERERR", ShownAlways},
  {"SETUP_STR_SIGNATURE_REFUSED", ShownAlways},
  {"SETUP_WIZARD_ALL_USERS_TITLE", ShownWelcome},
  {"SETUP_WIZARD_WELCOME_MESSAGE", ShownWelcome},
  {"SETUP_WIZARD_ALL_USERS", ShownAllUsers},
  {"SETUP_WIZARD_INFO_TITLE", ShownInfo},
  {"SETUP_WIZARD_LICENSE_TITLE", ShownLicence},
  {"SETUP_WIZARD_LICENSE_AGREE", ShownLicence},
  {"SETUP_WIZARD_LICENSE_DISAGREE", ShownLicence},
  {"SETUP_WIZARD_DIR_TITLE", ShownFolder},
  {"SETUP_WIZARD_DIR_MESSAGE", ShownFolder},
  {"SETUP_WIZARD_DIR_CHANGE", ShownFolder},
  {"SETUP_WIZARD_DIR_SPACE_AVAILABLE", ShownFolder},
  {"SETUP_STR_PLEASE_SELECT_DIRECTORY", ShownFolder},
  {"SETUP_STR_NOT_ENOUGH_SPACE", ShownFolder},
  {"SETUP_STR_INCORRECT_TARGET_DIRECTORY", ShownTargetMarker},
  {"SETUP_WIZARD_DRX_TITLE", ShownDirectXPage},
  {"SETUP_WIZARD_DRX_MESSAGE1", ShownDirectXPage},
  {"SETUP_WIZARD_DRX_MESSAGE2", ShownDirectXPage},
  {"SETUP_WIZARD_DRX_DETECT", ShownDirectXPage},
  {"SETUP_WIZARD_DRX_SETUP", ShownDirectXPage},
  {"SETUP_STR_DIRECTX_NOT_FOUND", ShownDirectXPage},
  {"SETUP_STR_RESULT_DIRECTX_ERROR", ShownDirectX},
  {"SETUP_WIZARD_STP_STEP_DIRECTX", ShownDirectX},
  {"SETUP_STR_OPEN_AL_REBOOT", ShownOpenAL},
  {"SETUP_WIZARD_STP_STEP_OPENAL", ShownOpenAL},
  {"SETUP_STR_OPEN_AL_ACCESS_DENIED", ShownOpenAL},
  {"SETUP_STR_OPEN_AL_ERROR_PATH", ShownOpenAL},
  {"SETUP_STR_OPEN_AL_ERROR", ShownOpenAL},
  {"SETUP_RESULTOK_TITLE", ShownResult},
  {"SETUP_RESULTOK_MESSAGE", ShownResult},
  {"SETUP_RESULTOK_OK", ShownResult},
  {"SETUP_STR_RESULT_OK", ShownWaitAction},
  {"SETUP_STR_UPGRADE", ShownUpgrade},
  {"SETUP_STR_RESULT_CANCELUSER_REMOVED", ShownUpgrade},
  {"SETUP_STR_RESULT_ERROR_REMOVED", ShownUpgrade},
  {"SETUP_STR_UPGRADE_MISSING", ShownUpgrade},
  {"SETUP_STR_UPGRADE_NOT_STARTED", ShownUpgrade},
  {"SETUP_STR_UPGRADE_REFUSED", ShownUpgrade},
  {"SETUP_WIZARD_STP_REMOVING", ShownUpgrade},
  {"SETUP_INSERT_CDROM", ShownDiscs},
  {"SETUP_DIALOG_CANCEL", ShownDiscs},
};

} // namespace

std::vector<std::string> SetupTextKeys()
{
  std::vector<std::string> keys;
  for (const SetupKey &k : SetupKeys) keys.push_back(k.key);
  return keys;
}

namespace
{
bool IsKeyChar(char c)
{
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The keys that "$" references of a text name, as ExpandText reads them: a
// "$" that is the last character stays; any other is followed by a key,
// possibly empty.
std::vector<std::string> KeysOf(const std::string &text)
{
  std::vector<std::string> keys;
  for (size_t i = 0; i + 1 < text.size(); i++)
  {
    if (text[i] != '$') continue;
    size_t end = i + 1;
    while (end < text.size() && IsKeyChar(text[end])) end++;
    keys.push_back(text.substr(i + 1, end - i - 1));
    i = end - 1;
  }
  return keys;
}

// ---------------------------------------------------------------- the script

bool IsPathMacro(const std::string &name) { return FindPathMacro(CString::FromUtf8(name)) != nullptr; }

// The grammar's names, for the messages: "documents, allusersdocuments, ...".
std::string PathMacroNames()
{
  std::string names;
  for (const PathMacroRule *m = PathMacrosBegin(); m != PathMacrosEnd(); m++)
    names += (names.empty() ? "" : ", ") + Utf8(CString(m->name));
  return names;
}

std::string OptionNames()
{
  std::string names;
  for (const ScriptOptionRule *o = ScriptOptionsBegin(); o != ScriptOptionsEnd(); o++)
    names += (names.empty() ? "" : ", ") + Utf8(CString(o->name));
  return names;
}

std::string CommandLetters()
{
  std::string letters;
  for (const ScriptCommandRule *c = ScriptCommandsBegin(); c != ScriptCommandsEnd(); c++)
    if (isalpha((unsigned char)c->letter)) letters += (letters.empty() ? "" : ", ") + std::string(1, c->letter);
  return letters;
}

// The fields of a line as the setup splits them, not yet expanded.
std::vector<std::string> RawFields(const std::string &line)
{
  std::vector<std::string> fields;
  CString rest = CString::FromUtf8(line), head, tail;
  while (SplitAtColon(rest, head, tail))
  {
    fields.push_back(Utf8(head));
    rest = tail;
  }
  fields.push_back(Utf8(rest));
  return fields;
}

std::string JoinFrom(const std::vector<std::string> &fields, size_t from)
{
  std::string text;
  for (size_t i = from; i < fields.size(); i++) text += (i > from ? ":" : "") + fields[i];
  return text;
}

// A path below the install folder as the checker compares them: any case,
// either slash, without the compression suffix the setup drops.
std::string TargetKey(const std::string &path)
{
  std::string key = Lower(Utf8(StripCompressionSuffix(CString::FromUtf8(path))));
  std::replace(key.begin(), key.end(), '/', '\\');
  return key;
}

struct Copied
{
  int line;
  std::string source;
  bool directory;
};


// What the setup takes for the I, J, G and R lines that a script leaves out:
// the defaults of a fresh setup object.
std::map<std::string, std::string> SetupDefaults()
{
  const CSetupObject defaults;
  return {{"I", "install folder " + defaults._installDir.ToUtf8()},
          {"J", "folder name " + defaults._folderName.ToUtf8() + " (added to a folder picked in the browser)"},
          {"G", "Start-menu group " + defaults._startMenuGroup.ToUtf8()},
          {"R", "product key " + defaults._defaultProductKey.ToUtf8()}};
}

class Checker
{
public:
  Checker(const ScriptCheckInput &input, ScriptCheckResult &result) : _in(input), _out(result) {}

  bool Run();

private:
  void Error(int line, const std::string &text) { _out.errors.push_back(Where(_in.scriptPath, line) + text); }
  // Every warning carries its name, which --allow-warning takes.
  static std::string Named(const char *name, const std::string &text) { return text + " [" + name + "]"; }
  void Warning(const char *name, int line, const std::string &text)
  {
    _out.warnings.push_back(Named(name, Where(_in.scriptPath, line) + text));
  }
  void TableWarning(const char *name, const std::string &text) { _out.warnings.push_back(Named(name, text)); }
  // What the builder does about the input on its own (a byte-order mark
  // it strips): said, never a warning.
  void Note(const std::string &text) { _out.notes.push_back(text); }
  // What a shipped product must not do and a test product may.
  void ProductRule(const char *name, const std::string &message)
  {
    if (_in.testProduct)
      _out.warnings.push_back(Named(name, message));
    else
      _out.errors.push_back(message);
  }
  static std::string Where(const std::string &file, int line)
  {
    return line > 0 ? file + ":" + std::to_string(line) + ": " : file + ": ";
  }

  bool SplitLines();
  bool LoadTable();
  bool DecodeTable();
  void NoteCommentCuts();
  bool ReadLanguages(const std::vector<CsvRow> &rows);
  void TableError(int line, const std::string &text) { _out.errors.push_back(Where(_in.stringsPath, line) + text); }
  std::string SwallowedHint(const std::string &key) const;
  void CheckKeys();
  void CheckLine(int number, const std::string &line);
  bool Needs(const ScriptLine &line, const std::vector<std::string> &raw);
  void CheckCommand(const ScriptLine &read, const std::vector<std::string> &raw);
  void RecordKeys(int number, const std::vector<std::string> &raw);
  void CheckDisc(const ScriptLine &read, const std::vector<std::string> &raw);
  void CheckInstallFolder(const ScriptLine &read, const std::vector<std::string> &raw);
  void CheckTotal(int number, const std::vector<std::string> &raw);
  void CheckPicture(const ScriptLine &read);
  void CheckCopy(const ScriptLine &line, const std::vector<std::string> &raw);
  void CheckDirectoryCopy(int number, const std::string &source, const std::string &target, bool macro);
  void CheckOption(const ScriptLine &line, const std::vector<std::string> &raw);
  void CheckOptionWord(const ScriptLine &line, const std::vector<std::string> &raw);
  void CheckContainedWord(const ScriptLine &line, const std::vector<std::string> &raw);
  void CheckOptionEntry(const ScriptLine &line, const std::vector<std::string> &raw);
  void CheckFileType(const ScriptLine &line, const std::vector<std::string> &raw);
  void CheckShortcut(const ScriptLine &line, const std::vector<std::string> &raw);
  void CheckNameText(int number, const std::string &raw, const CString &expanded, const std::string &what);
  void CheckUninstall(const ScriptLine &line, const std::vector<std::string> &raw);
  void CheckFinishAction(const ScriptLine &line, const std::vector<std::string> &raw);
  void CheckEnd();
  std::set<std::string> CheckLanguageVariants();
  uint64_t CopiedBytes(const std::set<std::string> &reported) const;
  void CheckByteCount(uint64_t total);
  void CheckWizardTexts();
  void CheckOpenALInstaller();
  void CheckDirectXInstaller();
  void CheckDiscsGiven();
  void CheckIntegration();
  void CheckInstalledTargets();
  void CheckPathLengths();
  void CheckSetupKeys(const std::string &language);
  void CheckDiscText(const std::string &language);
  bool ReadsTable(const std::string &bytes) const;

  const ScriptCheckFile *Product(const std::string &name) const;
  const ScriptCheckFile *DataFile(const std::string &name) const;
  // A file the setup reads as payload text or picture: the data bank, or a
  // product resource or plain file.
  const ScriptCheckFile *PayloadFile(const std::string &name) const;
  bool RequireProductFile(int number, const std::string &what, const std::string &source);
  bool RequireDiscFile(int number, const std::string &source);
  void CheckDiscDirectory(int number, const std::string &source, const std::string &target, bool macro);
  TokenLine Tokens(const std::string &line);

  const ScriptCheckInput &_in;
  ScriptCheckResult &_out;
  std::vector<std::string> _lines; // without line ends
  std::string _bom;
  bool _finalLineEnd = false;
  std::vector<std::string> _languages;   // the table's columns the setup chooses
  std::string _tableLanguage;            // the one loaded for the field checks
  std::map<std::string, int> _keyLines;  // key -> first script line naming it
  std::map<std::string, std::vector<int>> _keyUses; // key -> every script line naming it
  std::vector<SwallowedRow> _swallowed;  // rows inside quoted table texts
  std::map<std::string, int> _commentCuts; // key (lower case) -> table line whose row a "//" ends
  std::string CommentHint(const std::string &key) const;
  std::map<std::string, size_t> _productIndex, _dataIndex;
  std::vector<Copied> _copies;
  // Below the install folder: TargetKey form -> the target as the script
  // writes it.
  std::map<std::string, std::string> _installedTargets;
  void Installs(const std::string &target) { _installedTargets.emplace(TargetKey(target), target); }
  bool _targetsUnknown = false;            // a directory copy from a disc
  struct NeedsTarget
  {
    int line;
    std::string what, target;
  };
  std::vector<NeedsTarget> _needsTargets;  // shortcuts, finish actions, file types
  std::map<std::string, int> _fileLines;   // an F line (lower case) -> its line
  std::vector<int> _macroLines;            // I, FP and DP lines
  std::set<int> _pathRefused;              // those refused for their length
  std::vector<std::string> _tableKeys;     // the keys of the table's rows
  std::string _strings;                    // the table as the setup gets it
  int _onDiscFrom = 0;                   // line of the first C line
  std::vector<std::pair<int, std::string>> _discLines; // each C line and its volume label
  const ScriptCheckInput::Disc *_disc = nullptr; // the current C line's disc, when the build has it
  std::string _discFolder;                       // the C line's folder on the disc
  uint64_t _discBytes = 0;                       // what the copies take from the given discs
  int _uncountedDiscLine = 0;                    // a C line whose disc the build lacks and that copies
  int _totalLine = 0;                    // the L line
  bool _totalGiven = false;
  std::string _totalRefusal;             // why the L line's value is refused
  int _refusedDiscLine = 0;              // a C line refused for its fields
  int64_t _total = 0;
  int _finishActions = 0;
  ScriptReadState _readState; // what the lines read so far leave for the next
  int _openLogs = 0;
  int _appLine = 0;
  int _firstLogLine = 0;
  int _infoLine = 0, _licenceLine = 0, _openALLine = 0, _directXLine = 0;
  // What the Q lines switch is what they set on _setup (ApplyOptionSetting);
  // a refused value of directx or openAL is its line's error, and the
  // warnings about a missing installer would only repeat it.
  bool _directXRefused = false;
  enum DirectXMode { DirectXDialog, DirectXSilent, DirectXNo, DirectXRefused };
  DirectXMode DirectX() const { return _directXRefused ? DirectXRefused : (DirectXMode)_setup._directXMode; }
  static bool ShortSuffixes() { return GLanguageSuffixes == GLanguageSuffixesShort; }
  std::vector<std::pair<int, std::string>> _uninstallers; // line, path
  std::pair<int, std::string> _gameExplorer;               // line, definition file
  int _desktopShortcut = 0, _sendToShortcut = 0;
  bool _createsDesktop = false, _createsSendTo = false;
  std::map<std::string, std::string> _defaultsUsed = SetupDefaults();
  int _upgradeLine = 0, _targetMarkerLine = 0, _waitActions = 0;
  CSetupObject _setup;
};

const ScriptCheckFile *Find(const std::vector<ScriptCheckFile> &files, const std::map<std::string, size_t> &index,
                            const std::string &name)
{
  auto it = index.find(Lower(name));
  return it == index.end() ? nullptr : &files[it->second];
}

const ScriptCheckFile *Checker::Product(const std::string &name) const
{
  return Find(_in.product, _productIndex, name);
}

const ScriptCheckFile *Checker::DataFile(const std::string &name) const { return Find(_in.data, _dataIndex, name); }

const ScriptCheckFile *Checker::PayloadFile(const std::string &name) const
{
  if (const ScriptCheckFile *f = DataFile(name)) return f;
  const ScriptCheckFile *f = Product(name);
  return f && f->part <= 0 ? f : nullptr;
}

// The system the setup's path macros ask, answering as the player's machine
// of LongestPlayerFolders: its environment, its Shell Folders values and the
// shared documents folder. Every other call fails.
class PlayerMachine : public FailingSystem
{
public:
  uint32_t QueryRegValue(RegRoot root, const CString &key, const CString &name, uint32_t &type,
                         std::string &data) override
  {
    const PlayerFolders &f = LongestPlayerFolders();
    const bool shellFolders =
      root == RegRoot::CurrentUser &&
      key.CompareNoCase(CSTR("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders")) == 0;
    const std::string *value = !shellFolders                               ? nullptr
                             : name.CompareNoCase(CSTR("Personal")) == 0 ? &f.documents
                             : name.CompareNoCase(CSTR("Desktop")) == 0  ? &f.desktop
                                                                           : nullptr;
    if (!value) return FailingSystem::QueryRegValue(root, key, name, type, data);
    CString text = CString::FromUtf8(*value);
    data.clear();
    for (int i = 0; i < text.GetLength(); i++)
      data += std::string{(char)(text[i] & 0xFF), (char)((unsigned)text[i] >> 8)};
    data += std::string(2, '\0');
    type = SysConst::RegSz;
    return SysConst::ErrorSuccess;
  }
  bool ShellFolder(int csidl, CString &path) override
  {
    if (csidl != SysConst::CsidlCommonDocuments) return FailingSystem::ShellFolder(csidl, path);
    path = CString::FromUtf8(LongestPlayerFolders().commonDocuments);
    return true;
  }
  // %NAME% of a known variable (any case) is replaced; an unknown one stays.
  bool ExpandEnvironment(const CString &text, CString &expanded) override
  {
    expanded = ExpandEnvironmentText(text, [](const CString &name, CString &value) {
      for (const auto &v : LongestPlayerFolders().environment)
        if (EqualNoCase(v.first, Utf8(name)))
        {
          value = CString::FromUtf8(v.second);
          return true;
        }
      return false;
    });
    return true;
  }
};

// The expansion's own report of a missing key says less than the
// checker's message for it: while a line is split it stays unsaid.
class QuietReports : public AppFrameFunctions
{
public:
  void ReportF(const char *, va_list) override {}
};

TokenLine Checker::Tokens(const std::string &line)
{
  QuietReports quiet;
  AppFrameFunctions *previous = GAppFrameFunctions;
  GAppFrameFunctions = &quiet;
  _setup._scriptLines.RemoveAll();
  _setup._scriptTokens.Clear();
  _setup._scriptLines.Add(CString::FromUtf8(line));
  _setup.TokenizeLine(0);
  GAppFrameFunctions = previous;
  return _setup._scriptTokens[0];
}

bool Checker::SplitLines()
{
  const std::string &s = _in.script;
  size_t start = (size_t)GetBomLength(s.data(), (uint32_t)s.size());
  _bom = s.substr(0, start);
  if (start == 2)
  {
    Error(0, "starts with a UTF-16 byte-order mark: the setup reads UTF-8 only (save the script as UTF-8)");
    return false;
  }
  std::string line;
  for (size_t i = start; i < s.size(); i++)
  {
    char c = s[i];
    if (c == '\r' || c == '\n')
    {
      if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') i++;
      _lines.push_back(line);
      line.clear();
      _finalLineEnd = i + 1 == s.size();
      continue;
    }
    line += c;
  }
  if (!line.empty() || !_finalLineEnd) _lines.push_back(line);
  if (_lines.size() == 1 && _lines[0].empty() && start == s.size()) _lines.clear();
  bool ok = true;
  for (size_t i = 0; i < _lines.size(); i++)
  {
    const std::string &l = _lines[i];
    if (l.find('\0') != std::string::npos)
    {
      Error((int)i + 1, "holds a zero byte: the setup ends the line there");
      ok = false;
    }
    else if (!IsUtf8(l))
    {
      Error((int)i + 1, "is not UTF-8 text (the setup reads the script as UTF-8: save it so)");
      ok = false;
    }
    else if (l.size() > (size_t)ScriptMaxLineBytes)
    {
      Error((int)i + 1, "is " + std::to_string(l.size()) + " bytes long: the setup takes lines of at most " +
                          std::to_string(ScriptMaxLineBytes) + " bytes");
      ok = false;
    }
  }
  return ok;
}

bool Checker::LoadTable()
{
  _strings = _in.strings;
  if (!DecodeTable()) return false;
  _out.strings = _strings;
  if (_strings.find('\0') != std::string::npos)
  {
    TableError(0, "holds a zero byte: the setup's table reader ends the table there (save the table as UTF-8 text)");
    return false;
  }
  if (!IsUtf8(_strings))
  {
    TableError(0, "is not UTF-8 text (the setup reads its texts as UTF-8: save the table so)");
    return false;
  }
  MemPreprocessor preprocessor;
  preprocessor.AddFile("setup.csv", _strings.data(), (int)_strings.size());
  QOStrStream text;
  if (!preprocessor.Run(text, "setup.csv"))
  {
    TableError(0, "the setup's preprocessor refuses it (a line beginning with \"#\" is a directive: an unknown "
                  "one, or an #include, stops it)");
    return false;
  }
  std::vector<CsvRow> rows;
  int openQuote = 0;
  if (!SplitCsv(std::string(text.Data(), (size_t)text.GetTotalSize()), rows, openQuote, _swallowed))
  {
    TableError(openQuote, "a quoted text has no closing quote: the table reader takes the rest of the file into it");
    return false;
  }
  for (size_t i = 0; i < _swallowed.size(); i++)
    if (i == 0 || _swallowed[i].quoteLine != _swallowed[i - 1].quoteLine)
    {
      const SwallowedRow &first = _swallowed[i];
      TableWarning("open-quote", Where(_in.stringsPath, first.quoteLine) +
                              "the quoted text that opens here takes in line " + std::to_string(first.line) +
                              ", which begins like the row of " + first.key +
                              ": is a closing quote missing? The table reader ends the text only at the next \"");
    }
  NoteCommentCuts();
  return ReadLanguages(rows);
}

// The table as the setup reads it: a byte-order mark the setup's reader
// would take into the first cell dropped, UTF-16 made UTF-8. False when it
// is no text in the form its mark says.
bool Checker::DecodeTable()
{
  // A byte-order mark, as spreadsheets and many editors write one: kept
  // when the setup's reader takes the table with it, else the table is
  // stored as the setup reads it (UTF-8 without the mark).
  static const std::string Utf8Mark("\xEF\xBB\xBF"), Utf16Le("\xFF\xFE"), Utf16Be("\xFE\xFF");
  if (_strings.compare(0, 3, Utf8Mark) == 0 && !ReadsTable(Utf8Mark + "LANGUAGE,English\r\nK,v\r\n"))
  {
    _strings.erase(0, 3);
    Note(Where(_in.stringsPath, 1) +
                            "begins with a UTF-8 byte-order mark, which the setup's table reader would take into "
                            "the LANGUAGE cell (and then find no text): the table is stored without it");
  }
  else if ((_strings.compare(0, 2, Utf16Le) == 0 || _strings.compare(0, 2, Utf16Be) == 0) &&
           !ReadsTable(Utf16Sample(_strings[0] == '\xFF')))
  {
    iconv_t convert = iconv_open("UTF-8", _strings[0] == '\xFF' ? "UTF-16LE" : "UTF-16BE");
    std::string in = _strings.substr(2), out(in.size() * 2 + 4, '\0');
    char *from = &in[0], *to = &out[0];
    size_t inLeft = in.size(), outLeft = out.size();
    bool converted = convert != (iconv_t)-1 && iconv(convert, &from, &inLeft, &to, &outLeft) != (size_t)-1 && !inLeft;
    if (convert != (iconv_t)-1) iconv_close(convert);
    if (!converted)
    {
      TableError(0, "begins with a UTF-16 byte-order mark but is no UTF-16 text: save the table as UTF-8");
      return false;
    }
    out.resize(out.size() - outLeft);
    _strings = out;
    Note(Where(_in.stringsPath, 0) + "is UTF-16 text: the table is stored as UTF-8, the form the "
                                                        "setup reads");
  }
  return true;
}

void Checker::NoteCommentCuts()
{
  // A "//" outside quotes after a row's key begins a comment that the
  // preprocessor drops with the rest of the line: an unquoted URL ends its
  // row there.
  int line = 1;
  for (size_t start = 0; start < _strings.size(); line++)
  {
    size_t end = _strings.find('\n', start);
    if (end == std::string::npos) end = _strings.size();
    const std::string key = RowKeyAt(_strings, start);
    bool quoted = false;
    for (size_t i = start; !key.empty() && i + 1 < end; i++)
    {
      if (_strings[i] == '"') quoted = !quoted;
      if (!quoted && _strings[i] == '/' && _strings[i + 1] == '/')
      {
        _commentCuts.emplace(Lower(key), line);
        break;
      }
    }
    start = end + 1;
  }
}

// The LANGUAGE row's languages that the setup chooses, the one the field
// checks load, and the cells past them that no one reads.
bool Checker::ReadLanguages(const std::vector<CsvRow> &rows)
{
  const CsvRow *header = nullptr;
  for (const CsvRow &row : rows)
    if (!row.cells.empty() && EqualNoCase(row.cells[0], "LANGUAGE"))
    {
      header = &row;
      break;
    }
  if (!header)
  {
    // A spreadsheet that separates its cells by ";" (as one set to German
    // does) writes "LANGUAGE;English;German".
    for (const CsvRow &row : rows)
      if (!row.cells.empty() && StartsWithNoCase(row.cells[0], "LANGUAGE;"))
      {
        TableError(row.line, "is separated by \";\", not \",\" (a spreadsheet set to German exports CSV so): the "
                             "setup's table reader splits cells at commas only, and reads no LANGUAGE row; export "
                             "the table with commas");
        return false;
      }
    TableError(0, "has no LANGUAGE row (LANGUAGE,English,German,...): the setup finds none of its texts");
    return false;
  }
  for (size_t i = 1; i < header->cells.size() && !header->cells[i].empty(); i++)
  {
    if (IsSetupLanguage(header->cells[i]))
      _languages.push_back(header->cells[i]);
    else
      TableWarning("unknown-column", Where(_in.stringsPath, header->line) + "the column \"" + header->cells[i] +
                              "\" is no language the setup chooses (" + SetupLanguageNames() + ")");
  }
  if (_languages.empty())
  {
    TableError(header->line, "the LANGUAGE row names no language the setup chooses");
    return false;
  }
  size_t columns = 1;
  while (columns < header->cells.size() && !header->cells[columns].empty()) columns++;
  for (const CsvRow &row : rows)
  {
    if (&row <= header || row.cells.empty() || row.cells[0].empty()) continue;
    _tableKeys.push_back(row.cells[0]);
    // A comma in a text without quotes ends the text there; the rest goes
    // into a cell past the languages, which no one reads.
    for (size_t i = columns; i < row.cells.size(); i++)
      if (!row.cells[i].empty())
      {
        TableWarning("extra-cell", Where(_in.stringsPath, row.line) + "the row of " + row.cells[0] +
                                     " has a cell past the LANGUAGE row's languages (\"" + row.cells[i] +
                                     "\") in cell " + std::to_string(i + 1) + ": a comma in the text of " +
                                     header->cells[columns - 1] + " ends it unless the text is in double quotes");
        break;
      }
  }
  _tableLanguage = _languages[0];
  for (const std::string &l : _languages)
    if (EqualNoCase(l, "English")) _tableLanguage = l;
  return true;
}

// Whether the setup's table reader finds the text of K in the table bytes.
bool Checker::ReadsTable(const std::string &bytes) const
{
  RString saved = GLanguage;
  GLanguage = RString("English");
  QuietReports quiet;
  AppFrameFunctions *previous = GAppFrameFunctions;
  GAppFrameFunctions = &quiet;
  LoadSetupTableFromMemory(bytes.data(), (uint32_t)bytes.size());
  RString table;
  RString text = FindLocalizedStringInTable("K", table);
  GAppFrameFunctions = previous;
  GLanguage = saved;
  return text == RString("v");
}

// Why a text of a row is missing or empty: a "//" ended its row.
std::string Checker::CommentHint(const std::string &key) const
{
  auto cut = _commentCuts.find(Lower(key));
  if (cut == _commentCuts.end()) return std::string();
  return " (the \"//\" on line " + std::to_string(cut->second) + " of the table begins a comment that ends the row "
         "there: put a text with \"//\", a URL say, in quotes)";
}

// Why a key that the table file holds is not found: its row lies inside a
// quoted text.
std::string Checker::SwallowedHint(const std::string &key) const
{
  for (const SwallowedRow &row : _swallowed)
    if (EqualNoCase(row.key, key))
      return ": its row on line " + std::to_string(row.line) + " lies inside the quoted text that opens on line " +
             std::to_string(row.quoteLine) + " (a closing quote missing there?)";
  return std::string();
}

void Checker::CheckKeys()
{
  for (const std::string &language : _languages)
  {
    GLanguage = RString(language.c_str());
    LoadSetupTableFromMemory(_strings.data(), (uint32_t)_strings.size());
    std::map<std::string, int> pending = _keyLines;
    std::set<std::string> seen;
    // Reported in the order of the script's lines, as the other errors are.
    std::multimap<int, std::string> errors;
    auto keyError = [&](int line, const std::string &text) { errors.emplace(line, text); };
    while (!pending.empty())
    {
      auto first = pending.begin();
      std::string key = first->first;
      int line = first->second;
      pending.erase(first);
      if (!seen.insert(key).second) continue;
      if (key.empty())
      {
        if (language == _languages[0])
          keyError(line, "a \"$\" is followed by no key: the setup replaces it by the text of the empty key (a \"$\" "
                      "stays only as the last character of a field)");
        continue;
      }
      RString table;
      RString text = FindLocalizedStringInTable(key.c_str(), table);
      if (table.IsEmpty())
      {
        std::string hint = SwallowedHint(key);
        std::string nearest = hint.empty() ? Nearest(key, _tableKeys) : std::string();
        if (!nearest.empty() && !EqualNoCase(nearest, key)) hint = " (did you mean $" + nearest + "?)";
        // A key of the script: every line that names it, so that one
        // search mends them all.
        auto uses = _keyUses.find(key);
        if (uses != _keyUses.end() && uses->second.size() > 1 && uses->second[0] == line)
        {
          std::string lines;
          for (size_t u = 1; u < uses->second.size(); u++)
            lines += (lines.empty() ? "" : ", ") + std::to_string(uses->second[u]);
          hint += "; lines " + lines + " name it too";
        }
        keyError(line, "$" + key + ": the string table has no key " + key + " (" + language + ")" + hint);
      }
      else if (text.IsEmpty())
        keyError(line, "$" + key + ": the string table's " + language + " text of " + key +
                      " is empty (the setup shows \"" + key + " ... not localized!\")" + CommentHint(key));
      else
        for (const std::string &inner : KeysOf(text.Data())) pending.emplace(inner, line);
    }
    for (const auto &e : errors) Error(e.first, e.second);
    CheckSetupKeys(language);
    CheckPathLengths();
  }
  GLanguage = RString(_tableLanguage.c_str());
  LoadSetupTableFromMemory(_strings.data(), (uint32_t)_strings.size());
}

// The folders of the I, FP and DP lines as the setup expands them (with the
// table's texts of the language loaded) on the player's machine with the
// longest usual folder names: a path the setup could not expand there makes
// its parse fail.
void Checker::CheckPathLengths()
{
  PlayerMachine player;
  ISystem *previousSystem = SetSystem(&player);
  for (int number : _macroLines)
  {
    if (_pathRefused.count(number)) continue;
    std::vector<ScriptDiagnostic> unused;
    ScriptReadState state;
    const ScriptLine line = ReadScriptLine(Tokens(_lines[(size_t)number - 1]), number, state, unused);
    const CString macro = line.Text(ScriptRole::Macro), relative = line.Text(ScriptRole::Folder);
    QuietReports quiet;
    AppFrameFunctions *previous = GAppFrameFunctions;
    GAppFrameFunctions = &quiet;
    CString folder;
    bool fits = _setup.ExpandPathMacro(macro, relative, folder);
    GAppFrameFunctions = previous;
    if (fits) continue;
    _pathRefused.insert(number);
    Error(number, "the folder " + Utf8(macro) + ":" + Utf8(relative) + " is longer than the " +
                    std::to_string(SetupMaxPath - 1) + " characters the setup takes once expanded on a player's "
                    "machine (with a user name of 20 letters and C:\\Program Files (x86)): the setup refuses the "
                    "script; shorten it");
  }
  SetSystem(previousSystem);
}

// The setup's own texts that this script's setup can show and the table
// (in the language loaded) lacks or leaves empty.
void Checker::CheckSetupKeys(const std::string &language)
{
  const bool folderPage = !_setup._hardDest;
  const bool shown[] = {
    true,                                                                // ShownAlways
    _setup._showWelcome,                                                        // ShownWelcome
    _setup._showWelcome && _setup._allUsersChoice,                                     // ShownAllUsers
    _setup._showInfo,                                                           // ShownInfo
    _setup._showLicence,                                                        // ShownLicence
    folderPage,                                                          // ShownFolder
    _targetMarkerLine != 0,                                              // ShownTargetMarker
    DirectX() == DirectXDialog,                                       // ShownDirectXPage
    DirectX() == DirectXDialog || DirectX() == DirectXSilent,      // ShownDirectX
    _setup._runOpenAL,                                                          // ShownOpenAL
    _setup._showResultOk && _finishActions > 0,                                 // ShownResult
    _setup._showResultOk && _waitActions > 0,                                   // ShownWaitAction
    _upgradeLine != 0,                                                   // ShownUpgrade
    _onDiscFrom != 0,                                                    // ShownDiscs
  };
  std::string lacking, comment;
  int count = 0;
  for (const SetupKey &k : SetupKeys)
  {
    if (!shown[k.when]) continue;
    RString table;
    RString text = FindLocalizedStringInTable(k.key, table);
    if (!table.IsEmpty() && !text.IsEmpty()) continue;
    if (count++ < 5) lacking += std::string(lacking.empty() ? "" : ", ") + k.key;
    if (comment.empty()) comment = CommentHint(k.key);
  }
  if (_onDiscFrom) CheckDiscText(language);
  if (count)
    ProductRule("setup-texts-missing", Where(_in.stringsPath, 0) + "lacks " + Count((size_t)count, language + " text") +
                " that this setup's windows and boxes show (" + lacking + (count > 5 ? ", ..." : "") +
                "): the player sees \"!!! MISSING STRING\" (docs/minimal/SETUP.CSV has every key)" + comment);
}

// The disc dialog's text: the dialog fills in "%0" (the product) and "%1"
// (the disc's label); a text without "%1" gets the label after it, quoted,
// with a full stop, so it must not end in one itself. The dialog has only
// Cancel and closes by itself once the disc is there.
void Checker::CheckDiscText(const std::string &language)
{
  RString table;
  const std::string text = FindLocalizedStringInTable("SETUP_INSERT_CDROM", table).Data();
  if (table.IsEmpty() || text.empty()) return; // the lacking texts' message says so
  const std::string where = Where(_in.stringsPath, 0) + "SETUP_INSERT_CDROM (" + language + ") \"" + text + "\": ";
  for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1))
    if (at + 1 < text.size() && text[at + 1] >= '2' && text[at + 1] <= '9')
    {
      _out.errors.push_back(where + "the disc dialog fills in %0 (the product) and %1 (the disc's label), not " +
                            text.substr(at, 2));
      return;
    }
  size_t end = text.find_last_not_of(" ");
  if (text.find("%1") == std::string::npos && end != std::string::npos &&
      (text[end] == '.' || text[end] == '!' || text[end] == '?'))
    _out.errors.push_back(where + "without %1 the disc dialog puts the label after the text (\"" + text +
                          " \"LABEL\".\"): put %1 where the label goes, or end the text without \"" +
                          text.substr(end, 1) + "\"");
  for (size_t at = text.find("OK"); at != std::string::npos; at = text.find("OK", at + 1))
    if ((at == 0 || !isalnum((unsigned char)text[at - 1])) &&
        (at + 2 >= text.size() || !isalnum((unsigned char)text[at + 2])))
    {
      TableWarning("disc-dialog-ok", where + "the disc dialog has no OK button: it closes by itself once the disc is "
                                      "there (its only button is Cancel)");
      break;
    }
}

bool Checker::RequireProductFile(int number, const std::string &what, const std::string &source)
{
  if (_onDiscFrom) return true; // the disc's files are not in the product folder
  if (Product(source)) return true;
  std::string text = what + " " + source + ": the product has no such file";
  if (source.find('/') != std::string::npos)
    text += " (the script names folders with a backslash: " + source + " with \\)";
  else if (Product(source + ".gz") || Product(source + ".xz"))
    text += " (it has " + source + (Product(source + ".gz") ? ".gz" : ".xz") +
            ": name the file as it is stored, the setup installs it without the ending)";
  else
  {
    std::vector<std::string> names;
    for (const ScriptCheckFile &f : _in.product) names.push_back(f.name);
    std::string nearest = Nearest(source, names);
    if (!nearest.empty()) text += " (it has " + nearest + ")";
  }
  Error(number, text);
  return false;
}

// A file that a copy line takes from the current disc: with the disc given
// to the build it must be on it (its bytes then count); without it nothing
// can be checked or counted.
bool Checker::RequireDiscFile(int number, const std::string &source)
{
  if (!_disc)
  {
    if (!_uncountedDiscLine) _uncountedDiscLine = _discLines.back().first;
    return true;
  }
  const std::string name = _discFolder + source;
  std::vector<std::string> names;
  for (const ScriptCheckFile &f : _disc->files)
  {
    if (EqualNoCase(f.name, name))
    {
      _discBytes += f.installed;
      return true;
    }
    names.push_back(f.name);
  }
  std::string text = "the file " + name + " is not on the disc " + _disc->label;
  const std::string nearest = Nearest(name, names);
  if (!nearest.empty()) text += " (it has " + nearest + ")";
  Error(number, text + ": the install would stop there and roll back");
  return false;
}

// A directory copy from the current disc: the setup copies what the folder
// holds once the disc is there, so with the disc given to the build the
// folder must hold files.
void Checker::CheckDiscDirectory(int number, const std::string &source, const std::string &target, bool macro)
{
  if (!_disc)
  {
    _targetsUnknown = true;
    if (!_uncountedDiscLine) _uncountedDiscLine = _discLines.back().first;
    return;
  }
  auto trimmed = [](std::string path) {
    while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    return path;
  };
  const std::string folder = trimmed(_discFolder + source) + "\\", into = trimmed(target);
  std::vector<std::string> folders;
  bool any = false;
  for (const ScriptCheckFile &f : _disc->files)
  {
    if (!StartsWithNoCase(f.name, folder))
    {
      const size_t slash = f.name.rfind('\\');
      if (slash != std::string::npos) folders.push_back(f.name.substr(0, slash));
      continue;
    }
    any = true;
    _discBytes += f.installed;
    if (!macro)
      Installs(Utf8(StripCompressionSuffix(CString::FromUtf8(into + "\\" + f.name.substr(folder.size())))));
  }
  if (any) return;
  std::string text = "the directory copy " + source + ": the disc " + _disc->label + " has no file in " +
                     folder.substr(0, folder.size() - 1);
  const std::string nearest = Nearest(folder.substr(0, folder.size() - 1), folders);
  if (!nearest.empty()) text += " (it has " + nearest + ")";
  Error(number, text + ": the install would stop there and roll back");
}

void Checker::CheckCopy(const ScriptLine &line, const std::vector<std::string> &raw)
{
  const int number = line.number;
  const std::string first = Utf8(line.fields.Field(0));
  const bool directory = line.command == 'D';
  const char letter = (char)line.command;
  const bool macro = line.Has(ScriptModifier::BaseFolder), condition = line.Has(ScriptModifier::Condition);
  if (line.unreadModifier)
  {
    Error(number, std::string(1, letter) + " line with \"" + first + "\": the modifiers are " +
                    ListedLetters(ModifierLetters(*line.rule)) + ", in that order and in capitals (" +
                    first.substr((size_t)line.unreadModifier) + " is not read)");
    return;
  }
  std::string form = std::string(1, letter) + first.substr(1) + ":" + (macro ? "<macro>:<folder>:" : "") +
                     "<source>:<target>" + (condition ? ":<condition>" : "");
  if (!line.Present(ScriptRole::Target) || (condition && !line.Present(ScriptRole::Condition)))
  {
    Error(number, "too few fields: " + form);
    return;
  }
  if (macro && !IsPathMacro(raw[1]))
  {
    Error(number, "\"" + raw[1] + "\" is no path macro (" + PathMacroNames() + "): the setup would take the folder \"" +
                    raw[2] + "\" as it is");
    return;
  }
  if (macro) _macroLines.push_back(number);
  const std::string source = Utf8(line.Text(ScriptRole::Source)), target = Utf8(line.Text(ScriptRole::Target));
  if (_refusedDiscLine) return; // a disc's files, after a C line refused for its fields
  if (source.empty())
  {
    Error(number, "the source is empty: " + form);
    return;
  }
  if (!directory && target.empty())
  {
    Error(number, "the target is empty: " + form);
    return;
  }
  if (condition && line.Text(ScriptRole::Condition).IsEmpty())
  {
    Error(number, "the condition is empty: " + form + " (without a condition write " + std::string(1, letter) +
                    first.substr(1, first.size() - 2) + ")");
    return;
  }
  if (!directory)
  {
    auto earlier = _fileLines.emplace(Lower(Utf8(line.fields.JoinFrom(0))), number);
    if (!earlier.second)
    {
      Error(number, "the same F line as line " + std::to_string(earlier.first->second) +
                      ": the setup would copy the file twice and count its bytes twice");
      return;
    }
    // The target counts as installed even when the source is missing: the
    // line's own error says what is wrong, not a warning that no line
    // installs it.
    if (!macro) Installs(target);
    if (_onDiscFrom)
      RequireDiscFile(number, source);
    else if (RequireProductFile(number, "the file", source))
      _copies.push_back({number, source, false});
    return;
  }
  CheckDirectoryCopy(number, source, target, macro);
}

// A directory copy: every product file whose name begins with the source,
// and only those of a folder when the source ends with a backslash.
void Checker::CheckDirectoryCopy(int number, const std::string &source, const std::string &target, bool macro)
{
  if (_onDiscFrom)
  {
    CheckDiscDirectory(number, source, target, macro);
    return;
  }
  std::vector<std::string> matched, strays;
  for (const ScriptCheckFile &f : _in.product)
    if (StartsWithNoCase(f.name, source))
    {
      matched.push_back(f.name);
      if (source.back() != '\\' && f.name.size() > source.size() && f.name[source.size()] != '\\')
        strays.push_back(f.name);
    }
  if (matched.empty())
  {
    std::string text = "the directory copy " + source + ": no product file's name begins with it";
    if (source.find('/') != std::string::npos) text += " (the script names folders with a backslash)";
    Error(number, text);
    return;
  }
  if (!strays.empty())
  {
    Error(number, "the directory copy " + source + " also takes " + strays[0] +
                    (strays.size() > 1 ? " and " + std::to_string(strays.size() - 1) + " more" : "") +
                    " (the setup copies every file whose name begins with the source): end the source and the "
                    "target with a backslash to take the folder only");
    return;
  }
  _copies.push_back({number, source, true});
  if (!macro)
    for (const std::string &name : matched) Installs(Utf8(StripCompressionSuffix(CString::FromUtf8(target + name.substr(source.size())))));
}

// An option the check knows no more of than the grammar says: its word.
void Checker::CheckOptionWord(const ScriptLine &line, const std::vector<std::string> &raw)
{
  const ScriptOptionRule &rule = *line.option;
  const std::string value = Utf8(line.Text(ScriptRole::Value));
  // A word looked for inside the value is to be yes or no all the same.
  const std::vector<std::string> words =
    rule.kind == ScriptOptionKind::Contains ? std::vector<std::string>{"yes", "no"} : OptionWords(rule);
  bool listed = rule.kind != ScriptOptionKind::Contains ? line.word >= 0 : false;
  for (const std::string &w : words) listed |= EqualNoCase(value, w);
  if (listed) return;
  std::string list;
  for (const std::string &w : words) list += (list.empty() ? "" : ", ") + w;
  Error(line.number, "Q:" + raw[1] + " takes " + list + ", not \"" + value + "\"");
}

void Checker::CheckOption(const ScriptLine &line, const std::vector<std::string> &raw)
{
  const int number = line.number;
  if (raw.size() < 3)
  {
    Error(number, "too few fields: Q:<option>:<value>");
    return;
  }
  const ScriptOptionRule *rule = line.option;
  if (!rule)
  {
    std::vector<std::string> names;
    for (const ScriptOptionRule *o = ScriptOptionsBegin(); o != ScriptOptionsEnd(); o++) names.push_back(Utf8(CString(o->name)));
    const std::string nearest = Nearest(raw[1], names);
    Error(number, "unknown option \"" + raw[1] + "\"" + (nearest.empty() ? "" : " (did you mean Q:" + nearest + "?)") +
                    " (the options are " + OptionNames() + ")");
    return;
  }
  // What the value switches, as the setup sets it.
  ApplyOptionSetting(_setup, line);
  const bool wordless = rule->kind == ScriptOptionKind::Text || rule->kind == ScriptOptionKind::List ||
                        rule->kind == ScriptOptionKind::Registry || rule->kind == ScriptOptionKind::Program;
  if (!wordless) CheckOptionWord(line, raw);
  switch (rule->id)
  {
  // A refused value is its line's error; the warnings about a missing
  // installer would only repeat the line.
  case ScriptOption::DirectX:
    _directXLine = number;
    _directXRefused = line.word < 0;
    break;
  case ScriptOption::OpenAL:
    _openALLine = number;
    if (line.word < 0) _setup._runOpenAL = false;
    break;
  case ScriptOption::Licence:
    if (line.word >= 0) _licenceLine = number;
    break;
  case ScriptOption::Info:
  case ScriptOption::AllUsers: CheckContainedWord(line, raw); break;
  case ScriptOption::Registry:
  {
    CRegistryItem item;
    if (!item.Parse(line.Text(ScriptRole::Value)))
      Error(number, "Q:registry needs <value name>:string:<hklm|hkcu|hkcr>:<key>:<data>, not \"" +
                      Utf8(line.Text(ScriptRole::Value)) + "\"");
    break;
  }
  case ScriptOption::GameExplorer:
  case ScriptOption::PlayTask:
  case ScriptOption::SupportTask:
  case ScriptOption::Firewall: CheckOptionEntry(line, raw); break;
  case ScriptOption::FileType:
  case ScriptOption::FileTypeEx: CheckFileType(line, raw); break;
  case ScriptOption::RunApp:
  {
    const std::string file = Utf8(line.Text(ScriptRole::Source));
    if (file.empty())
      Error(number, "Q:runapp needs <program>:<arguments>:<condition>");
    else if (RequireProductFile(number, "the program", file))
      _copies.push_back({number, file, false});
    break;
  }
  default: break;
  }
}

// Q:info and Q:allusers: the setup looks for the word in the value as
// written.
void Checker::CheckContainedWord(const ScriptLine &line, const std::vector<std::string> &raw)
{
  const std::string value = Utf8(line.Text(ScriptRole::Value)), word = line.option->values;
  if (EqualNoCase(value, word) && line.word < 0)
    Error(line.number, "Q:" + raw[1] + ": write \"" + word + "\" in small letters (the setup looks for it as written)");
  else if (line.option->id == ScriptOption::Info && line.word >= 0)
    _infoLine = line.number;
}

// The options whose value is a name and a program or file (or, for
// gameexplorer, a file alone).
void Checker::CheckOptionEntry(const ScriptLine &line, const std::vector<std::string> &raw)
{
  const int number = line.number;
  const std::string value = Utf8(line.Text(ScriptRole::Value));
  const ScriptOption id = line.option->id;
  const char *form = id == ScriptOption::GameExplorer ? "Q:gameexplorer:<game definition file>"
                   : id == ScriptOption::Firewall     ? "<name>:<program>"
                                                      : "<name>:<program or file>[:<arguments>]";
  if (value.empty())
  {
    Error(number, "Q:" + raw[1] + " needs a value: " + form);
    return;
  }
  if (id == ScriptOption::GameExplorer)
    _gameExplorer = {number, value};
  else if (line.fields.Size() < 4)
    Error(number, id == ScriptOption::Firewall ? std::string("Q:firewall needs <name>:<program>")
                                               : "Q:" + raw[1] + " needs " + form);
}

void Checker::CheckFileType(const ScriptLine &line, const std::vector<std::string> &raw)
{
  const int number = line.number;
  const TokenLine &t = line.fields;
  const bool ex = line.option->id == ScriptOption::FileTypeEx;
  const char *form = ex ? "<extension>:<type name>:<program>:<icon index>:<application>:<version>[:<condition>]"
                        : "<extension>:<type name>:<program>[:<icon index>]";
  if (line.Text(ScriptRole::Value).IsEmpty())
  {
    Error(number, "Q:" + raw[1] + " needs a value: " + form);
    return;
  }
  if (ex ? t.Size() < 7 || Utf8(t.Field(6)).empty()
         : t.Size() < 5 || Utf8(t.Field(2)).empty() || Utf8(t.Field(3)).empty())
  {
    Error(number, "Q:" + raw[1] + " needs " + form);
    return;
  }
  const std::string extension = Utf8(t.Field(2));
  if (extension[0] != '.')
    Error(number, "the extension \"" + extension + "\" lacks its dot: write ." + extension +
                    " (the setup registers the name as written, and Windows finds files by .<ending>)");
  _needsTargets.push_back({number, "the program of Q:" + raw[1], Utf8(t.Field(4))});
}

// A text the setup makes a folder or file name of: a control character in
// it (a line feed a table text carries, say) would be blanked by the setup,
// so the name would not be the one the studio wrote.
void Checker::CheckNameText(int number, const std::string &raw, const CString &expanded, const std::string &what)
{
  for (int i = 0; i < expanded.GetLength(); i++)
  {
    const unsigned c = (unsigned)expanded[i];
    if (c >= 0x20 && c != 0x7F) continue;
    char code[8];
    snprintf(code, sizeof code, "U+%04X", c);
    std::string keys;
    for (const std::string &key : KeysOf(raw)) keys += (keys.empty() ? "$" : ", $") + key;
    Error(number, what + " holds the control character " + code + (c == 0x0A ? " (a line feed)" : "") +
                    (keys.empty() ? std::string() : " from the text of " + keys) +
                    ": a file or folder name takes none (the setup makes it a blank); write the text on one line");
    return;
  }
}

void Checker::CheckShortcut(const ScriptLine &line, const std::vector<std::string> &raw)
{
  const int number = line.number;
  const std::string first = Utf8(line.fields.Field(0));
  if (line.Has(ScriptModifier::Desktop) && !_desktopShortcut) _desktopShortcut = number;
  if (line.Has(ScriptModifier::SendTo) && !_sendToShortcut) _sendToShortcut = number;
  if (line.unreadModifier)
  {
    // The last two (desktop, Send To) exclude each other.
    const std::string letters = ModifierLetters(*line.rule);
    Error(number, "S line with \"" + first + "\": the modifiers are " +
                    ListedLetters(letters.substr(0, letters.size() - 1)) + " or " + letters.back() + ", in capitals (" +
                    first.substr((size_t)line.unreadModifier, 1) + " is not read)");
    return;
  }
  const bool condition = line.Has(ScriptModifier::Condition), arguments = line.Has(ScriptModifier::Arguments);
  const bool icon = line.Has(ScriptModifier::Icon), index = line.Has(ScriptModifier::IconIndex);
  std::string form = first + ":" + (condition ? "<condition>:" : "") + "<name>:" + (arguments ? "<arguments>:" : "") +
                     "<target>" + (icon ? ":<icon file>" : "") + (index ? ":<icon index>" : "");
  // The fields the reading places: the last one the line must have.
  const size_t needed = (size_t)std::max({line.FieldOf(ScriptRole::Target), line.FieldOf(ScriptRole::Icon),
                                          line.FieldOf(ScriptRole::IconIndex)}) + 1;
  if (raw.size() < needed)
  {
    Error(number, "too few fields: " + form);
    return;
  }
  const size_t nameField = (size_t)line.FieldOf(ScriptRole::Name), targetField = (size_t)line.FieldOf(ScriptRole::Target);
  CheckNameText(number, raw[nameField], line.Text(ScriptRole::Name), "the shortcut's name");
  if (raw[nameField].empty() || raw[targetField].empty())
    Error(number, "the name or the target is empty: " + form);
  else
    _needsTargets.push_back({number, "the shortcut's target", Utf8(line.Text(ScriptRole::Target))});
  if (index)
  {
    const std::string &text = raw[(size_t)line.FieldOf(ScriptRole::IconIndex)];
    char *end = nullptr;
    strtol(text.c_str(), &end, 10);
    if (text.empty() || *end) Error(number, "the icon index \"" + text + "\" is no number: " + form);
  }
}

void Checker::CheckUninstall(const ScriptLine &line, const std::vector<std::string> &raw)
{
  const int number = line.number;
  if (!line.kind)
  {
    Error(number, "U needs a kind: U:<kind>:<uninstaller>:<name>:<display name>, U:N, U:F:<file>, U:S:<folder>, "
                  "U:U:<file> or U:P:<record>");
    return;
  }
  const char kind = (char)line.kind;
  // The forms the setup passes over are the reading's (line.use).
  const bool read = line.use == ScriptLine::Used;
  switch (line.uninstall)
  {
  case ScriptUninstall::DeleteFolder:
  case ScriptUninstall::DeleteFile:
  case ScriptUninstall::UserData:
    if (!read || JoinFrom(raw, 2).empty())
      Error(number, std::string("U:") + kind + " needs " + (kind == 'S' ? "a folder" : kind == 'F' ? "a file" : "a record") +
                      ": U:" + kind + ":<" + (kind == 'S' ? "folder" : kind == 'F' ? "file" : "kind>:<text") + ">");
    else if (line.uninstall == ScriptUninstall::UserData)
    {
      std::string record = Utf8(line.Text(ScriptRole::Value));
      char recordKind = (char)toupper((unsigned char)record[0]);
      if (record.size() < 3 || record[1] != ':' || (recordKind != 'A' && recordKind != 'E' && recordKind != 'M' && recordKind != 'P'))
        Error(number, "U:P takes A:<folder>, E:<entry of the configuration file> or P:<configuration file>, not \"" +
                        record + "\"");
      else if (record[0] == 'p')
        Error(number, "U:P:p: write P in capitals (the setup records the install folder beside an upper-case P "
                      "record only, and the uninstaller needs it to find the configuration file)");
    }
    return;
  case ScriptUninstall::CloseLog:
    if (_openLogs == 0)
      Error(number, "U:N closes no uninstall log (no U line with an uninstaller is open)");
    else
      _openLogs--;
    return;
  case ScriptUninstall::UpgradeMarker:
    if (!read || raw[2].empty())
      Error(number, "U:U takes exactly one file: U:U:<upgrade marker>");
    else
      _upgradeLine = number;
    return;
  default: break;
  }
  if (!read)
  {
    Error(number, "too few fields: U:" + raw[1] + ":<uninstaller>:<registration name>:<display name>");
    return;
  }
  if (raw[1].size() != 1 || !line.InstallDirRelative())
    Warning("uninstaller-kind", number, "the kind \"" + raw[1] + "\" is not D: the uninstaller path is then taken as it is, not below "
                    "the install folder");
  if (line.Text(ScriptRole::Name).IsEmpty()) Error(number, "the registration name is empty");
  if (_openLogs >= CSetupObject::MaxOpenUninstallLogs)
  {
    Error(number, "the setup keeps at most " + std::to_string(CSetupObject::MaxOpenUninstallLogs) +
                    " uninstall logs open at once and refuses the script with more: close one with U:N first");
    return;
  }
  _openLogs++;
  if (!_firstLogLine) _firstLogLine = number;
  if (line.InstallDirRelative()) _uninstallers.push_back({number, Utf8(line.Text(ScriptRole::Uninstaller))});
}

void Checker::CheckFinishAction(const ScriptLine &line, const std::vector<std::string> &raw)
{
  const int number = line.number;
  const TokenLine &t = line.fields;
  ++_finishActions;
  if (line.use == ScriptLine::Ignored)
  {
    Error(number, "the setup takes at most " + std::to_string(CSetupObject::MaxFinishActions) +
                    " E, O and W lines; this one would be ignored");
    return;
  }
  const char letter = (char)toupper((unsigned char)raw[0][0]);
  std::string form = std::string(1, letter) + ":<+ or ->:<D, S or A>:<path>[|<label>]";
  if (raw[0].size() != 1 || raw.size() < 4 || raw[1].size() != 1 || raw[2].size() != 1)
  {
    Error(number, "the setup reads this line by position: " + form);
    return;
  }
  char base = (char)toupper((unsigned char)raw[2][0]);
  if (base != 'D' && base != 'S' && base != 'A')
  {
    Error(number, "the base \"" + raw[2] + "\" is none of D (install folder), S (setup folder), A (as written): " + form);
    return;
  }
  std::string path = Utf8(t.JoinFrom(3));
  size_t bar = path.find('|');
  std::string target = bar == std::string::npos ? path : path.substr(0, bar);
  if (target.empty()) Error(number, "the path is empty: " + form);
  if (letter == 'W') _waitActions++;
  // A program of the install folder (E: up to its first blank, the rest is
  // its command line), or a document with its language suffix %L.
  if (base == 'D' && !target.empty())
  {
    std::string file = target;
    if (letter == 'E')
      file = file.substr(0, file.find(' '));
    else
      for (size_t at = file.find("%L"); at != std::string::npos; at = file.find("%L")) file.erase(at, 2);
    _needsTargets.push_back({number, letter == 'O' ? "the document of O" : std::string("the program of ") + letter, file});
  }
  if (letter == 'E' && base == 'A' && EqualNoCase(target, "createdesktop")) _createsDesktop = true;
  if (letter == 'E' && base == 'A' && EqualNoCase(target, "createsendto")) _createsSendTo = true;
  if (letter == 'E' && base == 'A' && !EqualNoCase(target, "createdesktop") && !EqualNoCase(target, "createsendto"))
    Error(number, "E with the base A takes createdesktop or createsendto, not \"" + target + "\"");
}

// The "$" keys of the line's fields, for the table check.
void Checker::RecordKeys(int number, const std::vector<std::string> &raw)
{
  // The fields as the setup expands them (the table's texts for "$" keys).
  for (const std::string &field : raw)
    for (const std::string &key : KeysOf(field))
    {
      _keyLines.emplace(key, number);
      std::vector<int> &uses = _keyUses[key];
      if (uses.empty() || uses.back() != number) uses.push_back(number);
    }
}

// A C line: the disc the copy lines after it take their files from.
void Checker::CheckDisc(const ScriptLine &read, const std::vector<std::string> &raw)
{
  const int number = read.number;
  if (read.use == ScriptLine::Fails)
  {
    Error(number, "too few fields: C:<volume label>:<marker file>:<folder> (the setup stops on it)");
    // The lines after it name the disc's files, not the product's: their
    // checks wait until the line is mended.
    if (!_refusedDiscLine) _refusedDiscLine = number;
    _targetsUnknown = true;
  }
  else
  {
    if (!_onDiscFrom) _onDiscFrom = number;
    _discLines.emplace_back(number, raw[1]);
    _disc = nullptr;
    for (const ScriptCheckInput::Disc &disc : _in.discs)
      if (EqualNoCase(disc.label, raw[1])) _disc = &disc;
    // The setup puts the folder before a file's name as it stands.
    _discFolder = Utf8(read.Text(ScriptRole::Folder));
    // The setup takes a drive or folder for the disc only when its marker
    // (a file or a folder) is there.
    const std::string marker = Utf8(read.Text(ScriptRole::Marker));
    if (_disc && !marker.empty() &&
        std::none_of(_disc->files.begin(), _disc->files.end(), [&](const ScriptCheckFile &f) {
          return EqualNoCase(f.name, marker) || StartsWithNoCase(f.name, marker + "\\");
        }))
      Warning("disc-marker-missing", number, "the marker " + marker + " is not in the folder given for the disc " + _disc->label +
                        ": the setup finds the disc only where its marker is, and asks for it until the player "
                        "gives up");
  }
}

// The I line: the install folder the folder page proposes.
void Checker::CheckInstallFolder(const ScriptLine &read, const std::vector<std::string> &raw)
{
  const int number = read.number;
  const TokenLine &t = read.fields;
  const size_t n = raw.size();
  if (n < 3)
    Error(number, "too few fields: I:<macro>:<default folder>[:<key>:<value name>[:<suffix>]]");
  else if (!IsPathMacro(raw[1]))
    Error(number, "\"" + raw[1] + "\" is no path macro (" + PathMacroNames() + ")");
  else
  {
    _macroLines.push_back(number);
    const size_t k = (size_t)read.FieldOf(ScriptRole::Key);
    CheckNameText(number, JoinFrom(raw, 2), t.JoinFrom(2), "the install folder");
    if (n > k && !raw[k].empty() && (n <= k + 1 || raw[k + 1].empty()))
      Error(number, "the key " + raw[k] + " has no value name: the setup then never reads it");
  }
}

// The L line: its byte count, said at the end when it is known whether
// the builder can count.
void Checker::CheckTotal(int number, const std::vector<std::string> &raw)
{
  const size_t n = raw.size();
  std::string value = n >= 2 ? raw[1] : "";
  if (_totalLine)
  {
    Error(number, "a second L line (the first is line " + std::to_string(_totalLine) +
                    "): the setup reads every one and fails on one without a number; keep one");
    return;
  }
  _totalLine = number;
  if (value.empty())
  {
    _totalGiven = false;
    return;
  }
  char *end = nullptr;
  long long v = strtoll(value.c_str(), &end, 0);
  // Said at the end, when it is known whether the builder can count.
  if (end == value.c_str() || *end)
    _totalRefusal = "L takes the byte count (L:<bytes>), not \"" + value + "\"";
  else if (v <= 0)
    _totalRefusal = "L:" + value + ": the setup fails without a byte count above 0";
  else
    _totalGiven = true, _total = v;
}

// A P line's picture: a Windows bitmap of the data folder, with a weight.
void Checker::CheckPicture(const ScriptLine &read)
{
  const int number = read.number;
  const std::string name = Utf8(read.Text(ScriptRole::Name)), weight = Utf8(read.Text(ScriptRole::Weight));
  char *end = nullptr;
  double w = strtod(weight.c_str(), &end);
  const ScriptCheckFile *picture = PayloadFile(name);
  std::string head;
  if (end == weight.c_str() || w <= 0)
    Error(number, "the weight \"" + weight + "\" is no number above 0: P:<bitmap>:<weight>");
  else if (!picture)
    Error(number, "the picture " + name + ": the wizard's data folder has no such file");
  else if (ReadBytes(picture->path, head, 2) && head != "BM")
    Error(number, "the picture " + name + " is no BMP file (the setup loads Windows bitmaps only)");
}

void Checker::CheckLine(int number, const std::string &line)
{
  if (line.empty()) return;
  std::vector<std::string> raw = RawFields(line);
  if (raw[0].empty())
  {
    Error(number, "begins with \":\": the setup ignores a line without a command letter");
    return;
  }
  const char command = (char)toupper((unsigned char)raw[0][0]);
  if (command == '/' || command == ';') return;
  _defaultsUsed.erase(std::string(1, command));
  RecordKeys(number, raw);
  TokenLine t = Tokens(line);
  std::vector<ScriptDiagnostic> diagnostics; // the check words its own
  const ScriptLine read = ReadScriptLine(t, number, _readState, diagnostics);
  const ScriptCommandRule *rule = read.rule;
  if (!rule)
  {
    Error(number, "unknown command \"" + raw[0] + "\" (the commands are " + CommandLetters() + ")");
    return;
  }
  if (ModifierLetters(*rule).empty() && read.unreadModifier && command != 'E' && command != 'O' && command != 'W')
  {
    Error(number, "unknown command \"" + raw[0] + "\" (" + std::string(1, command) + " takes no modifier letters)");
    return;
  }
  CheckCommand(read, raw);
}

// The grammar's field count and form: the line has the fields its command
// needs, and the last of them is not empty.
bool Checker::Needs(const ScriptLine &line, const std::vector<std::string> &raw)
{
  const size_t count = (size_t)line.rule->minFields;
  if (raw.size() >= count && !JoinFrom(raw, count - 1).empty()) return true;
  Error(line.number, std::string("too few fields: ") + line.rule->form);
  return false;
}

void Checker::CheckCommand(const ScriptLine &read, const std::vector<std::string> &raw)
{
  const int number = read.number;
  const TokenLine &t = read.fields;
  switch ((char)read.command)
  {
  case 'A':
    if (Needs(read, raw) && !_appLine) _appLine = number;
    break;
  case 'B': Needs(read, raw); break;
  case 'C': CheckDisc(read, raw); break;
  case 'D':
  case 'F': CheckCopy(read, raw); break;
  case 'E':
  case 'O':
  case 'W': CheckFinishAction(read, raw); break;
  case 'G':
    if (Needs(read, raw)) CheckNameText(number, JoinFrom(raw, 1), t.JoinFrom(1), "the Start-menu group");
    break;
  case 'I': CheckInstallFolder(read, raw); break;
  case 'J':
    if (Needs(read, raw)) CheckNameText(number, JoinFrom(raw, 1), t.JoinFrom(1), "the folder name");
    break;
  case 'L': CheckTotal(number, raw); break;
  case 'M': Needs(read, raw); break;
  case 'P':
    if (Needs(read, raw)) CheckPicture(read);
    break;
  case 'Q': CheckOption(read, raw); break;
  case 'R': Needs(read, raw); break;
  case 'S': CheckShortcut(read, raw); break;
  case 'T':
    if (read.use != ScriptLine::Used || raw[(size_t)read.FieldOf(ScriptRole::Path)].empty())
      Error(number, "T takes T:<file> or T:R:<file>");
    else
      _targetMarkerLine = number;
    break;
  case 'U': CheckUninstall(read, raw); break;
  case 'X':
    if (Needs(read, raw))
    {
      std::string source = Utf8(read.Text(ScriptRole::Source));
      Installs(Utf8(read.Text(ScriptRole::Target)));
      if (_onDiscFrom)
        RequireDiscFile(number, source);
      else if (RequireProductFile(number, "the file", source))
        _copies.push_back({number, source, false});
    }
    break;
  case 'Z':
    if (read.use != ScriptLine::Used)
      Error(number, "Z takes only Z:true");
    else
      Warning("setup-mode-box", number, "Z:true shows the setup-mode box on every run: a developer's setting, not one to ship");
    break;
  default:
    // A command of the grammar that this check has no rule for.
    Error(number, "unknown command \"" + raw[0] + "\" (the commands are " + CommandLetters() + ")");
    break;
  }
}

void Checker::CheckEnd()
{
  const std::set<std::string> variants = CheckLanguageVariants();
  CheckByteCount(CopiedBytes(variants));
  CheckWizardTexts();
  CheckOpenALInstaller();
  CheckDiscsGiven();
  CheckDirectXInstaller();
  CheckIntegration();
  CheckInstalledTargets();
  if (!_appLine) Warning("no-a-line", 0, "no A line: the setup calls the product \"Application\"");
  for (const auto &d : _defaultsUsed)
    Warning("default-line", 0, std::string("no ") + d.first + " line: the setup's default " + d.second + " is used");
}


// Language variants: the setup looks for them only beside setup.exe. The
// variants found (lower case), which a directory copy then skips.
std::set<std::string> Checker::CheckLanguageVariants()
{
  const CString *suffixes = ShortSuffixes() ? GLanguageSuffixesShort : GLanguageSuffixesLong;
  std::set<std::string> reported;
  for (const Copied &copy : _copies)
  {
    std::vector<std::string> sources;
    if (copy.directory)
    {
      for (const ScriptCheckFile &f : _in.product)
        if (StartsWithNoCase(f.name, copy.source)) sources.push_back(f.name);
    }
    else
      sources.push_back(copy.source);
    for (const std::string &source : sources)
    {
      size_t dot = source.find('.');
      std::vector<std::string> variants;
      for (int i = 0; i < LanguageSuffixCount; i++)
      {
        std::string suffix = Utf8(suffixes[i]);
        variants.push_back(dot == std::string::npos ? source + suffix
                                                    : source.substr(0, dot) + suffix + source.substr(dot));
      }
      for (const SetupLanguage *l = SetupLanguagesBegin(); l != SetupLanguagesEnd(); l++)
        variants.push_back(source + "#" + l->_name);
      for (const std::string &variant : variants)
      {
        const ScriptCheckFile *f = Product(variant);
        if (!f || f->part == -1 || !reported.insert(Lower(f->name)).second) continue;
        Error(copy.line, f->name + " is a language variant of " + source +
                           ": the setup looks for variants only beside setup.exe, so place it plain (--place '" +
                           f->name + "=plain')");
      }
    }
  }

  return reported;
}

// What the copies install, as the setup counts it.
uint64_t Checker::CopiedBytes(const std::set<std::string> &reported) const
{
  uint64_t total = 0;
  for (const Copied &copy : _copies)
  {
    for (const ScriptCheckFile &f : _in.product)
      if (copy.directory ? StartsWithNoCase(f.name, copy.source) && !reported.count(Lower(f.name))
                         : EqualNoCase(f.name, copy.source))
      {
        // A variant that a directory copy lists is skipped by the copy.
        bool variant = false;
        size_t dot = f.name.find('.');
        if (dot != std::string::npos)
          for (int i = 0; i < LanguageSuffixCount && !variant; i++)
            variant = StartsWithNoCase(f.name.substr(dot), Utf8((ShortSuffixes() ? GLanguageSuffixesShort
                                                                                : GLanguageSuffixesLong)[i]));
        if (!variant || !copy.directory) total += f.installed;
        if (!copy.directory) break;
      }
  }
  return total;
}

// The L line's byte count against what the copies take, or the count the
// builder fills in.
void Checker::CheckByteCount(uint64_t total)
{
  // The discs given to the build count as the product's files do.
  total += _discBytes;
  if (!_totalRefusal.empty())
    Error(_totalLine, _totalRefusal + (_uncountedDiscLine ? "; write L:<bytes> or give the disc of C line " +
                                                              std::to_string(_uncountedDiscLine) +
                                                              " with --disc (the builder counts only the discs it has)"
                                                        : "; write L: to have the builder count"));
  else if (!_totalGiven)
  {
    if (_uncountedDiscLine)
      Error(_totalLine, "the byte count cannot be counted for the files of a disc the build is not given (C line " +
                          std::to_string(_uncountedDiscLine) + "): give it with --disc or write L:<bytes>");
    else if (total == 0)
      Error(_totalLine, "the script copies nothing, so there is no byte count: the setup fails without one");
    else
    {
      _out.computedTotal = true;
      _out.totalBytes = (int64_t)total;
    }
  }
  else
    _out.totalBytes = _total;
  if (_totalGiven && !_uncountedDiscLine && (uint64_t)_total != total)
    Warning("byte-count", _totalLine, "L:" + std::to_string(_total) + " differs from the " + std::to_string(total) +
                          " bytes the script copies (write L: to have the builder count)");

}

// The information and licence texts the pages show, in every language.
void Checker::CheckWizardTexts()
{
  auto text = [&](int line, const char *what, std::vector<std::string> names) {
    for (const std::string &language : _languages)
    {
      bool found = false;
      std::vector<std::string> named;
      for (std::string name : names)
      {
        size_t at = name.find('*');
        named.push_back(at == std::string::npos ? name : name.substr(0, at) + language + name.substr(at + 1));
      }
      for (const std::string &name : named)
      {
        const ScriptCheckFile *f = PayloadFile(name);
        if (!f) continue;
        found = true;
        std::string bytes;
        if (ReadBytes(f->path, bytes) && !IsUtf8(bytes))
          Error(line, name + " is not UTF-8 text (the wizard reads it as UTF-8)");
        break;
      }
      if (!found)
      {
        std::string list;
        for (const std::string &n : named) list += std::string(list.empty() ? "" : " or ") + n;
        Error(line, std::string(what) + ", but the wizard's data folder has no " + list + " for " + language);
      }
    }
  };
  if (_setup._showInfo) text(_infoLine, "Q:info:yes shows the information page", {"data\\info#*", "data\\info"});
  if (_setup._showLicence)
    text(_licenceLine, "Q:license:yes shows the licence page", {"data\\license.*", "data\\license#*", "data\\license"});

}

// The OpenAL installer the setup runs: it may be missing on purpose.
void Checker::CheckOpenALInstaller()
{
  if (_setup._runOpenAL && !DataFile("OpenALwEAX.exe") && !(Product("OpenALwEAX.exe") && Product("OpenALwEAX.exe")->part == -1))
    Warning("openal-installer", _openALLine, "OpenAL is installed after the copy (write Q:openAL:no when the product does not use it), "
                         "but neither the data folder nor the product has OpenALwEAX.exe: the player gets a warning");
}

// The discs given to the build against the C lines.
void Checker::CheckDiscsGiven()
{
  std::string named;
  for (const auto &disc : _discLines) named += (named.empty() ? "" : ", ") + disc.second;
  for (const ScriptCheckInput::Disc &given : _in.discs)
    if (std::none_of(_discLines.begin(), _discLines.end(),
                     [&](const std::pair<int, std::string> &disc) { return EqualNoCase(given.label, disc.second); }))
      Error(0, "--disc " + given.label + ": no C line names the disc " + given.label +
                 (named.empty() ? " (the script names no disc)" : " (the script names " + named + ")"));
  for (const auto &disc : _discLines)
    if (std::none_of(_in.discs.begin(), _in.discs.end(),
                     [&](const ScriptCheckInput::Disc &given) { return EqualNoCase(given.label, disc.second); }))
      Warning("disc-not-given", disc.first, "the disc " + disc.second + " is not given to the build (--disc " + disc.second +
                            "=<folder with its content>): the setup has no digests of its files and refuses each "
                            "of them as damaged");
}

// The DirectX installer the setup runs: it may be missing on purpose.
void Checker::CheckDirectXInstaller()
{
  bool directXInstaller = false;
  for (const ScriptCheckFile &f : _in.directx) directXInstaller |= EqualNoCase(f.name, "DirectX\\DXSETUP.exe");
  if ((DirectX() == DirectXDialog || DirectX() == DirectXSilent) && !directXInstaller)
    Warning("directx-installer", _directXLine, std::string("Q:directx is ") +
                            (DirectX() == DirectXSilent ? "silent" : "dialog (also without the line)") +
                            ", but no --directx folder holds DirectX\\DXSETUP.exe: the DirectX step fails (write "
                            "Q:directx:no when the product does not need it)");
}

// The uninstaller, the game definition and the shortcuts the integration
// steps need, and the A line's place.
void Checker::CheckIntegration()
{
  for (const auto &u : _uninstallers)
  {
    if (_targetsUnknown) break;
    if (!_installedTargets.count(TargetKey(u.second)))
      ProductRule("uninstaller-not-installed", Where(_in.scriptPath, u.first) + "the uninstaller " + u.second +
                  " is installed by no F or D line: the player's Programs and Features entry would point at nothing "
                  "(put UnInstall.exe into the product and add F:UnInstall.exe:" + u.second + ")");
    size_t dot = u.second.rfind('.');
    std::string table = (dot == std::string::npos ? u.second : u.second.substr(0, dot)) + ".csv";
    if (!_installedTargets.count(TargetKey(table)))
      Warning("uninstaller-texts", u.first, "the uninstaller's texts " + table + " are installed by no F or D line (the uninstaller "
                       "reads them beside itself)");
  }
  if (_gameExplorer.first && !_onDiscFrom)
  {
    if (!_installedTargets.count(Lower(_gameExplorer.second)))
      Error(_gameExplorer.first, "the game definition " + _gameExplorer.second + " is installed by no F or D line");
    if (!_installedTargets.count("gameuxinstallhelper.dll"))
      Error(_gameExplorer.first, "Q:gameexplorer needs GameuxInstallHelper.dll in the install folder (the install "
                                 "fails without it): add it to the product with an F line");
  }
  if (_desktopShortcut && !_createsDesktop)
    Warning("desktop-shortcut", _desktopShortcut, "desktop shortcuts are made only by the finish action E:-:A:createdesktop|<label>, "
                              "which the script lacks");
  if (_sendToShortcut && !_createsSendTo)
    Warning("sendto-shortcut", _sendToShortcut, "Send To shortcuts are made only by the finish action E:-:A:createsendto|<label>, "
                             "which the script lacks");
  if (_appLine && (!_firstLogLine || _appLine < _firstLogLine))
    ProductRule("a-line-order", Where(_in.scriptPath, _appLine) +
                "the A line comes before the first U line: registration, registry values, shortcuts and the other "
                "integration steps are then recorded in no uninstall log, and stay after the uninstall (put the U "
                "line first)");
}

// What shortcuts, finish actions and file types point at must be installed
// below the install folder by a line of the script.
void Checker::CheckInstalledTargets()
{
  if (_targetsUnknown) return;
  for (const NeedsTarget &need : _needsTargets)
  {
    if (need.target.empty() || _installedTargets.count(TargetKey(need.target))) continue;
    std::vector<std::string> installed;
    for (const auto &target : _installedTargets) installed.push_back(target.second);
    const std::string nearest = Nearest(need.target, installed);
    Error(need.line, need.what + " " + need.target + " is installed by no F, D or X line: it would point at "
                     "nothing" + (nearest.empty() ? "" : " (the script installs " + nearest + ")"));
  }
}

bool Checker::Run()
{
  for (size_t i = 0; i < _in.product.size(); i++) _productIndex.emplace(Lower(_in.product[i].name), i);
  for (size_t i = 0; i < _in.data.size(); i++) _dataIndex.emplace(Lower(_in.data[i].name), i);
  bool lines = SplitLines();
  bool table = LoadTable();
  if (!lines || !table) return false;
  GLanguage = RString(_tableLanguage.c_str());
  LoadSetupTableFromMemory(_strings.data(), (uint32_t)_strings.size());
  // The text the setup splits: the script with every line ended by CR LF.
  for (size_t i = 0; i < _lines.size(); i++) CheckLine((int)i + 1, _lines[i]);
  CheckEnd();
  CheckKeys();

  std::string script = _bom;
  bool filled = false;
  for (size_t i = 0; i < _lines.size(); i++)
  {
    std::string line = _lines[i];
    if (_out.computedTotal && (int)i + 1 == _totalLine)
    {
      line = "L:" + std::to_string(_out.totalBytes);
      filled = true;
    }
    script += line;
    if (i + 1 < _lines.size() || _finalLineEnd) script += "\r\n";
  }
  if (_out.computedTotal && !filled)
  {
    if (!script.empty() && !_finalLineEnd) script += "\r\n";
    script += "L:" + std::to_string(_out.totalBytes) + "\r\n";
  }
  _out.script = script;
  return _out.errors.empty();
}
} // namespace

size_t EditDistance(const std::string &a, const std::string &b)
{
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); j++) row[j] = j;
  for (size_t i = 1; i <= a.size(); i++)
  {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); j++)
    {
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

const PlayerFolders &LongestPlayerFolders()
{
  static const PlayerFolders folders = [] {
    const std::string user = "C:\\Users\\PlayerWithLongName20", programs = "C:\\Program Files (x86)";
    const std::string local = user + "\\AppData\\Local", synced = user + "\\OneDrive";
    PlayerFolders f;
    f.environment = {{"ProgramFiles", programs},     {"ProgramFiles(x86)", programs},
                     {"TEMP", local + "\\Temp"},      {"TMP", local + "\\Temp"},
                     {"USERPROFILE", user},           {"APPDATA", user + "\\AppData\\Roaming"},
                     {"LOCALAPPDATA", local},         {"ALLUSERSPROFILE", "C:\\ProgramData"},
                     {"PUBLIC", "C:\\Users\\Public"}, {"SystemRoot", "C:\\Windows"},
                     {"windir", "C:\\Windows"},       {"SystemDrive", "C:"}};
    f.documents = synced + "\\Documents";
    f.desktop = synced + "\\Desktop";
    f.commonDocuments = "C:\\Users\\Public\\Documents";
    return f;
  }();
  return folders;
}

bool CheckScript(const ScriptCheckInput &input, ScriptCheckResult &result)
{
  result = ScriptCheckResult();
  std::string name;
  bool names = true;
  for (const auto *files : {&input.product, &input.data, &input.directx})
    for (const ScriptCheckFile &f : *files)
      if (!NameInCodePage(f.name, input.codePage, name))
      {
        result.errors.push_back(f.path + ": the name " + f.name +
                                (IsUtf8(f.name) ? " holds a character that code page " + input.codePage + " lacks"
                                                : " is not UTF-8") +
                                ": the setup could not find the file (rename it, or give the players' code page with --code-page)");
        names = false;
      }
  // The language the table is read in, and what the Q lines switch.
  const SetupGlobals saved = CurrentSetupGlobals();
  Checker checker(input, result);
  bool ok = checker.Run() && names;
  RestoreSetupGlobals(saved);
  if (input.strict)
  {
    std::vector<std::string> allowed;
    for (const std::string &warning : result.warnings)
    {
      const size_t open = warning.rfind(" [");
      const std::string name = open == std::string::npos ? std::string() : warning.substr(open + 2, warning.size() - open - 3);
      if (std::find(input.allowedWarnings.begin(), input.allowedWarnings.end(), name) != input.allowedWarnings.end())
        allowed.push_back(warning);
      else
      {
        result.errors.push_back(warning + " (refused: --strict; --allow-warning " + name + " accepts it)");
        ok = false;
      }
    }
    result.warnings = allowed;
  }
  return ok;
}

bool InstalledSizeOf(const std::string &path, const std::string &name, uint64_t &size, std::string &error)
{
  std::string ending = Lower(name.size() >= 3 ? name.substr(name.size() - 3) : "");
  bool gz = ending == ".gz", xz = ending == ".xz";
  std::string head;
  if (!ReadBytes(path, head, 6))
  {
    error = "cannot read " + path;
    return false;
  }
  bool inForm = gz ? head.size() >= 2 && (uint8_t)head[0] == 0x1F && (uint8_t)head[1] == 0x8B
                   : xz && head == std::string("\xFD" "7zXZ\0", 6);
  if (!inForm)
  {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    size = (uint64_t)in.tellg();
    return true;
  }
  std::string bytes;
  ReadBytes(path, bytes);
  QIStream *source = new QIStrStream(bytes.data(), (int)bytes.size());
  std::unique_ptr<QIStream> decoded(gz ? (QIStream *)new QIGzStream(source) : (QIStream *)new QILzmaStream(source));
  size = 0;
  char buffer[65536];
  for (;;)
  {
    unsigned n = decoded->Read(buffer, sizeof buffer);
    size += n;
    if (n < sizeof buffer) break;
  }
  if (decoded->GetError() != LSNoError)
  {
    error = name + " is damaged " + (gz ? "gzip" : "xz") + " data";
    return false;
  }
  return true;
}

bool NameInCodePage(const std::string &utf8, const std::string &codePage, std::string &out)
{
  out.clear();
  if (!IsUtf8(utf8)) return false;
  bool ascii = true;
  for (char c : utf8) ascii &= (unsigned char)c < 0x80;
  if (ascii)
  {
    out = utf8;
    return true;
  }
  iconv_t convert = iconv_open(("CP" + codePage).c_str(), "UTF-8");
  if (convert == (iconv_t)-1) return false;
  std::string input = utf8;
  out.assign(input.size() * 4 + 4, '\0');
  char *in = &input[0], *to = &out[0];
  size_t inLeft = input.size(), outLeft = out.size();
  size_t done = iconv(convert, &in, &inLeft, &to, &outLeft);
  iconv_close(convert);
  if (done == (size_t)-1 || inLeft != 0) return false;
  out.resize(out.size() - outLeft);
  return true;
}

std::u16string ResourceNameOf(const std::string &utf8)
{
  static locale_t utf8Locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
  CString text = CString::FromUtf8(utf8);
  std::u16string name;
  for (int i = 0; i < text.GetLength(); i++)
  {
    char16_t c = (char16_t)text[i];
    if (c >= 'a' && c <= 'z')
      c = (char16_t)(c - 'a' + 'A');
    else if (c >= 0x80 && (c < 0xD800 || c > 0xDFFF) && utf8Locale)
    {
      wint_t upper = towupper_l((wint_t)c, utf8Locale);
      if (upper <= 0xFFFF) c = (char16_t)upper;
    }
    name += c;
  }
  return name;
}

bool CheckProgramKey(const std::string &program, const std::string &programName, const std::string &script,
                     const std::string &signature, std::string &error)
{
  if (program.compare(0, 2, "MZ") != 0)
  {
    error = programName + " is not a Windows module";
    return false;
  }
  DSSignature record;
  if (!ReadSignatureRecord(signature.data(), (uint32_t)signature.size(), record))
  {
    error = "cannot read back the signature record";
    return false;
  }
  // CryptoAPI public-key blobs (PUBLICKEYBLOB, version 2, an RSA signature
  // or key-exchange key) as the build puts the script key in.
  const std::string magic("RSA1", 4);
  int blobs = 0;
  for (size_t at = program.find(magic); at != std::string::npos; at = program.find(magic, at + 1))
  {
    if (at < 8 || at + 12 > program.size()) continue;
    const unsigned char *p = (const unsigned char *)program.data() + at - 8;
    if (p[0] != 0x06 || p[1] != 0x02 || p[2] || p[3] || !(p[5] == 0x24 || p[5] == 0xA4) || p[4] || p[6] || p[7])
      continue;
    uint32_t bits = p[12] | p[13] << 8 | p[14] << 16 | (uint32_t)p[15] << 24;
    size_t size = 20 + bits / 8;
    if (bits == 0 || bits % 8 || bits > 16384 || at - 8 + size > program.size()) continue;
    blobs++;
    ScriptKey key = {p, (uint32_t)size};
    SetScriptKey(&key);
    DSSignature copy = record;
    bool accepted = IsScriptSignatureAccepted(script.data(), (uint32_t)script.size(), copy, SignedKind::PayloadScript);
    SetScriptKey(nullptr);
    if (accepted) return true;
  }
  error = blobs == 0 ? programName + " carries no script key: is it the setup program of this project's build?"
                     : programName + " is built with another script key than the one that signs the script: sign "
                                     "with the key pair the setup was built with (its SETUP_SCRIPT_KEY, or the "
                                     "build's demoKey/demoScriptKey.pem), or use the setup.exe of that build";
  return false;
}
