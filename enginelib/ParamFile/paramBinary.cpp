// The binary form of configuration files: versions 2, 3, 4, 7 and 8 are
// read, version 8 is written. Every count is checked against the bytes left,
// class bodies must lie in order inside their parent's span, and nesting is
// limited, so a damaged file cannot make the reader loop, overflow its
// stack or read outside the data.
#include "enginelib/ParamFile/paramFile.hpp"
#include "enginelib/ParamFile/paramSources.hpp"

#include "enginelib/QStream/bankList.hpp"
#include "enginelib/QStream/qOStream.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "enginelib/QStream/serializeBinStream.hpp"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Written as the first four bytes by TransferMagic. Data that begins otherwise is not taken for a
// binary configuration, and LoadBinaryOrText then parses it as text.
const int32_t ParamMagic = 0x50617200;

// These numbers are stored in the file as the first byte of a record, so they cannot be renumbered
// without breaking existing files.
enum EntryType : uint8_t { TypeClass = 0, TypeValue = 1, TypeArray = 2, TypeDecl = 3, TypeDelete = 4 };
// Stored as a byte before a value or an array item. ValueArray belongs to array items: LoadValue
// has no case for it, since a named array is a TypeArray record.
enum ValueType : uint8_t { ValueText = 0, ValueFloat = 1, ValueInt = 2, ValueArray = 3, ValueExpression = 4 };

// The cast is unchecked, so SetContext must have been given a ParamFileContext before any codec
// function that asks for the version, the strings or the depth.
ParamFileContext &ContextOf(SerializeBinStream &s) { return *static_cast<ParamFileContext *>(s.GetContext()); }

// True once the serializer or the stream has failed. A read past the end of
// the data (a file cut short) or a read error of the stream becomes the
// serializer's error, so that the load reports it.
bool Failed(SerializeBinStream &s)
{
  if (s.GetError() != LSNoError) return true;
  QIStream *in = s.GetLoadStream();
  if (!in || (!in->Fail() && !in->Eof())) return false;
  // A clean end of data carries no stream error of its own, so it is turned into
  // LSUnsupportedFormat; otherwise a file cut short would pass as loaded.
  s.SetError(in->GetError() != LSNoError ? in->GetError() : LSUnsupportedFormat);
  return true;
}

// A name index or a count that the data cannot hold.
void StructureError(SerializeBinStream &s)
{
  QIStream *in = s.GetLoadStream();
  ErrorF("FileStructure error at %u", in ? in->TellG() : 0u);
  // An error set earlier is kept, so the load returns the first cause and not a consequence of it.
  if (s.GetError() == LSNoError) s.SetError(LSUnsupportedFormat);
}

// Class bodies out of place, or nested too deeply.
void LayoutError(SerializeBinStream &s)
{
  QIStream *in = s.GetLoadStream();
  ErrorF("Bad class layout at %u", in ? in->TellG() : 0u);
  // The code differs from that of StructureError, but here too an earlier error wins.
  if (s.GetError() == LSNoError) s.SetError(LSBadFileStructure);
}

// 7 bits per byte, lowest first; at most 5 bytes, stopping at the end of
// data.
int32_t LoadCompactCount(SerializeBinStream &s)
{
  uint32_t value = 0;
  for (int i = 0; i < 5; i++)
  {
    uint8_t byte = 0;
    s.Transfer(byte);
    if (Failed(s)) return 0;
    // The high bit says that another byte follows. The bytes AC 02 give 2C = 44, then 2 << 7 =
    // 256, together 300. In the fifth byte the shift is 28, so its upper three payload bits fall
    // off the 32-bit value.
    value |= (uint32_t)(byte & 0x7F) << (7 * i);
    if (!(byte & 0x80)) return (int32_t)value;
  }
  // Reached when the fifth byte still asks for another one; without this limit a run of bytes with
  // the high bit set would be read on and on.
  StructureError(s);
  return 0;
}

void SaveCompactCount(SerializeBinStream &s, uint32_t value)
{
  // The test comes at the end so that zero still writes one byte. 300 writes AC (44 with the high
  // bit set) and then 02, which LoadCompactCount joins again.
  do
  {
    uint8_t byte = value & 0x7F;
    value >>= 7;
    if (value) byte |= 0x80;
    s.Transfer(byte);
  } while (value);
}

// A count: compact from version 4 on, int32 before. Checked against the
// bytes left (at least one byte per item).
int32_t LoadCount(SerializeBinStream &s, int version)
{
  int32_t count;
  if (version >= 4)
    count = LoadCompactCount(s);
  else
    count = s.LoadInt();
  if (Failed(s)) return 0;
  // A refused count comes back as 0, so callers reserve nothing and their loops do not run.
  if (!s.CheckCount(count, 1)) return 0;
  return count;
}

void SaveCount(SerializeBinStream &s, int32_t count) { SaveCompactCount(s, (uint32_t)count); }

RStringBanked LoadPlain(SerializeBinStream &s)
{
  RStringBanked text;
  s.Transfer(text);
  return text;
}

