// What every configuration entry has in common: the number scans, the
// context name, the base answers of the entry interface, handles and the
// shared error entry.
#include "enginelib/ParamFile/paramFile.hpp"

#include "foundation/Strings/strHelpers.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Turns configuration text into numbers and back, and gives entry operations a fallback for
// entries that do not support them. The parsers first measure how much of the text is a number and
// accept it as plain decimal only when that reaches the end; other forms are tried after that. The
// fallbacks report the misuse, naming the entry by the path GetContext builds through its parents,
// then return a neutral value so that the caller can go on. Lookups that must hand out an entry
// return the shared error entry, which overrides the edits of ParamClass so that it stays without
// members.
const ParamEntryAllVisible GParamEntryAllVisible;

namespace
{
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigit(char c)
{
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the longest decimal number at the start of text (white space
// and sign included), 0 when there is none: digits with an optional point,
// or a point with digits, then an optional exponent.
size_t DecimalPrefix(const char *text)
{
  // i advances past white space, sign and point before it is known whether a number follows; only
  // digits decides that. "-." therefore gives 0, while "5." gives 2 and ".5" gives 2.
  size_t i = 0;
  while (IsSpace(text[i])) i++;
  if (text[i] == '+' || text[i] == '-') i++;
  size_t digits = 0;
  while (IsDigit(text[i])) i++, digits++;
  if (text[i] == '.')
  {
    i++;
    while (IsDigit(text[i])) i++, digits++;
  }
  if (digits == 0) return 0;
  if (text[i] == 'e' || text[i] == 'E')
  {
    // The exponent counts only when a digit follows it: "2e+3" gives 4, but "2e+" gives 1, so a
    // caller that wants the whole text to be a number refuses it.
    size_t e = i + 1;
    if (text[e] == '+' || text[e] == '-') e++;
    if (IsDigit(text[e]))
    {
      while (IsDigit(text[e])) e++;
      i = e;
    }
  }
  return i;
}

// strtod of a decimal prefix of the given length.
double ScanDecimal(const char *text, size_t length)
{
  // The prefix is copied so that strtod stops where DecimalPrefix did. On the text itself it could
  // read further: for "0x10" the prefix is "0", but strtod would take the hexadecimal number 16.
  // Lengths up to 127 fit here with the terminator; longer ones go through a string.
  char local[128];
  if (length < sizeof(local))
  {
    memcpy(local, text, length);
    local[length] = 0;
    return strtod(local, nullptr);
  }
  RString copy(text, (int)length);
  return strtod(copy.Data(), nullptr);
}

// Rounds to a 32-bit float in memory: x87 code may otherwise keep the
// extended precision of a register, and the targets would differ.
float StoreFloat(float value)
{
  // The volatile write and read back force the value through a 32-bit memory cell.
  volatile float stored = value;
  return stored;
}

float ToFloat(double value)
{
  // Out-of-range doubles become infinities, as the conversion of the
  // processor gives, without undefined behaviour.
  if (value > 3.4028234663852886e38) return HUGE_VALF;
  if (value < -3.4028234663852886e38) return -HUGE_VALF;
  volatile float stored = (float)value;
  return stored;
}
} // namespace

// Accepts a decimal number or, failing that, "0x" with hexadecimal digits, and the whole text must
// be used up. On false, value is left untouched, so a caller may preset a default.
bool ParamParseInt(const char *text, int32_t &value)
{
  if (!text || !*text) return false;
  // Base 10 as strtol with a 32-bit long: white space, sign, digits, clamped.
  const char *p = text;
  while (IsSpace(*p)) p++;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (IsDigit(*p))
  {
    int64_t v = 0;
    while (IsDigit(*p))
    {
      // Digits stop being added once v is above 2147483648, so v stays below 2^35 however long the
      // text is, and the clamp below still sees an out-of-range value. The limit is one above
      // INT32_MAX so that "-2147483648" is read exactly, while "2147483648" is clamped to
      // 2147483647.
      if (v <= 2147483648LL) v = v * 10 + (*p - '0');
      p++;
    }
    if (*p == 0)
    {
      if (negative) v = -v;
      if (v > INT32_MAX) v = INT32_MAX;
      if (v < INT32_MIN) v = INT32_MIN;
      value = (int32_t)v;
      return true;
    }
  }
  // "0x1F" arrives here because the decimal scan stopped at the x. The test starts at text[0], so
  // white space or a sign before the prefix is refused. The order of the tests also keeps the
  // reads within a short text such as "0".
  if (text[0] != '0' || (text[1] != 'x' && text[1] != 'X') || text[2] == 0) return false;
  uint32_t v = 0;
  for (const char *h = text + 2; *h; h++)
  {
    int d = HexDigit(*h);
    if (d < 0) return false;
    // Unsigned arithmetic wraps, so this form is not clamped: only the last eight digits count,
    // and "0xFFFFFFFF" gives -1.
    v = v * 16u + (uint32_t)d;
  }
  value = (int32_t)v;
  return true;
}

// Leading white space is accepted, trailing white space is not: " 1.5" passes and "1.5 " fails.
// The hexadecimal and "db" forms that the parsers take do not count as decimal here.
bool ParamIsDecimalNumber(const char *text)
{
  if (!text || !*text) return false;
  size_t n = DecimalPrefix(text);
  return n > 0 && text[n] == 0;
}

// Tries a plain decimal number first, then the "db" form; value is written only when the answer is
// true.
bool ParamParseFloat(const char *text, float &value)
{
  if (!text || !*text) return false;
  size_t n = DecimalPrefix(text);
  if (n > 0 && text[n] == 0)
  {
    value = ToFloat(ScanDecimal(text, n));
    return true;
  }
  if (text[0] == 'd' && text[1] == 'b')
  {
    // A decibel value becomes the factor 10^(x/20): "db20" gives 10, "db0" gives 1 and "db-20"
    // gives about 0.1. Trailing characters are logged but do not fail the parse, and a missing
    // number counts as 0, so "db" alone gives 1.
    const char *rest = text + 2;
    size_t m = DecimalPrefix(rest);
    if (rest[m] != 0) LogF("invalid db value %s", text);
    float x = m > 0 ? ToFloat(ScanDecimal(rest, m)) : 0.0f;
    // The product is rounded to a float before pow, since extra precision in the exponent would
    // change the result between targets.
    float scaled = StoreFloat(x * 0.05f);
    value = ToFloat(pow(10.0, (double)scaled));
    return true;
  }
  return false;
}

int32_t ParamRoundToInt(double value)
{
  if (std::isnan(value)) return INT32_MIN;
  double r = std::nearbyint(value);
  // The range is checked after rounding, because rounding can leave it: 2147483647.5 becomes
  // 2147483648, which must not reach the cast.
  if (!(r >= -2147483648.0 && r < 2147483648.0)) return INT32_MIN;
  return (int32_t)r;
}

RString ParamFormatFloat(double value, int precision)
{
  // NaN and infinities get fixed spellings, as the C libraries do not all print them alike.
  if (std::isnan(value)) return RString("nan");
  if (std::isinf(value)) return RString(value < 0 ? "-inf" : "inf");
  char buffer[256];
  snprintf(buffer, sizeof(buffer), "%.*g", precision, value);
  // Exponents with a two-digit minimum on every target ("1e+020" -> "1e+20").
  char *e = strchr(buffer, 'e');
  if (e && (e[1] == '+' || e[1] == '-'))
  {
    char *digits = e + 2;
    size_t count = strlen(digits);
    while (count > 2 && digits[0] == '0')
    {
      // Moving count bytes takes the terminator along: for "020" the three bytes "20" and its zero
      // shift left by one.
      memmove(digits, digits + 1, count);
      count--;
    }
  }
  return RString(buffer);
}

// Builds the path from the inside out, putting each parent's name in front. For entry c in class b
// in root a, with x accessed, the buffer goes "x", "c.x", "b/c.x", "a/b/c.x". Without an accessed
// name the path ends in a slash: "a/b/c/".
RString GetContext(const ParamEntry &entry, const char *accessed)
{
  enum { Size = 512 };
  char buffer[Size];
  char tail[Size];
  buffer[0] = 0;
  bool dotDue = false;
  if (accessed)
  {
    StrCopyBounded(buffer, accessed, Size);
    dotDue = true;
  }
  const ParamEntry *current = &entry;
  for (int depth = 0; current; depth++)
  {
    // The path so far is set aside because the next name has to go in front of it.
    StrCopyBounded(tail, buffer, Size);
    StrCopyBounded(buffer, current->GetName().Data(), Size);
    StrAppendBounded(buffer, dotDue ? "." : "/", Size);
    dotDue = false;
    StrAppendBounded(buffer, tail, Size);
    const ParamClass *cls = current->GetClass();
    // Parents are reached through the class interface only, so an entry that is not a class
    // contributes just its own name.
    if (!cls) break;
    current = cls->GetParentClass();
  }
  return RString(buffer);
}

// ---------------------------------------------------------------------------
// ParamEntryHandle

ParamEntryHandle::ParamEntryHandle(ParamClass *owner, ParamEntry *entry) : _owner(owner), _entry(entry) {}

void ParamEntryHandle::Free()
{
  // The entry pointer is cleared before the owner is let go, since that release may end the life
  // of the entry.
  _entry = nullptr;
  _owner.Free();
}

// ---------------------------------------------------------------------------
// ParamEntry base answers

ParamEntry::ParamEntry(const RStringBanked &name)
{
  if (!name.IsEmpty()) _name = name;
}

// An entry has to be built through the constructor that takes a name, even if the name is empty;
// this one only reports.
ParamEntry::ParamEntry() { ErrorF("Not supported"); }

// A null name is allowed and shown as empty text, so the lookups below can pass theirs on
// unchecked.
void ParamEntry::ReportNotClass(const char *accessed) const
{
  RString context = GetContext(*this);
  ErrorMessageCode(3, "'%s' is not a class ('%s' accessed)", context.Data(), accessed ? accessed : "");
}

void ParamEntry::CopySource(const ParamEntry &) { ErrorF("Cannot set entry owner"); }
void ParamEntry::SetSource(IParamClassSource *, bool) { ErrorF("Cannot set entry owner"); }
// A query rather than an edit: null is the regular answer for an entry that is not a class, so
// nothing is reported.
ParamClass *ParamEntry::GetClassInterface() { return nullptr; }
void ParamEntry::DisableStreaming(bool) { ErrorF("Cannot set entry streaming"); }

IParamClassSource *ParamEntry::GetSource() const
{
  ErrorF("Not supported");
  return nullptr;
}

RStringBanked ParamEntry::GetSourceName() const
{
  ErrorF("Not supported");
  return RStringBanked();
}

RString ParamEntry::GetSourceDescription() const
{
  ErrorF("Not supported");
  return RString();
}

bool ParamEntry::IsVisible(const IParamVisibleTest &) const
{
  ErrorF("ParamEntry does not know if it is visible");
  return true;
}

#define PARAM_NOT_VALUE() \
  ErrorMessageCode(3, "'%s' is not a value", GetContext(*this).Data())

// Returns null after the report, so the caller has to check before using the clone.
ParamEntry *ParamEntry::CloneValue() const
{
  PARAM_NOT_VALUE();
  return nullptr;
}

RStringBanked ParamEntry::GetValue() const
{
  PARAM_NOT_VALUE();
  return RStringBanked();
}

RString ParamEntry::GetValueText() const
{
  PARAM_NOT_VALUE();
  return RString();
}

float ParamEntry::GetFloat() const
{
  PARAM_NOT_VALUE();
  return 0.0f;
}

int32_t ParamEntry::GetInt() const
{
  PARAM_NOT_VALUE();
  return 0;
}

bool ParamEntry::GetBool() const
{
  PARAM_NOT_VALUE();
  return false;
}

int32_t ParamEntry::GetInteger() const
{
  PARAM_NOT_VALUE();
  return 0;
}

RString ParamEntry::GetRawText() const
{
  PARAM_NOT_VALUE();
  return RString();
}

RString ParamEntry::GetValueString() const
{
  PARAM_NOT_VALUE();
  return RString();
}

void ParamEntry::SetValue(int32_t) { PARAM_NOT_VALUE(); }
void ParamEntry::SetValue(float) { PARAM_NOT_VALUE(); }
void ParamEntry::SetValue(const RStringBanked &) { PARAM_NOT_VALUE(); }

// The text is a format with exactly one %s, filled with the context path. The class-only
// operations below use it too, with their own wording.
#define PARAM_NOT_ARRAY(text) ErrorMessageCode(3, text, GetContext(*this).Data())

void ParamEntry::SetArrayValue(int32_t, int32_t) { PARAM_NOT_ARRAY("SetValue: '%s' not an array"); }
void ParamEntry::SetArrayValue(int32_t, float) { PARAM_NOT_ARRAY("SetValue: '%s' not an array"); }
void ParamEntry::SetArrayValue(int32_t, const RStringBanked &) { PARAM_NOT_ARRAY("SetValue: '%s' not an array"); }

void ParamEntry::AddInt(const RStringBanked &name, int32_t) { ReportNotClass(name.Data()); }
void ParamEntry::AddFloat(const RStringBanked &name, float) { ReportNotClass(name.Data()); }
void ParamEntry::AddString(const RStringBanked &name, const RStringBanked &) { ReportNotClass(name.Data()); }

ParamClassPtr ParamEntry::AddClass(const RStringBanked &name, bool, bool)
{
  ReportNotClass(name.Data());
  return ParamClassPtr();
}

ParamEntryHandle ParamEntry::AddArray(const RStringBanked &name)
{
  ReportNotClass(name.Data());
  return ParamEntryHandle();
}

void ParamEntry::Clear() { PARAM_NOT_ARRAY("'%s' is not an array."); }
void ParamEntry::Delete(const RStringBanked &name) { ReportNotClass(name.Data()); }
void ParamEntry::AddArrayValue(const RStringBanked &) { PARAM_NOT_ARRAY("'%s' is not an array."); }
void ParamEntry::AddArrayValue(int32_t) { PARAM_NOT_ARRAY("'%s' is not an array."); }
void ParamEntry::AddArrayValue(float) { PARAM_NOT_ARRAY("'%s' is not an array."); }

IParamArrayValue *ParamEntry::AddArrayArray()
{
  PARAM_NOT_ARRAY("'%s' is not an array.");
  return nullptr;
}

int32_t ParamEntry::GetEntryCount() const
{
  PARAM_NOT_ARRAY("'%s' is not a class.");
  return 0;
}

ParamEntryHandle ParamEntry::GetEntry(int32_t) const
{
  PARAM_NOT_ARRAY("'%s' is not a class.");
  return ParamErrorHandle();
}

void ParamEntry::OptimizeFind() { PARAM_NOT_ARRAY("'%s' is not a class."); }

namespace
{
// The item that operator[] of an entry that is not an array hands out.
const IParamArrayValue &SharedNotArrayItem()
{
  // Created on the first call and kept alive by the static reference, so the reference returned
  // stays valid after the call. All callers share the one item.
  static const Ref<IParamArrayValue> item(new ParamArrayValueText());
  return *item;
}
} // namespace

const IParamArrayValue &ParamEntry::operator[](int32_t) const
{
  PARAM_NOT_ARRAY("[]: '%s' not an array");
  return SharedNotArrayItem();
}

int32_t ParamEntry::GetSize() const
{
  PARAM_NOT_ARRAY("Size: '%s' not an array");
  return 0;
}

void ParamEntry::DeleteValue(int32_t) { PARAM_NOT_ARRAY("DeleteValue: '%s' not an array"); }

// The Find functions answer a miss with an empty handle, whereas LookupEntry and GetEntry return
// the error entry, on which a caller can go on calling.
ParamEntryHandle ParamEntry::FindEntryNoInheritance(const char *name, const IParamVisibleTest &) const
{
  ReportNotClass(name);
  return ParamEntryHandle();
}

ParamEntryHandle ParamEntry::FindEntry(const char *name, const IParamVisibleTest &) const
{
  ReportNotClass(name);
  return ParamEntryHandle();
}

bool ParamEntry::CheckVisible(const char *name, const IParamVisibleTest &) const
{
  ReportNotClass(name);
  return false;
}

ParamEntryHandle ParamEntry::FindClassPath(const char *) const
{
  ReportNotClass("");
  return ParamEntryHandle();
}

ParamEntryHandle ParamEntry::LookupEntry(const char *name) const
{
  ReportNotClass(name);
  return ParamErrorHandle();
}

bool ParamEntry::RequestLoad(const char *name, bool)
{
  ReportNotClass(name);
  // True lets a caller that repeats the request until it succeeds move on; this entry has no
  // members to wait for.
  return true;
}

ParamEntryHandle ParamEntry::GetParent() const
{
  ReportNotClass("");
  return ParamEntryHandle();
}

ParamEntryHandle ParamEntry::GetBase() const
{
  ReportNotClass("");
  return ParamEntryHandle();
}

// ---------------------------------------------------------------------------
// The error entry

ParamEntryError &GParamEntryError()
{
  // Built on first use, so it also works for lookups made while other static objects are being
  // constructed.
  static ParamEntryError error;
  return error;
}

ParamEntryHandle ParamErrorHandle()
{
  ParamEntryError &error = GParamEntryError();
  // The error entry is both owner and entry, so the handle is not empty; a failed lookup is
  // recognised by IsError.
  return ParamEntryHandle(&error, &error);
}

// The error entry is a class without members that nothing may change: every
// edit answers as an entry that is not a class.
void ParamEntryError::SetAccessMode(int32_t) { ReportNotClass(""); }
void ParamEntryError::SetAccessModeRecursive(int32_t) { ReportNotClass(""); }
void ParamEntryError::SetSource(IParamClassSource *, bool) { ErrorF("Cannot set entry owner"); }
void ParamEntryError::CopySource(const ParamEntry &) { ErrorF("Cannot set entry owner"); }
// Without these overrides the editing functions of ParamClass would run on the one object that all
// failed lookups share.
void ParamEntryError::AddInt(const RStringBanked &name, int32_t) { ReportNotClass(name.Data()); }
void ParamEntryError::AddFloat(const RStringBanked &name, float) { ReportNotClass(name.Data()); }
void ParamEntryError::AddString(const RStringBanked &name, const RStringBanked &) { ReportNotClass(name.Data()); }

ParamClassPtr ParamEntryError::AddClass(const RStringBanked &name, bool, bool)
{
  ReportNotClass(name.Data());
  return ParamClassPtr();
}

ParamEntryHandle ParamEntryError::AddArray(const RStringBanked &name)
{
  ReportNotClass(name.Data());
  return ParamEntryHandle();
}

void ParamEntryError::Delete(const RStringBanked &name) { ReportNotClass(name.Data()); }
