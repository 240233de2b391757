/*
 * Feeds CSV text to the string-table parser and checks which keys, texts and reports come out. The
 * fixture sets GLanguage to German, so rows put behind Header yield their third cell. The cell
 * cases are parsed twice, from one whole string and through tiny windows, so that cells also
 * straddle the edge of a window. The last test calls the splitter directly and checks the line,
 * quote and row flags of each cell.
 */
#include "enginelib/QStream/testing/tinyWindowBuffer.hpp"
#include "enginelib/Stringtable/tests/tableTestHelpers.hpp"
#include "foundation/testing/captureSink.hpp"

#include <memory>
#include <utility>

namespace
{
const std::string Header = "LANGUAGE,English,German\n";
// The zero byte survives only a copy made with a length; sizeof minus one leaves out just the
// literal's own terminator. The text ends at the zero byte, but the rest of the row must still be
// consumed for KEY2 to be found.
const char ZeroByteRows[] = "KEY1,x,ab\0cd\nKEY2,a,b\n";

struct CsvCase
{
  const char *name;
  std::string csv; // after the header row
  // Must be complete: its size is compared with the table's item count, so a row that should have
  // been ignored makes the case fail.
  std::vector<std::pair<std::string, std::string>> items;
};

std::vector<CsvCase> CsvCases()
{
  std::string cell4095(4095, 'a');
  // The letter changes exactly at the limit, so a cut one character late would leave a "c" in the
  // text.
  std::string cell5000 = std::string(4095, 'b') + std::string(905, 'c');
  return {
    {"plain", "KEY1,Hello,Hallo\n", {{"KEY1", "Hallo"}}},
    {"quoted cell spans lines", "KEY1,x,\"one\ntwo\r\nthree\"\nKEY2,a,b\n",
     {{"KEY1", "one\ntwo\r\nthree"}, {"KEY2", "b"}}},
    {"doubled quotes and commas", "KEY1,x,\"Say \"\"hi\"\", please\"\n", {{"KEY1", "Say \"hi\", please"}}},
    {"text after the closing quote is dropped", "KEY1,x,\"abc\"def\"g,h\nKEY2,a,b\n", {{"KEY1", "abc"}, {"KEY2", "b"}}},
    {"quoted key and empty quotes", "\"KEY,1\",x,\"\"\n", {{"KEY,1", ""}}},
    {"comment and empty-key rows", "COMMENT,a,b\ncomment,c,d\n,e,f\n  ,g,h\nKEY1,x,y\n", {{"KEY1", "y"}}},
    {"missing cell", "KEY1,Hello\n", {{"KEY1", ""}}},
    {"key-only row", "KEY1\nKEY2,a,b", {{"KEY1", ""}, {"KEY2", "b"}}},
    {"key-only row at the end without a line end", "KEY1", {{"KEY1", ""}}},
    {"blanks before a cell skipped, after it kept", " KEY1 ,\tx,  Hallo  \n", {{"KEY1 ", "Hallo  "}}},
    {"4095-character cell", "KEY1,x," + cell4095 + "\n", {{"KEY1", cell4095}}},
    {"longer cell is cut at 4095", "KEY1,x," + cell5000 + ",more\nKEY2,a,b\n",
     {{"KEY1", std::string(4095, 'b')}, {"KEY2", "b"}}},
    {"longer quoted cell is cut at 4095", "KEY1,x,\"" + cell5000 + "\"\nKEY2,a,b\n",
     {{"KEY1", std::string(4095, 'b')}, {"KEY2", "b"}}},
    {"CR, LF and CR LF", "K1,a,b\rK2,c,d\r\nK3,e,f\nK4,g,h", {{"K1", "b"}, {"K2", "d"}, {"K3", "f"}, {"K4", "h"}}},
    {"empty lines", "\n\r\n\rKEY1,a,b\n\n", {{"KEY1", "b"}}},
    // A quoted cell after the text column may hold a line end: it stays in
    // its row and starts no row of its own.
    {"quoted line end after the text column", "KEY1,a,b,\"x\nKEY2,c,d\"\nKEY3,e,f\n", {{"KEY1", "b"}, {"KEY3", "f"}}},
    {"unclosed quote runs to the end", "KEY1,x,\"never closed\nKEY2,a,b", {{"KEY1", "never closed\nKEY2,a,b"}}},
    {"zero byte inside a cell", std::string(ZeroByteRows, sizeof(ZeroByteRows) - 1), {{"KEY1", "ab"}, {"KEY2", "b"}}},
  };
}
} // namespace