// A name string: plain in version 8, an index into the string table before.
RStringBanked LoadName(SerializeBinStream &s)
{
  ParamFileContext &context = ContextOf(s);
  if (context._version >= 8) return LoadPlain(s);
  // Version 2 stores the index as a plain int32, versions 3, 4 and 7 in compact form. As unsigned,
  // a negative index becomes a huge one and fails the range test below.
  uint32_t index = context._version >= 3 ? (uint32_t)LoadCompactCount(s) : (uint32_t)s.LoadInt();
  if (Failed(s)) return RStringBanked();
  uint32_t size = (uint32_t)context._strings.Size();
  if (index < size) return context._strings[(int)index];
  // Up to version 4 the table grows while the file is read: an index equal to its size announces a
  // new string whose text follows. The first name of a file is index 0 plus text, and a later
  // index 0 finds it again. Version 7 has its whole table from LoadHeader, so there the same index
  // is an error.
  if (index == size && context._version <= 4)
  {
    RStringBanked text = LoadPlain(s);
    // A text cut short must not enter the table, where later indices would find it.
    if (!Failed(s)) context._strings.Add(text);
    return text;
  }
  StructureError(s);
  return RStringBanked();
}

void SaveName(SerializeBinStream &s, const RStringBanked &name)
{
  // Transfer serves loading too and takes a reference it may write to, hence the copy of the const
  // name.
  RStringBanked copy = name;
  s.Transfer(copy);
}

void SaveFloat(SerializeBinStream &s, float value) { s.Transfer(value); }
void SaveInt(SerializeBinStream &s, int32_t value) { s.Transfer(value); }

// One level of nesting of the classes and arrays being read, for as long
// as the reader is at it.
class NestingLevel
{
public:
  // The depth is compared before it is raised: a reader entered at depth ParamMaxNesting still
  // passes, and the next one inside it is refused. Classes and arrays share the one counter.
  explicit NestingLevel(SerializeBinStream &s)
    : _context(ContextOf(s)), _tooDeep(_context._depth++ > ParamMaxNesting)
  {
  }
  // Runs for a refused level as well, since the constructor raised the depth there too; the
  // counter stays balanced on every early return.
  ~NestingLevel() { _context._depth--; }
  NestingLevel(const NestingLevel &) = delete;
  NestingLevel &operator=(const NestingLevel &) = delete;
  bool TooDeep() const { return _tooDeep; }

private:
  ParamFileContext &_context;
  bool _tooDeep;
};

// The binary transfer of every entry kind.
class ParamBinaryCodec
{
public:
  // Loading a class body at the current position; the body may not reach
  // past spanEnd.
  static void LoadBody(ParamClass &cls, SerializeBinStream &s, uint32_t spanEnd, bool isRoot, bool nameRead = false);
  static void LoadArrayItems(ParamRawArray &array, SerializeBinStream &s);
  // Null when the subtype or the name cannot be read. When the value after them is cut short an
  // entry is still returned, and AddLoaded has to delete it.
  static ParamEntry *LoadValue(SerializeBinStream &s);

  // Writes the layout that LoadBody reads for version 8. Any change here needs a matching one
  // there, and a new version number.
  static void SaveBody(const ParamClass &cls, SerializeBinStream &s);
  static void SaveItems(const ParamRawArray &array, SerializeBinStream &s);
  static void SaveItem(const IParamArrayValue &item, SerializeBinStream &s);

  static bool LoadHeader(SerializeBinStream &s);
  // Takes ownership of the entry. After a call that leaves added false the entry is deleted and
  // its pointer must not be used.
  static void AddMember(ParamClass &cls, ParamEntry *entry, bool &added);

private:
  // The steps of LoadBody, in the order of a class body.
  struct BodyLayout;
  // The class's own name (before version 7, unless the caller has read it)
  // and its base name; false when the data failed.
  static bool LoadBodyHead(ParamClass &cls, SerializeBinStream &s, bool nameRead);
  static void LoadRecords(ParamClass &cls, SerializeBinStream &s, uint32_t spanEnd, BodyLayout &layout);
  // The index i is the record's slot in layout; the version 7 and 8 class records fill it so that
  // LoadMemberBodies can find the body later.
  static void LoadRecord(ParamClass &cls, SerializeBinStream &s, uint8_t type, int32_t i, uint32_t spanEnd,
                         BodyLayout &layout);
  // Version 7 and later: the name and body offset of a member class, whose
  // body is read after the records.
  static void LoadClassRecord(ParamClass &cls, SerializeBinStream &s, int32_t i, BodyLayout &layout);
  // Older versions: a member class whose body follows its record.
  static void LoadInlineClass(ParamClass &cls, SerializeBinStream &s, uint32_t spanEnd);
  static ParamEntry *LoadArrayRecord(SerializeBinStream &s);
  static ParamEntry *LoadStatementRecord(SerializeBinStream &s, uint8_t type);
  // The entry read from a record joins the class, unless the data failed
  // on the way.
  static void AddLoaded(ParamClass &cls, SerializeBinStream &s, ParamEntry *entry);
  // Where the records and the class's data end; false (a bad end offset
  // reported) when the body stops here.
  static bool LoadEndOffset(SerializeBinStream &s, uint32_t spanEnd, BodyLayout &layout);
  // Version 7 and later: the bodies of the member classes, which lie in
  // record order inside the class's data; false (reported) when they do
  // not.
  static bool LoadMemberBodies(ParamClass &cls, SerializeBinStream &s, BodyLayout &layout);
  static void LoadMemberBody(ParamClass &cls, SerializeBinStream &s, ParamClass *child, uint32_t start,
                             uint32_t next);
  // Leaves a member class on the file, as a placeholder, when its source
  // reads classes on demand; false when it is to be read now.
  static bool LeaveOnFile(ParamClass &cls, SerializeBinStream &s, ParamClass *child, uint32_t start, uint32_t next);
};

