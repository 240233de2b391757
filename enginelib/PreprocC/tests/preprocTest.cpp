#include "enginelib/PreprocC/memPreprocessor.hpp"
#include "enginelib/QStream/qOStream.hpp"
#include "enginelib/QStream/testing/tinyWindowBuffer.hpp"
#include "foundation/testing/captureSink.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
struct RunResult
{
  std::string output;
  int error;
  bool result;
};

// Preprocesses the file "main"; the other files are there to be included.
RunResult Preprocess(const std::vector<std::pair<std::string, std::string>> &files, int expansionLimit = 0,
                     int workLimit = 0)
{
  MemPreprocessor preprocessor;
  for (const auto &file : files) preprocessor.AddFile(file.first.c_str(), file.second.data(), (int)file.second.size());
  if (expansionLimit > 0) preprocessor.SetExpansionLimit(expansionLimit);
  if (workLimit > 0) preprocessor.SetWorkLimit(workLimit);
  QOStrStream output;
  bool result = preprocessor.Run(output, "main");
  return RunResult{std::string(output.Data(), output.GetTotalSize()), preprocessor.GetError(), result};
}

RunResult Preprocess(const std::string &main, int expansionLimit = 0)
{
  return Preprocess({{"main", main}}, expansionLimit);
}

struct Case
{
  const char *what;
  const char *main;
  const char *other; // the file "b", when not null
  const char *output;
  int error;
  bool result;
};

