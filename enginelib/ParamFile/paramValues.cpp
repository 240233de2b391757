// Values and arrays: the four raw kinds with their conversions, array items,
// member arrays and the text forms of both.
#include "enginelib/ParamFile/paramFile.hpp"

#include "enginelib/QStream/qOStream.hpp"

#include <cstdio>
#include <cstring>

// Turns raw values into text, float or int on demand, and builds, edits, hashes and writes the
// arrays made of them. A number read from text is parsed first and handed to the owning file's
// evaluator only when parsing fails, so the file pointer decides what unparsed text can yield.
// Writing runs from an entry's WriteText, which puts the name and the closing semicolon, down to
// the raw value or the item list. Member arrays check their access before appending, then use the
// same item builders as nested arrays.
static EvaluatorFunctions GDefaultEvaluatorFunctions;
static LocalizeStringFunctions GDefaultLocalizeStringFunctions;
// Both pointers are set to the defaults at constant initialization, so code running in other
// static constructors already finds them non-null.
EvaluatorFunctions *GEvaluatorFunctions = &GDefaultEvaluatorFunctions;
LocalizeStringFunctions *GLocalizeStringFunctions = &GDefaultLocalizeStringFunctions;

Evaluator *EvaluatorFunctions::CreateEvaluator(void *, void *, int) { return new Evaluator(); }

namespace
{
void WriteIndent(QOStream &out, int32_t indent) { ParamWriteIndent(out, indent); }

// A quoted text: inner quotes doubled, carriage returns dropped, a line feed
// closing the quoted piece and opening the next one after " \n ".
void WriteQuoted(QOStream &out, const char *text)
{
  out.Put('"');
  for (const char *p = text; *p; p++)
  {
    // For example, a"b is written as "a""b", and a line feed between a and b gives "a" \n "b",
    // where \n is a backslash and the letter n, not a real line break.
    if (*p == '"')
      out.WriteString("\"\"");
    else if (*p == '\r')
      continue;
    else if (*p == '\n')
      out.WriteString("\" \\n \"");
    else
      out.Put(*p);
  }
  out.Put('"');
}

void HashInt32(IParamHash &hash, uint32_t bits)
{
  // The shifts fix the byte order, lowest byte first, whatever the host's own order: 0x01020304 is
  // hashed as 04 03 02 01. Hashes of the same number therefore agree between machines.
  unsigned char bytes[4] = {(unsigned char)bits, (unsigned char)(bits >> 8), (unsigned char)(bits >> 16),
                            (unsigned char)(bits >> 24)};
  hash.Add(bytes, 4);
}

RString FormatInt32(int32_t value)
{
  char buffer[32];
  snprintf(buffer, sizeof(buffer), "%d", (int)value);
  return RString(buffer);
}

bool HasEvaluator(ParamFile *file) { return file && file->GetEvaluator(); }
} // namespace

// ---------------------------------------------------------------------------
// Raw values

RString ParamRawValue::Value() const
{
  const char *text = _value.Data();
  // Only the dollar sign is skipped, so "$STR_OK" is looked up as "STR_OK". The prefix test is
  // case-sensitive, and shorter text is handled because strncmp stops at the terminator.
  if (strncmp(text, "$STR", 4) == 0) return GLocalizeStringFunctions->Localize(text + 1);
  return _value;
}

float ParamRawValue::Float() const
{
  const char *text = _value.Data();
  float f;
  if (ParamParseFloat(text, f)) return f;
  int32_t i;
  if (ParamParseInt(text, i)) return (float)i;
  // Text that is no number is treated as an expression, which needs the file. Without one the
  // result is 0 and a report.
  if (!_file)
  {
    ReportF("Cannot evaluate '%s' - no file", text);
    return 0.0f;
  }
  return _file->EvaluateExpression(text);
}

int32_t ParamRawValue::Int() const
{
  const char *text = _value.Data();
  int32_t i;
  // The integer parse comes first here, the reverse of Float, so that whole numbers keep all their
  // digits: 16777217 would become 16777216 if it passed through a float.
  if (ParamParseInt(text, i)) return i;
  float f;
  if (ParamParseFloat(text, f))
  {
    LogF("Warning: rounding float value %s", ParamFormatFloat(f, 6).Data());
    return ParamRoundToInt(f);
  }
  if (!_file)
  {
    ReportF("Cannot evaluate '%s' - no file", text);
    return 0;
  }
  return ParamRoundToInt(_file->EvaluateExpression(text));
}

