#include "enginelib/PreprocC/preprocessorFunctions.hpp"
#include "enginelib/QStream/fileServer.hpp"
#include "enginelib/Stringtable/tests/tableTestHelpers.hpp"
#include "foundation/testing/captureSink.hpp"
#include "foundation/testing/scopedReplacement.hpp"

namespace
{
const char *const Csv = "LANGUAGE,English,German\nKEY1,Hello,Hallo\n";

std::string BinarizedKey1(const char *text)
{
  return WriteBinarized({{"German"}, {"KEY1"}, {{text}}});
}
} // namespace

TEST_F(StringtableTest, LoadCsvThroughThePreprocessor)
{
  ScratchFolder folder("stringtable", ScratchFolder::Options().InCurrentFolder());
  const std::string path = folder.Write("setup.csv",
                                        "LANGUAGE,English,German\n"
                                        "// a comment line\n"
                                        "URL_PLAIN,http://example.com/en,http://example.com/de\n"
                                        "URL_QUOTED,\"http://example.com/en\",\"http://example.com/de\"\n"
                                        "HASH,#1 hit,#1 Hit\n"
                                        "/* block\n"
                                        "comment */\n"
                                        "NAME,GAME,GAME\n");
  const PreprocDefine defines[] = {{"GAME", "Moorland Tales"}, {nullptr, nullptr}};
  const PreprocParams params(defines);
  CaptureSink sink;
  ASSERT_TRUE(LoadStringtable("global", path.c_str(), 0, true, &params));
  EXPECT_TRUE(sink.Texts().empty()) << sink.Texts()[0];
  // Unquoted, "//" starts a comment to the end of the line.
  EXPECT_STREQ(LocalizeString("URL_PLAIN").Data(), "");
  EXPECT_STREQ(LocalizeString("URL_QUOTED").Data(), "http://example.com/de");
  EXPECT_STREQ(LocalizeString("HASH").Data(), "#1 Hit");
  EXPECT_STREQ(LocalizeString("NAME").Data(), "Moorland Tales");
  EXPECT_EQ(GStringtableList[0].ItemCount(), 4);

  GLanguage = "English";
  EXPECT_TRUE(LoadStringtable("global", path.c_str(), 0, true, nullptr));
  EXPECT_STREQ(LocalizeString("URL_PLAIN").Data(), "http:");
  EXPECT_STREQ(LocalizeString("NAME").Data(), "GAME");
}

TEST_F(StringtableTest, LoadFailures)
{
  ScratchFolder folder("stringtable", ScratchFolder::Options().InCurrentFolder());
  CaptureSink sink;
  // A missing file: false, silently.
  EXPECT_FALSE(LoadStringtable("global", folder.Path("missing.csv").c_str(), 0, true, nullptr));
  EXPECT_FALSE(LoadStringtable("global", nullptr, 0, true, nullptr));
  EXPECT_TRUE(sink.Texts().empty());

  // A "#" at the start of a line is a directive to the preprocessor.
  const std::string path = folder.Write("hash.csv", "LANGUAGE,English,German\n#1 hit,a,b\n");
  EXPECT_FALSE(LoadStringtable("global", path.c_str(), 0, true, nullptr));
  EXPECT_EQ(GStringtableList.Size(), 0);
  EXPECT_EQ(sink.Texts(CaptureSink::ErrorMsg),
            std::vector<std::string>{"Preprocessor failed on file " + path + " - error 7."});
  EXPECT_EQ(sink.Texts(CaptureSink::Error), std::vector<std::string>{"Stringtable " + path + ": preprocessor error"});
}

TEST_F(StringtableTest, LoadPrefersTheBinarizedSibling)
{
  ScratchFolder folder("stringtable", ScratchFolder::Options().InCurrentFolder());
  const std::string csv = folder.Write("setup.csv", Csv);
  folder.Write("setup.bin", BinarizedKey1("from bin"));
  EXPECT_TRUE(LoadStringtable("global", csv.c_str(), 0, true, nullptr));
  EXPECT_STREQ(LocalizeString("KEY1").Data(), "from bin");

  // The sibling is found even when the table file itself is missing.
  EXPECT_TRUE(LoadStringtable("other", folder.Path("setup.txt").c_str(), -1, true, nullptr));
  EXPECT_EQ(GStringtableList.Size(), 2);
}