// What the records of one class body leave for the rest of it.
struct ParamBinaryCodec::BodyLayout
{
  // The offsets get one slot more than there are records, so that slot i + 1 exists for the last
  // record too. With a count of 0 that slot is the only one.
  explicit BodyLayout(int32_t count) : classes((size_t)count, nullptr), offsets((size_t)count + 1, -1) {}

  // Per record: the member class it made (null for other records and for
  // a dropped duplicate).
  std::vector<ParamClass *> classes;
  // Per record: the offset of a member class's body (version 7 and
  // later), else -1; the last slot is the end of the class's data.
  std::vector<int64_t> offsets;
  // Where the first member body may begin at the earliest: behind the records and, from version 5
  // on, behind the stored end offset.
  uint32_t recordsEnd = 0;
  // An unsigned 32-bit position kept in 64 bits, so that it compares correctly with the offsets,
  // where -1 means none.
  int64_t end = 0;
};
} // namespace

void ParamBinaryCodec::AddMember(ParamClass &cls, ParamEntry *entry, bool &added)
{
  added = false;
  // The first entry of a name wins; a later one is reported and dropped, and the load goes on
  // without an error.
  if (cls.IndexOf(entry->GetName().Data()) >= 0)
  {
    WarningMessage("%s: Member already defined.", GetContext(cls, entry->GetName().Data()).Data());
    ParamClass *dropped = entry->GetClass();
    // LoadClassRecord has already linked the class to its parent, so the links are undone before
    // it is deleted.
    if (dropped) dropped->ClearLinks();
    delete entry;
    return;
  }
  if (!entry->IsClass() && !entry->IsArray() && strcmp(entry->GetName().Data(), "access") == 0)
  {
    // A plain value named access also sets the access mode of the class that holds it. It is still
    // appended below as an ordinary entry, so it is there to be saved again.
    int32_t mode = entry->GetInt();
    if (mode > PADefault)
      cls.SetAccessMode(mode);
    else
      FOUNDATION_ASSERT_TEXT(mode > PADefault, "_access>PADefault");
  }
  cls.AppendNewEntry(entry);
  added = true;
}

ParamEntry *ParamBinaryCodec::LoadValue(SerializeBinStream &s)
{
  uint8_t subtype = 0;
  s.Transfer(subtype);
  // The name stands between the subtype and the value, the order in which SaveBody writes them.
  RStringBanked name = LoadName(s);
  if (Failed(s)) return nullptr;
  switch (subtype)
  {
  case ValueFloat:
  {
    ParamValueFloat *v = new ParamValueFloat(name);
    s.Transfer(v->_value);
    return v;
  }
  case ValueInt:
  {
    ParamValueInt *v = new ParamValueInt(name);
    s.Transfer(v->_value);
    return v;
  }
  case ValueExpression:
  {
    ParamValueExpression *v = new ParamValueExpression(name);
    v->_value = LoadName(s);
    return v;
  }
  default:
    // An unknown subtype is logged but sets no error; what follows is read as a text.
    if (subtype != ValueText) ErrorF("Unknown value type %d", (int)subtype);
    {
      ParamValueText *v = new ParamValueText(name);
      v->_value = LoadName(s);
      return v;
    }
  }
}

void ParamBinaryCodec::LoadArrayItems(ParamRawArray &array, SerializeBinStream &s)
{
  // Nested arrays come back into this function, so each one counts as a level and a file made of
  // arrays within arrays cannot exhaust the stack.
  NestingLevel level(s);
  if (level.TooDeep())
  {
    LayoutError(s);
    return;
  }
  int32_t count = LoadCount(s, ContextOf(s)._version);
  // LoadCount has held the count against the bytes left, at one byte per item at least, so a small
  // file cannot ask for a huge reservation.
  array.ReserveItems(count);
  for (int32_t i = 0; i < count && !Failed(s); i++)
  {
    uint8_t subtype = 0;
    s.Transfer(subtype);
    if (Failed(s)) break;
    switch (subtype)
    {
    case ValueFloat:
    {
      float f = 0;
      s.Transfer(f);
      array.AddItemFloat(f);
      break;
    }
    case ValueInt:
    {
      int32_t v = 0;
      s.Transfer(v);
      array.AddItemInt(v);
      break;
    }
    case ValueArray:
      // The nested array joins its parent first and is then filled in place, so nothing has to be
      // handed over or deleted here when the data fail halfway.
      LoadArrayItems(*static_cast<ParamArrayValueArray *>(array.AddNestedArray()), s);
      break;
    case ValueExpression: array.AddExpression(LoadName(s)); break;
    default:
      if (subtype != ValueText) ErrorF("Unknown array value type %d", (int)subtype);
      array.AddText(LoadName(s));
      break;
    }
  }
}

