// The text parser: a table of the text forms it accepts and the errors it
// reports, round trips through the text writer, and damaged input.
#include "enginelib/ParamFile/tests/paramTestHelpers.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "foundation/testing/captureSink.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// One letter per member of the root: i integer, f float, t text, e
// expression, a array, c class, d declaration, x delete.
std::string Kinds(const ParamClass &cls)
{
  std::string kinds;
  for (int i = 0; i < cls.GetEntryCount(); i++)
  {
    const ParamEntry &e = *cls.GetMemberSlot(i);
    // Delete and class entries are sorted out before the value kinds, and a class without a body
    // counts as a declaration. Whatever matches no test is reported as an integer.
    kinds += e.IsDelete() ? 'x'
             : e.IsClass() ? (e.IsDefined() ? 'c' : 'd')
             : e.IsArray() ? 'a'
             : e.IsExpression() ? 'e'
             : e.IsTextValue() ? 't'
             : e.IsFloatValue() ? 'f'
                                : 'i';
  }
  return kinds;
}

// One row of the parser table. The kinds are compared after a failed parse too, where they show
// what was kept before the error: "v=1; class A: v {};" fails but leaves v, so it expects "i". A
// null message on a successful row also demands that no warning was logged.
struct Case
{
  const char *text;
  int result;
  const char *kinds;
  const char *written;  // the writer's text (eol "\n"), when the parse succeeded
  const char *message;  // a fragment of some message, or null
};