TEST_F(StringtableTest, LoadBinarizedSiblingThatIsBroken)
{
  ScratchFolder folder("stringtable", ScratchFolder::Options().InCurrentFolder());
  const std::string csv = folder.Write("setup.csv", Csv);
  // Not a table, and a table without the current language.
  for (const std::string &bin : {std::string("not a table"), WriteBinarized({{"French"}, {"KEY1"}, {{"Bonjour"}}})})
  {
    ClearStringtables();
    folder.Write("setup.bin", bin);
    CaptureSink sink;
    // The CSV beside it is read in its place.
    EXPECT_TRUE(LoadStringtable("global", csv.c_str(), 0, true, nullptr));
    EXPECT_EQ(sink.Texts(CaptureSink::Report).size(), 1u);
    EXPECT_STREQ(LocalizeString("KEY1").Data(), "Hallo");
  }

  // Without the CSV the load fails, and the table loaded before stays whole.
  folder.Write("only.bin", "not a table");
  CaptureSink sink;
  EXPECT_FALSE(LoadStringtable("global", folder.Path("only.csv").c_str(), 0, true, nullptr));
  EXPECT_FALSE(LoadStringtable("other", folder.Path("only.csv").c_str(), -1, true, nullptr));
  // Named itself, a binarized table that does not read is no CSV either.
  EXPECT_FALSE(LoadStringtable("other", folder.Path("only.bin").c_str(), -1, true, nullptr));
  EXPECT_EQ(GStringtableList.Size(), 1);
  EXPECT_STREQ(LocalizeString("KEY1").Data(), "Hallo");
}

namespace
{
// Lets a file be seen once and then fails to open it: a ".bin" that exists
// but cannot be read.
class FailSecondOpen : public QIFileServerFunctionsDefault
{
public:
  QFileHandle OpenReadHandle(const char *name) override
  {
    std::string n = name;
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".bin") == 0 && ++binOpens > 1) return QInvalidFileHandle;
    return QIFileServerFunctionsDefault::OpenReadHandle(name);
  }
  int binOpens = 0;
};
} // namespace

TEST_F(StringtableTest, LoadBinarizedSiblingThatCannotBeRead)
{
  ScratchFolder folder("stringtable", ScratchFolder::Options().InCurrentFolder());
  const std::string csv = folder.Write("setup.csv", Csv);
  folder.Write("setup.bin", BinarizedKey1("from bin"));
  FailSecondOpen server;
  bool loaded;
  {
    ScopedReplacement<QIFileServerFunctions> use(GFileServerFunctions, &server);
    loaded = LoadStringtable("global", csv.c_str(), 0, true, nullptr);
  }
  EXPECT_EQ(server.binOpens, 2);
  // The CSV is read in its place.
  EXPECT_TRUE(loaded);
  EXPECT_STREQ(LocalizeString("KEY1").Data(), "Hallo");
}

TEST_F(StringtableTest, LoadBinarizedSiblingNameUsesTheFileNameOnly)
{
  ScratchFolder folder("stringtable", ScratchFolder::Options().InCurrentFolder());
  // "data.v2/setup" has no extension: no sibling is looked for, and the
  // "data.bin" beside the folder is not taken for one.
  folder.Write("data.bin", BinarizedKey1("wrong"));
  const std::string plain = folder.Write("data.v2/setup", Csv);
  EXPECT_TRUE(LoadStringtable("global", plain.c_str(), 0, true, nullptr));
  EXPECT_STREQ(LocalizeString("KEY1").Data(), "Hallo");

  // With an extension the sibling sits in the same folder.
  folder.Write("data.v2/setup.bin", BinarizedKey1("right"));
  const std::string csv = folder.Write("data.v2/setup.csv", Csv);
  EXPECT_TRUE(LoadStringtable("global", csv.c_str(), 0, true, nullptr));
  EXPECT_STREQ(LocalizeString("KEY1").Data(), "right");
}
