// Values and arrays: array items, the four raw value kinds (text,
// expression, float, integer), item lists, nested and member arrays, and
// member values.
#pragma once

#include "enginelib/ParamFile/paramClass.hpp"
#include "enginelib/ParamFile/paramEntry.hpp"
#include "foundation/Containers/autoArray.hpp"

// One array item, shared by reference count.
class IParamArrayValue : public RefCount
{
public:
  // Text and expression items may give a value that differs from their stored text, which
  // GetRawText returns unchanged. Number items give the same text from both, and a nested array
  // gives an empty string from both.
  virtual RString GetValue() const = 0;
  virtual RString GetRawText() const = 0;
  virtual float GetFloat() const = 0;
  virtual int32_t GetInt() const = 0;
  // The three overloads convert the value to the item's own kind; an item never changes kind. To
  // store another kind, a new item has to take its place.
  virtual void SetValue(int32_t value) = 0;
  virtual void SetValue(float value) = 0;
  virtual void SetValue(const RStringBanked &value) = 0;
  // Text and expression items keep the pointer, number items ignore it, and a nested array passes
  // it on through SetItemsFile.
  virtual void SetFile(ParamFile *file) = 0;
  // The kinds are not exclusive: an expression item answers true to both IsTextValue and
  // IsExpression, so a caller that tells the two apart must ask IsExpression as well.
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
  // The add operations have a meaning for nested arrays, which override all four. The single-value
  // kinds keep these base versions.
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
  // A plain pointer, null until File is called. It does not keep the file alive.
  ParamFile *_file = nullptr;

  // The same raw kind is wrapped in two classes of different size: ParamValueSpec reports
  // ObjectSize for a member and ParamArrayValueSpec reports ItemSize for an array item.
  enum { ObjectSize = ParamTextObjectSize, ItemSize = ParamItemTextSize };
  static bool IsText() { return true; }
  static bool IsFloat() { return false; }
  static bool IsInt() { return false; }
  static bool IsExpr() { return false; }
  RString Value() const;
  RString Raw() const { return _value; }
  float Float() const;
  int32_t Int() const;
  // A number set here ends up in the text form; IsText stays true afterwards.
  void Set(int32_t value);
  void Set(float value);
  void Set(const RStringBanked &value) { _value = value; }
  void File(ParamFile *file) { _file = file; }
  void Write(QOStream &out) const;
  void Hash(IParamHash &hash) const;
};

// Hides functions of the text kind instead of overriding them, as nothing here is virtual. This
// works because the wrapping templates call through the exact Raw type; a call through a
// ParamRawValue reference would get the plain text behaviour. Raw, Set, File and Hash are
// inherited unchanged.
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
  // Only the number is kept, so the raw text is made from it again and need not match the spelling
  // it was read from.
  RString Raw() const { return Value(); }
  float Float() const { return _value; }
  int32_t Int() const { return ParamRoundToInt(_value); }
  // A float holds whole numbers exactly only up to 16777216, so setting 16777217 stores 16777216.
  void Set(int32_t value) { _value = (float)value; }
  void Set(float value) { _value = value; }
  void Set(const RStringBanked &value);
  // Does nothing, but must exist so that the templates can forward SetFile for every raw kind.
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
  // The fraction is lost on storing: after Set(2.5f), Float() returns a whole number.
  void Set(float value) { _value = ParamRoundToInt(value); }
  void Set(const RStringBanked &value);
  void File(ParamFile *) {}
  void Write(QOStream &out) const;
  void Hash(IParamHash &hash) const;
};

