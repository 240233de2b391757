// Configuration files: a tree of named entries. A class holds an ordered
// list of members (values, arrays, classes), may name a base class whose
// members it inherits, and knows the class that encloses it. The root is the
// file object. Lookups return handles that keep the holding class locked.
//
// Names are stored as given and compared case-insensitively (A-Z folded).
// Operations used on the wrong kind of entry report through the
// application-frame functions and answer neutral values (empty text, 0, 0.0,
// false, an empty handle or the shared error entry); nothing stops.
#pragma once

#include "enginelib/ParamFile/paramEvaluator.hpp"
#include "enginelib/QStream/streamErrors.hpp"
#include "foundation/Containers/autoArray.hpp"
#include "foundation/Containers/listBidir.hpp"
#include "foundation/Framework/refCount.hpp"
#include "foundation/Memory/memFreeOnDemand.hpp"
#include "foundation/Strings/rString.hpp"
#include "foundation/Strings/rStringBank.hpp"

#include <cstdint>

class ParamEntry;
class ParamClass;
class ParamFile;
class ParamClassPlaceholder;
class IParamArrayValue;
class IParamClassSource;
class ParamFileContext;
class QFBank;
class QIStream;
class QOStream;
class SerializeBinStream;

// Access modes of classes and arrays.
enum ParamAccessMode : int32_t
{
  PADefault = -1,
  PAReadWrite = 0,
  PAAddOnly = 1,
  PAReadOnly = 2,
  PAReadOnlyHashed = 3,
};

// Object sizes of the memory accounting (what each kind reports, not its
// layout).
enum ParamObjectSize : int32_t
{
  ParamClassObjectSize = 76,
  ParamPlaceholderObjectSize = 20,
  ParamArrayObjectSize = 24,
  ParamTextObjectSize = 16,
  ParamNumberObjectSize = 12,
  ParamItemNumberSize = 12,
  ParamItemTextSize = 16,
  ParamItemArraySize = 20,
  ParamSlotSize = 4,
};

// How deep classes and arrays may nest: the file's root is level 0, and each
// class or array lies one level below what holds it. The text parser and
// the binary reader refuse anything deeper, and the writers refuse to write
// it, so that whatever is read and saved reads again.
const int32_t ParamMaxNesting = 1000;

// Number scans shared by values, the parser and the writer. Decimal forms
// only, in the C locale, identical on every target.
// Whole text as a base-10 integer (clamped to 32 bits) or "0x" followed by
// hexadecimal digits (accumulated unsigned, wrapping).
bool ParamParseInt(const char *text, int32_t &value);
// Whole text as a decimal number kept as a 32-bit float, or a "db" level.
bool ParamParseFloat(const char *text, float &value);
// True when the whole text is a decimal number (what the writer and the
// read-back of a float set into a text require).
bool ParamIsDecimalNumber(const char *text);
// Nearest integer, halves to even; NaN and values outside int32 give
// INT32_MIN.
int32_t ParamRoundToInt(double value);
// "%g" (precision 6) or "%.8g" with a two-digit-minimum exponent and
// "inf", "-inf", "nan" on every target.
RString ParamFormatFloat(double value, int precision);

// Decides whether a lookup may see a member.
class IParamVisibleTest
{
public:
  virtual bool IsVisible(const ParamClass &parent, const ParamEntry &entry) const = 0;
  virtual bool IsVisible(const ParamClass &root) const = 0;

protected:
  ~IParamVisibleTest() = default;
};

class ParamEntryAllVisible : public IParamVisibleTest
{
public:
  constexpr ParamEntryAllVisible() {}
  bool IsVisible(const ParamClass &, const ParamEntry &) const override { return true; }
  bool IsVisible(const ParamClass &) const override { return true; }
};

extern const ParamEntryAllVisible GParamEntryAllVisible;

// The result of every lookup: a lock on the class that holds the entry, and
// the entry (not owned). When the entry is a class, the owner is that class.
class ParamEntryHandle
{
public:
  ParamEntryHandle() : _entry(nullptr) {}
  ParamEntryHandle(ParamClass *owner, ParamEntry *entry);

  ParamEntry *GetEntry() const { return _entry; }
  ParamClass *GetOwner() const { return _owner.GetRef(); }
  ParamEntry *operator->() const { return _entry; }
  ParamEntry &operator*() const { return *_entry; }
  bool IsNull() const { return _entry == nullptr; }
  bool NotNull() const { return _entry != nullptr; }
  explicit operator bool() const { return _entry != nullptr; }
  void Free();

private:
  Ref<ParamClass> _owner;
  ParamEntry *_entry;
};

// A class reference that locks the class (AddLock / ReleaseLock).
typedef Ref<ParamClass> ParamClassPtr;

// The content hash accumulator that AddToHash feeds.
class IParamHash
{
public:
  virtual void Add(const void *data, int32_t size) = 0;

protected:
  ~IParamHash() = default;
};

// The context name that messages quote: class names from the root down,
// separated by "/", with "." before the accessed member name when one is
// given. At most 511 characters.
RString GetContext(const ParamEntry &entry, const char *accessed = nullptr);

class ParamEntry
{
public:
  explicit ParamEntry(const RStringBanked &name);
  ParamEntry(const ParamEntry &) = delete;
  ParamEntry &operator=(const ParamEntry &) = delete;
  virtual ~ParamEntry() {}

  const RStringBanked &GetName() const { return _name; }

