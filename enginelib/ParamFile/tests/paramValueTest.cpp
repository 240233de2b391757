// Values and arrays: the conversions of every kind, setting values across
// kinds, and the array operations with their index rules.
#include "enginelib/ParamFile/tests/paramTestHelpers.hpp"
#include "foundation/testing/captureSink.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace
{
struct TextCase
{
  const char *text;
  int32_t asInt;
  float asFloat;
  const char *message; // a fragment that one of the reads reports, or null
};

// Halves round to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Hexadecimal text goes through
// the signed 32-bit range, so 0xFFFFFFFF is -1 even as a float. The db forms mean 10 to the power
// n/20: db200 is 1e10 and db-20 is 0.1. Out of range, plain digits stop at the nearest limit
// (3000000000 gives INT32_MAX), but 1e20 and db200 give INT32_MIN. A leading blank is accepted, a
// trailing one is not.
const TextCase TextCases[] = {
  {"0x10", 16, 16.0f, nullptr},
  {"0x1F", 31, 31.0f, nullptr},
  {"0xFFFFFFFF", -1, -1.0f, nullptr},
  {"12abc", 0, 0.0f, nullptr}, // neither number: evaluated, the default gives 0
  {"2.5", 2, 2.5f, "Warning: rounding float value 2.5"},
  {"3.5", 4, 3.5f, "Warning: rounding float value 3.5"},
  {"-2.5", -2, -2.5f, "Warning: rounding float value -2.5"},
  {"1e20", INT32_MIN, 1e20f, "Warning: rounding float value 1e+20"},
  {"db200", INT32_MIN, 1e10f, "Warning: rounding float value 1e+10"},
  {"db-20", 0, 0.1f, nullptr},
  {"db0", 1, 1.0f, nullptr},
  {"3000000000", INT32_MAX, 3e9f, nullptr},
  {"-3000000000", INT32_MIN, -3e9f, nullptr},
  {"-2147483648", INT32_MIN, -2147483648.0f, nullptr},
  {" 42", 42, 42.0f, nullptr},
  {"42 ", 0, 0.0f, nullptr},
  {"0x", 0, 0.0f, nullptr},
  {"0x1G", 0, 0.0f, nullptr},
  {"0x1p3", 0, 0.0f, nullptr},
  {"inf", 0, 0.0f, nullptr},
  {"nan", 0, 0.0f, nullptr},
  {"1,5", 0, 0.0f, nullptr},
  {".5", 0, 0.5f, "Warning: rounding float value 0.5"},
  {"", 0, 0.0f, nullptr},
};
} // namespace

TEST(ParamValueTest, TextValuesConvertByTheScans)
{
  for (const TextCase &tc : TextCases)
  {
    SCOPED_TRACE(tc.text);
    ParamFile file;
    // The evaluator and the file are needed for rows such as 12abc, which no number scan accepts;
    // without a file the read would report instead, as the next test shows.
    file.CreateEvaluator(nullptr, nullptr, 1);
    file.AddString("v", tc.text);
    file.SetFile(&file);
    CaptureSink sink;
    ParamEntryHandle v = file.LookupEntry("v");
    EXPECT_EQ(v->GetInt(), tc.asInt);
    EXPECT_EQ(v->GetInteger(), tc.asInt);
    // The boolean follows the rounded integer, so db-20 is false although its float is 0.1.
    EXPECT_EQ(v->GetBool(), tc.asInt != 0);
    EXPECT_FLOAT_EQ(v->GetFloat(), tc.asFloat);
    EXPECT_EQ(Str(v->GetValueText()), tc.text);
    // A null message only skips this check; it does not demand that the reads stay silent.
    if (tc.message)
    {
      EXPECT_TRUE(sink.Contains(tc.message));
    }
  }
}

TEST(ParamValueTest, TextWithoutAFileReportsThatItCannotBeEvaluated)
{
  ParamValueText v("v");
  v._value = "speed*2";
  CaptureSink sink;
  EXPECT_EQ(v.GetInt(), 0);
  EXPECT_EQ(v.GetFloat(), 0.0f);
  // Each read reports for itself: a failed evaluation is not remembered, so two reads give two
  // equal reports.
  EXPECT_EQ(sink.Texts(CaptureSink::Report),
            (std::vector<std::string>{"Cannot evaluate 'speed*2' - no file", "Cannot evaluate 'speed*2' - no file"}));
}

