// The table item map, the global table list, lookups, registered strings
// and localized formatting.
#include "enginelib/Stringtable/stringtable.hpp"

#include "enginelib/QStream/qStream.hpp"
#include "foundation/Framework/appFrame.hpp"
#include "foundation/Strings/strHelpers.hpp"

#include <cstring>

// Used while a table is parsed. An item holds a single text, so a change of language shows only in
// tables loaded afterwards.
RString GLanguage;

// Constant-initialised and never destroyed, so that the hook can be used
// from any static initialiser or exit-time destructor.
namespace
{
// A union does not destroy its members by itself, so with the empty destructor the functions
// object stays usable during exit. The constexpr constructor lets it be set up before any dynamic
// initialiser runs.
union DefaultExtParser
{
  StringtableExtParserFunctions functions;
  constexpr DefaultExtParser() : functions() {}
  ~DefaultExtParser() {}
};
DefaultExtParser GDefaultStringtableExtParser;
} // namespace
// Stringtable::Parse calls through this pointer without a check, so a replacement must not be null
// and must outlive the parsing.
StringtableExtParserFunctions *GStringtableExtParser = &GDefaultStringtableExtParser.functions;

StringtableList GStringtableList;

static const char *const MissingString = "!!! MISSING STRING";
static const char *const UnregisteredString = "!!! UNREGISTERED STRING";

// A null key is looked up as an empty one. The map answers a miss with a null item instead of a
// null pointer, which is translated here so that callers can simply test the result.
const StringtableItem *Stringtable::Find(const char *key) const
{
  const StringtableItem *item = _items.Find(key ? key : "");
  return ItemMap::IsNull(*item) ? nullptr : item;
}

// The first text of a key wins; a later one is reported and dropped. This also holds when AddTable
// adds to an existing table without clearing it.
void Stringtable::AddItem(const RString &key, const RString &text)
{
  if (Find(key.Data()))
  {
    ReportF("Item %s listed twice", key.Data());
    return;
  }
  StringtableItem item;
  item._key = key;
  item._text = text;
  _items.Add(item);
}

// Only the binarized form can return false. A language refused by the external parser is just
// reported, and an unknown form adds nothing; both return true.
bool Stringtable::Parse(QIStream &in, int form)
{
  switch (form)
  {
  case StringtableCsv:
    in.PreReadSequential(-2);
    ParseCsv(in);
    break;
  case StringtableExternal:
    in.PreReadSequential(-2);
    if (!GStringtableExtParser->Parse(in, *this, GLanguage))
      ReportF("Unsupported language %s in stringtable", GLanguage.Data());
    break;
  case StringtableBinarized:
    return ParseBinarized(in);
  default:
    break;
  }
  return true;
}

bool StringtableList::AddTable(const char *name, QIStream &in, float priority, bool clear, int form)
{
  // A binarized table is checked whole first; its items then go into the
  // list's table in one piece.
  Stringtable parsed;
  // Done before the list is touched: on failure no table has been created, and an existing one has
  // not been cleared.
  if (form == StringtableBinarized && !parsed.ParseBinarized(in)) return false;
  auto fill = [&](Stringtable &table) {
    if (form != StringtableBinarized)
      table.Parse(in, form);
    else
      parsed._items.ForEach([&](const StringtableItem &item) { table.AddItem(item._key, item._text); });
  };
  // A table of the same name, ignoring case, is filled in place and keeps its position, which is
  // why its priority has to match.
  if (Stringtable *found = FindTable(name))
  {
    Stringtable &table = *found;
    FOUNDATION_ASSERT(table.GetPriority() == priority);
    if (clear) table.Clear();
    fill(table);
    return true;
  }
  // Keeps the list sorted from high to low priority, with equal ones in the order they were added.
  // With 5, 3, 1 in the list, a new 3 goes to index 2, before the 1; if no table is lower, the
  // index stays at the end.
  int index = _tables.Size();
  for (int i = 0; i < _tables.Size(); i++)
    if (_tables[i].GetPriority() < priority)
    {
      index = i;
      break;
    }
  _tables.Insert(index);
  // Taken after Insert, because inserting may move the elements of the array.
  Stringtable &table = _tables[index];
  table._name = name ? name : "";
  table._priority = priority;
  fill(table);
  return true;
}

void StringtableList::RemoveTable(const char *name)
{
  for (int i = 0; i < _tables.Size(); i++)
    if (StrEqualCI(_tables[i].GetName().Data(), name ? name : ""))
    {
      _tables.Delete(i);
      // One deletion is enough, since AddTable does not create a second table under a name already
      // in the list.
      return;
    }
}

void StringtableList::Clear()
{
  // Ids given out earlier lose their meaning here, so strings must be registered again after a
  // clear.
  _registered.Clear();
  _tables.Clear();
}

Stringtable *StringtableList::FindTable(const char *name)
{
  for (int i = 0; i < _tables.Size(); i++)
    if (StrEqualCI(_tables[i].GetName().Data(), name ? name : "")) return &_tables[i];
  return nullptr;
}