  virtual void CopySource(const ParamEntry &from);
  virtual void SetSource(IParamClassSource *source, bool recursive);
  virtual bool IsClass() const { return false; }
  virtual bool IsDefined() const { return true; }
  virtual bool IsDelete() const { return false; }
  virtual ParamClass *GetClassInterface();
  virtual ParamClass *GetClass() { return nullptr; }
  const ParamClass *GetClass() const { return const_cast<ParamEntry *>(this)->GetClass(); }
  virtual ParamClassPlaceholder *GetPlaceholder() { return nullptr; }
  virtual const ParamClassPlaceholder *GetPlaceholder() const { return nullptr; }
  virtual void DisableStreaming(bool recursive);
  virtual bool IsArray() const { return false; }
  virtual bool IsTextValue() const { return false; }
  virtual bool IsFloatValue() const { return false; }
  virtual bool IsIntValue() const { return false; }
  virtual bool IsExpression() const { return false; }
  virtual bool IsError() const { return false; }

  virtual int32_t GetObjectSize() const = 0;
  virtual int32_t GetContentsMemory() const { return 0; }
  virtual void SetAccessMode(int32_t mode) {}
  virtual void SetAccessModeRecursive(int32_t mode) {}
  virtual int32_t GetAccessMode() const { return PADefault; }
  virtual IParamClassSource *GetSource() const;
  virtual RStringBanked GetSourceName() const;
  virtual RString GetSourceDescription() const;
  virtual bool IsVisible(const IParamVisibleTest &test) const;

  // Values.
  virtual ParamEntry *CloneValue() const;
  virtual RStringBanked GetValue() const;
  virtual RString GetValueText() const;
  virtual float GetFloat() const;
  virtual int32_t GetInt() const;
  virtual bool GetBool() const;
  virtual int32_t GetInteger() const;
  virtual RString GetRawText() const;
  virtual RString GetValueString() const;
  virtual void SetArrayValue(int32_t index, int32_t value);
  virtual void SetArrayValue(int32_t index, float value);
  virtual void SetArrayValue(int32_t index, const RStringBanked &value);
  virtual void SetValue(int32_t value);
  virtual void SetValue(float value);
  virtual void SetValue(const RStringBanked &value);
  virtual void SetFile(ParamFile *file) = 0;

  // Classes.
  virtual void AddInt(const RStringBanked &name, int32_t value);
  virtual void AddFloat(const RStringBanked &name, float value);
  virtual void AddString(const RStringBanked &name, const RStringBanked &value);
  virtual ParamClassPtr AddClass(const RStringBanked &name, bool guaranteedNew = false, bool declarationOnly = false);
  virtual ParamEntryHandle AddArray(const RStringBanked &name);
  virtual void Clear();
  virtual void Delete(const RStringBanked &name);

  // Arrays.
  virtual void AddArrayValue(const RStringBanked &value);
  virtual void AddArrayValue(int32_t value);
  virtual void AddArrayValue(float value);
  virtual IParamArrayValue *AddArrayArray();

  virtual int32_t GetEntryCount() const;
  virtual ParamEntryHandle GetEntry(int32_t index) const;
  virtual void OptimizeFind();
  virtual const IParamArrayValue &operator[](int32_t index) const;
  virtual int32_t GetSize() const;
  virtual void DeleteValue(int32_t index);

  // Lookups.
  virtual ParamEntryHandle FindEntryNoInheritance(const char *name,
                                                  const IParamVisibleTest &test = GParamEntryAllVisible) const;
  virtual ParamEntryHandle FindEntry(const char *name, const IParamVisibleTest &test = GParamEntryAllVisible) const;
  virtual bool CheckVisible(const char *name, const IParamVisibleTest &test = GParamEntryAllVisible) const;
  virtual ParamEntryHandle FindClassPath(const char *path) const;
  virtual ParamEntryHandle LookupEntry(const char *name) const;
  virtual bool RequestLoad(const char *name, bool withBases);
  virtual ParamEntryHandle GetParent() const;
  virtual ParamEntryHandle GetBase() const;

  // Text form at an indent level (one tab per level).
  virtual void WriteText(QOStream &out, int32_t indent, const char *eol) const {}
  virtual void Compact() {}
  virtual void Reserve(int32_t count) {}
  virtual void ReserveValues(int32_t count) {}
  virtual void AddToHash(IParamHash &hash) const = 0;
  virtual bool NeedsHash() const { return false; }

protected:
  // "'%s' is not a class ('%s' accessed)" through ErrorMessageCode 3.
  void ReportNotClass(const char *accessed) const;

  RStringBanked _name;
};

// One array item, shared by reference count.
class IParamArrayValue : public RefCount
{
public:
  virtual RString GetValue() const = 0;
  virtual RString GetRawText() const = 0;
  virtual float GetFloat() const = 0;
  virtual int32_t GetInt() const = 0;
  virtual void SetValue(int32_t value) = 0;
  virtual void SetValue(float value) = 0;
  virtual void SetValue(const RStringBanked &value) = 0;
  virtual void SetFile(ParamFile *file) = 0;
  virtual bool IsTextValue() const { return false; }
  virtual bool IsFloatValue() const { return false; }
  virtual bool IsIntValue() const { return false; }
  virtual bool IsArrayValue() const { return false; }
  virtual bool IsExpression() const { return false; }
  virtual int32_t GetObjectSize() const = 0;
  virtual void WriteText(QOStream &out, int32_t indent, const char *eol) const = 0;
  virtual const IParamArrayValue *GetItem(int32_t index) const;
  virtual int32_t GetItemCount() const;
  virtual void AddToHash(IParamHash &hash) const = 0;
  virtual void AddValue(const RStringBanked &value);
  virtual void AddValue(int32_t value);
  virtual void AddValue(float value);
  virtual IParamArrayValue *AddArray();
};

// The four raw value kinds. Each does the conversions of its kind; entries
// and array items of the kind forward to it.
struct ParamRawValue
{
  RStringBanked _value;
  ParamFile *_file = nullptr;

