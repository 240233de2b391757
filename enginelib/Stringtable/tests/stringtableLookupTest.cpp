/*
 * Loads small tables into GStringtableList and checks what the lookup functions return and what
 * they report. The table with the highest priority that holds a key supplies its text, while
 * registered strings are kept by id and outlive a reload of their table. The list and the language
 * are global state, which the fixture resets around each test; the parser hook is not part of
 * that, so its test restores it itself.
 */
#include "enginelib/Stringtable/tests/tableTestHelpers.hpp"
#include "foundation/testing/captureSink.hpp"

namespace
{
// The German text is the last cell of each row. With clear left true, a table already loaded under
// this name loses its old items; with false the rows are added to them.
void AddCsv(const char *name, const std::string &rows, float priority, bool clear = true)
{
  std::string text = "LANGUAGE,English,German\n" + rows;
  QIStrStream in(text.data(), (int)text.size());
  GStringtableList.AddTable(name, in, priority, clear, StringtableCsv);
}

std::vector<std::string> TableNames()
{
  std::vector<std::string> names;
  for (int i = 0; i < GStringtableList.Size(); i++) names.push_back(GStringtableList[i].GetName().Data());
  return names;
}
} // namespace

TEST_F(StringtableTest, MissingKey)
{
  AddCsv("global", "KEY1,Hello,Hallo\n", 0);
  CaptureSink sink;
  EXPECT_STREQ(LocalizeString("NOKEY").Data(), "!!! MISSING STRING");
  EXPECT_EQ(sink.Texts(CaptureSink::Report), std::vector<std::string>{"String NOKEY not found"});
  sink.Clear();
  EXPECT_TRUE(FindLocalizedString("NOKEY").IsEmpty());
  // Starts out filled to show that a failed search empties the name instead of leaving it alone.
  RString tableName = "stale";
  EXPECT_TRUE(FindLocalizedStringInTable("NOKEY", tableName).IsEmpty());
  EXPECT_TRUE(tableName.IsEmpty());
  EXPECT_TRUE(sink.Texts().empty());

  ClearStringtables();
  EXPECT_STREQ(LocalizeString("KEY1").Data(), "!!! MISSING STRING");
}

TEST_F(StringtableTest, LookupsAndLocalize)
{
  AddCsv("global", "KEY1,Hello,Hallo\nEMPTY,,\n", 0);
  EXPECT_STREQ(LocalizeString("key1").Data(), "Hallo");
  EXPECT_STREQ(FindLocalizedString("KEY1").Data(), "Hallo");
  RString tableName;
  EXPECT_STREQ(FindLocalizedStringInTable("Key1", tableName).Data(), "Hallo");
  EXPECT_STREQ(tableName.Data(), "global");

  CaptureSink sink;
  // An item with an empty text counts as found: no marker and no report.
  EXPECT_STREQ(LocalizeString("EMPTY").Data(), "");
  EXPECT_STREQ(Localize("@KEY1").Data(), "Hallo");
  EXPECT_STREQ(Localize("KEY1").Data(), "KEY1");
  EXPECT_STREQ(Localize("").Data(), "");
  EXPECT_STREQ(LocalizeFind("@KEY1", tableName).Data(), "Hallo");
  EXPECT_STREQ(tableName.Data(), "global");
  EXPECT_STREQ(LocalizeFind("plain", tableName).Data(), "plain");
  EXPECT_TRUE(sink.Texts().empty());
  // Nothing follows the "@", so the empty key is looked up and the report has two blanks where the
  // name would stand.
  EXPECT_STREQ(Localize("@").Data(), "!!! MISSING STRING");
  EXPECT_EQ(sink.Texts(CaptureSink::Report), std::vector<std::string>{"String  not found"});
}

TEST_F(StringtableTest, PrioritiesOrderTheTables)
{
  AddCsv("low", "KEY,low,low\nONLYLOW,x,l\n", -1);
  AddCsv("first", "KEY,first,first\n", 5);
  AddCsv("high", "KEY,high,high\n", 10);
  AddCsv("second", "KEY,second,second\n", 5);
  // Loaded with priorities -1, 5, 10, 5 and listed as 10, 5, 5, -1; the two equal ones keep their
  // load order.
  EXPECT_EQ(TableNames(), (std::vector<std::string>{"high", "first", "second", "low"}));
  EXPECT_STREQ(LocalizeString("KEY").Data(), "high");
  EXPECT_STREQ(LocalizeString("ONLYLOW").Data(), "l");

  GStringtableList.RemoveTable("HIGH");
  EXPECT_STREQ(LocalizeString("KEY").Data(), "first"); // equal priorities: the one loaded first
  GStringtableList.RemoveTable("nothing");
  EXPECT_EQ(TableNames(), (std::vector<std::string>{"first", "second", "low"}));
}