const Case Cases[] = {
  // Definitions and line ends.
  {"object macro keeps the line count", "#define A 1\nA+A\n", nullptr, "\n1+1\n", PreprocOK, true},
  {"redefinition replaces the body", "#define A 1\n#define A 2\nA\n", nullptr, "\n\n2\n", PreprocOK, true},
  {"redefinition after use", "#define A 1\nA\n#define A 2\nA\n", nullptr, "\n1\n\n2\n", PreprocOK, true},
  {"a tab before the body", "#define A\t1\nA\n", nullptr, "\n1\n", PreprocOK, true},
  {"empty body", "#define A\n[A]\n", nullptr, "\n[]\n", PreprocOK, true},
  {"undef", "#define A 1\n#undef A\nA\n", nullptr, "\n\nA\n", PreprocOK, true},
  {"keywords are no identifiers", "#define define 1\ndefine\n", nullptr, "\ndefine\n", PreprocOK, true},
  {"leading blanks dropped", "  a b\n\t c\n", nullptr, "a b\nc\n", PreprocOK, true},
  {"carriage returns dropped", "a\r\nb\r\n", nullptr, "a\nb\n", PreprocOK, true},
  {"continuation joins lines", "x \\\ny\nz\n", nullptr, "x y\n\nz\n", PreprocOK, true},
  {"UTF-8 bytes pass through", "#define A \xc3\xa9\n\xc3\xa9" "A\xe2\x82\xac\n", nullptr,
   "\n\xc3\xa9\xc3\xa9\xe2\x82\xac\n", PreprocOK, true},
  {"__LINE__ counts from 0", "a\nb\n__LINE__\n", nullptr, "a\nb\n2\n", PreprocOK, true},
  {"__FILE__", "__FILE__\n", nullptr, "\"main\"\n", PreprocOK, true},
  {"body comment keeps its line end", "#define A 1 /* x\ny */ + 2\nA\n", nullptr, "\n\n1  + 2\n", PreprocOK, true},
  {"line comment in a body", "#define A 1 // x\nA\n", nullptr, "\n1 \n", PreprocOK, true},

  // Comments and strings.
  {"line comment", "a // c\nb\n", nullptr, "a \nb\n", PreprocOK, true},
  {"line comment continued", "a // c \\\nd\ne\n", nullptr, "a \n\ne\n", PreprocOK, true},
  {"block comment keeps line ends", "a /* b\nc */ d\n", nullptr, "a \n d\n", PreprocOK, true},
  {"strings are copied as they are", "#define A 1\n\"A // /* x\" A\n", nullptr, "\n\"A // /* x\" 1\n", PreprocOK, true},

  // Macros with parameters.
  {"argument with a blank", "#define F(x) [x]\nF(a b)\n", nullptr, "\n[a b]\n", PreprocOK, true},
  {"F() followed by a space", "#define F(x) [x]\nF() ", nullptr, "\n ", PreprocTooFewArguments, true},
  {"blank before '('", "#define F(x) [x]\nF (a)\n", nullptr, "\n (a)\n", PreprocTooFewArguments, true},
  {"quote", "#define S(x) #x\nS(abc)\n", nullptr, "\n\"abc\"\n", PreprocOK, true},
  {"paste", "#define P(a,b) a##b\nP(x,y)\n", nullptr, "\nxy\n", PreprocOK, true},
  {"nested parentheses and commas", "#define G(x,y) x\nG(f(1,2),3)\n", nullptr, "\nf(1,2)\n", PreprocOK, true},
  {"argument in a string keeps its comma", "#define G(x,y) y\nG(\"a,b\",c)\n", nullptr, "\nc\n", PreprocOK, true},
  {"no parameters, empty call", "#define F() x\nF()\n", nullptr, "\nx\n", PreprocOK, true},
  {"arguments are expanded first", "#define A 1\n#define F(x) [x]\nF(A)\n", nullptr, "\n\n[1]\n", PreprocOK, true},
  {"too many arguments drop the call", "#define F(x) x\nF(a,b)c\n", nullptr, "\nc\n", PreprocTooManyArguments, true},
  {"too few arguments drop the call", "#define F(x,y) x\nF(a)b\n", nullptr, "\nb\n", PreprocTooFewArguments, true},
  {"a later call works after a failed one", "#define F(x) [x]\nF F(a b)\n", nullptr, "\n [a b]\n", PreprocTooFewArguments, true},
  {"redefinition keeps needing parameters", "#define F(x) x\n#define F 1\nF F()\n", nullptr, "\n\n 1\n", PreprocTooFewArguments, true},
  {"macro in its own body", "#define R R+1\nR\n", nullptr, "\nR+1\n", PreprocOK, true},
  {"mutual recursion stops", "#define A B\n#define B A\nA\n", nullptr, "\n\nA\n", PreprocOK, true},

  // Conditionals.
  {"ifdef keeps one branch", "#define A\n#ifdef A\nyes\n#else\nno\n#endif\nend\n", nullptr, "\n\nyes\n\nend\n", 0,
   true},
  {"ifdef takes the else branch", "#ifdef A\nyes\n#else\nno\n#endif\nend\n", nullptr, "\nno\n\nend\n", PreprocOK, true},
  {"ifndef", "#ifndef A\nyes\n#endif\n", nullptr, "\nyes\n\n", PreprocOK, true},
  {"skipped branch runs no directive", "#ifdef X\n#define A 1\n#endif\nA\n", nullptr, "\nA\n", PreprocOK, true},
  {"conditional nested in a skipped branch", "#ifdef X\n#ifdef Y\ny\n#endif\nx\n#endif\nz\n", nullptr, "\nx\n", 6,
   false},
  {"conditional nested in an active branch", "#define A\n#ifdef A\n#ifdef B\nb\n#else\nnb\n#endif\n#endif\n", nullptr,
   "\n\n\nnb\n\n\n", PreprocOK, true},

  // Directive errors.
  {"pragma", "#pragma once\nx\n", nullptr, "", PreprocUnknownDirective, false},
  {"empty directive", "#\n", nullptr, "", PreprocUnknownDirective, false},
  {"include without a name", "#include x\n", nullptr, "", PreprocBadInclude, false},
  {"parameter list not closed", "#define F(x\nF\n", nullptr, "", PreprocBadParameterList, false},
  {"else outside a conditional", "a\n#else\n", nullptr, "a\n", PreprocElseEndif, false},
  {"endif outside a conditional", "#endif\n", nullptr, "", PreprocElseEndif, false},
  {"ifdef without a name", "#ifdef\n", nullptr, "", PreprocNameExpected, false},
  {"undef of a number", "#undef 1\n", nullptr, "", PreprocNameExpected, false},
  {"two else", "#ifdef A\n#else\n#else\n#endif\n", nullptr, "\n", PreprocEndifExpected, false},
  {"conditional open at the end", "#ifdef A\nx\n", nullptr, "", PreprocEndifExpected, false},

  // The end of the input.
  {"end inside a comment", "a /* b\nc", nullptr, "a \n", PreprocOK, true},
  {"end inside macro arguments", "#define F(x) [x]\nF(a", nullptr, "\n[a]", PreprocMacroArguments, true},
  {"end right after #define", "#define", nullptr, "", PreprocOK, true},
  {"end after #define and a blank", "#define ", nullptr, "", PreprocOK, true},
  {"end inside a string", "\"abc", nullptr, "\"abc", PreprocOK, true},
  {"end inside an include name", "#include \"b", "B", "B", PreprocOK, true},
  {"end after a backslash", "a\\", nullptr, "a\\", PreprocOK, true},
  {"end after '#'", "#", nullptr, "", PreprocUnknownDirective, false},
  {"end inside a parameter list", "#define F(", nullptr, "", PreprocBadParameterList, false},

  // Includes.
  {"include", "x\n#include \"b\"\ny\n", "B\n", "x\nB\n\ny\n", PreprocOK, true},
  {"include in angle brackets", "#include <b>\n", "B", "B\n", PreprocOK, true},
  {"macros cross includes", "#include \"b\"\nA\n", "#define A 1\n", "\n\n1\n", PreprocOK, true},
  {"__LINE__ and __FILE__ after an include", "x\n#include \"b\"\n__FILE__ __LINE__\n", "__FILE__ __LINE__",
   "x\n\"b\" 0\n\"main\" 2\n", PreprocOK, true},
  {"missing include", "#include \"c\"\n", nullptr, "", PreprocCannotInclude, false},
  {"self-include", "#include \"main\"\n", nullptr, "", PreprocCannotInclude, false},
  {"include cycle", "#include \"b\"\n", "#include \"main\"\n", "", PreprocCannotInclude, false},
  {"error in an included file", "#include \"b\"\nx\n", "#pragma\n", "", PreprocUnknownDirective, false},
  {"#endif of an included file", "#ifdef A\n#else\n#include \"b\"\nafter\n#endif\n", "x\n#endif\n", "\nx\n", PreprocElseEndif, false},
  {"#else of an included file", "#ifdef A\n#else\n#include \"b\"\nafter\n#endif\n", "x\n#else\ny\n", "\nx\n", 6,
   false},
  {"conditional in an included file", "#ifdef A\n#else\n#include \"b\"\nafter\n#endif\n", "#ifdef B\n#endif\nx\n",
   "\n\nx\n\nafter\n\n", PreprocOK, true},
};

