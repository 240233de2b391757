/*
 * Runs small files through the preprocessor hook and compares the exact text, result and messages
 * that come back. The fixture writes sources into a scratch folder and makes it the current
 * folder, so a name such as data\a.h reaches the hook as a relative path and appears in that form
 * in the #line marks. Messages are caught by a CaptureSink constructed before the call under test.
 * Bank entries go through the same hook, and the include path rule is checked directly on strings
 * at the end. The current folder belongs to the whole process, so fixture tests cannot share it
 * across threads.
 */
#include "enginelib/PreprocC/filePreprocessor.hpp"
#include "enginelib/PreprocC/preprocessorFunctions.hpp"
#include "enginelib/QStream/qOStream.hpp"
#include "enginelib/QStream/qfBank.hpp"
#include "foundation/testing/scratchFolder.hpp"
#include "foundation/testing/captureSink.hpp"
#include "enginelib/QStream/bankWriter.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
// The length comes from the stream, so zero bytes in the output are kept and no terminator is
// needed.
std::string Text(QOStrStream &output) { return std::string(output.Data(), output.GetTotalSize()); }

// The text with a byte-order mark, as UTF-16 in either byte order.
std::string Utf16(const std::u16string &text, bool bigEndian)
{
  // Neither mark holds a zero byte, so building the string from a plain literal keeps both bytes.
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t unit : text)
  {
    // U+20AC splits into 20 and AC: big-endian writes 20 AC, little-endian AC 20. ASCII units have
    // a zero high byte, which survives because single chars are appended.
    char high = (char)(unit >> 8), low = (char)(unit & 0xFF);
    bytes += bigEndian ? high : low;
    bytes += bigEndian ? low : high;
  }
  return bytes;
}

// A temporary tree that is the current folder while a test runs, so that
// files are named by relative paths as the programs name them.
class FilePreprocessorTest : public ::testing::Test
{
protected:
  // _previous is initialised before the body switches folders, so it still names the folder the
  // test started in.
  FilePreprocessorTest() : _folder("preproc"), _previous(std::filesystem::current_path())
  {
    std::filesystem::current_path(_folder.Root());
  }
  // Leaves the tree before the members are destroyed; Windows does not remove a folder that is
  // some process's current one.
  ~FilePreprocessorTest() override { std::filesystem::current_path(_previous); }

  void Write(const std::string &name, const std::string &bytes)
  {
    std::filesystem::path path = std::filesystem::path(_folder.Root()) / name;
    // A nested name such as data/sub/c/d.h needs its parents first. For a plain name the parent is
    // the root, which exists, and the call does nothing.
    std::filesystem::create_directories(path.parent_path());
    _folder.Write(name, bytes);
  }

  // Through the global hook.
  std::string Preprocess(const char *name, bool lineMarks, bool *result = nullptr)
  {
    // The text is returned whether or not the run succeeds; a test that cares about success passes
    // result.
    QOStrStream output;
    bool ok = GPreprocessorFunctions->PreprocessFile(output, name, PreprocParams(nullptr, lineMarks));
    if (result) *result = ok;
    return Text(output);
  }

  // The absolute engine path of a file of the tree, written as a name that
  // begins with two backslashes.
  std::string DoubleBackslashName(const std::string &name)
  {
    // Resolved against the current folder, which is the scratch tree while a test runs.
    std::string path = std::filesystem::absolute(name).generic_string();
#ifdef _WIN32
    path = "//?/" + path;
#else
    // An absolute path here already begins with one slash, so one more makes the two.
    path = "/" + path;
#endif
    for (char &c : path)
      if (c == '/') c = '\\';
    return path;
  }

  ScratchFolder _folder;
  std::filesystem::path _previous;
};

// A file that includes another on its line 7.
TEST_F(FilePreprocessorTest, GoldenOutput)
{
  Write("data/a.h", "line1\nline2\nline3\nline4\nline5\nline6\n#include \"b.h\"\nline8\n");
  Write("data/b.h", "b1\nb2\n");
  // The blank line after b2 is the line end of the #include line itself, which is read once the
  // included file has ended. With marks on, that is why the return mark says 7 and not 8.
  EXPECT_EQ(Preprocess("data\\a.h", false), "line1\nline2\nline3\nline4\nline5\nline6\nb1\nb2\n\nline8\n");
  EXPECT_EQ(Preprocess("data\\a.h", true), "#line 1 \"data\\a.h\"\n"
                                           "line1\nline2\nline3\nline4\nline5\nline6\n"
                                           "#line 1 \"data\\b.h\"\n"
                                           "b1\nb2\n"
                                           "#line 7 \"data\\a.h\"\n"
                                           "\n"
                                           "line8\n");
}