TEST_F(StringtableTest, AddTableWithAnExistingTable)
{
  AddCsv("global", "KEY1,a,old\nOLDONLY,b,kept\n", 0);

  // Without the clear flag the items are added; equal keys keep the first.
  {
    CaptureSink sink;
    AddCsv("GLOBAL", "KEY1,a,new\nNEWONLY,c,added\n", 0, false);
    EXPECT_EQ(sink.Texts(CaptureSink::Report), std::vector<std::string>{"Item KEY1 listed twice"});
  }
  EXPECT_EQ(GStringtableList.Size(), 1);
  EXPECT_STREQ(LocalizeString("KEY1").Data(), "old");
  EXPECT_STREQ(LocalizeString("OLDONLY").Data(), "kept");
  EXPECT_STREQ(LocalizeString("NEWONLY").Data(), "added");

  // With it the items are replaced.
  AddCsv("global", "KEY1,a,new\n", 0);
  EXPECT_EQ(GStringtableList.Size(), 1);
  EXPECT_STREQ(LocalizeString("KEY1").Data(), "new");
  EXPECT_TRUE(FindLocalizedString("OLDONLY").IsEmpty());

  // Another priority is a broken invariant; loading goes on.
  CaptureSink sink;
  AddCsv("global", "KEY1,a,newer\n", 3);
  std::vector<std::string> errors = sink.Texts(CaptureSink::Error);
  ASSERT_EQ(errors.size(), 1u);
  // The path must open the message; what follows the parenthesis is left unchecked, so the test
  // does not depend on the position in that source.
  EXPECT_EQ(errors[0].find("enginelib/Stringtable/stringtable.cpp("), 0u) << errors[0];
  EXPECT_NE(errors[0].find(" : Assertion failed 'table.GetPriority() == priority'"), std::string::npos) << errors[0];
  EXPECT_STREQ(LocalizeString("KEY1").Data(), "newer");
  // The items were replaced, but the table keeps its first priority and does not take over the 3.
  EXPECT_EQ(GStringtableList[0].GetPriority(), 0.0f);
}

TEST_F(StringtableTest, RegisteredStrings)
{
  {
    CaptureSink sink;
    EXPECT_EQ(RegisterString("KEY1"), -1);
    EXPECT_EQ(sink.Texts(CaptureSink::Report),
              std::vector<std::string>{"Cannot register string KEY1 - global stringtable not found"});
  }
  // Holds the same key at a higher priority, so "Hallo" below shows that registering reads the
  // "global" table alone.
  AddCsv("other", "KEY1,x,not this one\n", 10);
  AddCsv("global", "KEY1,Hello,Hallo\n", 0);
  CaptureSink sink;
  // Ids count up from 0 with each call: a key registered again gets a second id, and an unknown
  // key uses one up too, with a "Missing string" text behind it.
  EXPECT_EQ(RegisterString("KEY1"), 0);
  EXPECT_EQ(RegisterString("key1"), 1);
  EXPECT_EQ(RegisterString("NOKEY"), 2);
  EXPECT_EQ(sink.Texts(CaptureSink::Report), std::vector<std::string>{"Cannot register unknown string NOKEY"});
  sink.Clear();
  EXPECT_STREQ(LocalizeStringId(0).Data(), "Hallo");
  EXPECT_STREQ(LocalizeStringId(1).Data(), "Hallo");
  EXPECT_STREQ(LocalizeStringId(2).Data(), "Missing string NOKEY");
  EXPECT_TRUE(sink.Texts().empty());

  // The registered text stays when the table changes.
  AddCsv("global", "KEY1,Hello,Servus\n", 0);
  EXPECT_STREQ(LocalizeStringId(0).Data(), "Hallo");

  // Ids 0 to 2 are taken, so 3 is the first past the end; -1 is what a failed registration
  // returns.
  EXPECT_STREQ(LocalizeStringId(3).Data(), "!!! UNREGISTERED STRING");
  EXPECT_STREQ(LocalizeStringId(-1).Data(), "!!! UNREGISTERED STRING");
  EXPECT_EQ(sink.Texts(CaptureSink::Report),
            (std::vector<std::string>{"String id 3 is not registered", "String id -1 is not registered"}));

  ClearStringtables();
  // Clearing drops the registered strings as well, so ids handed out earlier no longer work.
  EXPECT_EQ(GStringtableList.RegisteredCount(), 0);
  EXPECT_STREQ(LocalizeStringId(0).Data(), "!!! UNREGISTERED STRING");
}