  enum { ObjectSize = ParamTextObjectSize, ItemSize = ParamItemTextSize };
  static bool IsText() { return true; }
  static bool IsFloat() { return false; }
  static bool IsInt() { return false; }
  static bool IsExpr() { return false; }
  RString Value() const;
  RString Raw() const { return _value; }
  float Float() const;
  int32_t Int() const;
  void Set(int32_t value);
  void Set(float value);
  void Set(const RStringBanked &value) { _value = value; }
  void File(ParamFile *file) { _file = file; }
  void Write(QOStream &out) const;
  void Hash(IParamHash &hash) const;
};

struct ParamRawValueExpression : ParamRawValue
{
  static bool IsExpr() { return true; }
  RString Value() const;
  float Float() const;
  int32_t Int() const;
  void Write(QOStream &out) const;
};

struct ParamRawValueFloat
{
  float _value = 0.0f;

  enum { ObjectSize = ParamNumberObjectSize, ItemSize = ParamItemNumberSize };
  static bool IsText() { return false; }
  static bool IsFloat() { return true; }
  static bool IsInt() { return false; }
  static bool IsExpr() { return false; }
  RString Value() const;
  RString Raw() const { return Value(); }
  float Float() const { return _value; }
  int32_t Int() const { return ParamRoundToInt(_value); }
  void Set(int32_t value) { _value = (float)value; }
  void Set(float value) { _value = value; }
  void Set(const RStringBanked &value);
  void File(ParamFile *) {}
  void Write(QOStream &out) const;
  void Hash(IParamHash &hash) const;
};

struct ParamRawValueInt
{
  int32_t _value = 0;

  enum { ObjectSize = ParamNumberObjectSize, ItemSize = ParamItemNumberSize };
  static bool IsText() { return false; }
  static bool IsFloat() { return false; }
  static bool IsInt() { return true; }
  static bool IsExpr() { return false; }
  RString Value() const;
  RString Raw() const { return Value(); }
  float Float() const { return (float)_value; }
  int32_t Int() const { return _value; }
  void Set(int32_t value) { _value = value; }
  void Set(float value) { _value = ParamRoundToInt(value); }
  void Set(const RStringBanked &value);
  void File(ParamFile *) {}
  void Write(QOStream &out) const;
  void Hash(IParamHash &hash) const;
};

template <class Raw>
class ParamArrayValueSpec : public IParamArrayValue, public Raw
{
public:
  ParamArrayValueSpec() {}
  RString GetValue() const override { return Raw::Value(); }
  RString GetRawText() const override { return Raw::Raw(); }
  float GetFloat() const override { return Raw::Float(); }
  int32_t GetInt() const override { return Raw::Int(); }
  void SetValue(int32_t value) override { Raw::Set(value); }
  void SetValue(float value) override { Raw::Set(value); }
  void SetValue(const RStringBanked &value) override { Raw::Set(value); }
  void SetFile(ParamFile *file) override { Raw::File(file); }
  bool IsTextValue() const override { return Raw::IsText(); }
  bool IsFloatValue() const override { return Raw::IsFloat(); }
  bool IsIntValue() const override { return Raw::IsInt(); }
  bool IsExpression() const override { return Raw::IsExpr(); }
  int32_t GetObjectSize() const override { return Raw::ItemSize; }
  void WriteText(QOStream &out, int32_t, const char *) const override { Raw::Write(out); }
  void AddToHash(IParamHash &hash) const override { Raw::Hash(hash); }
};

typedef ParamArrayValueSpec<ParamRawValue> ParamArrayValueText;
typedef ParamArrayValueSpec<ParamRawValueExpression> ParamArrayValueExpression;
typedef ParamArrayValueSpec<ParamRawValueFloat> ParamArrayValueFloat;
typedef ParamArrayValueSpec<ParamRawValueInt> ParamArrayValueInt;

// An ordered list of shared items.
class ParamRawArray
{
public:
  int32_t GetItemCount() const { return _items.Size(); }
  // The item, or the shared empty text item for an index out of range.
  const IParamArrayValue *GetItem(int32_t index) const;
  IParamArrayValue *GetItemRef(int32_t index) const { return _items[index].GetRef(); }

  void AddItemFloat(float value);
  void AddItemInt(int32_t value);
  void AddText(const RStringBanked &value);
  void AddExpression(const RStringBanked &value);
  IParamArrayValue *AddNestedArray();
  void AddItem(IParamArrayValue *item) { _items.Add(Ref<IParamArrayValue>(item)); }
  void DeleteItem(int32_t index) { _items.Delete(index); }
  void ClearItems() { _items.Clear(); }
  // The items become those of the other array (shared, not copied).
  void ShareItems(const ParamRawArray &other) { _items = other._items; }
  void SetItemsFile(ParamFile *file);
  void CompactItems() { _items.Realloc(_items.Size()); }
  void ReserveItems(int32_t count);
  int32_t ItemsMemory() const;
  void HashItems(IParamHash &hash) const;
  // The array form ("{...}" on one line or several) at an indent level.
  void WriteItems(QOStream &out, int32_t indent, const char *eol) const;

protected:
  AutoArray<Ref<IParamArrayValue>> _items;
};