// The rows pair tolerated slips with their nearest failures. A line end may stand in for a missing
// ';' with a message, but "x=1" at the end of the input fails, while an unclosed quote there is
// accepted. Messages show the end of input as the character \xff. Of two definitions the first
// stays, so "x=1;x=2;" is written as x=1. Decibel values become factors: db-20 is 10^(-20/20) =
// 0.1, and db0 is 1. Enum constants leave no member behind.
const Case Cases[] = {
  {"x=1;", LSOK, "i", "x=1;\n", nullptr},
  {"x=1.5;", LSOK, "f", "x=1.5;\n", nullptr},
  {"x=1.0;", LSOK, "f", "x=1;\n", nullptr},
  {"x=\"1\";", LSOK, "t", "x=\"1\";\n", nullptr},
  {"x=0x10;", LSOK, "i", "x=16;\n", nullptr},
  {"x=db-20;", LSOK, "f", "x=0.1;\n", nullptr},
  {"x=12abc;", LSOK, "t", "x=\"12abc\";\n", nullptr},
  {"x = two words ;", LSOK, "t", "x=\"two words\";\n", nullptr},
  {"x=;", LSOK, "t", "x=\"\";\n", nullptr},
  {"s=\"a\"\"b\"\"\";", LSOK, "t", "s=\"a\"\"b\"\"\";\n", nullptr},
  {"s=\"one\" \\n \"two\";", LSOK, "t", "s=\"one\" \\n \"two\";\n", nullptr},
  {"s=\"one\"\\n\"two\" \\n \"three\";", LSOK, "t", "s=\"one\" \\n \"two\" \\n \"three\";\n", nullptr},
  {"s=\"one\" \\t \"two\";", LSOK, "t", "s=\"one\" \\n \"two\";\n", "Unsupported escape sequence \\t after one"},
  {"s=\"one\" \\n two;", LSBadFileStructure, "t", nullptr, "'\"' expected after one"},
  {"s=\"a\nb\";", LSOK, "t", "s=\"a\" \\n \"b\";\n", "Config: End of line encountered after a"},
  {"s=\"a\r\nb\";", LSOK, "t", "s=\"a\" \\n \"b\";\n", "Config: End of line encountered after a"},
  {"x=1\ny=2;", LSOK, "ii", "x=1;\ny=2;\n", "'cfg.x': Missing ';' at the end of line"},
  {"x=\"q\"\ny=2;", LSOK, "ti", "x=\"q\";\ny=2;\n", "'cfg.x': Missing ';' at the end of line"},
  {"class A{x=1}; y=2;", LSOK, "ci", "class A\n{\n\tx=1;\n};\ny=2;\n", "'cfg/A.x': Missing ';' prior '}'"},
  {"class A{};;; ;\n;x=1;", LSOK, "ci", "class A\n{\n};\nx=1;\n", nullptr},
  {"class A{}", LSOK, "c", "class A\n{\n};\n", nullptr},
  {"class A{}; class B: A { class C: A {}; };", LSOK, "cc",
   "class A\n{\n};\nclass B: A\n{\n\tclass C: A\n\t{\n\t};\n};\n", nullptr},
  {"class A; delete B;", LSOK, "dx", "class A;\ndelete B;\n", nullptr},
  {"a[]={};", LSOK, "a", "a[]={};\n", nullptr},
  {"a[] = { } ;", LSOK, "a", "a[]={};\n", nullptr},
  {"a[]={1,2,};", LSOK, "a", "a[]={1,2};\n", nullptr},
  {"a[]={1;2};", LSOK, "a", "a[]={1,2};\n", "Config: ';' used as a separator in the array"},
  {"a[]={1,,2};", LSOK, "a", "a[]=\n{\n\t1,\n\t\"\",\n\t2\n};\n", nullptr},
  {"a[]={ 1, \"two\", { 3, 4 }, };", LSOK, "a", "a[]=\n{\n\t1,\n\t\"two\",\n\t{3,4}\n};\n", nullptr},
  {"a[]={{\"x\"}};", LSOK, "a", "a[]=\n{\n\t\n\t{\n\t\t\"x\"\n\t}\n};\n", nullptr},
  {"a[]={1\n,2\n};", LSOK, "a", "a[]={1,2};\n", nullptr},
  {"a[]={1\n x,2};", LSOK, "a", "a[]={1,2};\n", "Config: 'x' after 1"},
  {"a[]={@\"b*2\",db0,0x1};", LSOK, "a", "a[]=\n{\n\t@\"b*2\",\n\t1,\n\t1\n};\n", nullptr},
  {"enum {A, B = 5, C}; x=1;", LSOK, "i", "x=1;\n", nullptr},
  {"enum Named {A,};", LSOK, "", "", nullptr},
  {"__EXEC(a = 1); x=2;", LSOK, "i", "x=2;\n", nullptr},
  {"x=__EVAL(1+2);", LSOK, "t", "x=\"(1+2)\";\n", nullptr},
  {"x=__EVAL7;", LSOK, "i", "x=7;\n", nullptr},
  {"x=@\"a+b\";", LSOK, "e", "x=@\"a+b\";\n", nullptr},
  {"x=@a+b;", LSOK, "e", "x=@\"a+b\";\n", nullptr},
  {"x=1;x=2;", LSOK, "i", "x=1;\n", "cfg.x: Member already defined."},
  {"x=\"abc", LSOK, "t", "x=\"abc\";\n", nullptr},
  {"#line 10 \"other.cpp\"\nx=1;", LSOK, "i", "x=1;\n", nullptr},
  {"x=1", LSBadFileStructure, "", nullptr, "'cfg.x': '\xff' encountered instead of ';'"},
  {"class A {", LSBadFileStructure, "", nullptr, "cfg/A/: Missing '}'"},
  {"class A { class B {", LSBadFileStructure, "", nullptr, "cfg/A/B/: Missing '}'"},
  {"x=1; }", LSBadFileStructure, "i", nullptr, "Config cfg: some input after EndOfFile."},
  {"class A: Missing {};", LSBadFileStructure, "", nullptr, "cfg/: Undefined base class 'Missing'"},
  {"v=1; class A: v {};", LSBadFileStructure, "i", nullptr, "cfg/: 'v' is not class"},
  {"class A x {};", LSBadFileStructure, "", nullptr, "cfg/: 'x' encountered instead of '{'"},
  {"delete A", LSBadFileStructure, "", nullptr, "cfg/: '\xff' encountered instead of ';'"},
  {"a[=1;", LSBadFileStructure, "", nullptr, "Config: cfg.a: '=' encountered instead of ']'"},
  {"a[]{};", LSBadFileStructure, "", nullptr, "Config: cfg.a: '{' encountered instead of '='"},
  {"a[]=1;", LSBadFileStructure, "", nullptr, "Config: '1' encountered instead of '{'"},
  {"a[]={1 2 x};", LSOK, "a", "a[]=\n{\n\t\"1 2 x\"\n};\n", nullptr},
  {"a[]={1,", LSBadFileStructure, "", nullptr, "EOF encountered."},
  {"a[]={1}", LSBadFileStructure, "", nullptr, "cfg.a: '\xff' encountered instead of ';'"},
  {"a[]={1}}", LSBadFileStructure, "", nullptr, "cfg.a: '}' encountered instead of ';'"},
  {"a[]={\"x\" y};", LSBadFileStructure, "", nullptr, "Config: 'y' encountered instead of ','"},
  {"x:1;", LSBadFileStructure, "", nullptr, "'cfg.x': ':' encountered instead of '='"},
  {"enum {A B};", LSBadFileStructure, "", nullptr, "cfg/: 'B' encountered instead of '}'"},
  {"enum A;", LSBadFileStructure, "", nullptr, "cfg/: ';' encountered instead of '{'"},
  {"__EXEC x;", LSBadFileStructure, "", nullptr, "cfg/: 'x' encountered instead of '('"},
  {"__EXEC(x", LSBadFileStructure, "", nullptr, "cfg/: '\xff' encountered instead of ')'"},
  {"#define X\nx=1;", LSBadFileStructure, "", nullptr, "cfg/: Wrong # directive"},
  {"#line x \"f\"\nx=1;", LSBadFileStructure, "", nullptr, "cfg/: Wrong # directive"},
};

} // namespace

