// Localized string tables.
//
// Each text has a key; a table file gives, per key, one text for every
// supported language, and the current language (GLanguage) picks the one
// that is loaded. Tables are loaded by name into one global list ordered by
// priority; a lookup by key searches the tables in that order.
//
// A table file is read in one of three forms:
// - binarized (a ".bin" file beside the named file), read through the
//   binary serializer:
//     int32 tag 0x584D4C42 ("BLMX" on disk);
//     int32 language count, that many zero-terminated names;
//     int32 offset count, that many int32: the absolute file position of
//       each language's translations;
//     int32 key count, that many keys;
//     at each language's offset: int32 count, that many translations in
//       the order of the keys.
//   Every count is checked against the bytes left before anything is read
//   for it (a string takes at least one byte, an offset four).
// - a form taken over by the external parser hook (GStringtableExtParser);
// - CSV text, run through the preprocessor first. Rows end at CR, LF or
//   CR LF, cells are separated by ",". Blanks before a cell are skipped,
//   blanks after it are kept. A cell that begins with a double quote runs to
//   the next lone double quote ("" inside stands for one, commas and line
//   ends inside are text) and whatever follows the closing quote up to the
//   next "," or line end is dropped. A cell keeps at most 4095 characters.
//   Rows before the first row whose first cell is LANGUAGE are ignored; its
//   further cells name the language columns up to the first empty one. In
//   every later row an empty first cell or COMMENT skips the row; otherwise
//   the first cell is the key and the cell of the language column its text
//   (empty when the row is shorter). LANGUAGE and COMMENT are matched in any
//   letter case.
//
// Keys are unique regardless of letter case; the first of two equal keys
// stays. Broken input gives fewer items and a report, never a crash.
//
// The list, the tables and GLanguage take no locks: they are loaded and read
// on the program's main thread.
#pragma once

#include "foundation/Containers/autoArray.hpp"
#include "foundation/Containers/mapStringToClass.hpp"
#include "foundation/Containers/relocatable.hpp"
#include "foundation/Strings/rString.hpp"

class QIStream;
class QIFStream;
class QFBank;
struct PreprocParams;

// The current language: picks the column of a CSV table and the
// translation block of a binarized one. Read only while a table is parsed,
// so it must be set before tables are loaded.
extern RString GLanguage;

struct StringtableItem
{
  RString _key;
  RString _text;

  const char *GetKey() const { return _key.Data(); }
};
DECLARE_BITWISE_RELOCATABLE(StringtableItem);

// How a table stream is parsed.
enum StringtableForm
{
  StringtableCsv = 0,
  StringtableExternal = 1,
  StringtableBinarized = 2,
};

class Stringtable
{
public:
  typedef MapStringToClass<StringtableItem, AutoArray<StringtableItem>, MapClassTraitsNoCase<StringtableItem>>
    ItemMap;

  Stringtable() : _priority(0) {}
  Stringtable(const RString &name, float priority) : _name(name), _priority(priority) {}

  const RString &GetName() const { return _name; }
  float GetPriority() const { return _priority; }
  int ItemCount() const { return _items.ItemCount(); }

  // The item of the key (any letter case), or null.
  const StringtableItem *Find(const char *key) const;
  // Adds the pair; a key the table holds already reports "Item %s listed
  // twice" and the first text stays.
  void AddItem(const RString &key, const RString &text);
  // Drops every item; the map returns to its initial size.
  void Clear() { _items.Clear(true); }

  // Parses the stream in the given form into the table; unknown forms do
  // nothing. False only when a binarized stream is no readable table.
  bool Parse(QIStream &in, int form);
  // CSV text as described at the top of this file.
  void ParseCsv(QIStream &in);
  // The binarized form as described at the top of this file. False (and
  // nothing added) when the stream is no readable table for GLanguage.
  bool ParseBinarized(QIStream &in);

private:
  friend class StringtableList;

  ItemMap _items;
  RString _name;
  float _priority;
};
DECLARE_BITWISE_RELOCATABLE(Stringtable);

// One cell of CSV text as ParseCsv splits it, for tools that report on a
// table: its text (at most 4095 characters, as the reader keeps), the line
// its first character is on (from 1; CR LF, a lone CR and a lone LF each end
// a line, inside quotes too), whether it began with a quote and whether that
// quote was closed (an unclosed one runs to the end of the data), and
// whether it is the last cell of its row.
struct StringtableCsvCell
{
  RString _text;
  int _line;
  bool _quoted;
  bool _closed;
  bool _endsRow;
};
DECLARE_BITWISE_RELOCATABLE(StringtableCsvCell);

// Every cell of the CSV text (after the preprocessor), in order.
void SplitStringtableCsv(QIStream &in, AutoArray<StringtableCsvCell> &cells);

// The hook that may take over table files the engine does not read itself.
// The default declines everything.
class StringtableExtParserFunctions
{
public:
  constexpr StringtableExtParserFunctions() {}
  virtual ~StringtableExtParserFunctions() {}
  // Takes over a table file inside a bank: opens the stream on it, true.
  virtual bool OpenBankFile(QFBank &bank, const char *name, QIFStream &stream) { return false; }
  // The same for a plain file.
  virtual bool OpenFile(const char *name, QIFStream &stream) { return false; }
  // Fills the table from a stream opened by one of the above; false when
  // the language is not supported.
  virtual bool Parse(QIStream &in, Stringtable &table, const RString &language) { return false; }
};