// The marks name the input lines even where comments, continuations and
// skipped branches hide line ends.
TEST_F(FilePreprocessorTest, LineMarksCountHiddenLineEnds)
{
  Write("a.h", "/* one\ntwo */\nx \\\ny\n#ifdef Z\nz\n#endif\n#include \"b.h\"\nend\n");
  Write("b.h", "b\n");
  // Seven input lines come before the #include but only five line ends are written: two for the
  // comment, two for the continued line and one for the whole conditional. Counting output lines
  // would give 6 in the return mark instead of 8.
  EXPECT_EQ(Preprocess("a.h", true), "#line 1 \"a.h\"\n"
                                     "\n\nx y\n\n"
                                     "\n" // the #endif line
                                     "#line 1 \"b.h\"\n"
                                     "b\n"
                                     "#line 8 \"a.h\"\n"
                                     "\nend\n");
}

TEST_F(FilePreprocessorTest, IncludedNames)
{
  Write("data/a.h", "#include \"sub\\b.h\"\n");
  // Three forms in one file: a single leading backslash starts from the root, two leave the name
  // as it is, and a plain name is taken from the including file's folder, data\sub. The last keeps
  // its own slash, hence data\sub\c/d.h in the marks.
  Write("data/sub/b.h", "#include \"\\x.h\"\n#include \"" + DoubleBackslashName("u.h") + "\"\n#include \"c/d.h\"\n");
  Write("x.h", "X\n");
  Write("u.h", "U\n");
  Write("data/sub/c/d.h", "D\n");
  std::string u = DoubleBackslashName("u.h");
  EXPECT_EQ(Preprocess("data\\a.h", true), "#line 1 \"data\\a.h\"\n"
                                           "#line 1 \"data\\sub\\b.h\"\n"
                                           "#line 1 \"x.h\"\n"
                                           "X\n"
                                           "#line 1 \"data\\sub\\b.h\"\n"
                                           "\n#line 1 \"" +
                                             u +
                                             "\"\n"
                                             "U\n"
                                             "#line 2 \"data\\sub\\b.h\"\n"
                                             "\n#line 1 \"data\\sub\\c/d.h\"\n"
                                             "D\n"
                                             "#line 3 \"data\\sub\\b.h\"\n"
                                             "\n"
                                             "#line 1 \"data\\a.h\"\n"
                                             "\n");
}

TEST_F(FilePreprocessorTest, Encodings)
{
  // The blank first line is what remains of the #define. The macro name E ends where the non-ASCII
  // letter begins, so it is still replaced, and no byte-order mark may reach the output.
  const std::string expected = "\n\xe2\x82\xac\xc3\xa9\n";
  const std::u16string text = u"#define E \u20ac\nE\u00e9\n";
  struct
  {
    const char *name;
    std::string bytes;
  } files[] = {
    {"le.h", Utf16(text, false)},
    {"be.h", Utf16(text, true)},
    {"u8.h", "\xEF\xBB\xBF#define E \xe2\x82\xac\nE\xc3\xa9\n"},
    {"plain.h", "#define E \xe2\x82\xac\nE\xc3\xa9\n"},
  };
  for (const auto &file : files)
  {
    Write(file.name, file.bytes);
    EXPECT_EQ(Preprocess(file.name, false), expected) << file.name;
  }
  // Included files are decoded as well.
  Write("top.h", "#include \"be.h\"\n");
  // The extra line end belongs to the #include line of top.h.
  EXPECT_EQ(Preprocess("top.h", false), expected + "\n");
}