void ParamRawValue::Set(int32_t value) { _value = RStringBanked(FormatInt32(value)); }

void ParamRawValue::Set(float value)
{
  char buffer[512];
  snprintf(buffer, sizeof(buffer), "%f", (double)value);
  // The value is kept as text, so what was printed must read back as a number. Text that fails the
  // check is replaced by "0" rather than stored.
  if (!ParamIsDecimalNumber(buffer))
  {
    ErrorF("Setting invalid value %s", buffer);
    _value = RStringBanked("0");
    return;
  }
  _value = RStringBanked(buffer);
}

void ParamRawValue::Write(QOStream &out) const { WriteQuoted(out, _value.Data()); }

void ParamRawValue::Hash(IParamHash &hash) const { hash.Add(_value.Data(), _value.GetLength()); }

RString ParamRawValueExpression::Value() const
{
  if (!HasEvaluator(_file)) return RString();
  // The evaluation is bracketed by a context on the file, and the result is held in a local so
  // that EndContext runs before returning. An early return added between the two calls would leave
  // the context open.
  _file->BeginContext();
  RString result = _file->EvaluateText(_value.Data());
  _file->EndContext();
  return result;
}

float ParamRawValueExpression::Float() const
{
  if (!HasEvaluator(_file)) return 0.0f;
  return _file->EvaluateExpression(_value.Data());
}

int32_t ParamRawValueExpression::Int() const
{
  if (!HasEvaluator(_file)) return 0;
  return ParamRoundToInt(_file->EvaluateExpression(_value.Data()));
}

void ParamRawValueExpression::Write(QOStream &out) const
{
  // The leading @ is what tells an expression from plain quoted text in the written form.
  out.Put('@');
  WriteQuoted(out, _value.Data());
}

RString ParamRawValueFloat::Value() const { return ParamFormatFloat(_value, 6); }

void ParamRawValueFloat::Set(const RStringBanked &value)
{
  // Text is not converted: the call only reports, and the stored number stays as it was.
  LogF("Float value set as string %s", value.Data());
  ErrorF("Float value set as string");
}

void ParamRawValueFloat::Write(QOStream &out) const { out.WriteString(ParamFormatFloat(_value, 8).Data()); }

void ParamRawValueFloat::Hash(IParamHash &hash) const
{
  uint32_t bits;
  // Hashes the exact bit pattern, copied with memcpy to avoid an aliasing cast. 1.0 gives the
  // bytes 00 00 80 3F, and 0.0 and -0.0 hash differently although they compare equal.
  memcpy(&bits, &_value, 4);
  HashInt32(hash, bits);
}

RString ParamRawValueInt::Value() const { return FormatInt32(_value); }

void ParamRawValueInt::Set(const RStringBanked &value)
{
  ReportF("Int value set as string %s", value.Data());
  ErrorF("Int set as string");
}

void ParamRawValueInt::Write(QOStream &out) const { out.WriteString(FormatInt32(_value).Data()); }

void ParamRawValueInt::Hash(IParamHash &hash) const { HashInt32(hash, (uint32_t)_value); }

// ---------------------------------------------------------------------------
// Value entries

template <class Raw>
ParamEntry *ParamValueSpec<Raw>::CloneValue() const
{
  ParamValueSpec<Raw> *copy = new ParamValueSpec<Raw>(_name);
  // Assigns only the raw part; the entry part comes from the constructor, which is given just the
  // name.
  static_cast<Raw &>(*copy) = static_cast<const Raw &>(*this);
  // The assignment also brought over the original's file, so it is cleared. Until a file is set on
  // the copy, an expression reads as empty text or 0.
  copy->Raw::File(nullptr);
  return copy;
}

template <class Raw>
void ParamValueSpec<Raw>::WriteText(QOStream &out, int32_t indent, const char *eol) const
{
  WriteIndent(out, indent);
  out.WriteString(_name.Data());
  out.Put('=');
  Raw::Write(out);
  out.Put(';');
  out.WriteString(eol);
}