// The hook in use; points at the built-in default.
extern StringtableExtParserFunctions *GStringtableExtParser;

// A registered string: its id is its index.
struct StringtableRegistered
{
  RString _key;
  RString _text;
};
DECLARE_BITWISE_RELOCATABLE(StringtableRegistered);

class StringtableList
{
public:
  StringtableList() {}
  ~StringtableList() { Clear(); }
  StringtableList(const StringtableList &) = delete;
  StringtableList &operator=(const StringtableList &) = delete;

  // Parses the stream into the table of that name (any letter case). An
  // existing table must have the same priority (asserted; loading goes on)
  // and is emptied first when clear is set. A new table goes before the
  // first table of lower priority. A binarized stream is read in full
  // before the list is touched: when it is no readable table the result is
  // false and the list stays as it was.
  bool AddTable(const char *name, QIStream &in, float priority, bool clear, int form);
  // Removes the first table of that name (any letter case).
  void RemoveTable(const char *name);
  // Frees the registered strings and then the tables.
  void Clear();

  int Size() const { return _tables.Size(); }
  const Stringtable &operator[](int i) const { return _tables[i]; }
  // The first table of that name (any letter case), or null.
  Stringtable *FindTable(const char *name);

  // The item of the first table, in priority order, that has the key; null
  // when none has it. table (when given) is set to that table or null.
  const StringtableItem *FindItem(const char *key, const Stringtable **table = nullptr) const;

  // See RegisterString and LocalizeStringId below.
  int RegisterString(const char *key);
  RString GetRegistered(int id) const;
  int RegisteredCount() const { return _registered.Size(); }

private:
  AutoArray<Stringtable> _tables;
  AutoArray<StringtableRegistered> _registered;
};

// The one list of the program.
extern StringtableList GStringtableList;

// Loading. fileName names a CSV table; defines (may be null) go to the
// preprocessor.
// 1. When the file name has an extension (a "." after the last "\" or "/"),
//    the name with ".bin" in place of the extension is tried first: when
//    that file exists, opens and holds a table for GLanguage, it is read
//    as binarized and the result is true; the other forms are not tried.
//    A sibling that cannot be opened or read is passed over (after its
//    report) and the steps below go on, so that a broken ".bin" neither
//    hides the CSV beside it nor reads as a loaded table.
// 2. Otherwise, when the external parser hook takes the file, true.
// 3. Otherwise, when the file exists, it is preprocessed and read as CSV;
//    true. A preprocessor failure reports "Stringtable %s: preprocessor
//    error" and gives false; a missing file gives false silently.
bool LoadStringtable(const char *tableName, const char *fileName, float priority, bool clear,
                     const PreprocParams *defines);
// The same three steps inside a bank.
bool LoadStringtableFromBank(const char *tableName, QFBank &bank, const char *fileName, float priority, bool clear,
                             const PreprocParams *defines);
// Frees every table and registered string.
void ClearStringtables();

// Lookups on the global list. Keys match in any letter case.
// The text of the key, or "!!! MISSING STRING" after the report "String %s
// not found".
RString LocalizeString(const char *key);
// The text of the key, or a null (empty) string; no report.
RString FindLocalizedString(const char *key);
// As FindLocalizedString; tableName becomes the name of the table that had
// the key, or empty.
RString FindLocalizedStringInTable(const char *key, RString &tableName);
// A text that begins with "@" is a key: LocalizeString of the rest; any
// other text is returned as it is.
RString Localize(const RString &text);
// As Localize, through FindLocalizedStringInTable.
RString LocalizeFind(const RString &text, RString &tableName);

// Appends (key, its text in the table "Global") to the registered strings
// and returns its id. Without that table: "Cannot register string %s -
// global stringtable not found" and -1. A key the table lacks: "Cannot
// register unknown string %s" and the text "Missing string " + key.
int RegisterString(const char *key);
// The registered text of the id, or "!!! UNREGISTERED STRING" after "String
// id %d is not registered".
RString LocalizeStringId(int id);

// One element of a localized format: its value is LocalizeString of the
// text when mode is 1, the text itself otherwise.
struct LocalizedArg
{
  enum { Plain = 0, Key = 1 };

  LocalizedArg() : _mode(Plain) {}
  LocalizedArg(const RString &text, int mode = Plain) : _text(text), _mode(mode) {}

  RString GetValue() const;

  RString _text;
  int _mode;
};
DECLARE_BITWISE_RELOCATABLE(LocalizedArg);

// The first element is the format, the others its arguments. "%%" gives
// "%", "%s" the value of the next argument (nothing when none is left), "%"
// before any other character gives nothing and the character is copied, and
// a lone "%" at the end gives nothing. An empty array reports "No
// localization format string" and gives a null string.
RString FormatLocalized(const AutoArray<LocalizedArg> &args);