TEST(PreprocTest, Cases)
{
  for (const Case &c : Cases)
  {
    CaptureSink sink;
    std::vector<std::pair<std::string, std::string>> files = {{"main", c.main}};
    if (c.other) files.push_back({"b", c.other});
    RunResult run = Preprocess(files);
    EXPECT_EQ(run.output, c.output) << c.what;
    EXPECT_EQ(run.error, c.error) << c.what;
    EXPECT_EQ(run.result, c.result) << c.what;
  }
  RunResult run = Preprocess(std::string("a\0b", 3));
  EXPECT_EQ(run.output, std::string("a\0b", 3));
}

TEST(PreprocTest, IncludeFailuresReport)
{
  {
    CaptureSink sink;
    Preprocess({{"main", "#include \"c\"\n"}});
    EXPECT_EQ(sink.Texts(CaptureSink::Warning), std::vector<std::string>{"Include file c not found."});
    EXPECT_EQ(sink.Texts(CaptureSink::Report), std::vector<std::string>{"Cannot include file c"});
  }
  {
    CaptureSink sink;
    Preprocess({{"main", "#include \"b\"\n"}, {"b", "#include \"main\"\n"}});
    EXPECT_EQ(sink.Texts(CaptureSink::Warning), std::vector<std::string>{"Include file main is already open."});
    EXPECT_EQ(sink.Texts(CaptureSink::Report), std::vector<std::string>{"Cannot include file main"});
  }
}