// Reads in file order: the head with the base name, the record count, the records, the end offset,
// and from version 7 on the member bodies. Nothing is returned; a failure rests in the serializer,
// and callers must ask Failed.
void ParamBinaryCodec::LoadBody(ParamClass &cls, SerializeBinStream &s, uint32_t spanEnd, bool isRoot, bool nameRead)
{
  NestingLevel level(s);
  if (level.TooDeep())
  {
    LayoutError(s);
    return;
  }
  if (!LoadBodyHead(cls, s, nameRead)) return;
  const int32_t count = LoadCount(s, ContextOf(s)._version);
  cls.Reserve(count);
  // A count that could not be read is 0 here, so the layout is empty, no record is read, and the
  // check after LoadRecords ends the body.
  BodyLayout layout(count);
  LoadRecords(cls, s, spanEnd, layout);
  if (Failed(s)) return;
  if (!LoadEndOffset(s, spanEnd, layout)) return;
  if (ContextOf(s)._version >= 7 && !LoadMemberBodies(cls, s, layout)) return;
  // The root is left out. For member classes this comes after the records, since one of them may
  // be the access value that AddMember applies.
  if (!isRoot) cls.ResolveAccessMode();
  cls.Compact();
}

bool ParamBinaryCodec::LoadBodyHead(ParamClass &cls, SerializeBinStream &s, bool nameRead)
{
  const int version = ContextOf(s)._version;
  // LoadInlineClass needs the name to create the class and has therefore consumed it already.
  // Reading it again would take the base name for it and shift everything after.
  if (version < 7 && !nameRead)
  {
    RStringBanked name = LoadName(s);
    (void)name; // the file is named by its file name
  }
  // In versions 2 to 4 the base name is plain text even though other names are table indices.
  // Version 7 uses its table and version 8 plain text, both through LoadName.
  RStringBanked baseName = version >= 6 ? LoadName(s) : LoadPlain(s);
  if (Failed(s)) return false;
  // An empty name means no base. The base is stored by name alone, so its class has to be found
  // again at this point of the load.
  if (!baseName.IsEmpty()) cls.SetBaseByName(baseName.Data());
  return true;
}

void ParamBinaryCodec::LoadRecords(ParamClass &cls, SerializeBinStream &s, uint32_t spanEnd, BodyLayout &layout)
{
  const int32_t count = (int32_t)layout.classes.size();
  for (int32_t i = 0; i < count && !Failed(s); i++)
  {
    uint8_t type = 0;
    s.Transfer(type);
    if (Failed(s)) break;
    LoadRecord(cls, s, type, i, spanEnd, layout);
  }
}

void ParamBinaryCodec::LoadRecord(ParamClass &cls, SerializeBinStream &s, uint8_t type, int32_t i, uint32_t spanEnd,
                                  BodyLayout &layout)
{
  switch (type)
  {
  case TypeClass:
    if (ContextOf(s)._version >= 7)
      LoadClassRecord(cls, s, i, layout);
    else
      LoadInlineClass(cls, s, spanEnd);
    break;
  case TypeValue: AddLoaded(cls, s, LoadValue(s)); break;
  case TypeArray: AddLoaded(cls, s, LoadArrayRecord(s)); break;
  case TypeDecl:
  case TypeDelete: AddLoaded(cls, s, LoadStatementRecord(s, type)); break;
  default: ErrorF("Unknown entry type %x in %s", (unsigned)type, GetContext(cls).Data()); break;
  }
}

void ParamBinaryCodec::LoadClassRecord(ParamClass &cls, SerializeBinStream &s, int32_t i, BodyLayout &layout)
{
  RStringBanked name = LoadName(s);
  int32_t offset = s.LoadInt();
  if (Failed(s)) return;
  // The cast to unsigned comes before the widening to 64 bits, so an offset with its top bit set
  // becomes a large position and not a negative number that would read as "no body".
  layout.offsets[(size_t)i] = (uint32_t)offset;
  ParamClass *child = new ParamClass(name);
  child->SetParent(&cls);
  bool added;
  AddMember(cls, child, added);
  // A dropped duplicate keeps its offset but gets no class. Its body is then skipped, while its
  // start still marks where the body before it ends.
  if (added) layout.classes[(size_t)i] = child;
}

void ParamBinaryCodec::LoadInlineClass(ParamClass &cls, SerializeBinStream &s, uint32_t spanEnd)
{
  // The body starts with the class's name.
  RStringBanked name = LoadName(s);
  if (Failed(s)) return;
  ParamClass *child = new ParamClass(name);
  child->SetParent(&cls);
  // Asked before the class is appended, as afterwards the lookup would find the class itself.
  bool duplicate = cls.IndexOf(name.Data()) >= 0;
  if (!duplicate) cls.AppendNewEntry(child);
  // The body of a duplicate is read too, because nothing in these versions tells its length and
  // the next record starts right behind it. For the same reason the span is that of the parent.
  LoadBody(*child, s, spanEnd, false, true);
  if (duplicate)
  {
    WarningMessage("%s: Member already defined.", GetContext(cls, name.Data()).Data());
    child->ClearLinks();
    delete child;
  }
}

ParamEntry *ParamBinaryCodec::LoadArrayRecord(SerializeBinStream &s)
{
  RStringBanked name = LoadName(s);
  if (Failed(s)) return nullptr;
  ParamArray *array = new ParamArray(name);
  // The array is returned even if its items failed; AddLoaded then deletes it.
  LoadArrayItems(*array, s);
  return array;
}

ParamEntry *ParamBinaryCodec::LoadStatementRecord(SerializeBinStream &s, uint8_t type)
{
  RStringBanked name = LoadName(s);
  if (Failed(s)) return nullptr;
  if (type == TypeDecl) return new ParamClassDecl(name);
  return new ParamClassDelete(name);
}

void ParamBinaryCodec::AddLoaded(ParamClass &cls, SerializeBinStream &s, ParamEntry *entry)
{
  // Null means that the head of the record could not be read, and the serializer already holds the
  // error.
  if (!entry) return;
  if (Failed(s))
  {
    delete entry;
    return;
  }
  bool added;
  AddMember(cls, entry, added);
}