TEST(ParamValueTest, EveryKindAnswersEveryRead)
{
  ParamValueFloat f("f");
  f._value = 2.5f;
  ParamValueInt i("i");
  i._value = -7;
  ParamValueExpression e("e");
  e._value = "1+1";
  ParamValueText t("t");
  t._value = "abc";
  struct Case
  {
    const ParamEntry &entry;
    const char *text;
    const char *raw;
    int32_t asInt;
    float asFloat;
    // An expression also answers true to IsTextValue, so telling it from plain text takes
    // IsExpression.
    bool text_, expression, isFloat, isInt;
    int32_t size;
  } cases[] = {
    {f, "2.5", "2.5", 2, 2.5f, false, false, true, false, 12},
    {i, "-7", "-7", -7, -7.0f, false, false, false, true, 12},
    {e, "", "1+1", 0, 0.0f, true, true, false, false, 16}, // no file: no evaluator
    {t, "abc", "abc", 0, 0.0f, true, false, false, false, 16},
  };
  CaptureSink sink;
  for (const Case &tc : cases)
  {
    SCOPED_TRACE(tc.entry.GetName().Data());
    EXPECT_EQ(Str(tc.entry.GetValueText()), tc.text);
    EXPECT_EQ(Str(tc.entry.GetRawText()), tc.raw);
    EXPECT_EQ(tc.entry.GetInt(), tc.asInt);
    EXPECT_FLOAT_EQ(tc.entry.GetFloat(), tc.asFloat);
    EXPECT_EQ(tc.entry.IsTextValue(), tc.text_);
    EXPECT_EQ(tc.entry.IsExpression(), tc.expression);
    EXPECT_EQ(tc.entry.IsFloatValue(), tc.isFloat);
    EXPECT_EQ(tc.entry.IsIntValue(), tc.isInt);
    EXPECT_EQ(tc.entry.GetObjectSize(), tc.size);
    // The clone belongs to the caller. Raw text is compared because the value text of the
    // expression is empty here, which would hide a lost formula.
    std::unique_ptr<ParamEntry> copy(tc.entry.CloneValue());
    EXPECT_EQ(Str(copy->GetRawText()), tc.raw);
    EXPECT_EQ(copy->GetName(), tc.entry.GetName());
  }
}

TEST(ParamValueTest, FloatsOutsideIntegersGiveADefinedValue)
{
  // 2147483520 is the largest float below 2^31 and converts exactly; 2147483648 is 2^31, one past
  // INT32_MAX, and gives INT32_MIN, as do NaN and both infinities. INT32_MIN can thus also be a
  // true result, for -2^31.
  struct Case
  {
    float value;
    int32_t asInt;
  } cases[] = {{0.5f, 0}, {1.5f, 2}, {-0.5f, 0}, {2147483520.0f, 2147483520}, {2147483648.0f, INT32_MIN},
               {-2147483648.0f, INT32_MIN}, {NAN, INT32_MIN}, {INFINITY, INT32_MIN}, {-INFINITY, INT32_MIN}};
  for (const Case &tc : cases)
  {
    ParamValueFloat f("f");
    f._value = tc.value;
    EXPECT_EQ(f.GetInt(), tc.asInt) << tc.value;
  }
}

TEST(ParamValueTest, SettingAcrossKinds)
{
  CaptureSink sink;
  ParamValueText t("t");
  t.SetValue(7);
  EXPECT_EQ(Str(t.GetRawText()), "7");
  // Six decimals are stored here, unlike the short form, such as 2.5, that a float entry gives as
  // its text.
  t.SetValue(0.1f);
  EXPECT_EQ(Str(t.GetRawText()), "0.100000");
  // Infinity is reported and replaced by 0, so the earlier text is not kept.
  t.SetValue(INFINITY);
  EXPECT_EQ(Str(t.GetRawText()), "0");
  EXPECT_TRUE(sink.Contains("Setting invalid value"));

  ParamValueFloat f("f");
  f.SetValue(3);
  EXPECT_EQ(f.GetFloat(), 3.0f);
  f.SetValue(RStringBanked("x"));
  EXPECT_EQ(f.GetFloat(), 3.0f);
  ParamValueInt i("i");
  i.SetValue(2.5f);
  EXPECT_EQ(i.GetInt(), 2);
  i.SetValue(RStringBanked("x"));
  EXPECT_EQ(i.GetInt(), 2);
  EXPECT_EQ(sink.Texts(CaptureSink::Error),
            (std::vector<std::string>{"Setting invalid value inf", "Float value set as string", "Int set as string"}));
  // The same refusals also give a second message that ends with the rejected text; it is not in
  // the list of errors above.
  EXPECT_TRUE(sink.Contains("Float value set as string x"));
  EXPECT_TRUE(sink.Contains("Int value set as string x"));
}