// A nested array item.
class ParamArrayValueArray : public IParamArrayValue, public ParamRawArray
{
public:
  RString GetValue() const override { return RString(); }
  RString GetRawText() const override { return RString(); }
  float GetFloat() const override { return 0.0f; }
  int32_t GetInt() const override { return 0; }
  void SetValue(int32_t) override {}
  void SetValue(float) override {}
  void SetValue(const RStringBanked &) override {}
  void SetFile(ParamFile *file) override { SetItemsFile(file); }
  bool IsArrayValue() const override { return true; }
  int32_t GetObjectSize() const override { return ParamItemArraySize; }
  void WriteText(QOStream &out, int32_t indent, const char *eol) const override { WriteItems(out, indent, eol); }
  const IParamArrayValue *GetItem(int32_t index) const override { return ParamRawArray::GetItem(index); }
  int32_t GetItemCount() const override { return ParamRawArray::GetItemCount(); }
  void AddToHash(IParamHash &hash) const override { HashItems(hash); }
  void AddValue(const RStringBanked &value) override { AddText(value); }
  void AddValue(int32_t value) override { AddItemInt(value); }
  void AddValue(float value) override { AddItemFloat(value); }
  IParamArrayValue *AddArray() override { return AddNestedArray(); }
};

// A member array.
class ParamArray : public ParamEntry, public ParamRawArray
{
public:
  explicit ParamArray(const RStringBanked &name) : ParamEntry(name), _access(PADefault) {}

  bool IsArray() const override { return true; }
  int32_t GetObjectSize() const override { return ParamArrayObjectSize; }
  int32_t GetContentsMemory() const override { return ItemsMemory(); }
  void SetAccessMode(int32_t mode) override { _access = mode; }
  int32_t GetAccessMode() const override { return _access; }
  void SetArrayValue(int32_t index, int32_t value) override;
  void SetArrayValue(int32_t index, float value) override;
  void SetArrayValue(int32_t index, const RStringBanked &value) override;
  void SetFile(ParamFile *file) override { SetItemsFile(file); }
  void Clear() override { ClearItems(); }
  void AddArrayValue(const RStringBanked &value) override;
  void AddArrayValue(int32_t value) override;
  void AddArrayValue(float value) override;
  IParamArrayValue *AddArrayArray() override;
  const IParamArrayValue &operator[](int32_t index) const override;
  int32_t GetSize() const override { return GetItemCount(); }
  void DeleteValue(int32_t index) override;
  void WriteText(QOStream &out, int32_t indent, const char *eol) const override;
  void Compact() override { CompactItems(); }
  void ReserveValues(int32_t count) override { ReserveItems(count); }
  void AddToHash(IParamHash &hash) const override { HashItems(hash); }

private:
  // The access check before the add operations; false refuses.
  bool CheckArrayAccess() const;
  // Pads the items with empty texts up to index; false (reported) for a
  // negative index.
  bool PadTo(int32_t index);

  int32_t _access;
};

// A member value of one raw kind.
template <class Raw>
class ParamValueSpec : public ParamEntry, public Raw
{
public:
  explicit ParamValueSpec(const RStringBanked &name) : ParamEntry(name) {}

  bool IsTextValue() const override { return Raw::IsText(); }
  bool IsFloatValue() const override { return Raw::IsFloat(); }
  bool IsIntValue() const override { return Raw::IsInt(); }
  bool IsExpression() const override { return Raw::IsExpr(); }
  int32_t GetObjectSize() const override { return Raw::ObjectSize; }

  ParamEntry *CloneValue() const override;
  RStringBanked GetValue() const override { return RStringBanked(Raw::Value()); }
  RString GetValueText() const override { return Raw::Value(); }
  RString GetValueString() const override { return Raw::Value(); }
  float GetFloat() const override { return Raw::Float(); }
  int32_t GetInt() const override { return Raw::Int(); }
  int32_t GetInteger() const override { return Raw::Int(); }
  bool GetBool() const override { return Raw::Int() != 0; }
  RString GetRawText() const override { return Raw::Raw(); }
  void SetValue(int32_t value) override { Raw::Set(value); }
  void SetValue(float value) override { Raw::Set(value); }
  void SetValue(const RStringBanked &value) override { Raw::Set(value); }
  void SetFile(ParamFile *file) override { Raw::File(file); }
  void WriteText(QOStream &out, int32_t indent, const char *eol) const override;
  void AddToHash(IParamHash &hash) const override { Raw::Hash(hash); }
};

typedef ParamValueSpec<ParamRawValue> ParamValueText;
typedef ParamValueSpec<ParamRawValueExpression> ParamValueExpression;
typedef ParamValueSpec<ParamRawValueFloat> ParamValueFloat;
typedef ParamValueSpec<ParamRawValueInt> ParamValueInt;

// Where a class comes from and can be read again from.
class ParamFileContext;
class IParamClassSource : public RefCount
{
public:
  virtual bool RequestData(int32_t offset, int32_t size) = 0;
  virtual void LoadClass(ParamClass &cls, const char *name) = 0;
  virtual bool ReadBaseName(RString &baseName, ParamClass &cls) = 0;
  virtual ParamFile *GetFile() const = 0;
  virtual RStringBanked GetName() const = 0;
  virtual RString GetDescription() const = 0;
  virtual RString GetKindText() const = 0;
  virtual void SetOwnerName(const RStringBanked &name) = 0;
  virtual bool CanUnload() const = 0;
  virtual bool GetStreamContext(ParamFileContext &context) const = 0;
  virtual void SetStreamContext(const ParamFileContext &context) = 0;
};

class IParamEntryIndex
{
public:
  virtual int32_t Find(const char *name) const = 0;
  virtual void Remove(const char *name) = 0;
  virtual void Add(const char *name, int32_t position) = 0;
  // The same for a member's own name (shared, not copied).
  virtual void AddName(const RString &name, int32_t position) = 0;
  // The same for a name known to be absent.
  virtual void AddNewName(const RString &name, int32_t position) = 0;
  // Positions above the given one go down by one.
  virtual void ShiftDown(int32_t position) = 0;
  virtual ~IParamEntryIndex() {}
};