bool ParamBinaryCodec::LoadEndOffset(SerializeBinStream &s, uint32_t spanEnd, BodyLayout &layout)
{
  layout.recordsEnd = s.TellG();
  layout.end = spanEnd;
  // Before version 5 the class's data end with its span.
  if (ContextOf(s)._version < 5) return true;
  int32_t stored = s.LoadInt();
  if (Failed(s)) return false;
  layout.end = (uint32_t)stored;
  layout.recordsEnd = s.TellG();
  // An end equal to recordsEnd is allowed: it is a class without member bodies. An end past
  // spanEnd would reach into the next class or beyond the data.
  if (layout.end < layout.recordsEnd || layout.end > spanEnd)
  {
    LayoutError(s);
    return false;
  }
  return true;
}

bool ParamBinaryCodec::LoadMemberBodies(ParamClass &cls, SerializeBinStream &s, BodyLayout &layout)
{
  std::vector<int64_t> &offsets = layout.offsets;
  const int32_t count = (int32_t)layout.classes.size();
  offsets[(size_t)count] = layout.end;
  int64_t previous = layout.recordsEnd;
  for (int32_t i = 0; i < count; i++)
  {
    int64_t o = offsets[(size_t)i];
    if (o < 0) continue;
    // Starting from recordsEnd, offsets may not go backwards. A body therefore lies behind the
    // records of its parent, and no offset can lead back to an enclosing class and make the
    // loading circular.
    if (o < previous || o > layout.end)
    {
      LayoutError(s);
      return false;
    }
    previous = o;
  }
  // A record without a body of its own ends where the next body begins.
  for (int32_t i = count - 1; i >= 0; i--)
    if (offsets[(size_t)i] < 0) offsets[(size_t)i] = offsets[(size_t)i + 1];
  for (int32_t i = 0; i < count && !Failed(s); i++)
  {
    ParamClass *child = layout.classes[(size_t)i];
    if (child) LoadMemberBody(cls, s, child, (uint32_t)offsets[(size_t)i], (uint32_t)offsets[(size_t)i + 1]);
  }
  // Classes left on the file were not read at all, so the stream is moved explicitly to the end of
  // this class's data.
  if (!Failed(s)) s.SeekG((uint32_t)layout.end);
  return true;
}

void ParamBinaryCodec::LoadMemberBody(ParamClass &cls, SerializeBinStream &s, ParamClass *child, uint32_t start,
                                      uint32_t next)
{
  if (LeaveOnFile(cls, s, child, start, next)) return;
  // Kept so that LoadClass can later find the same bytes again through the source.
  child->_sourceOffset = (int32_t)start;
  child->_sourceSize = (int32_t)(next - start);
  s.SeekG(start);
  // The start of the next body is the limit, so the child's own end offset cannot claim bytes of
  // its sibling.
  LoadBody(*child, s, next, false);
}

bool ParamBinaryCodec::LeaveOnFile(ParamClass &cls, SerializeBinStream &s, ParamClass *child, uint32_t start,
                                   uint32_t next)
{
  ParamFileContext &context = ContextOf(s);
  IParamClassSource *source = context._source.GetRef();
  if (context._loadAll || !source || !source->CanUnload()) return false;
  int32_t slot = cls.IndexOf(child->GetName().Data());
  // The slot must hold this very object, as it is about to be replaced and the object deleted.
  if (slot < 0 || cls.GetMemberSlot(slot) != child) return false;
  // The placeholder keeps the name, the source and the span, taken from the child while it still
  // exists. Once this function returns true, the child's pointer in the layout is stale and must
  // not be used again.
  cls.ReplaceMemberSlot(slot,
                        new ParamClassPlaceholder(child->GetName(), source, (int32_t)start, (int32_t)(next - start)));
  child->ClearLinks();
  delete child;
  return true;
}

bool ParamBinaryCodec::LoadHeader(SerializeBinStream &s)
{
  ParamFileContext &context = ContextOf(s);
  int32_t version = s.LoadInt();
  // A zero in place of the version says that the real one follows, as SerializeBin writes it: 0,
  // then 8. Files that give their version directly are read as well.
  if (version == 0) version = s.LoadInt();
  if (Failed(s)) return false;
  if (version != 2 && version != 3 && version != 4 && version != 7 && version != 8)
  {
    ErrorMessage("Bad version %d in ParamFile %s", (int)version,
                 context._source ? context._source->GetName().Data() : "No source");
    s.SetError(LSBadFileStructure);
    return false;
  }
  // Has to be set before the first name is read, since LoadName and LoadCount choose their format
  // by it.
  context._version = version;
  if (version < 8)
    LogF("Config %s uses old binary format %d - rebinarize",
         context._source ? context._source->GetName().Data() : "No source", (int)version);
  if (version == 7)
  {
    int32_t tableOffset = s.LoadInt();
    context._evaluatorOffset = (uint32_t)s.LoadInt();
    if (Failed(s)) return false;
    // The string table lies elsewhere in the file. It is loaded whole before the first body, whose
    // names are indices into it, and the stream then returns to where the body begins.
    unsigned back = s.TellG();
    s.SeekG((uint32_t)tableOffset);
    // A seek that did not arrive at the asked position means an offset outside the data.
    if (s.TellG() != (uint32_t)tableOffset)
    {
      StructureError(s);
      return false;
    }
    int32_t count = s.LoadInt();
    if (Failed(s) || !s.CheckCount(count, 1)) return false;
    for (int32_t i = 0; i < count && !Failed(s); i++) context._strings.Add(LoadPlain(s));
    if (Failed(s)) return false;
    s.SeekG(back);
  }
  else if (version == 8)
    context._evaluatorOffset = (uint32_t)s.LoadInt();
  return !Failed(s);
}

