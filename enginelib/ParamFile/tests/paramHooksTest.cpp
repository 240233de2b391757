// The evaluator and localization hooks: what the defaults give, and how a
// replaced hook is called.
#include "enginelib/ParamFile/tests/paramTestHelpers.hpp"
#include "enginelib/QStream/serializeBinStream.hpp"
#include "foundation/testing/captureSink.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Shared log of the recording hooks, in call order. HookScope empties it when a test ends, so the
// exact comparisons in the next test start from nothing.
std::vector<std::string> GCalls;

// Logs each overridden call before answering it. The fixed answers, 2.5 and "evaluated", differ
// from the defaults (0 and the unchanged text), so a test can tell which evaluator replied.
class RecordingEvaluator : public Evaluator
{
public:
  void BeginContext() override { GCalls.push_back("begin"); }
  void EndContext() override { GCalls.push_back("end"); }
  float EvaluateExpression(const char *text) override
  {
    GCalls.push_back(std::string("expr ") + text);
    return 2.5f;
  }
  RString EvaluateText(const char *text) override
  {
    GCalls.push_back(std::string("text ") + text);
    return RString("evaluated");
  }
  void LoadBin(SerializeBinStream &stream) override
  {
    GCalls.push_back("load data");
    // Passing on to the base keeps the stream's contents as the default evaluator reads and writes
    // them; the recording adds no bytes.
    Evaluator::LoadBin(stream);
  }
  void SaveBin(SerializeBinStream &stream) override
  {
    GCalls.push_back("save data");
    Evaluator::SaveBin(stream);
  }
};

class RecordingFactory : public EvaluatorFunctions
{
public:
  Evaluator *CreateEvaluator(void *argument1, void *argument2, int flag) override
  {
    // The suffix needs both pointers to be non-null, so the log tells a creation with the caller's
    // arguments from one with nulls.
    GCalls.push_back("create " + std::to_string(flag) + (argument1 && argument2 ? " with arguments" : ""));
    return new RecordingEvaluator();
  }
};

// The brackets show exactly what key the hook was given: "$STRANGE" comes back as "[STRANGE]", so
// the dollar sign is gone before the call.
class Brackets : public LocalizeStringFunctions
{
public:
  RString Localize(const char *text) override { return RString("[", text) + "]"; }
};

// Must be declared before a test replaces a hook, because the members take the current pointers
// when it is constructed. The destructor puts them back even when a failed ASSERT leaves the test
// early.
struct HookScope
{
  EvaluatorFunctions *savedFactory = GEvaluatorFunctions;
  LocalizeStringFunctions *savedLocalize = GLocalizeStringFunctions;
  ~HookScope()
  {
    GEvaluatorFunctions = savedFactory;
    GLocalizeStringFunctions = savedLocalize;
    GCalls.clear();
  }
};

void AddValues(ParamFile &file)
{
  file.AddString("hello", "$STR_HELLO");
  file.AddString("plain", "STR_HELLO");
  // Has the "$STR" start but no underscore after it, and is still treated as a key. The lower-case
  // "$str_x" is not, so the prefix is matched by case.
  file.AddString("strange", "$STRANGE");
  file.AddString("lower", "$str_x");
  ParamValueExpression *e = new ParamValueExpression("e");
  e->_value = "1+2";
  file.AddEntry(e);
  ParamEntryHandle arr = file.AddArray("arr");
  arr->AddArrayValue(RStringBanked("$STR_ITEM"));
  // Comes after the last value is added. The test that adds "word" later calls it again before
  // reading that value.
  file.SetFile(&file);
}
} // namespace