// Stands in its parent's member list for a class that is unloaded; a lookup
// that reaches it reads the class again from the source.
class ParamClassPlaceholder : public ParamEntry
{
public:
  ParamClassPlaceholder(const RStringBanked &name, IParamClassSource *source, int32_t offset, int32_t size);

  bool IsClass() const override { return true; }
  ParamClass *GetClassInterface() override;
  ParamClassPlaceholder *GetPlaceholder() override { return this; }
  const ParamClassPlaceholder *GetPlaceholder() const override { return this; }
  int32_t GetObjectSize() const override { return ParamPlaceholderObjectSize; }
  void SetSource(IParamClassSource *source, bool) override { _source = source; }
  void SetFile(ParamFile *) override {}
  int32_t GetEntryCount() const override;
  void AddToHash(IParamHash &) const override { ErrorF("Not implemented"); }

  Ref<IParamClassSource> _source;
  int32_t _sourceOffset;
  int32_t _sourceSize;
};

// Soft links name what they point at by an identity instead of holding it,
// so that a link outlives its target being unloaded and read again, and
// reads as gone once the target is destroyed. The traits name the identity.
template <class Id>
struct SoftLinkIdTraits
{
  typedef Id IdType;
};

template <class Traits>
class RemoveSoftLinks;

// What the links to one target share: the target's identity and the target
// while it is in memory (null when it is not).
template <class Traits>
class SoftLinkRecord : public RefCount
{
public:
  typedef typename Traits::IdType IdType;
  explicit SoftLinkRecord(const IdType &id) : _id(id) {}
  ~SoftLinkRecord() override { SetTarget(nullptr); }
  SoftLinkRecord(const SoftLinkRecord &) = delete;
  SoftLinkRecord &operator=(const SoftLinkRecord &) = delete;

  const IdType &GetId() const { return _id; }
  RemoveSoftLinks<Traits> *GetTarget() const { return _target; }
  // Points the record at the target (null: at nothing); a target knows the
  // one record that points at it.
  void SetTarget(RemoveSoftLinks<Traits> *target);

private:
  IdType _id;
  RemoveSoftLinks<Traits> *_target = nullptr;
};

// The base of everything soft links may point at: it knows the record that
// points at it and clears that record's pointer when it is destroyed.
template <class Traits>
class RemoveSoftLinks
{
public:
  typedef typename Traits::IdType IdType;
  virtual IdType GetId() const = 0;
  // The target's name in messages.
  virtual RString GetDebugName() const = 0;
  SoftLinkRecord<Traits> *GetSoftLinkRecord() const { return _record; }

protected:
  RemoveSoftLinks() = default;
  RemoveSoftLinks(const RemoveSoftLinks &) = delete;
  RemoveSoftLinks &operator=(const RemoveSoftLinks &) = delete;
  virtual ~RemoveSoftLinks()
  {
    if (_record) _record->SetTarget(nullptr);
  }

private:
  friend class SoftLinkRecord<Traits>;
  SoftLinkRecord<Traits> *_record = nullptr;
};

template <class Traits>
void SoftLinkRecord<Traits>::SetTarget(RemoveSoftLinks<Traits> *target)
{
  if (_target == target) return;
  if (_target && _target->_record == this) _target->_record = nullptr;
  _target = target;
  if (!target) return;
  if (target->_record) target->_record->_target = nullptr;
  target->_record = this;
}

// The identity of a class for soft links, taken when it is asked for: the
// class's parent, name and source.
struct ParamClassId
{
  Ref<ParamClass> _parent;
  RStringBanked _name;
  Ref<IParamClassSource> _source;
  // The parent's context immediately followed by the class name.
  RString GetDebugText() const;
};

typedef SoftLinkIdTraits<ParamClassId> ParamClassSoftLinkTraits;

// The lock and identity interface that every class carries.
class ISoftLinkParamClassTraits
{
public:
  virtual ParamClassId GetId() const = 0;
  virtual void AddLock() = 0;
  virtual void ReleaseLock() = 0;
  virtual void LockDeep() = 0;
  virtual void UnlockDeep() = 0;

protected:
  ~ISoftLinkParamClassTraits() = default;
};