// ---------------------------------------------------------------------------
// Saving

void ParamBinaryCodec::SaveItem(const IParamArrayValue &item, SerializeBinStream &s)
{
  if (item.IsArrayValue())
  {
    uint8_t t = ValueArray;
    s.Transfer(t);
    SaveItems(static_cast<const ParamArrayValueArray &>(item), s);
    return;
  }
  // The order of the tests decides when an item answers yes to more than one; what is neither
  // expression, text nor float is written as an integer.
  uint8_t t = item.IsExpression() ? ValueExpression
              : item.IsTextValue() ? ValueText
              : item.IsFloatValue() ? ValueFloat
                                    : ValueInt;
  s.Transfer(t);
  switch (t)
  {
  case ValueFloat: SaveFloat(s, item.GetFloat()); break;
  case ValueInt: SaveInt(s, item.GetInt()); break;
  default: SaveName(s, RStringBanked(item.GetRawText())); break;
  }
}

void ParamBinaryCodec::SaveItems(const ParamRawArray &array, SerializeBinStream &s)
{
  SaveCount(s, array.GetItemCount());
  for (int32_t i = 0; i < array.GetItemCount(); i++) SaveItem(*array.GetItemRef(i), s);
}

void ParamBinaryCodec::SaveBody(const ParamClass &cls, SerializeBinStream &s)
{
  // Only the name of the base is written, empty for none, so a tree whose base could not be found
  // by name on loading has to be refused before it gets here.
  ParamClass *base = cls.GetBaseClass();
  SaveName(s, base ? base->GetName() : RStringBanked());
  int32_t count = cls.GetEntryCount();
  SaveCount(s, count);
  // Per record the reserved place for a body offset, or -1 for records that have no body.
  std::vector<int> reserved((size_t)count, -1);
  for (int32_t i = 0; i < count; i++)
  {
    // Must come before the slot is read: an entry still left on its file is loaded here, which may
    // put another object into the slot.
    cls.EnsureLoaded(i);
    const ParamEntry &e = *cls.GetMemberSlot(i);
    uint8_t type;
    // The delete and declaration tests come before the general class test, which would otherwise
    // write them as classes with a body.
    if (e.IsDelete())
      type = TypeDelete;
    else if (e.IsClass() && !e.IsDefined())
      type = TypeDecl;
    else if (e.IsClass())
      type = TypeClass;
    else if (e.IsArray())
      type = TypeArray;
    else
      type = TypeValue;
    s.Transfer(type);
    switch (type)
    {
    case TypeClass:
      SaveName(s, e.GetName());
      reserved[(size_t)i] = s.ReserveOffset();
      break;
    case TypeArray:
      SaveName(s, e.GetName());
      SaveItems(static_cast<const ParamArray &>(e), s);
      break;
    case TypeValue:
    {
      uint8_t subtype = e.IsExpression() ? ValueExpression
                        : e.IsTextValue() ? ValueText
                        : e.IsFloatValue() ? ValueFloat
                                           : ValueInt;
      s.Transfer(subtype);
      SaveName(s, e.GetName());
      switch (subtype)
      {
      case ValueFloat: SaveFloat(s, static_cast<const ParamValueFloat &>(e)._value); break;
      case ValueInt: SaveInt(s, static_cast<const ParamValueInt &>(e)._value); break;
      default: SaveName(s, RStringBanked(e.GetRawText())); break;
      }
      break;
    }
    default: SaveName(s, e.GetName()); break;
    }
  }
  // Reserved between the records and the bodies, where LoadEndOffset expects it. The first body
  // then starts exactly at recordsEnd, which LoadMemberBodies accepts.
  int end = s.ReserveOffset();
  // Bodies go out in record order, as LoadMemberBodies demands, each filling in its offset just
  // before it is written.
  for (int32_t i = 0; i < count; i++)
  {
    if (reserved[(size_t)i] < 0) continue;
    s.FillOffset(reserved[(size_t)i]);
    SaveBody(*cls.GetMemberSlot(i)->GetClass(), s);
  }
  // Filled after the last body, so the end covers the member classes with all that is nested in
  // them.
  s.FillOffset(end);
}

// ---------------------------------------------------------------------------
// The file

bool ParamFileContext::TransferMagic(SerializeBinStream &stream)
{
  if (stream.IsSaving())
  {
    int32_t magic = ParamMagic;
    stream.Transfer(magic);
    return true;
  }
  int32_t magic = stream.LoadInt();
  if (magic != ParamMagic)
  {
    // This code alone makes LoadBinaryOrText and LoadBinaryOrTextFromBank go on to parse the text
    // form; other failures must not use it.
    stream.SetError(LSNoSuchFile);
    return false;
  }
  return true;
}