TEST(ParamParserTest, TextFormsAndTheirErrors)
{
  for (const Case &tc : Cases)
  {
    SCOPED_TRACE(tc.text);
    ParamFile file;
    // Stays in place through both parses of a row, so a warning from reading the written text back
    // also counts in the check at the end.
    CaptureSink sink;
    EXPECT_EQ(ParseText(file, tc.text), tc.result);
    EXPECT_EQ(Kinds(file), tc.kinds);
    if (tc.written)
    {
      std::string written = TextOf(file);
      // The written form is normalised, not a copy of the input: 0x10 comes out as 16, and an
      // escape other than \n comes out as \n.
      EXPECT_EQ(written, tc.written);
      // What the writer gives reads back to the same text.
      ParamFile again;
      EXPECT_EQ(ParseText(again, written), LSOK);
      // Compares texts, not kinds, because a kind can change on the way: "x=1.0;" is a float, is
      // written as "x=1;" and has the form of an integer when read again. The text must be stable
      // from the first writing on.
      EXPECT_EQ(TextOf(again), written);
    }
    if (tc.message)
    {
      EXPECT_TRUE(sink.Contains(tc.message));
      if (!sink.Contains(tc.message))
      {
        // Lists everything that was logged, so a failure shows the wording that came in place of
        // the expected fragment.
        for (const std::string &t : sink.Texts()) ADD_FAILURE() << t;
      }
    }
    if (tc.result == LSOK && !tc.message)
    {
      EXPECT_TRUE(sink.Texts(CaptureSink::Warning).empty());
    }
  }
}

TEST(ParamParserTest, MessagesNameTheSourcePosition)
{
  ParamFile file;
  CaptureSink sink;
  // The directive sets both the file name and the numbering for what follows, so the repeated y is
  // reported against other.cpp and not by its place in the whole string.
  EXPECT_EQ(ParseText(file, "x=1;\n#line 10 \"other.cpp\"\nclass A {\n y=1;\n y=2;\n};"), LSOK);
  EXPECT_EQ(sink.Texts(CaptureSink::Warning),
            (std::vector<std::string>{"File other.cpp, line 11: cfg/A.y: Member already defined."}));
  // Without this the exact list below could also hold messages of the first parse.
  sink.Clear();
  // No directive names a file here, so the name in the message is empty. The parser reports the
  // missing ';' and goes on to z.
  EXPECT_EQ(ParseText(file, "x=1;\ny=2\nz=3;"), LSOK);
  EXPECT_EQ(sink.Texts(CaptureSink::Report),
            (std::vector<std::string>{"File , line 2: 'cfg.y': Missing ';' at the end of line"}));
}

TEST(ParamParserTest, AccessMembersAndBasesAreApplied)
{
  ParamFile file;
  // Inner sets no access of its own and could take 2 from Base or 1 from Outer; the result 2 shows
  // that the base is asked first. Base has to stand before Outer, since a base that is not yet
  // defined is an error.
  ASSERT_EQ(ParseText(file, "class Base { access=2; a=1; };\n"
                            "class Outer { access=1; class Inner: Base { b=2; }; class Other { }; };"),
            LSOK);
  EXPECT_EQ(file.FindClassPath("Base")->GetAccessMode(), PAReadOnly);
  EXPECT_EQ(file.FindClassPath("Outer/Inner")->GetAccessMode(), PAReadOnly); // from the base
  EXPECT_EQ(file.FindClassPath("Outer/Other")->GetAccessMode(), PAAddOnly);  // from the enclosing class
  EXPECT_EQ(file.FindClassPath("Outer/Inner")->LookupEntry("a")->GetInt(), 1);
  // Applying the access mode does not use the member up: it can still be read as an ordinary
  // value.
  EXPECT_EQ(file.LookupEntry("Outer")->LookupEntry("access")->GetInt(), 1);
}