TEST(ParamHooksTest, DefaultsEvaluateNothingAndGiveKeysBack)
{
  HookScope scope;
  ParamFile file;
  file.CreateEvaluator(nullptr, nullptr, 1);
  AddValues(file);
  struct Case
  {
    const char *name;
    const char *text;
  } cases[] = {{"hello", "STR_HELLO"}, {"plain", "STR_HELLO"}, {"strange", "STRANGE"}, {"lower", "$str_x"},
               {"e", "1+2"}};
  for (const Case &tc : cases) EXPECT_EQ(Str(file.LookupEntry(tc.name)->GetValueText()), tc.text) << tc.name;
  EXPECT_EQ(Str(file.LookupEntry("hello")->GetRawText()), "$STR_HELLO");
  EXPECT_EQ(Str(file.LookupEntry("arr")->operator[](0).GetValue()), "STR_ITEM");
  // As a number the default evaluator gives 0 for "1+2", although as text it gives the expression
  // itself back.
  EXPECT_EQ(file.LookupEntry("e")->GetInt(), 0);
  EXPECT_EQ(file.LookupEntry("e")->GetFloat(), 0.0f);
  EXPECT_EQ(file.EvaluateFloat("7"), 0.0f);
  file.Execute("anything");
  file.DefineVariable("v", 1.0f, 1, 1);

  // Without an evaluator the forwarding does nothing and expressions are empty.
  file.SetEvaluator(nullptr);
  file.BeginContext();
  file.EndContext();
  EXPECT_EQ(Str(file.LookupEntry("e")->GetValueText()), "");
  EXPECT_EQ(file.EvaluateExpression("1"), 0.0f);
}

TEST(ParamHooksTest, ReplacedHooksAreCalledInOrder)
{
  HookScope scope;
  RecordingFactory factory;
  Brackets brackets;
  GEvaluatorFunctions = &factory;
  GLocalizeStringFunctions = &brackets;
  ParamFile file;
  file.CreateEvaluator(nullptr, nullptr, 1);
  AddValues(file);
  EXPECT_EQ(Str(file.LookupEntry("strange")->GetValueText()), "[STRANGE]");
  EXPECT_EQ(Str(file.LookupEntry("plain")->GetValueText()), "STR_HELLO");
  EXPECT_EQ(Str(file.LookupEntry("e")->GetValueText()), "evaluated");
  EXPECT_EQ(file.LookupEntry("e")->GetInt(), 2); // 2.5 rounds to even
  EXPECT_EQ(file.LookupEntry("e")->GetFloat(), 2.5f);
  file.AddString("word", "speed");
  file.SetFile(&file);
  EXPECT_EQ(file.LookupEntry("word")->GetFloat(), 2.5f); // a text that is no number is evaluated
  // Only the text lookup is wrapped in begin and end. GetInt and GetFloat each evaluate "1+2"
  // anew, hence the two equal entries: no result is kept between them.
  EXPECT_EQ(GCalls, (std::vector<std::string>{"create 1", "begin", "text 1+2", "end", "expr 1+2", "expr 1+2",
                                              "expr speed"}));
}

// The binary loaders and savers hand the evaluator's data to the file's
// evaluator data operations, which make an evaluator only when the file has
// none.
TEST(ParamHooksTest, EvaluatorDataGoesThroughTheFile)
{
  HookScope scope;
  RecordingFactory factory;
  GEvaluatorFunctions = &factory;
  ParamFile file;
  file.AddInt("x", 1);
  QOStrStream out;
  ASSERT_TRUE(file.SaveBinaryStream(out));
  int a = 0, b = 0;
  ParamFile back;
  QIStrStream in(out.Data(), out.GetTotalSize());
  // The addresses of a and b serve only as recognisable non-null arguments for the factory.
  ASSERT_EQ(back.LoadBinaryStream(in, nullptr, &a, &b), LSNoError);
  QOStrStream data;
  SerializeBinStream saving(&data);
  // The file got its evaluator while loading, so this call logs "save data" without another
  // "create", even though arguments are passed again.
  back.SaveEvaluatorData(saving, &a, &b);
  EXPECT_EQ(data.GetTotalSize(), 4);
  EXPECT_EQ(GCalls, (std::vector<std::string>{"create 1", "save data", "create 1 with arguments", "load data",
                                              "save data"}));
}