TEST_F(FilePreprocessorTest, Failures)
{
  Write("data/bad.h", "ok\n#pragma once\n");
  Write("data/self.h", "#include \"self.h\"\n");
  Write("data/dot.h", "#include \".\\dot.h\"\n");
  {
    CaptureSink sink;
    // Starts as true so that the false checked below can only come from the call.
    bool result = true;
    Preprocess("data\\bad.h", true, &result);
    EXPECT_FALSE(result);
    // The include stack is empty once the run has returned, so the message has no source and line
    // part.
    EXPECT_EQ(sink.Texts(CaptureSink::ErrorMsg),
              std::vector<std::string>{"Preprocessor failed on file data\\bad.h - error 7."});
  }
  {
    CaptureSink sink;
    bool result = true;
    Preprocess("nope.h", false, &result);
    EXPECT_FALSE(result);
    // A missing top-level file takes the same route as a missing include: a warning, a report,
    // then the hook's own error message.
    EXPECT_EQ(sink.Texts(CaptureSink::Warning), std::vector<std::string>{"Include file nope.h not found."});
    EXPECT_EQ(sink.Texts(CaptureSink::Report), std::vector<std::string>{"Cannot include file nope.h"});
    EXPECT_EQ(sink.Texts(CaptureSink::ErrorMsg),
              std::vector<std::string>{"Preprocessor failed on file nope.h - error 1."});
  }
  {
    CaptureSink sink;
    bool result = true;
    Preprocess("data\\self.h", false, &result);
    EXPECT_FALSE(result);
    // The include resolves to data\self.h, the very name already on the stack, so it is caught at
    // the first repeat.
    EXPECT_EQ(sink.Texts(CaptureSink::Warning),
              std::vector<std::string>{"Include file data\\self.h is already open."});
  }
  {
    // The same file under ever longer names: the depth limit ends it.
    CaptureSink sink;
    // From data\dot.h the include resolves to data\.\dot.h, then to data\.\.\dot.h, so the
    // comparison with the open names never matches.
    bool result = true;
    Preprocess("data\\dot.h", false, &result);
    EXPECT_FALSE(result);
    EXPECT_TRUE(sink.Contains("refused"));
    EXPECT_TRUE(sink.Contains("Preprocessor failed on file data\\dot.h - error 1."));
  }
}

TEST_F(FilePreprocessorTest, PredefinedSymbols)
{
  Write("p.h", "V[N]\n");
  // N has a null value and so expands to nothing; the entry with the null name ends the array.
  const PreprocDefine defines[] = {{"V", "2"}, {"N", nullptr}, {nullptr, nullptr}};
  QOStrStream output;
  ASSERT_TRUE(GPreprocessorFunctions->PreprocessFile(output, "p.h", PreprocParams(defines, false)));
  EXPECT_EQ(Text(output), "2[]\n");
}

// A caller's work limit bounds the run (and the text its macros may make)
// below the defaults; files and includes within it read as before.
TEST_F(FilePreprocessorTest, AWorkLimitOfTheCaller)
{
  // B0 holds two x and each later macro doubles that, so B11 gives 4096 x and 4095 commas, 8191
  // characters. That is over the limit of 8000 and far below 1 << 20.
  std::string text = "#define B0 x,x\n";
  for (int i = 1; i < 12; i++)
    text += "#define B" + std::to_string(i) + " B" + std::to_string(i - 1) + ",B" + std::to_string(i - 1) + "\n";
  Write("grow.h", text + "B11\n");
  Write("small.h", "#include \"tiny.h\"\nz\n");
  Write("tiny.h", "y\n");
  struct Case
  {
    const char *name;
    int limit;
    bool ok;
  } cases[] = {{"grow.h", 0, true}, {"grow.h", 1 << 20, true}, {"grow.h", 8000, false}, {"small.h", 8000, true}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.limit));
    CaptureSink sink;
    QOStrStream output;
    EXPECT_EQ(GPreprocessorFunctions->PreprocessFile(output, c.name, PreprocParams(nullptr, false, c.limit)), c.ok);
    // For small.h this also checks that no failure of grow.h is reported, since the sink is new
    // for each case.
    EXPECT_EQ(sink.Contains("Preprocessor failed on file grow.h - error 8."), !c.ok);
  }
}