class ParamClass : public ParamEntry,
                   public RemoveSoftLinks<ParamClassSoftLinkTraits>,
                   public ISoftLinkParamClassTraits,
                   public TLinkBidir<0>
{
public:
  explicit ParamClass(const RStringBanked &name = RStringBanked());
  ~ParamClass() override;

  // Locking (the reference protocol of ParamClassPtr).
  int32_t AddRef() { AddLock(); return _lockCount; }
  int32_t Release() { ReleaseLock(); return _lockCount; }
  void AddLock() override;
  void ReleaseLock() override;
  int32_t GetLockCount() const { return _lockCount; }

  // Soft-link identity: parent, name and source; the debug name is the
  // class's address in hexadecimal.
  ParamClassId GetId() const override;
  RString GetDebugName() const override;

  bool IsClass() const override { return true; }
  ParamClass *GetClassInterface() override { return this; }
  ParamClass *GetClass() override { return this; }
  int32_t GetObjectSize() const override { return ParamClassObjectSize; }
  int32_t GetContentsMemory() const override;
  void SetAccessMode(int32_t mode) override { _access = mode; }
  void SetAccessModeRecursive(int32_t mode) override;
  int32_t GetAccessMode() const override { return _access; }
  IParamClassSource *GetSource() const override { return _source.GetRef(); }
  RStringBanked GetSourceName() const override;
  RString GetSourceDescription() const override;
  bool IsVisible(const IParamVisibleTest &test) const override;
  void CopySource(const ParamEntry &from) override;
  void SetSource(IParamClassSource *source, bool recursive) override;
  void DisableStreaming(bool recursive) override;
  void SetFile(ParamFile *file) override;

  void AddInt(const RStringBanked &name, int32_t value) override;
  void AddFloat(const RStringBanked &name, float value) override;
  void AddString(const RStringBanked &name, const RStringBanked &value) override;
  ParamClassPtr AddClass(const RStringBanked &name, bool guaranteedNew = false, bool declarationOnly = false) override;
  ParamEntryHandle AddArray(const RStringBanked &name) override;
  void Delete(const RStringBanked &name) override;

  int32_t GetEntryCount() const override { return _entries.Size(); }
  ParamEntryHandle GetEntry(int32_t index) const override;
  void OptimizeFind() override;
  ParamEntryHandle FindEntryNoInheritance(const char *name,
                                          const IParamVisibleTest &test = GParamEntryAllVisible) const override;
  ParamEntryHandle FindEntry(const char *name, const IParamVisibleTest &test = GParamEntryAllVisible) const override;
  bool CheckVisible(const char *name, const IParamVisibleTest &test = GParamEntryAllVisible) const override;
  ParamEntryHandle FindClassPath(const char *path) const override;
  ParamEntryHandle LookupEntry(const char *name) const override;
  bool RequestLoad(const char *name, bool withBases) override;
  ParamEntryHandle GetParent() const override;
  ParamEntryHandle GetBase() const override;
  void WriteText(QOStream &out, int32_t indent, const char *eol) const override;
  void Compact() override { _entries.Realloc(_entries.Size()); }
  void Reserve(int32_t count) override;
  void AddToHash(IParamHash &hash) const override;
  bool NeedsHash() const override;

  // True when the class, taken to lie at the given level, holds classes or
  // arrays deeper than ParamMaxNesting (unloaded members are loaded).
  bool NestsTooDeep(int32_t level) const;

  // Classes whose mode is PAReadOnlyHashed, or that hold such a class.
  int32_t CountHashedClasses() const;
  // The n-th of them (member subtrees first, the class after them); null
  // when n is negative or beyond the count.
  ParamClass *GetHashedClass(int32_t n);

  // Non-virtual class operations.
  // Adds the entry (taking ownership). A member of the same name is
  // replaced, unless it is a class held from outside its own subtree: then
  // the new entry is destroyed. Returns the entry now in the slot.
  ParamEntry *AddEntry(ParamEntry *entry, bool guaranteedUnique = true);
  // Appends the entry (taking ownership) when the caller has made sure that
  // no member has its name (the loaders, which drop a second definition).
  void AppendNewEntry(ParamEntry *entry);
  int32_t IndexOf(const char *name) const;
  ParamEntryHandle Find(const char *name, bool withParents, bool withBases,
                        const IParamVisibleTest &test = GParamEntryAllVisible) const;
  Ref<ParamClass> GetSection(const char *name) const;
  bool IsDerivedFrom(const ParamClass *cls) const;
  void ResolveAccessMode();
  void CheckAccess(const char *accessed) const;
  void SetBaseByName(const char *name);
  // Sets the base (null clears it). A base whose own base chain leads back
  // to this class is refused (reported); false then.
  bool SetBase(ParamClass *base);
  void SetParent(ParamClass *parent) { _parent = parent; }
  ParamClass *GetParentClass() const { return _parent.GetRef(); }
  ParamClass *GetBaseClass() const { return _base.GetRef(); }
  // The member slot as it is (may be a placeholder), without loading.
  ParamEntry *GetMemberSlot(int32_t index) const { return _entries[index]; }
  // Puts an entry of the same name into the slot; the old one is the
  // caller's.
  void ReplaceMemberSlot(int32_t index, ParamEntry *entry) { _entries[index] = entry; }

  // Merges the source class into this one, member by member; true when this
  // class then holds exactly what was taken over and the base the source
  // asks for. changed is set when a member was or could not be deleted.
  bool Update(const ParamClass &source, bool protect = false, bool quiet = false);
  bool Update(const ParamClass &source, bool &changed, bool protect, bool quiet);

  // Unloading: member index becomes a placeholder, unless the class is held
  // from outside its own subtree or cannot be read again.
  void Unload(int32_t index);
  // Unloadable, and every lock on it and its subtree comes from inside.
  bool IsHeldOnlyByItsTree() const;
  ParamClass *FindUnloadable();
  void UnloadUnreferenced();
  // Moves the class to the tail of its release list.
  void Touch();
  void LockDeep() override;
  void UnlockDeep() override;
  // Loads the named member and the members its base chain names, once
  // their data are ready; false while they are not.
  bool RequestBaseChain(const char *name);
  bool IsLoadReady(bool deep) const;
  int32_t CountMemberClasses() const;

  // Links and references.
  void ClearLinks();
  int32_t CountReferences(const ParamClass *cls) const;
  // True when some class of this subtree is locked more often than links
  // inside the subtree explain (a handle or a link from outside holds it).
  bool IsHeldFromOutside() const;

  // The file at the root of this class's tree (null when the root is not a
  // file).
  ParamFile *GetRootFile() const;
  virtual ParamFile *GetFile() const { return nullptr; }

  // Loads member index when it is a placeholder (nothing otherwise).
  void EnsureLoaded(int32_t index) const;
  // Has a parent and a source that allows unloading.
  bool IsUnloadable() const;
  bool IsInReleaseList() const { return _releaseFile != nullptr; }

  int32_t _sourceOffset;
  int32_t _sourceSize;

protected:
  friend class ParamFile;
  // Release-list bookkeeping when the lock count leaves or reaches 0, and
  // when the class dies.
  void OnLocked();
  void OnUnlocked();
  void OnDestroy();
  void LeaveReleaseList();
  bool RequestLoadFromSource(const char *name, bool withBases);
  void LockDeepAt(int depth);
  void UnlockDeepAt(int depth);

  // Removes member index, destroying it (the index follows).
  void RemoveSlot(int32_t index);
  // The name index over the members as they stand (replacing an old one).
  void BuildIndex();
  void ClearMembers();

  IParamEntryIndex *_index;
  AutoArray<ParamEntry *> _entries;
  Ref<ParamClass> _base;
  Ref<ParamClass> _parent;
  int32_t _access;
  int32_t _lockCount;
  Ref<IParamClassSource> _source;
  // The file whose release list holds the class, or null.
  ParamFile *_releaseFile;
  // Set while LockDeep or UnlockDeep walks the class.
  bool _deepBusy = false;
  // Set once the class has been some class's base (never cleared).
  bool _usedAsBase = false;

private:
  // The steps of Update in their order: the refusal of a protected class,
  // the base, then each source member by its kind. A step that answers
  // false ends the update with false.
  struct UpdateRun;
  bool RefusesUpdate(const UpdateRun &run) const;
  bool UpdateBase(UpdateRun &run);
  bool TakeSourceBase(UpdateRun &run, const char *baseName, const char *oldBaseName);
  bool UpdateMember(UpdateRun &run, int32_t index);
  // existing: this class's member of the source member's name (a handle
  // that keeps it until the member is done), or empty.
  bool UpdateByDelete(UpdateRun &run, const ParamEntry &member, ParamEntryHandle &existing);
  bool UpdateMemberClass(UpdateRun &run, const ParamClass &s, ParamEntryHandle &existing);
  // A declaration is met by a member of the name here or in the bases;
  // one that is not is noted and becomes an empty class.
  bool IsDeclarationMet(const UpdateRun &run, const ParamClass &declared) const;
  // The existing member class, given the source when it was undefined or
  // empty, or a new member; shared is its member count when both it and
  // s have members (0 otherwise). Null when no class could be added.
  ParamClass *MemberClassToUpdate(const ParamClass &s, ParamEntryHandle &existing, int32_t &shared, bool &isNew);
  // The member class updated from s, and the source it keeps after that.
  void MergeMemberClass(UpdateRun &run, ParamClass &cls, const ParamClass &s, int32_t shared, bool isNew);
  bool UpdateMemberArray(UpdateRun &run, const ParamArray &member, ParamEntryHandle &existing);
  void UpdateMemberValue(UpdateRun &run, const ParamEntry &member, ParamEntryHandle &existing);
};