// The template bodies live in this source file, so these instantiations supply the code for other
// units. A new raw kind needs its own line here.
template class ParamValueSpec<ParamRawValue>;
template class ParamValueSpec<ParamRawValueExpression>;
template class ParamValueSpec<ParamRawValueFloat>;
template class ParamValueSpec<ParamRawValueInt>;

// ---------------------------------------------------------------------------
// Array items

const IParamArrayValue *IParamArrayValue::GetItem(int32_t) const { return nullptr; }

int32_t IParamArrayValue::GetItemCount() const
{
  ErrorMessageCode(3, "Value not an array.");
  return 0;
}

void IParamArrayValue::AddValue(const RStringBanked &) { ErrorMessageCode(3, "Value not an array."); }
void IParamArrayValue::AddValue(int32_t) { ErrorMessageCode(3, "Value not an array."); }
void IParamArrayValue::AddValue(float) { ErrorMessageCode(3, "Value not an array."); }

IParamArrayValue *IParamArrayValue::AddArray()
{
  ErrorMessageCode(3, "Value not an array.");
  return nullptr;
}

namespace
{
// The item that arrays hand out for an index beyond their items.
const IParamArrayValue &SharedEmptyItem()
{
  // One item serves every array and lives until program exit, so it is handed out as const: a
  // change to it would show up in every out-of-range read.
  static const Ref<IParamArrayValue> item(new ParamArrayValueText());
  return *item;
}
} // namespace

const IParamArrayValue *ParamRawArray::GetItem(int32_t index) const
{
  if (index < 0 || index >= _items.Size()) return &SharedEmptyItem();
  return _items[index].GetRef();
}

void ParamRawArray::AddItemFloat(float value)
{
  ParamArrayValueFloat *item = new ParamArrayValueFloat();
  item->_value = value;
  AddItem(item);
}

void ParamRawArray::AddItemInt(int32_t value)
{
  ParamArrayValueInt *item = new ParamArrayValueInt();
  item->_value = value;
  AddItem(item);
}

void ParamRawArray::AddText(const RStringBanked &value)
{
  ParamArrayValueText *item = new ParamArrayValueText();
  item->_value = value;
  AddItem(item);
}

void ParamRawArray::AddExpression(const RStringBanked &value)
{
  ParamArrayValueExpression *item = new ParamArrayValueExpression();
  item->_value = value;
  AddItem(item);
}

IParamArrayValue *ParamRawArray::AddNestedArray()
{
  ParamArrayValueArray *item = new ParamArrayValueArray();
  // The array holds the item from here on. The returned pointer is for filling it in and lasts
  // only as long as something still references the item.
  AddItem(item);
  return item;
}

void ParamRawArray::SetItemsFile(ParamFile *file)
{
  for (int i = 0; i < _items.Size(); i++) _items[i]->SetFile(file);
}

void ParamRawArray::ReserveItems(int32_t count)
{
  // Only grows the storage; a count at or below the present capacity does nothing.
  if (count > _items.Capacity()) _items.Realloc(count);
}

int32_t ParamRawArray::ItemsMemory() const
{
  // Slots are counted by capacity, not by use: with room for 8 and 3 items held, the total is 8
  // slots plus the sizes of 3 items.
  int32_t total = ParamSlotSize * _items.Capacity();
  for (int i = 0; i < _items.Size(); i++) total += _items[i]->GetObjectSize();
  return total;
}

void ParamRawArray::HashItems(IParamHash &hash) const
{
  for (int i = 0; i < _items.Size(); i++) _items[i]->AddToHash(hash);
}