// The base hook copies files unchanged.
TEST_F(FilePreprocessorTest, CopyingHook)
{
  // The global hook must be the preprocessing class, or the other tests here would be exercising
  // the plain copy.
  EXPECT_NE(dynamic_cast<CPreprocessorFunctions *>(GPreprocessorFunctions), nullptr);
  Write("c.h", "#define A 1\nA\n");
  PreprocessorFunctions copying;
  CaptureSink sink;
  QOStrStream output;
  EXPECT_TRUE(copying.PreprocessFile(output, "c.h", PreprocParams()));
  EXPECT_EQ(Text(output), "#define A 1\nA\n");
  EXPECT_FALSE(copying.PreprocessFile(output, "missing.h", PreprocParams()));
  // The base class signals a missing file by its result alone; reporting is left to the derived
  // class.
  EXPECT_TRUE(sink.Messages().empty());
}

TEST_F(FilePreprocessorTest, BankFiles)
{
  // The entry names use backslashes, matching the paths that includes resolve to inside the bank.
  Write("t.pbo", BankWriter()
                   .Stored("data\\a.h", "#include \"sub\\b.h\"\nA\n")
                   .Stored("data\\sub\\b.h", "#define A 1\n")
                   .Stored("data\\bad.h", "#include \"none.h\"\n")
                   .Bytes());
  Ref<QFBank> bank(new QFBank);
  {
    CaptureSink sink;
    ASSERT_TRUE(bank->Open("t.pbo", nullptr, nullptr, 0, 0));
  }
  {
    QOStrStream output;
    EXPECT_TRUE(GPreprocessorFunctions->PreprocessBankFile(output, *bank, "data\\a.h", PreprocParams(nullptr, true)));
    // The included entry leaves only its blank line, yet its definition of A stays in force
    // afterwards, so A becomes 1 in the including entry.
    EXPECT_EQ(Text(output), "#line 1 \"data\\a.h\"\n"
                            "#line 1 \"data\\sub\\b.h\"\n"
                            "\n"
                            "#line 1 \"data\\a.h\"\n"
                            "\n1\n");
  }
  {
    CaptureSink sink;
    QOStrStream output;
    EXPECT_FALSE(GPreprocessorFunctions->PreprocessBankFile(output, *bank, "data\\bad.h", PreprocParams()));
    // The name in the warning is the resolved entry, data\none.h, not the none.h written in the
    // directive.
    EXPECT_TRUE(sink.Contains("Include file data\\none.h not found."));
    EXPECT_TRUE(sink.Contains("Preprocessor failed on file data\\bad.h - error 1."));
  }
  {
    PreprocessorFunctions copying;
    QOStrStream output;
    EXPECT_TRUE(copying.PreprocessBankFile(output, *bank, "data\\sub\\b.h", PreprocParams()));
    EXPECT_EQ(Text(output), "#define A 1\n");
    EXPECT_FALSE(copying.PreprocessBankFile(output, *bank, "data\\none.h", PreprocParams()));
  }
}

TEST(FilePreprocessorPathTest, ResolvePath)
{
  struct
  {
    const char *including;
    const char *name;
    const char *path;
  } cases[] = {
    {"data\\a.h", "sub\\b.h", "data\\sub\\b.h"},
    {"data\\a.h", "\\x.h", "x.h"},
    {"data\\a.h", "/x.h", "x.h"},
    {"data\\a.h", "\\\\server\\share\\x.h", "\\\\server\\share\\x.h"},
    {"data/a.h", "b.h", "data/b.h"},
    {"d\\e/a.h", "b.h", "d\\b.h"},
    {"a.h", "b.h", "b.h"},
    {"", "b.h", "b.h"},
  };
  for (const auto &c : cases)
    EXPECT_STREQ(FilePreprocessor::ResolvePath(c.including, c.name).Data(), c.path) << c.including << " " << c.name;

  CaptureSink sink;
  EXPECT_STREQ(FilePreprocessor::ResolvePath("data\\a.h", "").Data(), "");
  // An assertion rather than an expectation, because the next line indexes the first element.
  ASSERT_EQ(sink.Texts(CaptureSink::Error).size(), 1u);
  // Only the tail of the message is matched, since other text may stand before it.
  EXPECT_NE(sink.Texts(CaptureSink::Error)[0].find(" : Assertion failed 'filename.GetLength() > 0'"), std::string::npos);
}
} // namespace