TEST_F(StringtableTest, FormatLocalized)
{
  AddCsv("global", "FMT,x,%s von %s\nWHO,x,Welt\n", 0);
  struct Case
  {
    std::vector<LocalizedArg> args;
    const char *result;
  };
  // The first argument is the format and the others fill each %s in order; with "3" alone the
  // second %s becomes empty. In "%d%x%" the percent signs vanish, the letters stay and the "3"
  // goes unused. Inserted text is not scanned again, so an argument "%s%%" comes through
  // unchanged.
  const Case cases[] = {
    {{RString("%s of %s (100%%)"), RString("3"), RString("7")}, "3 of 7 (100%)"},
    {{RString("%s of %s (100%%)"), RString("3")}, "3 of  (100%)"},
    {{RString("%d%x%"), RString("3")}, "dx"},
    {{RString("no arguments")}, "no arguments"},
    {{RString("%s"), RString("%s%%")}, "%s%%"},
    {{RString("Hallo %s"), LocalizedArg("WHO", LocalizedArg::Key)}, "Hallo Welt"},
    {{LocalizedArg("FMT", LocalizedArg::Key), RString("1"), RString("2")}, "1 von 2"},
    {{RString("")}, ""},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.result);
    AutoArray<LocalizedArg> args;
    for (const LocalizedArg &a : c.args) args.Add(a);
    EXPECT_STREQ(FormatLocalized(args).Data(), c.result);
  }

  CaptureSink sink;
  AutoArray<LocalizedArg> none;
  EXPECT_EQ(FormatLocalized(none).GetData(), nullptr);
  std::vector<std::string> errors = sink.Texts(CaptureSink::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].find("enginelib/Stringtable/stringtable.cpp("), 0u) << errors[0];
  EXPECT_NE(errors[0].find(") : No localization format string"), std::string::npos) << errors[0];
}

namespace
{
// Takes every file whose name ends in ".ext" and fills the table with the
// language as the text of the key LANG; refuses the language "Klingon".
class FakeExtParser : public StringtableExtParserFunctions
{
public:
  // Claims the file by its name alone and leaves the stream unopened, so "table.ext" need not
  // exist on disk.
  bool OpenFile(const char *name, QIFStream &stream) override
  {
    std::string n = name;
    // The length is tested first because size() - 4 is unsigned and would wrap for a shorter name.
    if (n.size() < 4 || n.compare(n.size() - 4, 4, ".ext") != 0) return false;
    opened = n;
    return true;
  }
  bool Parse(QIStream &in, Stringtable &table, const RString &language) override
  {
    if (strcmp(language.Data(), "Klingon") == 0) return false;
    table.AddItem("LANG", language);
    return true;
  }
  std::string opened;
};
} // namespace

TEST_F(StringtableTest, ExternalParserHook)
{
  FakeExtParser fake;
  StringtableExtParserFunctions *saved = GStringtableExtParser;
  GStringtableExtParser = &fake;
  EXPECT_TRUE(LoadStringtable("global", "table.ext", 0, true, nullptr));
  EXPECT_EQ(fake.opened, "table.ext");
  EXPECT_STREQ(LocalizeString("LANG").Data(), "German");

  GLanguage = "Klingon";
  CaptureSink sink;
  // A language the parser refuses is reported, yet the load still returns true, and the LANG item
  // of the load before is gone.
  EXPECT_TRUE(LoadStringtable("global", "table.ext", 0, true, nullptr));
  EXPECT_EQ(sink.Texts(CaptureSink::Report), std::vector<std::string>{"Unsupported language Klingon in stringtable"});
  // The fake is a local object, so the hook must be put back before the test returns. The checks
  // above are EXPECTs, which do not leave the function early and skip this.
  GStringtableExtParser = saved;
  EXPECT_TRUE(FindLocalizedString("LANG").IsEmpty());

  // The default hook declines.
  EXPECT_FALSE(LoadStringtable("global", "table.ext", 0, true, nullptr));
}