TEST(ParamParserTest, EnumsAndExecReachTheEvaluator)
{
  struct Calls : Evaluator
  {
    // Points into the factory, because the evaluator is created during the parse and the test
    // never holds it. The factory is declared before the file and so outlives it.
    std::vector<std::string> *log;
    float EvaluateFloat(const char *text) override
    {
      log->push_back(std::string("float ") + text);
      // Far above the range of a 32-bit integer, to see what the enum numbering does with it.
      return 1e12f;
    }
    void Execute(const char *text) override { log->push_back(std::string("exec ") + text); }
    void DefineVariable(const char *name, float value, int a, int b) override
    {
      // The cast prints the float as a whole number and has room for 2147483648. The last two
      // arguments are written without a space, so "11" means 1 and 1.
      log->push_back(std::string(name) + "=" + std::to_string((long long)value) + " " + std::to_string(a) +
                     std::to_string(b));
    }
  };
  struct Factory : EvaluatorFunctions
  {
    std::vector<std::string> log;
    Evaluator *CreateEvaluator(void *, void *, int) override
    {
      Calls *c = new Calls();
      c->log = &log;
      return c;
    }
  } factory;
  EvaluatorFunctions *saved = GEvaluatorFunctions;
  // Set before parsing, since the evaluator is made through this pointer. It is restored right
  // after the parse, and EXPECT_EQ does not leave the test on failure, so that line is reached.
  GEvaluatorFunctions = &factory;
  ParamFile file;
  EXPECT_EQ(ParseText(file, "enum { A, B = huge, C }; __EXEC( n = 2 ); enum { D };"), LSOK);
  GEvaluatorFunctions = saved;
  // B is held at the top of the integer range, 2147483647, whose nearest float is 2147483648; C,
  // the next constant, stays there instead of wrapping to a negative number. D shows that each
  // enum starts again at 0. The exec text arrives without its parentheses and outer spaces.
  EXPECT_EQ(factory.log, (std::vector<std::string>{"A=0 11", "float huge", "B=2147483648 11", "C=2147483648 11",
                                                   "exec n = 2", "D=0 11"}));
}

TEST(ParamParserTest, DamagedTextEndsWithAnErrorNotACrash)
{
  // Deep nesting, statements cut short and stray bytes. The text with a zero byte is given its
  // length of 5, because a plain literal would end at the zero. The line number 2147483648 is one
  // more than a 32-bit integer can hold.
  std::vector<std::string> inputs = {
    std::string(5000, '{'),
    std::string(5000, '"'),
    [] {
      std::string s;
      // Opens 3000 classes inside one another and closes none. The numbered names keep them
      // distinct.
      for (int i = 0; i < 3000; i++) s += "class c" + std::to_string(i) + "{";
      return s;
    }(),
    [] {
      // The array start makes the braces after it nested array values; the bare run of braces
      // above meets the parser where a statement should begin.
      std::string s = "a[]=";
      for (int i = 0; i < 3000; i++) s += "{";
      return s;
    }(),
    std::string("x=\0y;", 5),
    "=;=;=;",
    "class",
    "class A:",
    "#",
    "#line",
    "#line 2147483648 \"f\"\nx=1",
    "a[]={#line 1 \"f\"\n1};",
    "enum { A = \"",
    "\xff\xfe\x00\x01",
  };
  for (const std::string &text : inputs)
  {
    ParamFile file;
    CaptureSink sink;
    int result = ParseText(file, text);
    // Either result will do: the point is that the parser returns with one of its own codes. The
    // shortened text keeps a failure readable for inputs of thousands of characters.
    EXPECT_TRUE(result == LSOK || result == LSBadFileStructure) << text.substr(0, 40);
  }
}

TEST(ParamParserTest, WordListsNumberTheirWords)
{
  ParamFile file;
  // Spaces, tabs and line ends all separate words, and quotes do not group them: "quoted word" in
  // quotes gives two words, each keeping its one quote character.
  std::string text = "alpha beta\n\tgamma \"quoted word\"\r\n";
  QIStrStream in(text.data(), (int)text.size());
  EXPECT_EQ(file.ParseLinesStream(in), LSNoError);
  // The writer doubles a quote inside a text, so the word that begins with a quote shows three in
  // a row: the opening one and the doubled pair.
  EXPECT_EQ(TextOf(file), "Line1=\"alpha\";\nLine2=\"beta\";\nLine3=\"gamma\";\nLine4=\"\"\"quoted\";\nLine5=\"word\"\"\";\n");
  EXPECT_EQ(Str(file.GetSourceDescription()), ":(no unload)");
}

// The binary form stores "no base" as an empty base name, so a base named by
// the empty name cannot be kept: the parser refuses it as it refuses any
// base it cannot find.
TEST(ParamParserTest, AnEmptyBaseNameIsAnUndefinedBase)
{
  // The first text declares a class without a name before using the empty base name, so even an
  // entry of that name does not make the base acceptable. The other two have no such class, and
  // the last puts a space before the colon.
  for (const char *text : {"class ;class l:{};", "class l: {};", "class A{};class l : {};"})
  {
    ParamFile file;
    CaptureSink sink;
    EXPECT_EQ(ParseText(file, text), LSBadFileStructure) << text;
    EXPECT_TRUE(sink.Contains("cfg/: Undefined base class ''")) << text;
  }
}
