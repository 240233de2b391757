// What every configuration entry has in common: the access modes, the
// sizes of the memory accounting, the nesting limit, the number scans,
// visibility tests, lookup handles, the context name that messages quote,
// and the entry interface that every kind implements.
//
// A handle locks its class through a Ref<ParamClass>, which needs the
// complete class in every unit that uses one: include paramClass.hpp (or
// paramFile.hpp), which includes this part.
#pragma once

#include "foundation/Framework/refCount.hpp"
#include "foundation/Strings/rString.hpp"
#include "foundation/Strings/rStringBank.hpp"

#include <cstdint>

class ParamEntry;
class ParamClass;
class ParamFile;
class ParamClassPlaceholder;
class IParamArrayValue;
class IParamClassSource;
class ParamArray;
class ParamEntryError;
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
  // Every entry has a name: an entry made without one reports "Not
  // supported" (and reads as the empty name). Nothing here makes one.
  ParamEntry();

  // "'%s' is not a class ('%s' accessed)" through ErrorMessageCode 3.
  void ReportNotClass(const char *accessed) const;

  RStringBanked _name;
};