void ParamRawArray::WriteItems(QOStream &out, int32_t indent, const char *eol) const
{
  // A first pass picks the layout. Numbers alone stay on one line, as {1,2,3}, and an empty array
  // gives {}. A single nested array, empty text or non-numeric text puts every item on its own
  // line.
  bool severalLines = false;
  for (int i = 0; i < _items.Size() && !severalLines; i++)
  {
    const IParamArrayValue &item = *_items[i];
    if (item.IsArrayValue())
      severalLines = true;
    else
    {
      RString text = item.GetValue();
      if (text.IsEmpty() || !ParamIsDecimalNumber(text.Data())) severalLines = true;
    }
  }
  if (!severalLines)
  {
    out.Put('{');
    for (int i = 0; i < _items.Size(); i++)
    {
      if (i > 0) out.Put(',');
      _items[i]->WriteText(out, indent + 1, eol);
    }
    out.Put('}');
    return;
  }
  // The caller has already written the name and the equals sign, so the line is ended first and
  // the opening brace stands on its own line at the entry's indent.
  out.WriteString(eol);
  WriteIndent(out, indent);
  out.Put('{');
  for (int i = 0; i < _items.Size(); i++)
  {
    out.WriteString(eol);
    WriteIndent(out, indent + 1);
    _items[i]->WriteText(out, indent + 1, eol);
    if (i + 1 < _items.Size()) out.Put(',');
  }
  out.WriteString(eol);
  WriteIndent(out, indent);
  out.Put('}');
}

// ---------------------------------------------------------------------------
// Member arrays

bool ParamArray::CheckArrayAccess() const
{
  // Relies on the order of the access values: everything up to PAReadWrite allows changes, and
  // everything above it is refused with a report.
  if (_access <= PAReadWrite) return true;
  if (_access == PAAddOnly)
    ReportF("Attempt to modify add-only item %s", _name.Data());
  else
    ReportF("Attempt to modify read-only item %s", _name.Data());
  return false;
}

void ParamArray::AddArrayValue(const RStringBanked &value)
{
  if (CheckArrayAccess()) AddText(value);
}

void ParamArray::AddArrayValue(int32_t value)
{
  if (CheckArrayAccess()) AddItemInt(value);
}

void ParamArray::AddArrayValue(float value)
{
  if (CheckArrayAccess()) AddItemFloat(value);
}

IParamArrayValue *ParamArray::AddArrayArray()
{
  // A refused array yields null, so callers must test the result before adding to it.
  if (!CheckArrayAccess()) return nullptr;
  return AddNestedArray();
}

bool ParamArray::PadTo(int32_t index)
{
  // Fills with empty text up to, but not including, the index. With 2 items and index 4, slots 2
  // and 3 are added, and the caller's own append then lands exactly on 4.
  if (index < 0)
  {
    ErrorF("Array index out of range");
    return false;
  }
  while (_items.Size() < index) AddText(RStringBanked());
  return true;
}

void ParamArray::SetArrayValue(int32_t index, const RStringBanked &value)
{
  if (!PadTo(index)) return;
  if (index < _items.Size())
    _items[index]->SetValue(value);
  else
    AddText(value);
}

void ParamArray::SetArrayValue(int32_t index, float value)
{
  if (!PadTo(index)) return;
  // An existing item stays in place and takes the value through its own SetValue; only a newly
  // appended slot is sure to be a float item.
  if (index < _items.Size())
    _items[index]->SetValue(value);
  else
    AddItemFloat(value);
}

void ParamArray::SetArrayValue(int32_t index, int32_t value) { SetArrayValue(index, (float)value); }

const IParamArrayValue &ParamArray::operator[](int32_t index) const
{
  // The message gives the count the index would need, so index 5 reports 6 entries; the sum is
  // done in 64 bits because adding 1 to the largest index would overflow. When execution
  // continues, GetItem returns the shared empty item, so the reference is still valid.
  if (index < 0 || index >= _items.Size())
    ErrorMessageCode(3, "Config: '%s' array does not have %d entries.", _name.Data(), (int)((int64_t)index + 1));
  return *GetItem(index);
}

void ParamArray::DeleteValue(int32_t index)
{
  // An index at or past the count removes nothing and is no error; only a
  // negative one is reported.
  if (index < 0)
  {
    ErrorF("Array index out of range");
    return;
  }
  if (index < _items.Size()) _items.Delete(index);
}

void ParamArray::WriteText(QOStream &out, int32_t indent, const char *eol) const
{
  WriteIndent(out, indent);
  out.WriteString(_name.Data());
  out.WriteString("[]=");
  WriteItems(out, indent, eol);
  out.Put(';');
  out.WriteString(eol);
}