TEST(PreprocTest, PredefinedSymbols)
{
  MemPreprocessor preprocessor;
  preprocessor.AddDefine("A", "1");
  preprocessor.AddDefine("E", nullptr);
  preprocessor.AddFile("main", "A[E]\n");
  QOStrStream output;
  ASSERT_TRUE(preprocessor.Run(output, "main"));
  EXPECT_EQ(std::string(output.Data(), output.GetTotalSize()), "1[]\n");
}

// Includes, conditionals and macro calls nest only so deep; every run ends.
TEST(PreprocTest, NestingLimits)
{
  CaptureSink sink;
  {
    // A chain of files one deeper than allowed.
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i <= Preproc::MaxIncludeDepth; i++)
    {
      std::string name = i == 0 ? "main" : "f" + std::to_string(i);
      files.push_back({name, "#include \"f" + std::to_string(i + 1) + "\"\n"});
    }
    files.back().second = "deep\n";
    RunResult run = Preprocess(files);
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.error, PreprocCannotInclude);
    files.erase(files.begin() + 1); // main includes f2: now within the limit
    files[0].second = "#include \"f2\"\n";
    run = Preprocess(files);
    EXPECT_TRUE(run.result);
    EXPECT_NE(run.output.find("deep\n"), std::string::npos);
  }
  {
    // The same file included more often than one run may open files.
    std::string main;
    for (int i = 0; i < Preproc::MaxIncludeFiles; i++) main += "#include \"b\"\n";
    RunResult run = Preprocess({{"main", main}, {"b", ""}});
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.error, PreprocCannotInclude);
  }
  {
    // Closed conditionals, one deeper than allowed and then as deep as
    // allowed.
    auto nested = [](int depth) {
      std::string text = "#define A\n";
      for (int i = 0; i < depth; i++) text += "#ifdef A\n";
      text += "in\n";
      for (int i = 0; i < depth; i++) text += "#endif\n";
      return text;
    };
    RunResult run = Preprocess(nested(Preproc::MaxConditionalDepth + 1));
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.error, PreprocEndifExpected);
    run = Preprocess(nested(Preproc::MaxConditionalDepth));
    EXPECT_TRUE(run.result);
    EXPECT_EQ(run.error, PreprocOK);
    EXPECT_NE(run.output.find("in\n"), std::string::npos);
  }
  {
    // Nested arguments: F(F(F(...)))
    std::string text = "#define F(x) x\n";
    for (int i = 0; i < 1000; i++) text += "F(";
    text += "a";
    for (int i = 0; i < 1000; i++) text += ")";
    text += "\nend\n";
    RunResult run = Preprocess(text);
    EXPECT_TRUE(run.result);
    EXPECT_EQ(run.error, PreprocMacroArguments);
    EXPECT_EQ(run.output.substr(run.output.size() - 5), "\nend\n");
  }
  {
    // A chain of macros, each expanding to the next.
    std::string text;
    for (int i = 1; i <= 1000; i++) text += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + "\n";
    text += "A1000 end\n";
    RunResult run = Preprocess(text);
    EXPECT_TRUE(run.result);
    EXPECT_EQ(run.error, PreprocMacroArguments);
    // Within the limit the chain expands.
    text = "#define A0 x\n";
    for (int i = 1; i < Preproc::MaxMacroDepth; i++)
      text += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + "\n";
    text += "A" + std::to_string(Preproc::MaxMacroDepth - 1) + "\n";
    run = Preprocess(text);
    EXPECT_EQ(run.error, PreprocOK);
    EXPECT_EQ(run.output.substr(run.output.size() - 2), "x\n");
  }
}