void ParamFile::SerializeBin(SerializeBinStream &s, IParamClassSource *source, ParamFileContext &context)
{
  context._source = source;
  if (!context.TransferMagic(s)) return;
  void *previous = s.GetContext();
  s.SetContext(&context);
  if (s.IsSaving())
  {
    context._version = 8;
    int32_t zero = 0, version = 8;
    s.Transfer(zero);
    s.Transfer(version);
    // Filled once the tree is written, so it points at the position where the caller must go on
    // with SaveEvaluatorData, with nothing written in between.
    int evaluatorOffset = s.ReserveOffset();
    ParamBinaryCodec::SaveBody(*this, s);
    s.FillOffset(evaluatorOffset);
  }
  else if (ParamBinaryCodec::LoadHeader(s))
  {
    // Hands the version to the source before the body is read, so that its later LoadClass calls
    // can do without the header.
    if (source) source->SetStreamContext(context);
    Ref<IParamClassSource> owner(source);
    // In versions 2 to 4 a class body follows inline and no offset to it is stored, so classes
    // cannot be fetched one by one. The wrapper takes the place of the source in the context and,
    // further down, as the source of the file.
    if (context._version < 5 && owner && owner->CanUnload())
    {
      ReportF("Config %s may not be streamed, old version %d", owner->GetName().Data(), (int)context._version);
      owner = new ParamClassOwnerIndirectNoUnload(owner.GetRef());
      context._source = owner;
    }
    unsigned dataSize = (unsigned)s.GetLoadStream()->GetDataSize();
    _sourceOffset = (int32_t)s.TellG();
    ParamBinaryCodec::LoadBody(*this, s, dataSize, true);
    // Brings the stream to the evaluator data for LoadEvaluatorData. In older versions these data
    // are read from where the body ended.
    if (context._version >= 6 && !Failed(s)) s.SeekG(context._evaluatorOffset);
    if (owner) SetWholeFileSource(owner.GetRef());
  }
  // The context is a local of the caller, so the serializer must not go on pointing to it.
  s.SetContext(previous);
}

void ParamFile::LoadEvaluatorData(SerializeBinStream &s, void *argument1, void *argument2)
{
  if (!_evaluator) CreateEvaluator(argument1, argument2, 1);
  if (_evaluator) _evaluator->LoadBin(s);
}

void ParamFile::SaveEvaluatorData(SerializeBinStream &s, void *argument1, void *argument2)
{
  if (!_evaluator) CreateEvaluator(argument1, argument2, 1);
  // Without an evaluator nothing is written, and the offset stored in the header is then simply
  // the end of the data.
  if (_evaluator) _evaluator->SaveBin(s);
}

namespace
{
int FinishLoad(ParamFile &file, SerializeBinStream &s, void *argument1, void *argument2)
{
  // Classes read before the error stay in the tree, so a caller must go by the result and not by
  // whether the file has entries.
  if (s.GetError() != LSNoError) return s.GetError();
  file.SetFile(&file);
  file.LoadEvaluatorData(s, argument1, argument2);
  return s.GetError();
}
} // namespace

int ParamFile::LoadBinaryStream(QIStream &in, IParamClassSource *source, void *argument1, void *argument2)
{
  ParamFileContext context;
  Clear();
  // Asked after Clear, so a refused input leaves an empty file and not the previous contents.
  if (TooLargeToLoad(in.GetDataSize())) return LSBadFile;
  in.PreReadSequential(-2);
  SerializeBinStream s(&in);
  SerializeBin(s, source, context);
  return FinishLoad(*this, s, argument1, argument2);
}

int ParamFile::LoadBinary(const char *fileName, IParamClassSource *source, void *argument1, void *argument2)
{
  Clear();
  SetName(fileName);
  // A missing file gets a code other than LSNoSuchFile, which stands for a wrong magic;
  // LoadBinaryOrText therefore does not try to parse it.
  if (!QIFStreamB::FileExist(fileName)) return LSVersionTooNew;
  QIFStreamB in;
  in.AutoOpen(fileName);
  if (TooLargeToLoad(in.GetDataSize())) return LSBadFile;
  ParamFileContext context;
  in.PreReadSequential(-2);
  SerializeBinStream s(&in);
  SerializeBin(s, source, context);
  return FinishLoad(*this, s, argument1, argument2);
}

int ParamFile::LoadBinaryFromBank(QFBank &bank, const char *fileName, void *argument1, void *argument2)
{
  Clear();
  SetName(fileName);
  QIFStreamB in;
  in.Open(bank, fileName);
  // An absent or empty bank entry is also kept apart from a wrong magic, so it does not lead to a
  // text parse.
  if (in.Fail() || in.GetDataSize() <= 0) return LSVersionTooOld;
  if (TooLargeToLoad(in.GetDataSize())) return LSBadFile;
  // Held by a Ref for the whole load; SerializeBin passes it on to the file as its source.
  Ref<IParamClassSource> owner(new ParamClassOwnerNoUnload(RStringBanked(fileName)));
  ParamFileContext context;
  in.PreReadSequential(-2);
  SerializeBinStream s(&in);
  SerializeBin(s, owner.GetRef(), context);
  return FinishLoad(*this, s, argument1, argument2);
}

bool ParamFile::LoadBinaryOrText(const char *fileName, IParamClassSource *source, void *argument1, void *argument2)
{
  int result = LoadBinary(fileName, source, argument1, argument2);
  if (result == LSNoError) return true;
  // Damaged, oversized and missing files end here. Only data without the magic are tried as text.
  if (result != LSNoSuchFile) return false;
  return Parse(fileName, source, argument1, argument2) == LSNoError;
}