// The list is sorted by priority, so the first hit is the text from the highest table that has the
// key. On a miss the table pointer, if asked for, is set to null.
const StringtableItem *StringtableList::FindItem(const char *key, const Stringtable **table) const
{
  for (int i = 0; i < _tables.Size(); i++)
    if (const StringtableItem *item = _tables[i].Find(key))
    {
      if (table) *table = &_tables[i];
      return item;
    }
  if (table) *table = nullptr;
  return nullptr;
}

// Looks only in the table named "Global", in any case. The entry keeps the text itself, so an id
// does not depend on the table later. An unknown key still gets an id, with "Missing string " and
// the key as its text; -1 comes back only when the table is absent.
int StringtableList::RegisterString(const char *key)
{
  if (!key) key = "";
  const Stringtable *global = FindTable("Global");
  if (!global)
  {
    ReportF("Cannot register string %s - global stringtable not found", key);
    return -1;
  }
  StringtableRegistered entry;
  entry._key = key;
  if (const StringtableItem *item = global->Find(key))
    entry._text = item->_text;
  else
  {
    ReportF("Cannot register unknown string %s", key);
    entry._text = RString("Missing string ", key);
  }
  return _registered.Add(entry);
}

RString StringtableList::GetRegistered(int id) const
{
  // Also catches the -1 of a failed registration, which then shows as the unregistered text.
  if (id < 0 || id >= _registered.Size())
  {
    ReportF("String id %d is not registered", id);
    return UnregisteredString;
  }
  return _registered[id]._text;
}

void ClearStringtables()
{
  GStringtableList.Clear();
}

// A miss is reported and gives a visible marker, while FindLocalizedString stays silent and
// returns an empty string.
RString LocalizeString(const char *key)
{
  if (!key) key = "";
  if (const StringtableItem *item = GStringtableList.FindItem(key)) return item->_text;
  ReportF("String %s not found", key);
  return MissingString;
}

// An empty result does not tell a missing key from one whose text is empty.
RString FindLocalizedString(const char *key)
{
  const StringtableItem *item = GStringtableList.FindItem(key);
  return item ? item->_text : RString();
}

RString FindLocalizedStringInTable(const char *key, RString &tableName)
{
  const Stringtable *table = nullptr;
  const StringtableItem *item = GStringtableList.FindItem(key, &table);
  if (!item)
  {
    tableName = RString();
    return RString();
  }
  tableName = table->GetName();
  return item->_text;
}

RString Localize(const RString &text)
{
  // "@STR_OK" is looked up as STR_OK; a text without the leading @ is returned unchanged.
  if (text[0] == '@') return LocalizeString(text.Data() + 1);
  return text;
}

RString LocalizeFind(const RString &text, RString &tableName)
{
  if (text[0] == '@') return FindLocalizedStringInTable(text.Data() + 1, tableName);
  tableName = RString();
  return text;
}

int RegisterString(const char *key)
{
  return GStringtableList.RegisterString(key);
}

RString LocalizeStringId(int id)
{
  return GStringtableList.GetRegistered(id);
}

RString LocalizedArg::GetValue() const
{
  return _mode == Key ? LocalizeString(_text.Data()) : _text;
}

// The first argument is the format and the others fill its %s marks in order: "%s: %s%%" with
// "Fuel" and "50" gives "Fuel: 50%". Inserted values are not scanned again, so a percent sign
// inside one stays as it is.
RString FormatLocalized(const AutoArray<LocalizedArg> &args)
{
  if (args.Size() == 0)
  {
    FOUNDATION_ERROR("No localization format string");
    return RString();
  }
  // Every element is evaluated once, in order, before the expansion.
  AutoArray<RString> values;
  values.Realloc(args.Size());
  for (int i = 0; i < args.Size(); i++) values.Add(args[i].GetValue());

  AutoArray<char> out;
  auto put = [&out](const char *text, size_t n) {
    for (size_t i = 0; i < n; i++) out.Add(text[i]);
  };
  // Index 0 is the format itself, so the values start at 1.
  int next = 1;
  for (const char *p = values[0].Data(); *p;)
  {
    const char *percent = strchr(p, '%');
    if (!percent)
    {
      put(p, strlen(p));
      break;
    }
    put(p, (size_t)(percent - p));
    char c = percent[1];
    // A single % at the end is dropped. Leaving here also keeps the step of two characters below
    // from passing the terminator.
    if (c == 0) break;
    if (c == '%')
      put("%", 1);
    else if (c == 's')
    {
      // A %s without a value left expands to nothing, and surplus values are ignored. Any other
      // character after % is kept without the sign, so %d gives d.
      if (next < values.Size())
      {
        const RString &value = values[next++];
        put(value.Data(), (size_t)value.GetLength());
      }
    }
    else
      put(&c, 1);
    p = percent + 2;
  }
  // The size is passed because the collected characters have no terminator.
  return RString(out.Data(), out.Size());
}