// A class that is only declared.
class ParamClassDecl : public ParamClass
{
public:
  explicit ParamClassDecl(const RStringBanked &name) : ParamClass(name) {}
  bool IsDefined() const override { return false; }
  int32_t GetEntryCount() const override;
  ParamEntryHandle GetEntry(int32_t index) const override;
  ParamEntryHandle LookupEntry(const char *name) const override;
  void WriteText(QOStream &out, int32_t indent, const char *eol) const override;
};

// A delete statement: the request to remove the class of that name when
// updating.
class ParamClassDelete : public ParamClassDecl
{
public:
  explicit ParamClassDelete(const RStringBanked &name) : ParamClassDecl(name) {}
  bool IsDelete() const override { return true; }
  void WriteText(QOStream &out, int32_t indent, const char *eol) const override;
};

// The one shared entry that failed lookups return: an empty class that
// refuses every edit.
class ParamEntryError : public ParamClass
{
public:
  ParamEntryError() {}
  bool IsError() const override { return true; }
  void SetAccessMode(int32_t mode) override;
  void SetAccessModeRecursive(int32_t mode) override;
  void SetSource(IParamClassSource *source, bool recursive) override;
  void CopySource(const ParamEntry &from) override;
  void SetFile(ParamFile *file) override {}
  void AddInt(const RStringBanked &name, int32_t value) override;
  void AddFloat(const RStringBanked &name, float value) override;
  void AddString(const RStringBanked &name, const RStringBanked &value) override;
  ParamClassPtr AddClass(const RStringBanked &name, bool guaranteedNew = false, bool declarationOnly = false) override;
  ParamEntryHandle AddArray(const RStringBanked &name) override;
  void Delete(const RStringBanked &name) override;
};

// A soft link to a class: it holds the class's identity, not the class, so
// the class may be unloaded meanwhile; a class gone for good (deleted)
// reads as null.
class ParamClassSoftLink
{
public:
  ParamClassSoftLink() {}
  explicit ParamClassSoftLink(ParamClass *cls);

  // The class, found again by its name among its parent's own members (read
  // again when it is unloaded), locked once: with AddLock, or with LockDeep
  // when deep is set; the caller releases that lock (ReleaseLock or
  // UnlockDeep). Null when the class is gone.
  ParamClass *Lock(bool deep = false);
  // True when the class can be read without waiting: the parent's base
  // chain for its name is ready (RequestBaseChain).
  bool IsReady() const;
  bool IsNull() const { return !_record; }
  // The identity's debug text, or "" for an empty link.
  RString GetDebugText() const;

private:
  Ref<SoftLinkRecord<ParamClassSoftLinkTraits>> _record;
};

// The shared error entry.
ParamEntryError &GParamEntryError();
// A handle on the error entry (locked).
ParamEntryHandle ParamErrorHandle();

class ParamFile : public ParamClass, public MemoryFreeOnDemandHelper
{
public:
  ParamFile();
  ~ParamFile() override;

  ParamFile *GetFile() const override { return const_cast<ParamFile *>(this); }
  void Clear() override;
  void WriteText(QOStream &out, int32_t indent, const char *eol) const override;

  void SetName(const char *name) { _name = RStringBanked(name); }
  // Writes the text form with "\r\n" line ends; the stream's error code, or
  // 3 without writing for a tree nested deeper than ParamMaxNesting.
  int32_t Save(const char *fileName) const;

