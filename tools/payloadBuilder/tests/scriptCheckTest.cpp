// The payload builder's checks: a table of broken scripts, tables and
// products, each refused with its file, line and message and nothing
// written; what the builder hands the setup (CR LF lines, the byte count,
// names in the code page, the CRC of a name with blanks); and the minimal
// example of docs/ built without a warning.
#include "tools/payloadBuilder/builderCommandLine.hpp"
#include "tools/payloadBuilder/payloadBuild.hpp"
#include "tools/payloadBuilder/peResources.hpp"
#include "tools/payloadBuilder/scriptCheck.hpp"

#include "Setup/Setup/payload/setupCrc.hpp"
#include "Setup/Setup/payload/setupCrcList.hpp"
#include "Setup/Setup/payload/setupFileListRead.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "enginelib/Stringtable/stringtable.hpp"
#include "foundation/testing/scratchFolder.hpp"

#include <gtest/gtest.h>
#include <algorithm>
#include <set>
#include <regex>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>

namespace
{
#include "enginelib/DataSignatures/tests/data/signedFixtures.inc"

std::string Blob(const uint8_t *blob, size_t size) { return std::string(reinterpret_cast<const char *>(blob), size); }

// A stand-in setup.exe: a module that carries a script key.
std::string Program(const std::string &keyBlob)
{
  // The resource of type 10 named 7 holds the script key that the builder compares with its own.
  // The last cases of EachBrokenInputIsRefusedWithItsLine depend on it: a different key there is
  // refused as built with another script key, and text that is no key as carrying none.
  return PeResources::BuildResourceModule(
    {PeResources::Resource{PeResources::Key::Number(24), PeResources::Key::Number(1), 0, "m"},
     PeResources::Resource{PeResources::Key::Number(10), PeResources::Key::Number(7), 0, keyBlob}});
}

std::string Lf(std::string text)
{
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

const char BaseScript[] = "// Fernwick Isle by Quillmoor Studio\r\n"
                          "U:D:UnInstall.exe:Fernwick Isle:$GAME_NAME\r\n"
                          "A:$GAME_NAME\r\n"
                          "L:\r\n"
                          "I:S:Quillmoor\\Fernwick Isle:Software\\Quillmoor\\Fernwick Isle:MAIN\r\n"
                          "R:Software\\Quillmoor\\Fernwick Isle\r\n"
                          "J:Fernwick Isle\r\n"
                          "G:$GAME_NAME\r\n"
                          "Q:directx:no\r\n"
                          "Q:openAL:no\r\n"
                          "Q:info:yes\r\n"
                          "F:Fernwick.exe:Fernwick.exe\r\n"
                          "F:UnInstall.exe:UnInstall.exe\r\n"
                          "F:UnInstall.csv:UnInstall.csv\r\n"
                          "F:manual.txt:manual.txt\r\n"
                          "D:levels:levels\r\n"
                          "F:Cr\xC3\xA9" "dits du jeu.txt:Cr\xC3\xA9" "dits du jeu.txt\r\n"
                          "P:slides\\shore.bmp:1\r\n"
                          "S:$GAME_NAME:Fernwick.exe\r\n"
                          "U:N\r\n";

// Five rows, so a row that a test appends directly to this table is row 6. ONLY_ENGLISH has an
// empty German cell and BROKEN_NEST names a key that does not exist; the cases about empty and
// nested keys need them to stay that way.
const char BaseTable[] = "LANGUAGE,English,German\r\n"
                         "GAME_NAME,Fernwick Isle,Fernwick Isle\r\n"
                         "ONLY_ENGLISH,Harbour,\r\n"
                         "NESTED,\"The $GAME_NAME manual\",\"Das Handbuch von $GAME_NAME\"\r\n"
                         "BROKEN_NEST,$NOWHERE,$NOWHERE\r\n";

// The rows of the setup's own texts, English and German, from the demo's
// table (which holds every one).
std::string SetupTexts()
{
  // Takes the physical lines that begin with SETUP_, so a text broken over two lines would be cut
  // short. A table that cannot be opened gives an empty string, which the tests would then see as
  // missing texts.
  std::ifstream in(DEMO_TABLE);
  std::string line, rows;
  while (std::getline(in, line))
    if (line.compare(0, 6, "SETUP_") == 0) rows += line + "\n";
  return rows;
}

// Writes a product, a wizard data folder, a script and a table that build without an error, and
// leaves it to the tests to spoil something. This base has to stay buildable: TheBaseProductBuilds
// checks it, and a refusal in the other tests means something only while that holds.
class ScriptCheckTest : public ::testing::Test
{
protected:
  // Tests that loop over cases call this again by hand, so it must undo what the last case did to
  // the files. The product and wizard folders are removed first, since files a case added there
  // would otherwise remain; the script, the table and the program are simply overwritten. The
  // output folder is not touched, which is why loops that build remove it themselves.
  void SetUp() override
  {
    std::filesystem::remove_all(folder.Path("product"));
    std::filesystem::remove_all(folder.Path("wizard"));
    folder.Write("setup.exe", Program(Blob(TestKeyBlob, sizeof TestKeyBlob)));
    folder.Write("setup.dat", BaseScript);
    folder.Write("SETUP.CSV", BaseTable + SetupTexts());
    // Paths use slashes here and backslashes in the script. The files have different sizes where
    // it matters, manual.txt 1200 and its language variant manual.lng_ge.txt 1300 bytes, so a byte
    // count shows which of them was counted.
    product = {
      {"Fernwick.exe", "MZ game"},
      {"UnInstall.exe", "MZ uninstaller"},
      {"UnInstall.csv", "LANGUAGE,English\r\n"},
      {"manual.txt", std::string(1200, 'm')},
      {"manual.lng_ge.txt", std::string(1300, 'h')},
      {"levels/one.lvl", std::string(500, '1')},
      {"levels/two.lvl", std::string(700, '2')},
      {"Cr\xC3\xA9" "dits du jeu.txt", "Quillmoor Studio\r\n"},
    };
    for (const auto &f : product) folder.Write("product/" + f.first, f.second);
    folder.Write("wizard/data/info", "Fernwick Isle \xE2\x80\x93 read me first\r\n");
    folder.Write("wizard/slides/shore.bmp", std::string("BM") + std::string(60, '\0'));
    folder.Write("wizard/slides/photo.png", std::string("\x89PNG", 4) + std::string(60, '\0'));
    options.program = folder.Path("setup.exe");
    options.script = folder.Path("setup.dat");
    options.strings = folder.Path("SETUP.CSV");
    options.key = PAYLOAD_TEST_KEY;
    options.product = folder.Path("product");
    options.data = folder.Path("wizard");
    options.out = folder.Path("out");
    // -1 places the manuals beside the program as plain files, and 0 makes the file with the
    // accented name a resource, which NamesAreStoredInTheCodePage looks up by name. The files that
    // match neither go into bank part 1.
    options.places = {{"manual*.txt", -1}, {"Cr*", 0}};
  }

  // Runs the builder with the fixture's current options. The report is handed out even when the
  // build is refused, because some tests look at the warnings of a refused build.
  bool Build(std::string &error, std::string *reportText = nullptr)
  {
    std::ostringstream report;
    bool ok = BuildPayload(options, report, error);
    if (reportText) *reportText = report.str();
    return ok;
  }

  // manual.lng_ge.txt is left out because a language variant is not counted besides the file it
  // varies, manual.txt. With the files of SetUp the sum is 7 + 14 + 18 + 1200 + 500 + 700 + 18 =
  // 2457 bytes.
  uint64_t ProductBytes() const
  {
    uint64_t total = 0;
    for (const auto &f : product)
      if (f.first != "manual.lng_ge.txt") total += f.second.size();
    return total;
  }

  // Looks a resource up by name, whatever its type, and returns the first match. The name must
  // have the upper-case form it is stored in. A missing one gives a marker text, so that a
  // comparison with expected content fails visibly.
  std::string Resource(const std::string &container, const std::u16string &name)
  {
    std::vector<PeResources::Resource> resources;
    std::string error;
    EXPECT_TRUE(PeResources::Read(container, resources, error)) << error;
    for (const auto &r : resources)
      if (!r.name.isNumber && r.name.text == name) return r.data;
    return "<none>";
  }

  ScratchFolder folder{"scriptcheck"};
  std::map<std::string, std::string> product;
  PayloadBuildOptions options;
};
} // namespace

TEST_F(ScriptCheckTest, TheBaseProductBuilds)
{
  std::string error, report;
  ASSERT_TRUE(Build(error, &report)) << error;
  EXPECT_NE(std::string::npos, report.find(std::to_string(ProductBytes()) + " bytes to install (counted")) << report;
}

// Each broken script, table or product is refused with the place and the
// reason, and nothing is written.
TEST_F(ScriptCheckTest, EachBrokenInputIsRefusedWithItsLine)
{
  // One spoiled input. The place and the message are searched for separately in the error text, so
  // a case states the part of the wording that matters, not the whole line.
  struct Case
  {
    const char *what;
    std::function<void()> change;
    const char *where; // "setup.dat:<line>" or a file name
    const char *message;
  };
  auto script = [&](const std::string &extra) { folder.Write("setup.dat", std::string(BaseScript) + extra); };
  auto replace = [&](const std::string &from, const std::string &to) {
    // Changes the first match. The text in from has to occur in BaseScript, since a failed find
    // would make std::string::replace throw out_of_range.
    std::string s = BaseScript;
    s.replace(s.find(from), from.size(), to);
    folder.Write("setup.dat", s);
  };
  const Case cases[] = {
    {"unknown command", [&] { script("K:Fernwick.exe\r\n"); }, "setup.dat:21", "unknown command \"K\""},
    {"modifier on a plain command", [&] { script("GX:Games\r\n"); }, "setup.dat:21", "takes no modifier"},
    {"unknown option", [&] { script("Q:colour:blue\r\n"); }, "setup.dat:21", "unknown option \"colour\""},
    {"a value the option does not take", [&] { script("Q:directx:maybe\r\n"); }, "setup.dat:21",
     "Q:directx takes dialog, silent, no, not \"maybe\""},
    {"yes and no only", [&] { script("Q:license:sure\r\n"); }, "setup.dat:21", "Q:license takes yes, no"},
    {"info written in capitals", [&] { replace("Q:info:yes", "Q:info:YES"); }, "setup.dat:11",
     "in small letters"},
    {"a field missing", [&] { script("F:Fernwick.exe\r\n"); }, "setup.dat:21", "too few fields: F:<source>:<target>"},
    {"a condition missing", [&] { script("FC:manual.txt:manual.txt\r\n"); }, "setup.dat:21", "too few fields"},
    {"a lower-case modifier", [&] { script("Fp:documents:Quillmoor:manual.txt:manual.txt\r\n"); }, "setup.dat:21",
     "the modifiers are P and C"},
    {"no path macro", [&] { script("FP:mydocs:Quillmoor:manual.txt:manual.txt\r\n"); }, "setup.dat:21",
     "\"mydocs\" is no path macro"},
    {"a product file missing", [&] { script("F:intro.bik:intro.bik\r\n"); }, "setup.dat:21",
     "the file intro.bik: the product has no such file"},
    {"a slash in a source", [&] { script("F:levels/one.lvl:one.lvl\r\n"); }, "setup.dat:21", "with a backslash"},
    {"a compressed file named without its ending", [&] { folder.Write("product/music.ogg.xz", "raw");
       // The product holds the file as music.ogg.xz, and a script has to name it with that ending,
       // so the plain name is refused and the full one pointed out.
       script("F:music.ogg:music.ogg\r\n"); }, "setup.dat:21", "it has music.ogg.xz"},
    {"a directory copy of nothing", [&] { script("D:maps:maps\r\n"); }, "setup.dat:21",
     "the directory copy maps: no product file's name begins with it"},
    {"a directory copy that takes a stray file", [&] { folder.Write("product/levelsEditor.txt", "e");
       script(""); }, "setup.dat:16", "also takes levelsEditor.txt"},
    {"a picture missing", [&] { script("P:slides\\dunes.bmp:1\r\n"); }, "setup.dat:21",
     "the picture slides\\dunes.bmp: the wizard's data folder has no such file"},
    {"a picture that is no bitmap", [&] { script("P:slides\\photo.png:1\r\n"); }, "setup.dat:21", "is no BMP file"},
    {"a picture weight", [&] { script("P:slides\\shore.bmp:heavy\r\n"); }, "setup.dat:21", "the weight \"heavy\""},
    {"the information text missing", [&] { std::filesystem::remove(folder.Path("wizard/data/info")); },
     "setup.dat:11", "has no data\\info#English or data\\info for English"},
    {"the licence text missing", [&] { script("Q:license:yes\r\n"); }, "setup.dat:21",
     "Q:license:yes shows the licence page"},
    {"a key the table lacks", [&] { script("M:$NO_SUCH_KEY\r\n"); }, "setup.dat:21",
     "the string table has no key NO_SUCH_KEY (English)"},
    {"a key empty in one language", [&] { script("J:$ONLY_ENGLISH\r\n"); }, "setup.dat:21",
     "German text of ONLY_ENGLISH is empty"},
    {"a key that a text names", [&] { script("M:$BROKEN_NEST\r\n"); }, "setup.dat:21", "no key NOWHERE"},
    {"a dollar without a key", [&] { script("J:Isle $ 2\r\n"); }, "setup.dat:21", "is followed by no key"},
    {"a byte count that is no number", [&] { replace("L:\r\n", "L:many\r\n"); }, "setup.dat:4",
     "L takes the byte count"},
    {"a byte count of 0", [&] { replace("L:\r\n", "L:0\r\n"); }, "setup.dat:4", "above 0"},
    {"a registry spec", [&] { script("Q:registry:Volume:dword:hkcu:Software\\Quillmoor:80\r\n"); }, "setup.dat:21",
     "Q:registry needs <value name>:string:<hklm|hkcu|hkcr>:<key>:<data>"},
    {"a registry root", [&] { script("Q:registry:Volume:string:hkxx:Software\\Quillmoor:80\r\n"); },
     "setup.dat:21", "Q:registry needs"},
    {"a file type without its program", [&] { script("Q:filetype:.fwsave:Fernwick.Save\r\n"); }, "setup.dat:21",
     "Q:filetype needs"},
    {"a shared file type without its application", [&] { script("Q:filetypeex:.fwmap:Fernwick.Map:Fernwick.exe:1\r\n"); },
     "setup.dat:21", "Q:filetypeex needs"},
    {"Game Explorer without its library", [&] { script("Q:gameexplorer:manual.txt\r\n"); }, "setup.dat:21",
     "needs GameuxInstallHelper.dll"},
    {"Game Explorer without its definition", [&] { script("Q:gameexplorer:fernwick.gdf\r\n"); }, "setup.dat:21",
     "the game definition fernwick.gdf is installed by no F"},
    {"a runapp program missing", [&] { script("Q:runapp:firstRun.exe:-quiet:\r\n"); }, "setup.dat:21",
     "the program firstRun.exe"},
    {"a finish action's base", [&] { script("E:-:X:Fernwick.exe|Play\r\n"); }, "setup.dat:21",
     "the base \"X\" is none of D"},
    {"a finish action out of place", [&] { script("E:+-:D:Fernwick.exe|Play\r\n"); }, "setup.dat:21",
     "reads this line by position"},
    {"an absolute E action", [&] { script("E:-:A:createstartmenu|Menu\r\n"); }, "setup.dat:21",
     "createdesktop or createsendto"},
    {"the eleventh finish action", [&] { std::string extra;
       for (int i = 0; i < 11; i++) extra += "O:-:D:manual.txt|Read\r\n";
       script(extra); }, "setup.dat:31", "at most 10"},
    {"a shortcut modifier", [&] { script("SX:$GAME_NAME:Fernwick.exe\r\n"); }, "setup.dat:21",
     "the modifiers are C, A, I, L"},
    {"a shortcut without its target", [&] { script("SA:$GAME_NAME:-windowed\r\n"); }, "setup.dat:21",
     "too few fields: SA:<name>:<arguments>:<target>"},
    {"an icon index", [&] { script("SIL:$GAME_NAME:Fernwick.exe:Fernwick.exe:first\r\n"); }, "setup.dat:21",
     "the icon index \"first\""},
    {"a U:N too many", [&] { script("U:N\r\n"); }, "setup.dat:21", "closes no uninstall log"},
    {"an uninstall line short of fields", [&] { script("U:D:UnInstall.exe:Fernwick Isle\r\n"); }, "setup.dat:21",
     "too few fields: U:D:<uninstaller>"},
    {"a user-data record", [&] { script("U:P:Q:saves\r\n"); }, "setup.dat:21", "U:P takes A:<folder>"},
    {"the upgrade marker", [&] { script("U:U:a:b\r\n"); }, "setup.dat:21", "U:U takes exactly one file"},
    {"a target marker", [&] { script("T:X:a\r\n"); }, "setup.dat:21", "T takes T:<file> or T:R:<file>"},
    {"Z with another value", [&] { script("Z:yes\r\n"); }, "setup.dat:21", "Z takes only Z:true"},
    {"a disc line short of fields", [&] { script("C:DISC2:disc2.id\r\n"); }, "setup.dat:21", "C:<volume label>"},
    {"a line without a command", [&] { script(":F:manual.txt\r\n"); }, "setup.dat:21", "begins with \":\""},
    {"a line too long", [&] { script("M:" + std::string(1000, 'x') + "\r\n"); }, "setup.dat:21",
     "the setup takes lines of at most 999 bytes"},
    {"a script that is no UTF-8", [&] { script("J:Fernwick \xC9le\r\n"); }, "setup.dat:21", "is not UTF-8 text"},
    {"a UTF-16 script", [&] { folder.Write("setup.dat", std::string("\xFF\xFE" "A\0", 4)); }, "setup.dat:",
     "UTF-16"},
    {"a language variant in a bank", [&] { options.places = {{"Cr*", 0}}; script("Q:langprefix:short\r\n"); },
     "setup.dat:15",
     "manual.lng_ge.txt is a language variant of manual.txt"},
    {"a name the code page cannot hold", [&] { folder.Write("product/Karte \xE2\x9C\x93.txt", "x"); }, "Karte",
     "holds a character that code page 1252 lacks"},
    {"a table row with an open quote", [&] { folder.Write("SETUP.CSV", std::string(BaseTable) +
       "SHORE,\"The shore\r\nTIDE,Tide,Tide\r\n"); }, "SETUP.CSV:6", "has no closing quote"},
    {"a key whose row an open quote swallowed", [&] { folder.Write("SETUP.CSV", "LANGUAGE,English,German\r\n"
       "SHORE,\"The shore\r\nGAME_NAME,Fernwick Isle,Fernwick Isle\r\nTIDE,\"Tide\",\"Tide\"\r\n"); },
     "setup.dat:2", "its row on line 3 lies inside the quoted text that opens on line 2"},
    {"a table without its language row", [&] { folder.Write("SETUP.CSV", "GAME_NAME,Fernwick Isle\r\n"); },
     "SETUP.CSV", "has no LANGUAGE row"},
    {"a table with a zero byte", [&] { folder.Write("SETUP.CSV", std::string(BaseTable) + std::string("ISLE,a\0b,c\r\n", 12)); },
     "SETUP.CSV", "holds a zero byte"},
    {"a table that is no UTF-8", [&] { folder.Write("SETUP.CSV", std::string(BaseTable) + "ISLE,\xC9le,\xC9le\r\n"); },
     "SETUP.CSV", "is not UTF-8 text"},
    {"a shortcut to a file no line installs", [&] { script("S:$GAME_NAME:Fernwik.exe\r\n"); }, "setup.dat:21",
     "the shortcut's target Fernwik.exe is installed by no F, D or X line: it would point at nothing (the script "
     "installs Fernwick.exe)"},
    {"a finish action's program no line installs", [&] { script("E:-:D:Fernwick.ex -windowed|Play\r\n"); },
     "setup.dat:21", "the program of E Fernwick.ex is installed by no F, D or X line"},
    {"a finish action's document no line installs", [&] { script("O:-:D:manual%L.pdf|Read\r\n"); },
     "setup.dat:21", "the document of O manual.pdf is installed by no F, D or X line"},
    {"a file type's program no line installs", [&] { script("Q:filetype:.fwsave:Fernwick.Save:Fern.exe:0\r\n"); },
     "setup.dat:21", "the program of Q:filetype Fern.exe is installed by no F, D or X line"},
    {"a file type's extension without its dot", [&] { script("Q:filetype:fwsave:Fernwick.Save:Fernwick.exe:0\r\n"); },
     "setup.dat:21", "the extension \"fwsave\" lacks its dot"},
    {"the same F line twice", [&] { script("F:manual.txt:manual.txt\r\n"); }, "setup.dat:21",
     "the same F line as line 15"},
    {"an uninstaller no line installs", [&] { replace("F:UnInstall.exe:UnInstall.exe\r\n", ""); }, "setup.dat:2",
     "the uninstaller UnInstall.exe is installed by no F or D line"},
    {"the A line before the first U line", [&] { replace("U:D:UnInstall.exe:Fernwick Isle:$GAME_NAME\r\nA:$GAME_NAME",
       "A:$GAME_NAME\r\nU:D:UnInstall.exe:Fernwick Isle:$GAME_NAME"); }, "setup.dat:2",
     "the A line comes before the first U line"},
    {"a setup text the table lacks", [&] { std::string table = std::string(BaseTable) + SetupTexts();
       // The comma in the search text keeps a longer key with the same beginning from matching.
       // The erased length runs through the line feed, so no empty row is left.
       size_t row = table.find("SETUP_STR_RESULT_ERROR,");
       folder.Write("SETUP.CSV", table.erase(row, table.find('\n', row) + 1 - row)); }, "SETUP.CSV",
     "lacks 1 English text that this setup's windows and boxes show (SETUP_STR_RESULT_ERROR)"},
    {"a folder too long once its macro is expanded", [&] { script("I:S:" + std::string(243, 'x') + "\r\n"); },
     "setup.dat:21", "is longer than the 259 characters the setup takes once expanded"},
    {"the temporary folder many times over", [&] { script("FP:temp:%temp%%temp%%temp%%temp%%temp%%temp%:manual.txt:"
       "m.txt\r\n"); }, "setup.dat:21", "is longer than the 259 characters"},
    {"a second L line", [&] { script("L:\r\n"); }, "setup.dat:21", "a second L line (the first is line 4)"},
    {"an empty L line before the counted one", [&] { replace("L:\r\n", "L:\r\nL:1000\r\n"); }, "setup.dat:5",
     "a second L line"},
    {"more uninstall logs open than the setup keeps", [&] { std::string extra;
       for (int i = 0; i < 65; i++) extra += "U:D:UnInstall.exe:Fernwick Isle " + std::to_string(i) + ":Isle\r\n";
       script(extra); }, "setup.dat:85", "at most 64 uninstall logs open at once"},
    {"a warning under --strict", [&] { options.strict = true; script("Z:true\r\n"); }, "setup.dat:21",
     "Z:true shows the setup-mode box on every run: a developer's setting, not one to ship [setup-mode-box] "
     "(refused: --strict; --allow-warning setup-mode-box accepts it)"},
    {"another warning than the one allowed", [&] { options.strict = true; options.allowedWarnings = {"byte-count"};
       // Allowing one warning by name leaves the others refused under --strict, and Z:true raises
       // setup-mode-box, not byte-count.
       script("Z:true\r\n"); }, "setup.dat:21", "[setup-mode-box] (refused: --strict"},
    {"an option misspelt", [&] { script("Q:licence:yes\r\n"); }, "setup.dat:21",
     "unknown option \"licence\" (did you mean Q:license?)"},
    {"a finish action's program misspelt", [&] { script("E:-:D:Fernwik.exe -window|Play\r\n"); }, "setup.dat:21",
     "the program of E Fernwik.exe is installed by no F, D or X line: it would point at nothing (the script "
     "installs Fernwick.exe)"},
    {"a file type's program with a long name misspelt thrice",
     [&] { script("Q:filetype:.fws:Fernwick.Save:Kredit du jeu.text:0\r\n"); }, "setup.dat:21",
     "(the script installs Cr\xC3\xA9" "dits du jeu.txt)"},
    {"a key misspelt on several lines", [&] { script("M:$GAME_NAM\r\nX:manual.txt:$GAME_NAM\r\nS:$GAME_NAM:Fernwick.exe\r\n"); },
     "setup.dat:21", "the string table has no key GAME_NAM (English) (did you mean $GAME_NAME?); lines 22, 23 name it too"},
    {"a URL that a comment cuts", [&] {
       // The addresses are not in quotes, so their // begins a comment and the text of SITE ends
       // there. The error names both the script line that uses the key and this row, the sixth of
       // the table.
       folder.Write("SETUP.CSV", BaseTable + std::string("SITE,https://fernwick.example,https://fernwick.example/de\r\n") + SetupTexts());
       script("X:manual.txt:$SITE\r\n"); }, "setup.dat:21",
     "(the \"//\" on line 6 of the table begins a comment that ends the row there"},
    {"a table separated by semicolons", [&] { folder.Write("SETUP.CSV", "LANGUAGE;English;German\r\n"
       "GAME_NAME;Fernwick Isle;Fernwick Isle\r\n"); }, "SETUP.CSV:1", "is separated by \";\", not \",\""},
    {"a key misspelt", [&] { script("M:$GAME_NAM\r\n"); }, "setup.dat:21",
     "the string table has no key GAME_NAM (English) (did you mean $GAME_NAME?)"},
    {"a file named without its accent", [&] { script("F:Credits du jeu.txt:credits.txt\r\n"); }, "setup.dat:21",
     "the file Credits du jeu.txt: the product has no such file (it has Cr\xC3\xA9" "dits du jeu.txt)"},
    {"a file named in other letters", [&] { script("F:CR\xC3\x89" "DITS DU JEU.TXT:credits.txt\r\n"); },
     "setup.dat:21", "(it has Cr\xC3\xA9" "dits du jeu.txt)"},
    {"a line feed in a table text the Start-menu group is made of", [&] {
       folder.Write("SETUP.CSV", BaseTable + std::string("GROUP,\"Fernwick\nIsle\",Fernwick\r\n") + SetupTexts());
       replace("G:$GAME_NAME", "G:Quillmoor\\$GROUP"); }, "setup.dat:8",
     "the Start-menu group holds the control character U+000A (a line feed) from the text of $GROUP"},
    {"a tab in a shortcut's name", [&] { script("S:Fernwick\tMap:Fernwick.exe\r\n"); }, "setup.dat:21",
     "the shortcut's name holds the control character U+0009"},
    {"a setup built with another key", [&] { folder.Write("setup.exe", Program(Blob(TestKey2Blob, sizeof TestKey2Blob))); },
     "setup.exe", "built with another script key"},
    {"a program without a key", [&] { folder.Write("setup.exe", Program("no key here")); }, "setup.exe",
     "carries no script key"},
  };
  for (const Case &c : cases)
  {
    // Restores the files that the case before has changed, before this case changes its own.
    SetUp();
    c.change();
    std::string error;
    EXPECT_FALSE(Build(error)) << c.what;
    EXPECT_NE(std::string::npos, error.find(c.where)) << c.what << ":\n" << error;
    EXPECT_NE(std::string::npos, error.find(c.message)) << c.what << ":\n" << error;
    // The checks have to come before any output: a refused build leaves no folder behind. The
    // folder is removed all the same, to keep one failing case from making the following ones fail
    // as well.
    EXPECT_FALSE(std::filesystem::exists(folder.Path("out"))) << c.what << ": something was written";
    std::filesystem::remove_all(folder.Path("out"));
  }
}

TEST_F(ScriptCheckTest, WhatMayBeMissingOnPurposeIsAWarning)
{
  std::string s = BaseScript;
  for (const char *line : {"Q:directx:no\r\n", "Q:openAL:no\r\n", "F:UnInstall.csv:UnInstall.csv\r\n"})
    s.erase(s.find(line), strlen(line));
  folder.Write("setup.dat", s + "Z:true\r\n");
  std::string error, report;
  ASSERT_TRUE(Build(error, &report)) << error;
  for (const char *warning : {"OpenALwEAX.exe", "DirectX\\DXSETUP.exe", "UnInstall.csv are installed by no F",
                              "Z:true shows the setup-mode box"})
    EXPECT_NE(std::string::npos, report.find(warning)) << warning << "\n" << report;
  EXPECT_NE(std::string::npos, report.find("warning: " + options.script + ":18: Z:true")) << report;
}

// A comma in a text without quotes cuts the text there: said, with the row
// and the cell; the warning's name lets --strict --allow-warning build.
TEST_F(ScriptCheckTest, ACommaOutsideQuotesIsAWarning)
{
  // The quoted English text keeps its comma, while the German one is cut at it. The row then has
  // four cells against the three of the LANGUAGE row (the key column and two languages), so what
  // follows the German comma is reported as cell 4.
  folder.Write("SETUP.CSV", std::string(BaseTable) + "SHORE,\"The shore, at dawn\",Die K\xC3\xBCste, im Morgenlicht\r\n" +
                              SetupTexts());
  std::string error, report;
  ASSERT_TRUE(Build(error, &report)) << error;
  EXPECT_NE(std::string::npos, report.find("SETUP.CSV:6: the row of SHORE has a cell past the LANGUAGE row's "
                                           "languages (\"im Morgenlicht\") in cell 4: a comma in the text of German "
                                           "ends it unless the text is in double quotes [extra-cell]")) << report;
  EXPECT_EQ(std::string::npos, report.find("the row of GAME_NAME")) << report;
  std::filesystem::remove_all(folder.Path("out"));
  // Under --strict the same warning refuses the build. Naming it in allowedWarnings lets the build
  // through again, and it is still reported.
  options.strict = true;
  EXPECT_FALSE(Build(error, &report));
  EXPECT_NE(std::string::npos, error.find("--allow-warning extra-cell accepts it")) << error;
  options.allowedWarnings = {"extra-cell"};
  ASSERT_TRUE(Build(error, &report)) << error;
  EXPECT_NE(std::string::npos, report.find("warning: " + options.strings + ":6: the row of SHORE")) << report;
}

// A line refused for its form gives one error: what follows from it (the
// files of a disc the C line would begin, the byte count the L line
// spoils) is not reported again until the line is mended.
TEST_F(ScriptCheckTest, OneErrorPerCause)
{
  // The C line lacks its folder field. The F and D lines after it name files the product does not
  // have, and reporting them as well would hide the cause, so the error text must be a single
  // line.
  const struct
  {
    const char *what, *lines, *message;
  } cases[] = {
    {"a C line without its folder", "C:HARBOR2:harbor2.id\r\nF:tides.pak:tides.pak\r\nF:reefs.pak:reefs.pak\r\n"
     "D:charts:charts\r\n", ":21: too few fields: C:<volume label>:<marker file>:<folder>"},
  };
  for (const auto &c : cases)
  {
    SetUp();
    std::string s = BaseScript;
    s.replace(s.find("L:\r\n"), 4, "L:100000\r\n"); // a disc's files are not counted
    folder.Write("setup.dat", s + c.lines);
    std::string error;
    EXPECT_FALSE(Build(error)) << c.what;
    EXPECT_NE(std::string::npos, error.find(c.message)) << c.what << ":\n" << error;
    EXPECT_EQ(1, std::count(error.begin(), error.end(), '\n')) << c.what << ":\n" << error;
  }
  // The advice fits the script: "L:" only where the builder can count.
  for (const char *disc : {"", "C:HARBOR2:harbor2.id:\r\nF:tides.pak:tides.pak\r\n"})
  {
    SetUp();
    std::string s = BaseScript;
    // 36MB is no number of bytes, so the L line is refused in both rounds; what differs is the
    // advice.
    s.replace(s.find("L:\r\n"), 4, "L:36MB\r\n");
    folder.Write("setup.dat", s + disc);
    std::string error;
    EXPECT_FALSE(Build(error));
    EXPECT_EQ(1, std::count(error.begin(), error.end(), '\n')) << error;
    EXPECT_NE(std::string::npos, error.find(":4: L takes the byte count (L:<bytes>), not \"36MB\"; write L:" +
                                            std::string(*disc ? "<bytes> or give the disc of C line 21 with --disc"
                                                              : " to have the builder count")))
      << error;
  }
}

// A later disc the build is not given has no digests, so the setup would
// refuse every file of it: said at build time, not by the player's setup.
TEST_F(ScriptCheckTest, ALaterDiscTheBuildIsNotGivenIsAWarning)
{
  std::string s = BaseScript;
  // A number is needed here because the builder cannot count the files of a disc it was not given.
  s.replace(s.find("L:\r\n"), 4, "L:100000\r\n");
  folder.Write("setup.dat", s + "C:HARBOR2:harbor2.id:\r\nF:tides.pak:tides.pak\r\n");
  std::string error, report;
  ASSERT_TRUE(Build(error, &report)) << error;
  EXPECT_NE(std::string::npos, report.find("warning: " + options.script + ":21: the disc HARBOR2 is not given to the "
                                           "build (--disc HARBOR2=<folder with its content>)")) << report;

  std::filesystem::remove_all(folder.Path("out"));
  folder.Write("disc2/harbor2.id", "");
  folder.Write("disc2/tides.pak", "tides");
  // The script writes the label as HARBOR2. Labels are compared without regard to case, so the
  // warning must be gone.
  options.discs = {{"harbor2", folder.Path("disc2")}};
  ASSERT_TRUE(Build(error, &report)) << error;
  EXPECT_EQ(std::string::npos, report.find("the disc HARBOR2")) << "its label in other letters is the same disc";
}

// A later disc given to the build is checked as the product is: a file or a
// folder the disc lacks is refused with its line and the nearest name on
// the disc, a disc no C line names is refused, and the byte count takes the
// disc's files when every disc that copies is given.
TEST_F(ScriptCheckTest, ALaterDiscGivenToTheBuildIsChecked)
{
  // The last field of the C line is empty, so the sources are looked for from the disc's root. The
  // table of cases below keeps a pointer into this string, so it has to stay unchanged while the
  // table is in use.
  const std::string onDisc = "C:HARBOR2:harbor2.id:\r\nD:music:music\r\nF:tides.pak:tides.pak\r\n";
  auto prepare = [&](const std::string &total, const std::string &lines) {
    SetUp();
    std::string s = BaseScript;
    s.replace(s.find("L:\r\n"), 4, total + "\r\n");
    folder.Write("setup.dat", s + lines);
    std::filesystem::remove_all(folder.Path("disc2"));
    folder.Write("disc2/harbor2.id", "");
    folder.Write("disc2/tides.pak", "tides");
    folder.Write("disc2/music/intro \xE2\x80\x93 theme.ogg", std::string(300, 'i'));
    folder.Write("disc2/music/deep/bells.ogg", std::string(40, 'b'));
    options.discs = {{"HARBOR2", folder.Path("disc2")}};
  };
  const struct Case
  {
    // total is the L line to use, and disc the label under which the folder is handed to the
    // build, which need not be one that the script names.
    const char *what, *total, *lines, *disc, *message;
  } cases[] = {
    {"a hyphen for the dash", "L:", "C:HARBOR2:harbor2.id:\r\nF:music\\intro - theme.ogg:intro.ogg\r\n", "HARBOR2",
     "setup.dat:22: the file music\\intro - theme.ogg is not on the disc HARBOR2 (it has music\\intro \xE2\x80\x93 "
     "theme.ogg)"},
    {"a directory copy of nothing", "L:", "C:HARBOR2:harbor2.id:\r\nD:musik:music\r\n", "HARBOR2",
     "setup.dat:22: the directory copy musik: the disc HARBOR2 has no file in musik (it has music)"},
    {"a disc no C line names", "L:100000", onDisc.c_str(), "HARBOR3",
     ": --disc HARBOR3: no C line names the disc HARBOR3 (the script names HARBOR2)"},
    {"the byte count of a disc not given", "L:", "C:HARBOR2:harbor2.id:\r\nF:tides.pak:tides.pak\r\n"
     "C:HARBOR9:harbor9.id:\r\nF:reefs.pak:reefs.pak\r\n", "HARBOR2",
     "setup.dat:4: the byte count cannot be counted for the files of a disc the build is not given (C line 23)"},
  };
  for (const Case &c : cases)
  {
    prepare(c.total, c.lines);
    // prepare has set the label to HARBOR2, so the case's own label is put in afterwards.
    options.discs[0].first = c.disc;
    std::string error;
    EXPECT_FALSE(Build(error)) << c.what;
    EXPECT_NE(std::string::npos, error.find(c.message)) << c.what << ":\n" << error;
    EXPECT_FALSE(std::filesystem::exists(folder.Path("out"))) << c.what << ": something was written";
  }

  // The disc dialog's text: the label goes where %1 is or after the text.
  const struct TextCase
  {
    // row is the whole table row that replaces the setup's own, the English text before the German
    // one. In the first case the English text lacks %1; in the second the German one has %2, which
    // the dialog does not fill in.
    const char *row, *message;
  } texts[] = {
    {"SETUP_INSERT_CDROM,Please insert the disc of %0 and press OK.,Bitte die Disc %1 einlegen.",
     "SETUP_INSERT_CDROM (English) \"Please insert the disc of %0 and press OK.\": without %1 the disc dialog "
     "puts the label after the text (\"Please insert the disc of %0 and press OK. \"LABEL\".\")"},
    {"SETUP_INSERT_CDROM,Insert %1,Disc %2 einlegen", "SETUP_INSERT_CDROM (German) \"Disc %2 einlegen\": the disc "
     "dialog fills in %0 (the product) and %1 (the disc's label), not %2"},
  };
  for (const TextCase &c : texts)
  {
    prepare("L:", onDisc);
    std::string table = std::string(BaseTable) + SetupTexts();
    const size_t row = table.find("SETUP_INSERT_CDROM,");
    folder.Write("SETUP.CSV", table.replace(row, table.find('\n', row) - row, c.row));
    std::string error;
    EXPECT_FALSE(Build(error)) << c.row;
    EXPECT_NE(std::string::npos, error.find(c.message)) << c.row << ":\n" << error;
  }

  // A marker the disc's folder lacks: the setup would never take it.
  prepare("L:", "C:HARBOR2:harbour2.id:\r\nF:tides.pak:tides.pak\r\n");
  std::string markerReport, markerError;
  // A marker missing from the folder is a warning, not a refusal, so the build must succeed.
  ASSERT_TRUE(Build(markerError, &markerReport)) << markerError;
  EXPECT_NE(std::string::npos, markerReport.find("warning: " + options.script + ":21: the marker harbour2.id is not in "
                                                 "the folder given for the disc HARBOR2")) << markerReport;
  std::filesystem::remove_all(folder.Path("out"));

  // Every disc given: the builder counts, and a count by hand that differs
  // from it is said.
  const uint64_t discBytes = 300 + 40 + 5;
  prepare("L:", onDisc);
  std::string error, report;
  ASSERT_TRUE(Build(error, &report)) << error;
  // 2457 bytes of the product and 345 of the disc make 2802.
  EXPECT_NE(std::string::npos, report.find(std::to_string(ProductBytes() + discBytes) + " bytes to install (counted"))
    << report;
  std::filesystem::remove_all(folder.Path("out"));
  // The count written by hand is that of the product alone, 2457, which leaves out the disc's 345
  // bytes. A number that differs from the counted one is a warning, so the build still succeeds.
  prepare("L:" + std::to_string(ProductBytes()), onDisc);
  ASSERT_TRUE(Build(error, &report)) << error;
  EXPECT_NE(std::string::npos, report.find("warning: " + options.script + ":4: L:" + std::to_string(ProductBytes()) +
                                           " differs from the " + std::to_string(ProductBytes() + discBytes)))
    << report;
}

// What a shipped product must not do and the project's own test products
// do on purpose: refused, and with --allow-test-product a warning each.
TEST_F(ScriptCheckTest, ATestProductIsLetThroughWithWarnings)
{
  // Breaks four rules at once: the F line of the uninstaller goes, the A line moves before the U
  // line, and the table, written without SetupTexts, lacks the setup's texts in both languages.
  std::string s = BaseScript;
  s.erase(s.find("F:UnInstall.exe:UnInstall.exe\r\n"), strlen("F:UnInstall.exe:UnInstall.exe\r\n"));
  s.replace(s.find("U:D:UnInstall.exe:Fernwick Isle:$GAME_NAME\r\nA:$GAME_NAME"),
            strlen("U:D:UnInstall.exe:Fernwick Isle:$GAME_NAME\r\nA:$GAME_NAME"),
            "A:$GAME_NAME\r\nU:D:UnInstall.exe:Fernwick Isle:$GAME_NAME");
  folder.Write("setup.dat", s);
  folder.Write("SETUP.CSV", BaseTable);
  // The two counts of 40 follow the set of texts the builder requires, so they have to be adapted
  // when that set changes.
  const char *const rules[] = {"the uninstaller UnInstall.exe is installed by no F or D line",
                               "the A line comes before the first U line", "lacks 40 English texts",
                               "lacks 40 German texts"};
  std::string error, report;
  EXPECT_FALSE(Build(error, &report));
  for (const char *rule : rules) EXPECT_NE(std::string::npos, error.find(rule)) << rule << "\n" << error;
  options.testProduct = true;
  ASSERT_TRUE(Build(error, &report)) << error;
  for (const char *rule : rules)
  {
    size_t at = report.find(rule);
    ASSERT_NE(std::string::npos, at) << rule << "\n" << report;
    // Checks that the rule stands on the same line as the last "warning: " before it. The value is
    // 1, a failure, when no such word comes before the rule or when a line feed lies between the
    // two, and 0 when both are on one line.
    EXPECT_EQ(0u, report.rfind("warning: ", at) == std::string::npos ? 1u : report.find('\n', report.rfind("warning: ", at)) < at)
      << rule << " is no warning:\n" << report;
  }
}

// A table that begins with a UTF-8 byte-order mark (a spreadsheet's "CSV
// UTF-8", many editors) is one the setup's reader finds no text in: the
// builder says so and stores it without the mark; a UTF-16 table is stored
// as UTF-8.
TEST_F(ScriptCheckTest, ATableWithAByteOrderMarkIsStoredAsTheSetupReadsIt)
{
  const std::string table = BaseTable + SetupTexts();
  // This first part asks the setup's own reader, which works on a global language and table, and
  // shows why the builder has to drop the mark: with it in front, not even GAME_NAME is found.
  GLanguage = RString("English");
  LoadSetupTableFromMemory(("\xEF\xBB\xBF" + table).data(), (uint32_t)table.size() + 3);
  RString found;
  FindLocalizedStringInTable("GAME_NAME", found);
  EXPECT_TRUE(found.IsEmpty()) << "the setup reads a table with the mark";
  std::string utf16 = "\xFF\xFE";
  const CString wide = CString::FromUtf8(table);
  // Little-endian UTF-16 after the mark FF FE: the low byte of a unit comes first, so L (0x004C)
  // is written as 4C 00.
  for (int i = 0; i < wide.GetLength(); i++) utf16 += std::string{(char)(wide[i] & 0xFF), (char)(wide[i] >> 8)};
  const struct
  {
    const char *what;
    std::string bytes, warning;
  } cases[] = {
    {"a UTF-8 mark", "\xEF\xBB\xBF" + table, ":1: begins with a UTF-8 byte-order mark"},
    {"UTF-16", utf16, ": is UTF-16 text: the table is stored as UTF-8"},
  };
  for (const auto &c : cases)
  {
    SetUp();
    folder.Write("SETUP.CSV", c.bytes);
    std::string error, report;
    ASSERT_TRUE(Build(error, &report)) << c.what << ": " << error;
    // A mended table is a note, not a warning. The difference matters for the strict build below,
    // which a warning would stop.
    EXPECT_NE(std::string::npos, report.find("note: " + options.strings + c.warning)) << c.what << "\n" << report;
    EXPECT_EQ(std::string::npos, report.find("warning: ")) << c.what << "\n" << report;
    EXPECT_EQ(table, Resource(folder.Read("out/setup.exe"), u"SETUP.CSV")) << c.what;
    std::filesystem::remove_all(folder.Path("out"));
    // A mark the builder mends is no reason to refuse a build server's build.
    options.strict = true;
    ASSERT_TRUE(Build(error, &report)) << c.what << " under --strict: " << error;
    std::filesystem::remove_all(folder.Path("out"));
  }
}

// --quiet: the warnings and the summary, not a line per file; the counts
// read as English.
TEST_F(ScriptCheckTest, QuietPrintsTheWarningsAndTheSummary)
{
  std::filesystem::remove(folder.Path("product/manual.lng_ge.txt"));
  // With no place rules no product file lies beside the program, so setup.crc is the one file
  // digested there, and the report has to say "1 file", in the singular.
  options.places = {};
  folder.Write("setup.dat", std::string(BaseScript) + "Z:true\r\n");
  std::string error, report;
  ASSERT_TRUE(Build(error, &report)) << error;
  EXPECT_NE(std::string::npos, report.find("digests of 1 file beside the program")) << report;
  EXPECT_NE(std::string::npos, report.find("  Fernwick.exe: part 1")) << report;
  std::filesystem::remove_all(folder.Path("out"));
  options.quiet = true;
  ASSERT_TRUE(Build(error, &report)) << error;
  std::istringstream lines(report);
  std::vector<std::string> got;
  // Keeps what stands before the first colon of a line, so that the comparison covers which lines
  // appear and in what order, not their details.
  for (std::string line; std::getline(lines, line);) got.push_back(line.substr(0, line.find(':')));
  // One warning, for Z:true, then the two lines of the summary, and no line for a file.
  const std::vector<std::string> expected = {"warning", "script " + options.script, "built " + options.out + "/setup.exe"};
  EXPECT_EQ(expected, got) << report;
}

// A wrong command line names the option that is wrong or missing, then how
// to get help.
TEST(ScriptCheckCommandLine, AWrongOptionIsNamed)
{
  const std::vector<std::string> needed = {"--program", "p.exe", "--script", "s.dat", "--strings", "S.CSV",
                                           "--key", "k.pem", "--out", "dist"};
  // Builds a command line from the needed options, walking the list in steps of two because option
  // and value alternate, and appends extra at the end. Leaving out --key, for example, drops it
  // together with k.pem and keeps 8 of the 10 arguments.
  auto with = [&](std::vector<std::string> extra, const char *without = nullptr) {
    std::vector<std::string> args;
    for (size_t i = 0; i < needed.size(); i += 2)
      if (!without || needed[i] != without) args.insert(args.end(), {needed[i], needed[i + 1]});
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  // The message is searched for as a part of the output, so a case may give its beginning, with
  // the program's name, or a piece from the middle. The empty command line has to name the missing
  // options together rather than one at a time.
  const struct
  {
    const char *what;
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
    {"no --key", with({}, "--key"), "payloadBuilder: missing --key (the PEM key that signs the script)"},
    {"no --out", with({}, "--out"), "payloadBuilder: missing --out (the folder to write the setup into)"},
    {"nothing", {}, "missing --program (the setup.exe to carry the payload); --script"},
    {"a misspelt option", with({"--palce", "a=1"}), "payloadBuilder: unknown option --palce (did you mean --place?)"},
    {"an option of nothing like it", with({"--colour"}), "payloadBuilder: unknown option --colour\n"},
    {"--place without its part", with({"--place", "manual*.txt"}),
     "payloadBuilder: --place manual*.txt says no part: write --place manual*.txt=PART (PART: plain, resource or a "
     "bank part 1 to 127)"},
    {"--place with no such part", with({"--place", "a.txt=128"}), "the part \"128\" is none"},
    {"a value missing", with({"--product"}), "payloadBuilder: --product needs a value: --product <the product folder>"},
    {"an option taken for a value", with({"--data", "--part-files"}), "--data needs a value"},
    {"a default part", with({"--default-part", "plain2"}), "--default-part plain2: PART: plain"},
  };
  for (const auto &c : cases)
  {
    // New options for each case, so that a value parsed before a failure does not reach the next
    // one.
    PayloadBuildOptions options;
    std::string message;
    EXPECT_EQ(BuilderWrong, ParseBuilderCommandLine(c.args, options, message)) << c.what;
    EXPECT_NE(std::string::npos, message.find(c.message)) << c.what << ": " << message;
    EXPECT_NE(std::string::npos, message.find("(payloadBuilder --help lists every option)")) << c.what;
    EXPECT_EQ(std::string::npos, message.find("usage:")) << c.what;
  }
  PayloadBuildOptions options;
  std::string message;
  ASSERT_EQ(BuilderBuild, ParseBuilderCommandLine(with({"--strict", "--allow-test-product", "--quiet", "--place",
                                                        "docs/*=plain"}), options, message)) << message;
  EXPECT_TRUE(options.strict && options.testProduct && options.quiet);
  ASSERT_EQ(1u, options.places.size());
  // The word plain is parsed to -1, the part number of a file beside the program.
  EXPECT_EQ(-1, options.places[0].second);
  // Help is returned even though the command line is complete and could be built.
  EXPECT_EQ(BuilderHelp, ParseBuilderCommandLine(with({"--help"}), options, message));
}

// A line refused for its value or its missing file gets its error only, not
// also a warning that reads as if the line were not there.
TEST_F(ScriptCheckTest, ARefusedLineGetsNoWarningBesideItsError)
{
  // from and to change the script; where they are empty it stays as it is, and missingFile removes
  // a product file instead. notWarned is a piece of the warning that would appear if the refused
  // line were treated as absent.
  const struct
  {
    const char *what, *from, *to, *missingFile, *notWarned;
  } cases[] = {
    {"a DirectX mode", "Q:directx:no", "Q:directx:off", nullptr, "DXSETUP.exe"},
    {"an OpenAL mode", "Q:openAL:no", "Q:openAL:maybe", nullptr, "OpenALwEAX.exe"},
    {"the uninstaller", "", "", "UnInstall.exe", "is installed by no F or D line"},
  };
  for (const auto &c : cases)
  {
    SetUp();
    std::string s = BaseScript;
    if (*c.from) s.replace(s.find(c.from), strlen(c.from), c.to);
    folder.Write("setup.dat", s);
    if (c.missingFile) std::filesystem::remove(folder.Path(std::string("product/") + c.missingFile));
    std::string error, report;
    EXPECT_FALSE(Build(error, &report)) << c.what;
    EXPECT_NE(std::string::npos, error.find(options.script + ":")) << c.what << ": " << error;
    // A refused line still counts as present. Without that, Q:directx:off would give an error for
    // its value and also the warning about DXSETUP.exe, as if no Q:directx line had been written.
    EXPECT_EQ(std::string::npos, report.find(c.notWarned)) << c.what << ":\n" << report;
  }
}

// Missing keys are listed in the order of their lines, not of their names.
TEST_F(ScriptCheckTest, MissingKeysAreListedByLine)
{
  folder.Write("setup.dat", std::string(BaseScript) + "X:manual.txt:$ZED\r\nX:manual.txt:$ABLE\r\n");
  std::string error;
  EXPECT_FALSE(Build(error));
  size_t zed = error.find(options.script + ":21: $ZED"), able = error.find(options.script + ":22: $ABLE");
  ASSERT_NE(std::string::npos, zed) << error;
  ASSERT_NE(std::string::npos, able) << error;
  EXPECT_LT(zed, able) << error;
}

// A quote left open in the table takes the rows after it into its text up
// to the next quote in the file: the builder names the row where that
// begins, also when no key of the script is lost (only the setup's own).
TEST_F(ScriptCheckTest, AnOpenQuoteThatSwallowsRowsIsNamed)
{
  folder.Write("SETUP.CSV", std::string(BaseTable) + "SHORE,\"The shore\r\nSETUP_DIALOG_TITLE,%0 Setup\r\n"
                            "TIDE,\"Tide\",\"Tide\"\r\n");
  std::string error, report;
  // The result is not checked: this table lacks the rows of SetupTexts, and the test is about the
  // report alone.
  Build(error, &report);
  EXPECT_NE(std::string::npos, report.find("warning: " + options.strings + ":6: the quoted text that opens here "
                                           "takes in line 7, which begins like the row of SETUP_DIALOG_TITLE"))
    << report;
  // Here the quote closes on the next line, which does not begin like a row, so a text of two
  // lines draws no warning.
  folder.Write("SETUP.CSV", std::string(BaseTable) + "SHORE,\"The shore\r\nof the isle\",Ufer\r\n");
  Build(error, &report);
  EXPECT_EQ(std::string::npos, report.find("the quoted text that opens here")) << "a text of two lines: " << report;
}

// An LF script (as scripts are kept in a repository) reaches the setup with
// CR LF line ends, and "L:" gets the byte count of everything it copies; a
// script without an L line gets one.
TEST_F(ScriptCheckTest, TheSetupGetsCrLfLinesAndTheByteCount)
{
  // With the line, the count goes in its place; without it, an L line is added at the end of the
  // script.
  for (bool withLine : {true, false})
  {
    SetUp();
    std::string s = Lf(BaseScript);
    if (!withLine) s.erase(s.find("L:\n"), 3);
    folder.Write("setup.dat", s);
    std::string error;
    ASSERT_TRUE(Build(error)) << error;
    std::string stored = Resource(folder.Read("out/setup.exe"), u"SETUP.DAT");
    std::string expected = BaseScript;
    // For the base product this is L:2457. The expected text is made from BaseScript with its CR
    // LF, so the comparison also shows that the line ends were put back.
    std::string count = "L:" + std::to_string(ProductBytes()) + "\r\n";
    if (withLine)
      expected.replace(expected.find("L:\r\n"), 4, count);
    else
      expected = std::string(BaseScript).erase(std::string(BaseScript).find("L:\r\n"), 4) + count;
    EXPECT_EQ(expected, stored);
    std::filesystem::remove_all(folder.Path("out"));
  }
}

// "Crédits du jeu.txt" written as UTF-8 on Linux: the file list and
// setup.crc hold its Windows-1252 form, its resource the name Windows looks
// for, and its setup.crc line keeps its CRC as the setup reads it.
TEST_F(ScriptCheckTest, NamesAreStoredInTheCodePage)
{
  std::string error;
  ASSERT_TRUE(Build(error)) << error;
  // In code page 1252 the accented letter is the single byte E9, where the UTF-8 file name has C3
  // A9.
  const std::string cp1252 = "Cr\xE9" "dits du jeu.txt";
  std::string container = folder.Read("out/setup.exe");
  std::string list = Resource(container, u"SETUP_FILE_LIST");
  AutoArray<SetupFileListEntry> entries;
  ASSERT_TRUE(ReadSetupFileList(list.data(), (uint32_t)list.size(), entries));
  bool listed = false;
  for (int i = 0; i < entries.Size(); i++) listed |= cp1252 == entries[i]._name.Data();
  EXPECT_TRUE(listed);
  // Resource names are UTF-16 and in upper case, accented letters included, so U+00E9 of the file
  // name is looked for as U+00C9.
  EXPECT_EQ("Quillmoor Studio\r\n", Resource(container, u"CR\u00C9DITS DU JEU.TXT"));
  std::istringstream crc(folder.Read("out/setup.crc"));
  std::string line;
  bool found = false;
  while (std::getline(crc, line))
  {
    // The name itself holds blanks, so the line cannot be split at its first one; CrcListNameEnd
    // finds the blank before the CRC.
    size_t end = CrcListNameEnd(line);
    if (end == std::string::npos || line.substr(0, end) != cp1252) continue;
    found = true;
    std::string text = "Quillmoor Studio\r\n";
    EXPECT_EQ(CCrc32::Compute(text.data(), text.size()), (uint32_t)strtoul(line.c_str() + end + 1, nullptr, 16));
  }
  EXPECT_TRUE(found) << folder.Read("out/setup.crc");

  // Another code page: the name is stored in its form.
  std::string cp1250;
  // The d is written as \x64 because after \xB3 a plain d would be read as part of the escape.
  ASSERT_TRUE(NameInCodePage("\xC5\x81\xC3\xB3\x64\xC5\xBA.txt", "1250", cp1250)); // "Łódź.txt"
  EXPECT_EQ("\xA3\xF3\x64\x9F.txt", cp1250);
  // Code page 1252 lacks the first and the last letter of the name, so the conversion fails
  // instead of storing a replacement character.
  EXPECT_FALSE(NameInCodePage("\xC5\x81\xC3\xB3\x64\xC5\xBA.txt", "1252", cp1250));
}

// The setup's reader keeps the CRC of every name the writer writes, blanks
// and all.
TEST(ScriptCheckCrcList, ANameWithBlanksKeepsItsCrc)
{
  // The last name ends in abc, which is itself a valid hexadecimal number, so a reader that took
  // the first number it found would cut the name short. The name has to end at the blank before
  // the CRC, however many blanks it holds itself.
  for (const char *name : {"readme.txt", "data\\a b c.dat", "Cr\xE9" "dits du jeu.txt", "ends in hex abc"})
  {
    std::string line = CrcListLine(name, 0x0BADF00D);
    ASSERT_EQ("\r\n", line.substr(line.size() - 2));
    line.resize(line.size() - 1); // the reader drops the LF, keeps the CR
    size_t end = CrcListNameEnd(line);
    ASSERT_NE(std::string::npos, end) << name;
    EXPECT_EQ(name, line.substr(0, end));
    EXPECT_EQ(0x0BADF00Du, (uint32_t)strtoul(line.c_str() + end + 1, nullptr, 16)) << name;
  }
  // A line with text after the number keeps the older reading.
  std::string trailing = "maps\\a.map 1a2b trailing";
  // The last word is no number, so the split falls on the first blank, after the 10 characters of
  // maps\a.map. A line without a blank has no name end.
  EXPECT_EQ(10u, CrcListNameEnd(trailing));
  EXPECT_EQ(std::string::npos, CrcListNameEnd("noblank"));
}

// docs/minimal: the script beside docs/script.md builds without a warning
// (with stand-ins for the game and the uninstaller).
TEST(ScriptCheckMinimal, TheMinimalExampleBuilds)
{
  ScratchFolder folder{"minimal"};
  folder.Write("setup.exe", Program(Blob(TestKeyBlob, sizeof TestKeyBlob)));
  for (const char *name : {"TinyQuest.exe", "UnInstall.exe", "UnInstall.csv", "levels/meadow.lvl", "levels/cave.lvl"})
    folder.Write(std::string("product/") + name, std::string("stand-in for ") + name);
  PayloadBuildOptions options;
  options.program = folder.Path("setup.exe");
  // The script and the table are the files of docs/minimal themselves, so an edit there that draws
  // a warning fails this test. The test-product option is not set, so the rules for a shipped
  // product apply.
  options.script = std::string(MINIMAL_EXAMPLE) + "/setup.dat";
  options.strings = std::string(MINIMAL_EXAMPLE) + "/SETUP.CSV";
  options.key = PAYLOAD_TEST_KEY;
  options.product = folder.Path("product");
  options.out = folder.Path("out");
  std::ostringstream report;
  std::string error;
  ASSERT_TRUE(BuildPayload(options, report, error)) << error;
  EXPECT_EQ(std::string::npos, report.str().find("warning")) << report.str();
  EXPECT_NE(std::string::npos, report.str().find("(counted by the builder)")) << report.str();
  EXPECT_TRUE(std::filesystem::exists(folder.Path("out/setup.exe")));
  EXPECT_TRUE(std::filesystem::exists(folder.Path("out/setup.crc")));
}

// Every text key the setup's code and dialogs name is in docs/minimal's
// table, which the script guide gives as the table with every key, and in
// the builder's list of the setup's keys that checks a product's table.
TEST(ScriptCheckMinimal, TheMinimalTableHasEveryKeyTheSetupNames)
{
  std::set<std::string> named;
  // Matches a key either as a whole quoted string, with or without a leading $, or after a $
  // anywhere in a text. The first form fills group 1 and the second group 3, since groups 2 and 4
  // are the inner alternatives; the loop below takes whichever matched. A quoted
  // $SETUP_STR_RESULT_ERROR gives SETUP_STR_RESULT_ERROR through group 1.
  const std::regex key("\"\\$?(SETUP_(STR|WIZARD|RESULTOK|DIALOG|INSERT)_[A-Z0-9_]+)\"|\\$(SETUP_(STR|WIZARD|RESULTOK|DIALOG|INSERT)_[A-Z0-9_]+)");
  const std::filesystem::path setupSources = std::filesystem::path(MINIMAL_EXAMPLE) / ".." / ".." / "Setup" / "Setup";
  for (const auto &entry : std::filesystem::recursive_directory_iterator(setupSources))
  {
    const std::string path = entry.path().generic_string();
    const std::string ext = entry.path().extension().string();
    // Folders of test code are skipped, so a key named only in a test is not demanded of the
    // table; of the rest, C++ sources and resource scripts are searched. The folder names are
    // compared with slashes, which generic_string gives on Windows too.
    if (!entry.is_regular_file() || path.find("/tests/") != std::string::npos || path.find("/uitest/") != std::string::npos ||
        path.find("/testing/") != std::string::npos || path.find("/fuzz/") != std::string::npos ||
        (ext != ".cpp" && ext != ".hpp" && ext != ".rc"))
      continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string content = text.str();
    for (std::sregex_iterator m(content.begin(), content.end(), key), end; m != end; ++m)
      named.insert((*m)[1].matched ? (*m)[1].str() : (*m)[3].str());
  }
  // Guards against a search that finds too little, for example after a change to the pattern or
  // the folders: the loop below would then pass without checking much.
  ASSERT_GT(named.size(), 40u);
  std::ifstream table(std::string(MINIMAL_EXAMPLE) + "/SETUP.CSV");
  std::set<std::string> inTable;
  // The key is the part before the first comma. A line that continues a quoted text also lands in
  // the set, which does not disturb a test of membership.
  for (std::string line; std::getline(table, line);) inTable.insert(line.substr(0, line.find(',')));
  const std::vector<std::string> listed = SetupTextKeys();
  // The summary page's texts: the page is never shown.
  const std::set<std::string> neverShown = {"SETUP_WIZARD_RES_TITLE", "SETUP_STR_RESUME_DIRECOTRY",
                                            "SETUP_STR_RESUME_DIRECTX", "SETUP_STR_RESUME_DIRECTX_VER"};
  for (const std::string &k : named)
  {
    EXPECT_TRUE(inTable.count(k)) << k << " is not in docs/minimal/SETUP.CSV";
    // The texts of the page that is not shown have to be in the table but need not be in the
    // builder's list.
    if (!neverShown.count(k))
    {
      EXPECT_NE(listed.end(), std::find(listed.begin(), listed.end(), k)) << k << " is not in the builder's list";
    }
  }
}

// Scripts and tables of random lines built from the characters that matter
// (colons, "$", quotes, line ends, bytes from 128 up): a verdict every time,
// never a crash.
TEST(ScriptCheckRandom, AnyInputGetsAVerdict)
{
  // The fixed seed gives the same inputs on each run, so a round that fails can be repeated by its
  // number.
  std::mt19937 random(40);
  const std::string alphabet = "FDSQULACEOWTXZPIJRGBM:$\"\\,;/ \r\n#\x01\xC3\xA9\xFF\x80.gzxyes";
  auto text = [&](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; i++) s += alphabet[random() % alphabet.size()];
    return s;
  };
  ScriptCheckInput input;
  input.scriptPath = "setup.dat";
  input.stringsPath = "SETUP.CSV";
  // The paths do not exist, so a check that wants to read a product file has to cope with one it
  // cannot open.
  input.product = {{"game.exe", "/nonexistent/game.exe", 1, 10}, {"data\\a.txt", "/nonexistent/a", -1, 5}};
  for (int round = 0; round < 300; round++)
  {
    input.script = text(random() % 400);
    // Two rounds of three get a valid language row and one key, so that the random rows after them
    // are reached; the others are random from the first byte and exercise the handling of a table
    // without a proper header.
    input.strings = round % 3 ? "LANGUAGE,English,German\r\nKEY,a,b\r\n" + text(random() % 100) : text(random() % 200);
    ScriptCheckResult result;
    bool ok = CheckScript(input, result);
    // The return value and the error list must agree: true exactly when there is no error.
    EXPECT_EQ(ok, result.errors.empty()) << round;
  }
}