// Each macro doubles the text of the one before: the run stops at the
// expansion limit instead of producing 2^40 copies.
TEST(PreprocTest, ExpansionLimit)
{
  CaptureSink sink;
  std::string text = "#define A0 xy\n";
  for (int i = 1; i <= 40; i++)
    text += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + " A" + std::to_string(i - 1) + "\n";
  RunResult run = Preprocess(text + "A40\n", 1 << 16);
  EXPECT_FALSE(run.result);
  EXPECT_EQ(run.error, PreprocMacroArguments);
  EXPECT_LE(run.output.size(), (size_t)(1 << 16) + 100);
  // The same macros used within the limit.
  run = Preprocess(text + "A10\n", 1 << 16);
  EXPECT_TRUE(run.result);
  EXPECT_EQ(run.error, PreprocOK);
  EXPECT_EQ(run.output.size(), 41 + 1024 * 3 - 1 + 1);

  // Calls that write nothing count as well: each level passes two calls of
  // the level below and calls of an empty macro as the argument of a macro
  // with an empty body. Names of the longest token length follow each other
  // without a separator.
  auto name = [](const std::string &start) { return start + std::string(127 - start.size(), '_'); };
  text = "#define " + name("E") + "\n#define F(x)\n#define " + name("A0") + " F(";
  for (int i = 0; i < 8; i++) text += name("E");
  text += ")\n";
  for (int i = 1; i <= 12; i++)
  {
    std::string below = name("A" + std::to_string(i - 1));
    text += "#define " + name("A" + std::to_string(i)) + " F(" + below + below + ")\n";
  }
  run = Preprocess(text + name("A12") + "\n", 1 << 16);
  EXPECT_FALSE(run.result);
  EXPECT_EQ(run.error, PreprocMacroArguments);
}

// A name looked up inside nested calls searches the argument table of every
// call in progress, and each table searched counts: a body of plain names at
// the bottom of a deep chain of calls passes the limit on the searches alone
// (the text read and written stays far below it).
TEST(PreprocTest, ExpansionLimitCountsArgumentTablesSearched)
{
  CaptureSink sink;
  const int levels = 60;
  auto chain = [&](int names) {
    std::string text = "#define P0(a) a";
    for (int i = 0; i < names; i++) text += " z";
    text += "\n";
    for (int i = 1; i < levels; i++)
      text += "#define P" + std::to_string(i) + "(a) P" + std::to_string(i - 1) + "(a)\n";
    return text + "P" + std::to_string(levels - 1) + "(x)\n";
  };
  // 1000 names cost about 6000 read and written, 60000 searched.
  RunResult run = Preprocess(chain(1000), 30000);
  EXPECT_FALSE(run.result);
  EXPECT_EQ(run.error, PreprocMacroArguments);
  run = Preprocess(chain(100), 30000);
  EXPECT_TRUE(run.result);
  EXPECT_EQ(run.error, PreprocOK);
}

// Includes multiply their text: three levels of sixteen includes of one
// file read it 4096 times. The run's work limit stops that early, with the
// limit's error, while an ordinary include tree passes whole.
TEST(PreprocTest, IncludeFanOutEndsAtTheWorkLimit)
{
  CaptureSink sink;
  auto fanOut = [](int width, const std::string &leaf) {
    std::vector<std::pair<std::string, std::string>> files = {{"leaf", leaf}};
    const char *levels[] = {"main", "l1", "l2"};
    for (int level = 0; level < 3; level++)
    {
      std::string included = level == 2 ? "leaf" : levels[level + 1];
      std::string text;
      for (int i = 0; i < width; i++) text += "#include \"" + included + "\"\n";
      files.push_back({levels[level], text});
    }
    return files;
  };
  std::string line = "value = 1234567890 abcdefghijklmnopqrstuvwxyz;\n";
  std::string leaf;
  while (leaf.size() < 50000) leaf += line;
  // A smaller limit than the default keeps the sanitized build quick; the
  // default stops the same files after 64 MiB of work.
  const int limit = 1 << 22;
  RunResult run = Preprocess(fanOut(16, leaf), 0, limit);
  EXPECT_FALSE(run.result);
  EXPECT_EQ(run.error, PreprocMacroArguments);
  EXPECT_LE(run.output.size(), (size_t)limit);
  EXPECT_GE(run.output.size(), (size_t)limit / 2 - leaf.size());

  // The same shape of includes of an empty file stays within the work limit;
  // it is the count of files opened that refuses the 4096th include.
  run = Preprocess(fanOut(16, ""), 0, limit);
  EXPECT_FALSE(run.result);
  EXPECT_EQ(run.error, PreprocCannotInclude);

  // A tree of four at each level passes, every copy written; a smaller limit
  // stops it.
  run = Preprocess(fanOut(4, line), 0, limit);
  EXPECT_TRUE(run.result);
  EXPECT_EQ(run.error, PreprocOK);
  size_t copies = 0;
  for (size_t at = run.output.find(line); at != std::string::npos; at = run.output.find(line, at + 1)) copies++;
  EXPECT_EQ(copies, 64u);
  run = Preprocess(fanOut(4, line), 0, 2000);
  EXPECT_FALSE(run.result);
  EXPECT_EQ(run.error, PreprocMacroArguments);
}
} // namespace