TEST(ParamValueTest, NonValuesAnswerNeutrallyWithTheirContext)
{
  ParamFile file;
  BuildFleet(file);
  CaptureSink sink;
  ParamEntryHandle engine = file.FindClassPath("Vehicle/Engine");
  EXPECT_EQ(Str(engine->GetValueText()), "");
  EXPECT_EQ(engine->GetInt(), 0);
  EXPECT_EQ(engine->GetSize(), 0);
  ParamEntryHandle power = engine->LookupEntry("power");
  power->AddInt("x", 1);
  EXPECT_EQ(power->GetEntryCount(), 0);
  // One report for each call, in call order. The class is named by its full path, the value entry
  // by its own name alone.
  EXPECT_EQ(sink.Texts(CaptureSink::ErrorCode),
            (std::vector<std::string>{"'cfg/Vehicle/Engine/' is not a value", "'cfg/Vehicle/Engine/' is not a value",
                                      "Size: 'cfg/Vehicle/Engine/' not an array",
                                      "'power/' is not a class ('x' accessed)", "'power/' is not a class."}));
  for (const CaptureSink::Message &m : sink.Messages()) EXPECT_EQ(m.code, 3);
}

TEST(ParamArrayTest, IndicesOutsideTheItemsAreOutOfRange)
{
  ParamArray arr("list");
  arr.AddArrayValue(1);
  arr.AddArrayValue(2.5f);
  arr.AddArrayValue(RStringBanked("three"));
  struct Case
  {
    int32_t index;
    const char *text;
    bool reported;
  } cases[] = {{0, "1", false}, {2, "three", false}, {3, "", true}, {5, "", true}, {-1, "", true}, {INT32_MIN, "", true}};
  for (const Case &tc : cases)
  {
    CaptureSink sink;
    EXPECT_EQ(Str(arr[tc.index].GetValue()), tc.text) << tc.index;
    EXPECT_EQ(!sink.Messages().empty(), tc.reported) << tc.index;
  }
  CaptureSink sink;
  (void)arr[5];
  // The number in the text is the count needed, index 5 plus 1, not the index.
  EXPECT_EQ(sink.Texts(), (std::vector<std::string>{"Config: 'list' array does not have 6 entries."}));

  // A negative index is reported; one at or past the count removes nothing.
  for (int32_t bad : {-1, 3, INT32_MAX, INT32_MIN})
  {
    CaptureSink deleting;
    arr.DeleteValue(bad);
    EXPECT_EQ(deleting.Texts(), bad < 0 ? std::vector<std::string>{"Array index out of range"}
                                        : std::vector<std::string>{})
      << bad;
    // Only negative indices are tried: 3 or INT32_MAX would make SetArrayValue grow the array, so
    // -5 takes their place.
    arr.SetArrayValue(bad < 0 ? bad : -5, RStringBanked("x"));
    EXPECT_EQ(arr.GetSize(), 3);
  }
  // Later items move down: with 1, 2.5 and three, removing index 1 puts three at index 1.
  arr.DeleteValue(1);
  EXPECT_EQ(Str(arr[1].GetValue()), "three");
  EXPECT_EQ(arr.GetSize(), 2);
}

TEST(ParamArrayTest, SetArrayValuePadsWithEmptyTextsAndMakesFloats)
{
  ParamArray arr("a");
  // Setting past the end grows the array: index 3 of an empty one first needs items 0 to 2 as
  // filling, four in all.
  arr.SetArrayValue(3, RStringBanked("last"));
  ASSERT_EQ(arr.GetSize(), 4);
  for (int i = 0; i < 3; i++)
  {
    EXPECT_TRUE(arr[i].IsTextValue());
    EXPECT_EQ(Str(arr[i].GetRawText()), "");
  }
  EXPECT_EQ(Str(arr[3].GetRawText()), "last");

  ParamArray one("b");
  one.AddArrayValue(1);
  // Index 1 equals the count, so an item is appended, and the integer 7 arrives as a float item;
  // AddArrayValue would have made an integer item.
  one.SetArrayValue(1, 7);
  ASSERT_EQ(one.GetSize(), 2);
  EXPECT_TRUE(one[1].IsFloatValue());
  EXPECT_EQ(one[1].GetFloat(), 7.0f);
  one.SetArrayValue(0, RStringBanked("x")); // an integer item refuses text
  EXPECT_EQ(one[0].GetInt(), 1);
}