bool ParamFile::LoadBinaryOrTextFromBank(QFBank &bank, const char *fileName, void *argument1, void *argument2)
{
  int result = LoadBinaryFromBank(bank, fileName, argument1, argument2);
  if (result == LSNoError) return true;
  if (result != LSNoSuchFile) return false;
  return ParseFromBank(bank, fileName, argument1, argument2) == LSNoError;
}

bool ParamFile::SaveBinaryStream(QOStream &out)
{
  // Checked before the first byte goes out, so a refused save leaves the stream untouched.
  if (CannotBeSaved(false)) return false;
  ParamFileContext context;
  SerializeBinStream s(&out);
  SerializeBin(s, nullptr, context);
  SaveEvaluatorData(s, nullptr, nullptr);
  return s.GetError() == LSNoError && !out.Fail();
}

bool ParamFile::SaveBinary(const char *fileName)
{
  // SaveBinaryStream asks the same, but by then the output file would already have been opened.
  if (CannotBeSaved(false)) return false;
  QOFStream out(fileName);
  bool ok = SaveBinaryStream(out);
  out.Close();
  // Asked again after Close, so that an error which shows only when the file is closed also
  // counts.
  return ok && !out.Fail();
}

// ---------------------------------------------------------------------------
// The binary file as a class source

ParamClassOwnerFilename::ParamClassOwnerFilename(const RStringBanked &name, ParamFile *file, const char *fileName)
  : ParamClassOwner(name), _file(file), _fileName(fileName)
{
  // The stream stays open as long as the source lives. The readers below work on clones, so its
  // own position is not moved by them.
  _in.AutoOpen(fileName);
}

bool ParamClassOwnerFilename::RequestData(int32_t offset, int32_t size)
{
  if (size < 1) return true;
  std::unique_ptr<QIStream> in(_in.Clone());
  return in->PreReadBuffer(nullptr, 0, 0, (unsigned)offset, (unsigned)size);
}

bool ParamClassOwnerFilename::GetStreamContext(ParamFileContext &context) const
{
  // A version 8 body can be read from its offset alone. Version 7 needs the string table, and
  // older ones need their header too, so false sends LoadClass through LoadHeader.
  if (_version < 8) return false;
  context._source = const_cast<ParamClassOwnerFilename *>(this);
  context._version = _version;
  context._flag = _flag;
  context._extra = _extra;
  return true;
}

void ParamClassOwnerFilename::SetStreamContext(const ParamFileContext &context)
{
  _version = context._version;
  _flag = context._flag;
  _extra = context._extra;
}

void ParamClassOwnerFilename::LoadClass(ParamClass &cls, const char *)
{
  std::unique_ptr<QIStream> in(_in.Clone());
  ParamFileContext context;
  // Lets LeaveOnFile put placeholders for the member classes of this class, so one request need
  // not pull in the whole subtree.
  context._loadAll = false;
  SerializeBinStream s(in.get());
  s.SetContext(&context);
  if (!GetStreamContext(context))
  {
    s.SeekG(0);
    if (!context.TransferMagic(s))
    {
      WarningMessage("Bad format while loading %s", GetContext(cls).Data());
      return;
    }
    context._source = this;
    if (!ParamBinaryCodec::LoadHeader(s))
    {
      WarningMessage("Error while loading %s", GetContext(cls).Data());
      return;
    }
  }
  if (context._version < 5) LogF("Streaming with old version %d may be buggy", (int)context._version);
  FOUNDATION_ASSERT_TEXT(cls._sourceOffset >= 0, "cls._sourceOffset>=0");
  if (cls._sourceOffset < 0) return;
  unsigned dataSize = (unsigned)in->GetDataSize();
  unsigned start = (unsigned)cls._sourceOffset;
  // An offset of 100 with a size of 60 gives the span 100 to 160. Without a recorded size the span
  // runs to the end of the data.
  unsigned end = cls._sourceSize > 0 ? start + (unsigned)cls._sourceSize : dataSize;
  if (start > dataSize || end > dataSize || end < start)
  {
    WarningMessage("Error while loading %s", GetContext(cls).Data());
    return;
  }
  s.SeekG(start);
  ParamBinaryCodec::LoadBody(cls, s, end, false);
  // There is no result to return: the class keeps what was read before the error, and the warning
  // is the only sign of it.
  if (s.GetError() != LSNoError) WarningMessage("Error while loading %s", GetContext(cls).Data());
  ParamFile *root = cls.GetRootFile();
  // The classes just read need their file set as FinishLoad does it for a whole load.
  if (root) cls.SetFile(root);
}

bool ParamClassOwnerFilename::ReadBaseName(RString &baseName, ParamClass &cls)
{
  baseName = RString();
  // Outside version 8 a body does not begin with a plain base name, so the name stays empty, which
  // a caller cannot tell from a class without a base.
  if (_version < 8 || cls._sourceOffset < 0) return true;
  std::unique_ptr<QIStream> in(_in.Clone());
  in->SeekG((unsigned)cls._sourceOffset);
  in->PreReadSequential(1024);
  std::string text;
  // The base name is the first field of a version 8 body and ends with a zero byte. The limit of
  // 1024 characters, matching the read-ahead, stops the loop when a damaged offset points into
  // other data.
  for (int c = in->GetChar(); c > 0 && text.size() < 1024; c = in->GetChar()) text += (char)c;
  baseName = RString(text.c_str());
  return true;
}