// Joins the virtual item interface to the static functions of a raw kind. The Raw:: prefix is
// needed, since an unqualified name is not looked up in a base that depends on a template
// parameter. A new kind has to supply the same set of functions and both size constants.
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
  // Indent and line ending are dropped because a single value is written in place; the enclosing
  // array's WriteItems lays out the lines.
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
  // Unlike GetItem, this has no fallback item, so index must be from 0 to GetItemCount() - 1. The
  // result can be modified even though the method is const.
  IParamArrayValue *GetItemRef(int32_t index) const { return _items[index].GetRef(); }

  void AddItemFloat(float value);
  void AddItemInt(int32_t value);
  void AddText(const RStringBanked &value);
  void AddExpression(const RStringBanked &value);
  IParamArrayValue *AddNestedArray();
  // The list takes its own counted reference, so the item may be newly created or already held
  // elsewhere.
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
  // After ShareItems the same item stands in two lists, and a SetValue on it shows in both.
  AutoArray<Ref<IParamArrayValue>> _items;
};

// A nested array item.
class ParamArrayValueArray : public IParamArrayValue, public ParamRawArray
{
public:
  // An array has no single value, so the getters give empty text or zero. Those are also valid
  // values of other items; ask IsArrayValue to tell them apart.
  RString GetValue() const override { return RString(); }
  RString GetRawText() const override { return RString(); }
  float GetFloat() const override { return 0.0f; }
  int32_t GetInt() const override { return 0; }
  // Setting a single value on an array is silently ignored and its items stay as they were.
  void SetValue(int32_t) override {}
  void SetValue(float) override {}
  void SetValue(const RStringBanked &) override {}
  void SetFile(ParamFile *file) override { SetItemsFile(file); }
  bool IsArrayValue() const override { return true; }
  int32_t GetObjectSize() const override { return ParamItemArraySize; }
  void WriteText(QOStream &out, int32_t indent, const char *eol) const override { WriteItems(out, indent, eol); }
  // The qualified call reaches the list's version; a plain GetItem(index) would call this same
  // override again without end.
  const IParamArrayValue *GetItem(int32_t index) const override { return ParamRawArray::GetItem(index); }
  int32_t GetItemCount() const override { return ParamRawArray::GetItemCount(); }
  void AddToHash(IParamHash &hash) const override { HashItems(hash); }
  void AddValue(const RStringBanked &value) override { AddText(value); }
  void AddValue(int32_t value) override { AddItemInt(value); }
  void AddValue(float value) override { AddItemFloat(value); }
  // Returns the new inner array, so deeper nesting is built by calling AddArray on each result in
  // turn.
  IParamArrayValue *AddArray() override { return AddNestedArray(); }
};

// A member array.
class ParamArray : public ParamEntry, public ParamRawArray
{
public:
  explicit ParamArray(const RStringBanked &name) : ParamEntry(name), _access(PADefault) {}

  bool IsArray() const override { return true; }
  int32_t GetObjectSize() const override { return ParamArrayObjectSize; }
  // The memory of the items is reported here, apart from the fixed size that GetObjectSize gives.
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

  // Belongs to the member array alone; nested arrays hold no mode of their own.
  int32_t _access;
};

// A member value of one raw kind.
template <class Raw>
class ParamValueSpec : public ParamEntry, public Raw
{
public:
  // Sets only the name. A number starts at 0 until SetValue is called.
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
  // Tests the integer form, so -1 counts as true, and a float is judged by what ParamRoundToInt
  // makes of it.
  bool GetBool() const override { return Raw::Int() != 0; }
  RString GetRawText() const override { return Raw::Raw(); }
  void SetValue(int32_t value) override { Raw::Set(value); }
  void SetValue(float value) override { Raw::Set(value); }
  void SetValue(const RStringBanked &value) override { Raw::Set(value); }
  void SetFile(ParamFile *file) override { Raw::File(file); }
  // A member is written as a statement of its own, such as access=1; on an indented line, so
  // indent and eol matter here, unlike for an array item.
  void WriteText(QOStream &out, int32_t indent, const char *eol) const override;
  // Only the value is added; the raw kind does not know the member's name.
  void AddToHash(IParamHash &hash) const override { Raw::Hash(hash); }
};

typedef ParamValueSpec<ParamRawValue> ParamValueText;
typedef ParamValueSpec<ParamRawValueExpression> ParamValueExpression;
typedef ParamValueSpec<ParamRawValueFloat> ParamValueFloat;
typedef ParamValueSpec<ParamRawValueInt> ParamValueInt;