TEST(ParamArrayTest, AccessModesGuardOnlyTheAddOperations)
{
  struct Case
  {
    int32_t mode;
    bool adds;
    const char *report;
  } cases[] = {{PADefault, true, nullptr}, {PAReadWrite, true, nullptr},
               {PAAddOnly, false, "Attempt to modify add-only item a"},
               {PAReadOnly, false, "Attempt to modify read-only item a"}};
  for (const Case &tc : cases)
  {
    ParamArray arr("a");
    arr.SetAccessMode(tc.mode);
    CaptureSink sink;
    arr.AddArrayValue(1);
    arr.AddArrayValue(1.5f);
    arr.AddArrayValue(RStringBanked("t"));
    EXPECT_EQ(arr.AddArrayArray() != nullptr, tc.adds);
    EXPECT_EQ(arr.GetSize(), tc.adds ? 4 : 0);
    if (tc.report)
    {
      // The three values and the nested array each report once. The count must hold before element
      // 0 is read.
      ASSERT_EQ(sink.Texts(CaptureSink::Report).size(), 4u);
      EXPECT_EQ(sink.Texts(CaptureSink::Report)[0], tc.report);
    }
    // SetArrayValue ignores the mode. Where the adds were refused the array is empty and gains the
    // text; elsewhere item 0 is the integer 1, which refuses text.
    arr.SetArrayValue(0, RStringBanked("set"));
    EXPECT_EQ(Str(arr[0].GetRawText()), tc.adds ? "1" : "set");
  }
}

TEST(ParamArrayTest, NestedItemsAndItemOnlyOperations)
{
  ParamArray arr("a");
  IParamArrayValue *nested = arr.AddArrayArray();
  nested->AddValue(3);
  nested->AddValue(RStringBanked("four"));
  IParamArrayValue *deeper = nested->AddArray();
  deeper->AddValue(0.5f);
  EXPECT_TRUE(arr[0].IsArrayValue());
  EXPECT_EQ(arr[0].GetItemCount(), 3);
  EXPECT_EQ(arr[0].GetItem(1)->GetValue(), RString("four"));
  EXPECT_EQ(arr[0].GetItem(2)->GetItem(0)->GetFloat(), 0.5f);
  EXPECT_EQ(Str(arr[0].GetValue()), "");
  EXPECT_EQ(arr[0].GetObjectSize(), 20);
  EXPECT_EQ(arr.GetContentsMemory(), 4 * 32 + 20);

  CaptureSink sink;
  const IParamArrayValue &scalar = *arr[0].GetItem(0);
  EXPECT_EQ(scalar.GetItem(0), nullptr);
  EXPECT_EQ(scalar.GetItemCount(), 0);
  const_cast<IParamArrayValue &>(scalar).AddValue(1);
  EXPECT_EQ(const_cast<IParamArrayValue &>(scalar).AddArray(), nullptr);
  // Four calls on the scalar give three reports, so one of them answers silently.
  EXPECT_EQ(sink.Texts(CaptureSink::ErrorCode), (std::vector<std::string>(3, "Value not an array.")));
}

namespace
{
// The least an entry kind must give, made through the nameless constructor.
class NamelessEntry : public ParamEntry
{
public:
  NamelessEntry() {}
  int32_t GetObjectSize() const override { return 0; }
  void SetFile(ParamFile *) override {}
  void AddToHash(IParamHash &) const override {}
};
} // namespace

TEST(ParamEntryTest, AnEntryWithoutANameIsNotSupported)
{
  CaptureSink sink;
  // The sink has to exist first, because the report comes from the constructor of the base class.
  NamelessEntry entry;
  EXPECT_EQ(sink.Texts(CaptureSink::Error), std::vector<std::string>{"Not supported"});
  EXPECT_EQ(Str(entry.GetName()), "");
}