namespace
{
// A file whose bytes stop coming before its size is reached, as on a disc
// read error: the stream sets fail and error 9 where the bytes stop.
class CutShortBuffer : public TinyWindowBuffer
{
public:
  CutShortBuffer(const std::string &data, int missing) : TinyWindowBuffer(data, 7), _missing(missing) {}
  int GetSize() const override { return TinyWindowBuffer::GetSize() + _missing; }

private:
  int _missing;
};

class CutShortPreprocessor : public Preproc
{
public:
  explicit CutShortPreprocessor(int missing) : _missing(missing) {}
  QIStream *OnEnterInclude(const char *name) override
  {
    QIStreamDataSource *stream = new QIStreamDataSource();
    stream->Attach(new CutShortBuffer("#define A 1\nA text\n", _missing));
    return stream;
  }
  void OnExitInclude(QIStream *stream) override { delete stream; }

private:
  int _missing;
};
} // namespace

TEST(PreprocTest, ReadErrorIsNotAShorterText)
{
  {
    CaptureSink sink;
    CutShortPreprocessor preprocessor(0);
    QOStrStream output;
    EXPECT_TRUE(preprocessor.IncludeFile(output, "whole"));
    EXPECT_EQ(PreprocOK, preprocessor.GetError());
  }
  {
    CaptureSink sink;
    CutShortPreprocessor preprocessor(100);
    QOStrStream output;
    EXPECT_FALSE(preprocessor.IncludeFile(output, "cut"));
    EXPECT_EQ(PreprocCannotInclude, preprocessor.GetError());
    EXPECT_TRUE(sink.Contains("Cannot read file cut"));
  }
}

// The text is given in place of a file name; it can include nothing.
TEST(PreprocTest, TextPreprocessorReadsTheTextAndRefusesIncludes)
{
  TextPreprocessor preprocessor;
  CaptureSink sink;
  for (int run = 0; run < 2; run++)
  {
    SCOPED_TRACE(run);
    QOStrStream output;
    ASSERT_TRUE(preprocessor.Run(output, "#define GREETING hello\nGREETING world\n"));
    EXPECT_EQ(std::string(output.Data(), output.GetTotalSize()), "\nhello world\n");
  }
  EXPECT_TRUE(sink.Texts().empty());

  QOStrStream output;
  EXPECT_FALSE(preprocessor.Run(output, "before\n#include \"other.h\"\nafter\n"));
  EXPECT_EQ(preprocessor.GetError(), PreprocCannotInclude);
  EXPECT_EQ(sink.Texts(CaptureSink::Report),
            (std::vector<std::string>{"#include directive not supported here", "Cannot include file other.h"}));

  // The refused include leaves the preprocessor ready for the next text.
  sink.Clear();
  QOStrStream again;
  EXPECT_TRUE(preprocessor.Run(again, "x\n"));
  EXPECT_EQ(std::string(again.Data(), again.GetTotalSize()), "x\n");
}