TEST_F(StringtableTest, CsvCells)
{
  for (const CsvCase &c : CsvCases())
  {
    SCOPED_TRACE(c.name);
    CaptureSink sink;
    Stringtable table("t", 0);
    ParseCsvText(table, Header + c.csv);
    // The same text read through windows of one to three bytes.
    Stringtable windows("t", 0);
    std::unique_ptr<QIStream> tiny(NewTinyWindowStream(Header + c.csv, 7));
    windows.Parse(*tiny, StringtableCsv);
    for (const Stringtable *t : {&table, &windows})
    {
      EXPECT_EQ(t->ItemCount(), (int)c.items.size());
      for (const auto &item : c.items) EXPECT_EQ(TextOf(*t, item.first.c_str()), item.second) << item.first;
    }
    EXPECT_TRUE(sink.Texts().empty()) << sink.Texts()[0];
  }
}

TEST_F(StringtableTest, CsvLanguageRow)
{
  struct Case
  {
    const char *name;
    const char *language;
    std::string csv;
    const char *text;
    bool unsupported;
  };
  // A language that is not among the names falls back to the first text column and is still
  // reported. Without a recognised LANGUAGE row nothing is added. Blanks behind a cell are kept,
  // so the cell in the "blanks" case reads "LANGUAGE " and does not match.
  const Case cases[] = {
    {"chosen column", "German", "LANGUAGE,English,German\nKEY1,Hello,Hallo\n", "Hallo", false},
    {"any letter case", "german", "language,ENGLISH,GERMAN\nKEY1,Hello,Hallo\n", "Hallo", false},
    {"rows before LANGUAGE are ignored", "German", "KEYX,a,b\n\"x\nKEYY\",c\nLANGUAGE,English,German\nKEY1,Hello,Hallo\n",
     "Hallo", false},
    {"language not in the row uses the first column", "French", "LANGUAGE,English,German\nKEY1,Hello,Hallo\n", "Hello",
     true},
    {"the language names end at an empty cell", "German", "LANGUAGE,English,,German\nKEY1,Hello,x,Hallo\n", "Hello",
     true},
    {"language row at the end of the data", "French", "LANGUAGE,English,German", nullptr, true},
    {"no LANGUAGE row", "German", "KEY1,Hello,Hallo\n", nullptr, true},
    {"blanks in the language row", "German", "  LANGUAGE , English,German\nKEY1,Hello,Hallo\n", nullptr, true},
    {"third column", "Czech", "LANGUAGE,English,German,Czech\r\nKEY1,Hello,Hallo,Ahoj\r\n", "Ahoj", false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    GLanguage = c.language;
    CaptureSink sink;
    Stringtable table("t", 0);
    ParseCsvText(table, c.csv);
    EXPECT_EQ(TextOf(table, "KEY1"), c.text ? c.text : "<none>");
    EXPECT_EQ(table.Find("KEYX"), nullptr);
    // The quoted cell before the LANGUAGE row spans two lines. Split at the raw line end, its
    // second half would look like a row with this key.
    EXPECT_EQ(table.Find("KEYY\""), nullptr);
    std::vector<std::string> expected;
    if (c.unsupported) expected.push_back(std::string("Unsupported language ") + c.language + " in stringtable");
    EXPECT_EQ(sink.Texts(CaptureSink::Report), expected);
  }
}

// Empty data is silent, whereas data without a LANGUAGE row reports the language as unsupported.
TEST_F(StringtableTest, CsvEmptyDataAddsNothingSilently)
{
  CaptureSink sink;
  Stringtable table("t", 0);
  ParseCsvText(table, "");
  EXPECT_EQ(table.ItemCount(), 0);
  EXPECT_TRUE(sink.Texts().empty());
}

TEST_F(StringtableTest, CsvEqualKeysKeepTheFirstText)
{
  CaptureSink sink;
  Stringtable table("t", 0);
  // The keys differ only in letter case, so they are one item. Each later row is dropped and
  // reported in its own spelling.
  ParseCsvText(table, Header + "KEY1,a,first\nkey1,b,second\nKey1,c,third\n");
  EXPECT_EQ(table.ItemCount(), 1);
  EXPECT_EQ(TextOf(table, "kEy1"), "first");
  EXPECT_EQ(sink.Texts(CaptureSink::Report),
            (std::vector<std::string>{"Item key1 listed twice", "Item Key1 listed twice"}));
}

// Many keys: the item map grows past its first buckets and every key is
// still found in any letter case.
TEST_F(StringtableTest, CsvManyKeys)
{
  std::string csv = Header;
  for (int i = 0; i < 2000; i++) csv += "KEY_" + std::to_string(i) + ",e" + std::to_string(i) + ",g" + std::to_string(i) + "\n";
  Stringtable table("t", 0);
  ParseCsvText(table, csv);
  ASSERT_EQ(table.ItemCount(), 2000);
  // The step of 97 samples 21 keys, from 0 to 1940, asked for in lower case though stored in upper
  // case: "key_97" must give "g97".
  for (int i = 0; i < 2000; i += 97) EXPECT_EQ(TextOf(table, ("key_" + std::to_string(i)).c_str()), "g" + std::to_string(i));
}

// The cells as ParseCsv splits them, with the line each begins on (CR LF, a
// lone CR and a lone LF each end one, inside quotes too) and how its quote
// ended, for the tools that report on a table.
TEST(StringtableCsvSplit, CellsKnowTheirLineAndQuote)
{
  const std::string text = "LANGUAGE,English\r\nA,\"one\r\ntwo\"x,b\rC, \"three\nD,open";
  QIStrStream in(text.data(), (int)text.size());
  AutoArray<StringtableCsvCell> cells;
  SplitStringtableCsv(in, cells);
  struct Expected
  {
    const char *text;
    int line;
    bool quoted, closed, endsRow;
  } expected[] = {
    {"LANGUAGE", 1, false, false, false}, {"English", 1, false, false, true},
    {"A", 2, false, false, false},        {"one\r\ntwo", 2, true, true, false},
    {"b", 3, false, false, true},         {"C", 4, false, false, false},
    {"three\nD,open", 4, true, false, true},
  };
  // Has to stop the test on a mismatch: the loop runs to cells.Size() and would otherwise read
  // past the end of expected.
  ASSERT_EQ((int)(sizeof expected / sizeof expected[0]), cells.Size());
  for (int i = 0; i < cells.Size(); i++)
  {
    const Expected &e = expected[i];
    EXPECT_EQ(e.text, std::string(cells[i]._text.Data())) << i;
    EXPECT_EQ(e.line, cells[i]._line) << i;
    EXPECT_EQ(e.quoted, cells[i]._quoted) << i;
    EXPECT_EQ(e.closed, cells[i]._closed) << i;
    EXPECT_EQ(e.endsRow, cells[i]._endsRow) << i;
  }
  AutoArray<StringtableCsvCell> none;
  QIStrStream empty("", 0);
  SplitStringtableCsv(empty, none);
  EXPECT_EQ(0, none.Size());
}