  // Text. Each parse clears the file first; the results are LSError codes
  // (0, 2 read error, 3 structure error, or the stream's own error). A file
  // that does not exist gives 0 and reads nothing (check first).
  int Parse(const char *fileName, IParamClassSource *source = nullptr, void *argument1 = nullptr,
            void *argument2 = nullptr);
  int ParseFromBank(QFBank &bank, const char *fileName, void *argument1 = nullptr, void *argument2 = nullptr);
  int ParseStream(QIStream &in, IParamClassSource *source = nullptr, void *argument1 = nullptr,
                  void *argument2 = nullptr);
  // As ParseStream, with the file named before its body is read, so that
  // messages quote the file's name.
  int ParseStreamNamed(QIStream &in, const char *name, IParamClassSource *source, void *argument1, void *argument2);
  // Word lists: every word a text value "Line1", "Line2", ...
  int ParseLines(const char *fileName);
  int ParseLinesStream(QIStream &in);

  // Bounds every later load, for files that may be hostile: a binary file
  // (or a file read by LoadBinaryOrText) larger than bytes is refused with
  // 2, text is preprocessed with a work limit of three times bytes, and
  // preprocessed text longer than bytes is refused with 3; each refusal is
  // reported. 0, the default, adds no bound to the preprocessor's own.
  // Clearing the file keeps the bound.
  void SetLoadLimit(int32_t bytes) { _loadLimit = bytes > 0 ? bytes : 0; }
  int32_t GetLoadLimit() const { return _loadLimit; }

  // Binary. LoadBinary gives 5 for a missing file and 1 for a file that is
  // not in binary form; LoadBinaryFromBank 6 for an entry it cannot open.
  int LoadBinary(const char *fileName, IParamClassSource *source = nullptr, void *argument1 = nullptr,
                 void *argument2 = nullptr);
  bool LoadBinaryOk(const char *fileName, IParamClassSource *source = nullptr)
  {
    return LoadBinary(fileName, source) == LSNoError;
  }
  int LoadBinaryStream(QIStream &in, IParamClassSource *source = nullptr, void *argument1 = nullptr,
                       void *argument2 = nullptr);
  bool LoadBinaryStreamOk(QIStream &in, IParamClassSource *source = nullptr)
  {
    return LoadBinaryStream(in, source) == LSNoError;
  }
  int LoadBinaryFromBank(QFBank &bank, const char *fileName, void *argument1 = nullptr, void *argument2 = nullptr);
  bool LoadBinaryFromBankOk(QFBank &bank, const char *fileName) { return LoadBinaryFromBank(bank, fileName) == LSNoError; }
  // The binary form, or the text form when the file is not binary; false
  // for a missing file and every other failure.
  bool LoadBinaryOrText(const char *fileName, IParamClassSource *source = nullptr, void *argument1 = nullptr,
                        void *argument2 = nullptr);
  bool LoadBinaryOrTextFromBank(QFBank &bank, const char *fileName, void *argument1 = nullptr,
                                void *argument2 = nullptr);
  // False (nothing written) also for a tree nested deeper than
  // ParamMaxNesting.
  bool SaveBinary(const char *fileName);
  bool SaveBinaryStream(QOStream &out);
  // The transfer of header and root class, either way.
  void SerializeBin(SerializeBinStream &stream, IParamClassSource *source, ParamFileContext &context);
  // The evaluator's data at the stream's position: the evaluator is made
  // (with the two arguments and 1) when the file has none, then reads or
  // writes its data. The binary loaders and savers call them last.
  void LoadEvaluatorData(SerializeBinStream &stream, void *argument1, void *argument2);
  void SaveEvaluatorData(SerializeBinStream &stream, void *argument1, void *argument2);

  // Gives the whole tree its source; the file is registered for memory
  // release when the source allows unloading.
  void SetWholeFileSource(IParamClassSource *source);
  // Parses the file's own name again and merges it in; 12 when the merge
  // fails.
  int Reload(void *argument1 = nullptr, void *argument2 = nullptr);

  // Memory release: classes of the release list are unloaded, the one
  // released longest ago first, counted as 200 bytes each.
  size_t ReleaseOne() override;
  float GetReleasePriority() const override { return 0.2f; }
  RString GetDebugName() const override;
  size_t GetHeldSize() const override;

  // Evaluator.
  Evaluator *GetEvaluator() const { return _evaluator; }
  void SetEvaluator(Evaluator *evaluator);
  void CreateEvaluator(void *argument1, void *argument2, int flag);
  void BeginContext();
  void EndContext();
  float EvaluateExpression(const char *text);
  float EvaluateFloat(const char *text);
  RString EvaluateText(const char *text);
  void Execute(const char *text);
  void DefineVariable(const char *name, float value, int flag1, int flag2);

  // The release list: classes that may be unloaded now, the one released
  // longest ago first.
  int32_t GetReleaseListSize() const { return _releaseList.Size(); }
  ParamClass *GetFirstReleasable() const { return _releaseList.First(); }

protected:
  friend class ParamClass;
  // Reports a tree that the writers refuse (nested too deep).
  bool TooDeepToSave() const;
  // Reports data past the load limit.
  bool TooLargeToLoad(int64_t size) const;
  // The preprocessor's work limit under the load limit (0: its default).
  int PreprocessWorkLimit() const;
  void AppendReleasable(ParamClass *cls);
  void RemoveReleasable(ParamClass *cls);

  Evaluator *_evaluator;
  TListBidir<ParamClass, 0, true> _releaseList;
  int32_t _loadLimit = 0;
};

// Writes indent tab characters.
void ParamWriteIndent(QOStream &out, int32_t indent);
