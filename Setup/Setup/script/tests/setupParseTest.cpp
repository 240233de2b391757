/*
 * Parses setup scripts given as lines of text and checks what TokenizeLine and ParseScript leave
 * in a CSetupObject, such as the copy queue, shortcuts, uninstall logs, pictures, options and CRC
 * list. Each line has to be added to _scriptLines and tokenized before ParseScript reads the
 * tokens. Some lines change the state that later ones are read under, such as the current disc and
 * the open uninstall logs, so their order matters. Files, registry, environment and message boxes
 * come from a fake system. A script parses only with a total size above zero, hence the many L
 * lines.
 */
#include "Setup/Platform/testing/fakeSystem.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/payload/setupPayload.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "Setup/Setup/tests/payloadResources.hpp"
#include "Setup/Setup/tests/setupTestHelpers.hpp"
#include "enginelib/DataSignatures/dsSha256.hpp"
#include "foundation/testing/captureSink.hpp"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

namespace
{
class ParseTest : public testing::Test
{
protected:
  void SetUp() override
  {
    LoadTestTable("LANGUAGE,English\nSETUP_SHORTCUT,Play Frostvale\nGROUP,Frostvale Games\n");
    // The files of these scripts are plain ones beside the setup, which
    // then ships its CRC list (empty here) as well.
    _fake.AddFile(Sys().GetCurrentFolder() + CSTR("\\setup.crc"));
    // For the tests that set _sourceDir to C:\Src\, where the list is then looked for.
    _fake.AddFile(CSTR("C:\\Src\\setup.crc"));
  }
  void TearDown() override
  {
    ClearTestTables();
  }
  // Tokenizes and parses the lines; the result of ParseScript.
  bool Parse(const std::vector<std::string> &lines)
  {
    for (const std::string &line : lines) _setup._scriptLines.Add(W(line.c_str()));
    for (int i = 0; i < _setup._scriptLines.GetSize(); i++) _setup.TokenizeLine(i);
    return _setup.ParseScript();
  }
  CSetupFileItem *Queue(int i) { return static_cast<CSetupFileItem *>(_setup._copyQueue[i]); }
  // Writes each queued item as source, target, condition, base folder, number of logs and part. A
  // part of -1 stands for a file that the payload's file list does not place in a part, such as a
  // loose one.
  std::vector<std::string> QueueTexts()
  {
    std::vector<std::string> out;
    for (int i = 0; i < _setup._copyQueue.GetSize(); i++)
    {
      CSetupFileItem *item = Queue(i);
      out.push_back(U8(item->_source) + ">" + U8(item->_target) + "|" + U8(item->_condition) + "|" +
                    U8(item->_baseFolder) + "|" + std::to_string(item->_logs.GetSize()) + "|" +
                    std::to_string(item->_part));
    }
    return out;
  }

  SetupGlobalsScope _globals;
  // Declared before _system, which points to it, and before _setup: members are destroyed in
  // reverse order, so the fake is still there while both of them end.
  FakeSystem _fake;
  ScopedReplacement<ISystem> _system{SetSystem, &_fake};
  CSetupObject _setup;
};

// Fields are split at every colon, so F:a: has an empty third field and :x an empty first one.
// Table keys are replaced here already, while %0 stays because the name comes only with the A
// line, which the parse reads later.
TEST_F(ParseTest, TokenizeLine)
{
  struct Case
  {
    const char *line;
    std::vector<std::string> fields;
  } cases[] = {
    {"F:a:b", {"F", "a", "b"}},
    {"F:a:", {"F", "a", ""}},
    {"F", {"F"}},
    {":x", {"", "x"}},
    {"S:$SETUP_SHORTCUT:game.exe", {"S", "Play Frostvale", "game.exe"}},
    {"G:$GROUP %0", {"G", "Frostvale Games %0"}},
  };
  for (const Case &c : cases)
  {
    CSetupObject setup;
    setup._scriptLines.Add(W(c.line));
    setup.TokenizeLine(0);
    ASSERT_EQ(setup._scriptTokens.Size(), 1);
    std::vector<std::string> got;
    for (int i = 0; i < setup._scriptTokens[0].Size(); i++) got.push_back(U8(setup._scriptTokens[0].Field(i)));
    EXPECT_EQ(got, c.fields) << c.line;
  }
}

TEST_F(ParseTest, SimpleCommands)
{
  CaptureSink sink;
  // The A, G and R lines keep the colons after their first field as part of the value. In the J
  // line the newline and the byte 0x7F each become a blank. Comments, a line with an empty command
  // and the unknown K line are passed over.
  EXPECT_TRUE(Parse({"A:Frostvale: Gold", "B:files.lst", "G:Studio:Games", "J:Vel\nmora\x7F", "L:0x1000", "M:bin\\game.exe",
                     "R:Software\\Frostvale", "R:Software\\Frostvale:2", "Z:TRUE", "; comment", "// comment",
                     ":ignored", "K:unknown"}));
  EXPECT_EQ(U8(GAppName), "Frostvale: Gold");
  EXPECT_EQ(U8(_setup._installedListName), "files.lst");
  EXPECT_EQ(U8(_setup._startMenuGroup), "Studio:Games");
  EXPECT_EQ(U8(_setup._folderName), "Vel mora ") << "no control character reaches a folder name";
  EXPECT_EQ(_setup._totalBytes, 0x1000);
  EXPECT_EQ(U8(_setup._mainProgram), "bin\\game.exe");
  ASSERT_EQ(_setup._productKeys.GetSize(), 2);
  EXPECT_EQ(U8(_setup._productKeys[1]), "Software\\Frostvale:2");
  EXPECT_TRUE(_setup._showSetupMode);
  EXPECT_TRUE(_fake.Boxes().empty()) << "no warnings outside debug mode";
}

// The number is read with C prefixes and up to the first character that does not fit: 0x10 is 16,
// 010 is 8 and 12abc is 12. The total is 64 bits wide, as 5000000000 shows. Text without a number,
// a missing field and 0 all leave 0 and make the parse fail.
TEST_F(ParseTest, TotalSize)
{
  struct Case
  {
    const char *line;
    bool ok;
    int64_t total;
  } cases[] = {
    {"L:4000", true, 4000},   {"L:0x10", true, 16},      {"L:010", true, 8},  {"L:12abc", true, 12},
    {"L:abc", false, 0},      {"L:", false, 0},          {"L:0", false, 0},   {"L:5000000000", true, 5000000000LL},
    {"L", false, 0},          {"L: 7", true, 7},
  };
  for (const Case &c : cases)
  {
    CSetupObject setup;
    setup._scriptLines.Add(W(c.line));
    setup.TokenizeLine(0);
    EXPECT_EQ(setup.ParseScript(), c.ok) << c.line;
    EXPECT_EQ(setup._totalBytes, c.total) << c.line;
  }
}

TEST_F(ParseTest, DefaultProductKeyAndDebugWarnings)
{
  _setup._debug = true;
  _fake.QueueAnswer(SysConst::IdOk);
  // No R line is given, so one default product key is added. K:what and /a comment each bring up a
  // box, while /x:/y and ;quiet do not.
  EXPECT_TRUE(Parse({"L:1", "K:what", "/a comment", "/x:/y", ";quiet"}));
  ASSERT_EQ(_setup._productKeys.GetSize(), 1);
  EXPECT_EQ(U8(_setup._productKeys[0]), "Software\\Velmora Interactive");
  std::vector<FakeSystem::MessageBoxCall> boxes = _fake.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(U8(boxes[0].text), "Warning: The following setup.dat line was not recognized as command\n\nK:what");
  EXPECT_EQ(U8(boxes[1].text), "Warning: The following setup.dat line was not recognized as command\n\n/a comment");
  EXPECT_EQ(boxes[0].flags, SysConst::MbOk);
}

// C adds a condition as the last field, which keeps its colons, and P puts a path macro and a
// folder in front. The modifiers have to be capitals: Fp is read as a plain F, so no base folder
// is set. The command letter itself may be small.
TEST_F(ParseTest, FileCopies)
{
  _fake.SeedString(RegRoot::CurrentUser, W("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"),
                   W("Personal"), W("D:\\Docs\\"));
  _fake.SetEnvironment(W("temp"), W("C:\\Temp"));
  // The list's entry is a path, a size and a part; the F line for data\game.exe takes part 2 from
  // it and the other files get -1.
  AddPayloadFileList(_fake, {{RString("data\\game.exe"), 10, 2}});
  // Copies made by F lines take the logs current at that point; the X line's copy takes none.
  _setup._currentLogs.Add(W("main.log"));
  // F:only lacks a target and is dropped without failing the parse, so the nine lines after L give
  // eight items.
  EXPECT_TRUE(Parse({"L:1", "F:data\\game.exe:bin\\game.exe", "f:a.txt:b:c.txt", "Fp:src:dst",
                     "FC:cfg.ini:cfg.ini:!cfg.ini", "FC:x:y:cond:with:colons",
                     "FPC:documents:Frostvale:save.dat:save.dat:!save.dat", "FP:temp:unpack:tool.exe:tool.exe",
                     "F:only", "X:setup.ini:C:\\Windows\\x.ini"}));
  EXPECT_EQ(QueueTexts(), (std::vector<std::string>{
                            "data\\game.exe>bin\\game.exe|||1|2",
                            "a.txt>b:c.txt|||1|-1",
                            "src>dst|||1|-1",
                            "cfg.ini>cfg.ini|!cfg.ini||1|-1",
                            "x>y|cond:with:colons||1|-1",
                            "save.dat>save.dat|!save.dat|D:\\Docs\\Frostvale|1|-1",
                            "tool.exe>tool.exe||C:\\Temp\\unpack|1|-1",
                            "setup.ini>C:\\Windows\\x.ini|||0|-1",
                          }));

  // A base folder that does not fit once expanded fails the parse; it is
  // never cut to another folder's name.
  CSetupObject tooLong;
  tooLong._scriptLines.Add(W("L:1"));
  tooLong._scriptLines.Add(W(("FP:temp:" + std::string(255, 'd') + ":a:b").c_str()));
  tooLong.TokenizeLine(0);
  tooLong.TokenizeLine(1);
  CaptureSink sink;
  EXPECT_FALSE(tooLong.ParseScript());
  EXPECT_EQ(tooLong._copyQueue.GetSize(), 0);
}

// With a file list present, a D line takes its files from that list and not from the disk. Folder
// names are compared without regard to case and as a plain prefix, the rest being appended to the
// target: with D:data:game, database\c.bin becomes gamebase\c.bin. N leaves out the logs, C adds a
// condition, and the DISC2 entry is passed over while no disc is current.
TEST_F(ParseTest, DirectoryCopyFromTheFileList)
{
  AddPayloadFileList(_fake, {
    {RString("data\\a.bin"), 1, 1},   {RString("DATA\\sub\\b.bin.gz"), 2, 0}, {RString("database\\c.bin"), 3, -1},
    {RString("other\\d.bin"), 4, 1},  {RString("DISC2:maps\\e.map"), 5, 3},
  });
  _setup._currentLogs.Add(W("main.log"));
  EXPECT_TRUE(Parse({"L:1", "D:data:game", "DN:other:extra", "DC:data\\sub:x:flag.txt"}));
  EXPECT_EQ(QueueTexts(), (std::vector<std::string>{
                            "data\\a.bin>game\\a.bin|||1|1",
                            "DATA\\sub\\b.bin.gz>game\\sub\\b.bin|||1|0",
                            "database\\c.bin>gamebase\\c.bin|||1|-1",
                            "other\\d.bin>extra\\d.bin|||0|1",
                            "DATA\\sub\\b.bin.gz>x\\b.bin|flag.txt||1|0",
                          }));
  EXPECT_EQ(Queue(1)->_size, 2u);
}

// A file of a disc is the list's entry of that disc, never a payload file
// of the same name; one the list does not name comes loose from the disc.
TEST_F(ParseTest, FileCopiesOnADisc)
{
  AddPayloadFileList(_fake, {{RString("DISC2:maps\\e.map"), 5, 3}, {RString("maps\\f.map"), 6, 1}});
  // The C line makes DISC2 current for the lines after it. The same maps\f.map is therefore part 1
  // before it and -1 after it, and maps\e.map finds the entry DISC2:maps\e.map with part 3.
  EXPECT_TRUE(Parse({"L:1", "F:maps\\f.map:before.map", "C:DISC2:disc2.txt:content", "F:maps\\f.map:f.map",
                     "F:maps\\e.map:e.map", "X:maps\\f.map:notes.map"}));
  EXPECT_EQ(QueueTexts(), (std::vector<std::string>{"maps\\f.map>before.map|||0|1", "maps\\f.map>f.map|||0|-1",
                                                     "maps\\e.map>e.map|||0|3", "maps\\f.map>notes.map|||0|-1"}));
}

TEST_F(ParseTest, DirectoryCopyOnADisc)
{
  AddPayloadFileList(_fake, {{RString("DISC2:maps\\e.map"), 5, 3}, {RString("maps\\f.map"), 6, 1}});
  // The disc's folder is the rest of the C line, colons included. D:maps then picks only the
  // entries marked DISC2:, so the payload's own maps\f.map is left out.
  EXPECT_TRUE(Parse({"L:1", "C:DISC2:disc2.txt:content:more", "D:maps:levels"}));
  ASSERT_EQ(_setup._discs.GetSize(), 1);
  EXPECT_EQ(U8(_setup._discs[0]->_folder), "content:more");
  EXPECT_EQ(_setup._currentDisc, nullptr) << "the parse ends without a current disc";
  EXPECT_EQ(QueueTexts(), (std::vector<std::string>{"DISC2:maps\\e.map>levels\\e.map|||0|3"}));
  EXPECT_EQ(Queue(0)->_disc, _setup._discs[0]);

  // A disc without a file list: one directory item, expanded later.
  FakeSystemScope noList;
  CSetupObject setup;
  setup._scriptLines.Add(W("L:1"));
  setup._scriptLines.Add(W("C:DISC3:m.txt:data"));
  setup._scriptLines.Add(W("DC:maps:levels:!x"));
  for (int i = 0; i < 3; i++) setup.TokenizeLine(i);
  EXPECT_TRUE(setup.ParseScript());
  ASSERT_EQ(setup._copyQueue.GetSize(), 1);
  CSetupFileItem *item = static_cast<CSetupFileItem *>(setup._copyQueue[0]);
  EXPECT_TRUE(item->_isDirectory);
  EXPECT_EQ(item->_disc, setup._discs[0]);
  EXPECT_EQ(U8(item->_condition), "!x");

  CSetupObject shortDisc;
  shortDisc._scriptLines.Add(W("L:1"));
  shortDisc._scriptLines.Add(W("C:DISC3:m.txt"));
  for (int i = 0; i < 2; i++) shortDisc.TokenizeLine(i);
  EXPECT_FALSE(shortDisc.ParseScript()) << "a C line needs four fields";
}

// Without a file list the D line walks the folder under _sourceDir. Names that start with a dot
// are left out, files and folders alike, and a folder link is not followed, so nothing from
// C:\Outside is queued. pack.gz keeps its name as the source and loses the suffix in the target.
TEST_F(ParseTest, DirectoryWalk)
{
  _fake.AddFile(W("C:\\Src\\data\\a.txt"), "a");
  _fake.AddFile(W("C:\\Src\\data\\pack.gz"), "p");
  _fake.AddFile(W("C:\\Src\\data\\.hidden"), "h");
  _fake.AddFile(W("C:\\Src\\data\\sub\\b.txt"), "b");
  _fake.AddFile(W("C:\\Src\\data\\.svn\\entries"), "e");
  _fake.AddFile(W("C:\\Outside\\secret.txt"), "s");
  _fake.AddFolderLink(W("C:\\Src\\data\\link"), W("C:\\Outside"));
  _setup._sourceDir = W("C:\\Src\\");
  EXPECT_TRUE(Parse({"L:1", "D:data:game"}));
  std::vector<std::string> got = QueueTexts();
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"data\\a.txt>game\\a.txt|||0|-1", "data\\pack.gz>game\\pack|||0|-1",
                                           "data\\sub\\b.txt>game\\sub\\b.txt|||0|-1"}));
}

TEST_F(ParseTest, DirectoryWalkStopsDeep)
{
  std::string path = "C:\\Src\\deep";
  // Seventy levels are more than the walk goes down. It then reports once and leaves bottom.txt
  // out, while top.txt is still queued and the parse succeeds.
  for (int i = 0; i < 70; i++) path += "\\d";
  _fake.AddFile(W((path + "\\bottom.txt").c_str()));
  _fake.AddFile(W("C:\\Src\\deep\\top.txt"));
  _setup._sourceDir = W("C:\\Src\\");
  CaptureSink sink;
  EXPECT_TRUE(Parse({"L:1", "D:deep:t"}));
  EXPECT_EQ(QueueTexts(), (std::vector<std::string>{"deep\\top.txt>t\\top.txt|||0|-1"}));
  EXPECT_EQ(sink.Texts(CaptureSink::Report).size(), 1u);
}

TEST_F(ParseTest, FinishActions)
{
  std::vector<std::string> lines = {"L:1"};
  // Twelve actions in three forms are offered; those past MaxFinishActions are dropped without
  // failing the parse.
  for (int i = 0; i < 12; i++) lines.push_back((i % 3 == 0 ? "E:+:A:createdesktop" : i % 3 == 1 ? "o:-:D:readme.txt|Read" : "W:+:S:fix.exe") + std::string(i == 11 ? "x" : ""));
  EXPECT_TRUE(Parse(lines));
  ASSERT_EQ(_setup._finishActions.GetSize(), CSetupObject::MaxFinishActions);
  // The action is kept as the whole script line, its command letter in the case it was written in.
  EXPECT_EQ(U8(*static_cast<CString *>(_setup._finishActions[1])), "o:-:D:readme.txt|Read");
}

TEST_F(ParseTest, InstallFolder)
{
  _fake.SetEnvironment(W("ProgramFiles"), W("C:\\Program Files"));
  _fake.SeedString(RegRoot::LocalMachine, W("Software\\Frostvale"), W("MAIN"), W("E:\\Games\\Frostvale"));
  _fake.SeedString(RegRoot::LocalMachine, W("Software\\Long"), W("MAIN"), W(std::string(300, 'x').c_str()));
  _fake.SeedDword(RegRoot::LocalMachine, W("Software\\Number"), W("MAIN"), 7);
  struct Case
  {
    const char *line;
    const char *installDir;
  } cases[] = {
    {"I:S:Velmora\\Frostvale", "C:\\Program Files\\Velmora\\Frostvale"},
    {"I:S:Velmora\\Frostvale:Software\\Frostvale:MAIN", "E:\\Games\\Frostvale"},
    {"I:S:Velmora\\Frostvale:Software\\Frostvale:MAIN:Addon\\", "E:\\Games\\Frostvale\\Addon"},
    {"I:S:Velmora\\Frost\nvale", "C:\\Program Files\\Velmora\\Frost vale"},
    {"I:S:Velmora\\Frostvale:Software\\Frostvale:MAIN:Add\ton\\", "E:\\Games\\Frostvale\\Add on"},
    {"I:S:Velmora\\Frostvale:Software\\Missing:MAIN", "C:\\Program Files\\Velmora\\Frostvale"},
    {"I:S:Velmora\\Frostvale:Software\\Long:MAIN", "C:\\Program Files\\Velmora\\Frostvale"},
    {"I:S:Velmora\\Frostvale:Software\\Number:MAIN", "C:\\Program Files\\Velmora\\Frostvale"},
    {"I:N:D:\\Games\\Frostvale", "D:\\Games\\Frostvale"},
    {"I:N:D:\\Games:Software\\Frostvale:MAIN", "E:\\Games\\Frostvale"},
    {"I:other:relative\\path", "relative\\path"},
  };
  for (const Case &c : cases)
  {
    CSetupObject setup;
    setup._scriptLines.Add(W("L:1"));
    setup._scriptLines.Add(W(c.line));
    setup.TokenizeLine(0);
    setup.TokenizeLine(1);
    EXPECT_TRUE(setup.ParseScript()) << c.line;
    EXPECT_EQ(U8(setup._installDir), c.installDir) << c.line;
  }
}

// A picture's threshold is the total times the weights before it, divided by the sum of all: 1, 1,
// 2 of 4000 give 0, 1000 and 2000. Negative, infinite and unreadable weights count as 0, as 3, -1,
// 1 shows with 0, 3000 and 3000. A sum of 0, or one that overflows as 1e308 twice does, leaves
// every threshold at 0. With 0.5, 0.5 of 3 the second one, 1.5, is rounded to 2.
TEST_F(ParseTest, Pictures)
{
  struct Case
  {
    std::vector<std::string> weights;
    int64_t total;
    std::vector<int64_t> thresholds;
  } cases[] = {
    {{"1", "1", "2"}, 4000, {0, 1000, 2000}},
    {{"0", "0"}, 4000, {0, 0}},
    {{"-1", "3"}, 3000, {0, 0}},
    {{"3", "-1", "1"}, 4000, {0, 3000, 3000}},
    {{"abc", "2"}, 100, {0, 0}},
    {{"inf", "1"}, 100, {0, 0}},
    {{"nan", "1"}, 100, {0, 0}},
    {{"1e308", "1e308", "1"}, 100, {0, 0, 0}},
    {{"0.5", "0.5"}, 3, {0, 2}},
  };
  for (const Case &c : cases)
  {
    CSetupObject setup;
    setup._sourceDir = W("C:\\Src\\");
    setup._scriptLines.Add(W(("L:" + std::to_string(c.total)).c_str()));
    for (const std::string &w : c.weights) setup._scriptLines.Add(W(("P:slide.bmp:" + w).c_str()));
    for (int i = 0; i < setup._scriptLines.GetSize(); i++) setup.TokenizeLine(i);
    EXPECT_TRUE(setup.ParseScript());
    std::vector<int64_t> got;
    for (int i = 0; i < setup._pictures.GetSize(); i++) got.push_back(static_cast<CPictureItem *>(setup._pictures[i])->_threshold);
    EXPECT_EQ(got, c.thresholds) << c.weights[0];
  }
  CSetupObject setup;
  setup._sourceDir = W("C:\\Src\\");
  setup._scriptLines.Add(W("P:slides\\one.bmp:2.5"));
  setup.TokenizeLine(0);
  // There is no L line, so the parse fails and its result is not looked at; the picture is read
  // all the same.
  setup.ParseScript();
  ASSERT_EQ(setup._pictures.GetSize(), 1);
  CPictureItem *p = static_cast<CPictureItem *>(setup._pictures[0]);
  EXPECT_EQ(U8(p->_path), "C:\\Src\\slides\\one.bmp");
  EXPECT_EQ(p->_weight, 2.5);
  EXPECT_TRUE(setup._payloadBankExtracted) << "the data bank is unpacked for pictures";
}

// A picture beside the program is loaded only while nothing requires the
// shipped files' digests, or the list trusts it: an untrusted file is
// never opened as a bitmap. A file that is no bitmap leaves the picture
// without one.
TEST_F(ParseTest, PicturesBesideTheProgramLoadOnlyWhenTrusted)
{
  struct Case
  {
    const char *data;
    bool digestsRequired;
    bool loaded;
  } cases[] = {
    {"BM bitmap", false, true},
    {"BM bitmap", true, false},
    {"no bitmap", false, false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.data << " " << c.digestsRequired);
    _fake.AddFile(CSTR("C:\\Src\\slide.bmp"), c.data);
    // The fake's list of loaded bitmaps grows over all rows, so only the difference belongs to
    // this one.
    const size_t loadedBefore = _fake.LoadedBitmaps().size();
    CSetupObject setup;
    setup._sourceDir = W("C:\\Src\\");
    setup._trust.shippedDigestsRequired = c.digestsRequired;
    setup._scriptLines.Add(W("P:slide.bmp:1"));
    setup.TokenizeLine(0);
    setup.ParseScript();
    ASSERT_EQ(setup._pictures.GetSize(), 1);
    CPictureItem *p = static_cast<CPictureItem *>(setup._pictures[0]);
    EXPECT_EQ(p->_bitmap != nullptr, c.loaded);
    EXPECT_EQ(_fake.LoadedBitmaps().size() - loadedBefore, c.loaded ? 1u : 0u);
  }
}

TEST_F(ParseTest, Shortcuts)
{
  _setup._currentLogs.Add(W("main.log"));
  EXPECT_TRUE(Parse({"L:1", "S:$SETUP_SHORTCUT:bin\\game.exe", "SCAILD:cond.txt:Name:-window:bin\\g.exe:icon.ico:3",
                     "ST:SendName:target.exe:surplus", "SL:Short", "SAZ:n:args:t", "Sa:n:t"}));
  ASSERT_EQ(_setup._startMenuShortcuts.GetSize(), 4);
  ASSERT_EQ(_setup._desktopShortcuts.GetSize(), 1);
  ASSERT_EQ(_setup._sendToShortcuts.GetSize(), 1);
  // Puts the fields in the order condition, source, arguments, target, icon, icon index, number of
  // logs; the index is -1 where the line gives no icon.
  auto text = [](CObject *o) {
    CSetupFileItem *i = static_cast<CSetupFileItem *>(o);
    return U8(i->_condition) + "|" + U8(i->_source) + "|" + U8(i->_arguments) + "|" + U8(i->_target) + "|" +
           U8(i->_icon) + "|" + std::to_string(i->_iconIndex) + "|" + std::to_string(i->_logs.GetSize());
  };
  EXPECT_EQ(text(_setup._startMenuShortcuts[0]), "|Play Frostvale||bin\\game.exe||-1|1");
  EXPECT_EQ(text(_setup._desktopShortcuts[0]), "cond.txt|Name|-window|bin\\g.exe|icon.ico|3|1");
  EXPECT_EQ(text(_setup._sendToShortcuts[0]), "|SendName||target.exe||-1|1");
  EXPECT_EQ(text(_setup._startMenuShortcuts[1]), "|Short||||-1|1");
  EXPECT_EQ(text(_setup._startMenuShortcuts[2]), "|n|args|t||-1|1");
  EXPECT_EQ(text(_setup._startMenuShortcuts[3]), "|n||t||-1|1") << "lower-case modifiers are not recognised";
}

// With one field T names the path; with two the first has to be R, in either case, which makes the
// check required. Other forms, such as T:C:game.exe or T:R:a:b, leave the path empty and the check
// not required.
TEST_F(ParseTest, TargetCheck)
{
  struct Case
  {
    const char *line;
    const char *path;
    bool required;
  } cases[] = {
    {"T:game.exe", "game.exe", false}, {"T:R:game.exe", "game.exe", true}, {"T:r:game.exe", "game.exe", true},
    {"T:C:game.exe", "", false},       {"T:R:a:b", "", false},             {"T", "", false},
  };
  for (const Case &c : cases)
  {
    CSetupObject setup;
    setup._scriptLines.Add(W(c.line));
    setup.TokenizeLine(0);
    setup.ParseScript();
    EXPECT_EQ(U8(setup._targetCheckPath), c.path) << c.line;
    EXPECT_EQ(setup._targetCheckRequired, c.required) << c.line;
  }
}

TEST_F(ParseTest, UninstallData)
{
  // The uninstall logs work as a stack: U:D and U:X open one, U:N closes the newest, and a U:N
  // with none open does nothing. F:a:b is recorded in UnInstall.log alone, F:c:d also in the
  // editor's log, and F:e:f again in the first one only. U:U:a:b has a field too many and leaves
  // marker.txt in place; U:x:y:z opens no log.
  EXPECT_TRUE(Parse({"L:1", "U:N", "U:D:UnInstall.exe:Frostvale:Frostvale: the Game", "F:a:b", "A:Frostvale",
                     "U:d:Tools\\Editor.v2.exe:FrostvaleEditor:Editor", "F:c:d", "U:N", "F:e:f", "U:S:saves",
                     "U:F:temp\\x.tmp", "U:U:marker.txt", "U:U:a:b", "U:P:Frostvale:Saves", "U:x:y:z",
                     "U:X:.hidden:name:Display", "A:Frostvale 2"}));
  ASSERT_EQ(_setup._uninstallLogs.GetSize(), 3);
  CSetupLogFileItem *first = static_cast<CSetupLogFileItem *>(_setup._uninstallLogs[0]);
  CSetupLogFileItem *second = static_cast<CSetupLogFileItem *>(_setup._uninstallLogs[1]);
  CSetupLogFileItem *third = static_cast<CSetupLogFileItem *>(_setup._uninstallLogs[2]);
  EXPECT_EQ(U8(first->_name), "UnInstall.log");
  EXPECT_EQ(U8(first->_registrationName), "Frostvale");
  EXPECT_EQ(U8(first->_displayName), "Frostvale: the Game");
  EXPECT_TRUE(first->_installDirRelative);
  EXPECT_EQ(first->_recordingLogs.GetSize(), 1);
  // Only the last extension gives way to .log, so Editor.v2.exe becomes Editor.v2.log.
  EXPECT_EQ(U8(second->_name), "Tools\\Editor.v2.log");
  // An uninstall log counts itself: the first one, opened alone, has one entry, and this one has
  // UnInstall.log besides.
  ASSERT_EQ(second->_recordingLogs.GetSize(), 2);
  EXPECT_EQ(U8(second->_recordingLogs[0]), "UnInstall.log");
  EXPECT_EQ(U8(third->_name), ".hidden.log") << "a dot in first place is no extension";
  EXPECT_FALSE(third->_installDirRelative);
  EXPECT_EQ(Queue(0)->_logs.GetSize(), 1);
  EXPECT_EQ(Queue(1)->_logs.GetSize(), 2);
  EXPECT_EQ(Queue(2)->_logs.GetSize(), 1) << "U:N popped the editor's log";
  EXPECT_EQ(U8(_setup._deleteFolders[0]), "saves");
  EXPECT_EQ(U8(_setup._deleteFiles[0]), "temp\\x.tmp");
  EXPECT_EQ(U8(_setup._upgradeMarker), "marker.txt");
  EXPECT_EQ(U8(_setup._userDataRecords[0]), "Frostvale:Saves");
  // The A lines: the logs current at each, appended each time.
  ASSERT_EQ(_setup._integrationLogs.GetSize(), 3);
  // The first A line adds UnInstall.log; the second finds it still open together with .hidden.log
  // and adds both, so a name can appear twice.
  EXPECT_EQ(U8(_setup._integrationLogs[0]), "UnInstall.log");
  EXPECT_EQ(U8(_setup._integrationLogs[1]), "UnInstall.log");
  EXPECT_EQ(U8(_setup._integrationLogs[2]), ".hidden.log");
}

// Logs left open record every log opened inside them: more than
// MaxOpenUninstallLogs at once makes the script unusable; logs closed again
// (U:N) may follow each other without end.
TEST_F(ParseTest, OpenUninstallLogsAreBounded)
{
  const int most = CSetupObject::MaxOpenUninstallLogs;
  std::vector<std::string> nested = {"L:1"};
  for (int i = 0; i < most; i++) nested.push_back("U:D:u" + std::to_string(i) + ".exe:n:d");
  EXPECT_TRUE(Parse(nested));
  EXPECT_EQ(_setup._uninstallLogs.GetSize(), most);
  EXPECT_EQ(static_cast<CSetupLogFileItem *>(_setup._uninstallLogs[most - 1])->_recordingLogs.GetSize(), most);

  CSetupObject deeper;
  std::vector<std::string> tooMany = nested;
  // All of these arrive while the limit is reached and open nothing. U:N then frees one place for
  // after.exe, which gives most + 1 logs, but the parse as a whole still fails.
  for (int i = 0; i < 1000; i++) tooMany.push_back("U:D:more" + std::to_string(i) + ".exe:n:d");
  tooMany.push_back("U:N");
  tooMany.push_back("U:D:after.exe:n:d");
  for (const std::string &line : tooMany) deeper._scriptLines.Add(W(line.c_str()));
  for (int i = 0; i < deeper._scriptLines.GetSize(); i++) deeper.TokenizeLine(i);
  EXPECT_FALSE(deeper.ParseScript());
  EXPECT_EQ(deeper._uninstallLogs.GetSize(), most + 1) << "only the one after a log was closed";

  CSetupObject sequential;
  std::vector<std::string> lines = {"L:1"};
  for (int i = 0; i < 3000; i++)
  {
    lines.push_back("U:D:s" + std::to_string(i) + ".exe:n:d");
    lines.push_back("U:N");
  }
  for (const std::string &line : lines) sequential._scriptLines.Add(W(line.c_str()));
  for (int i = 0; i < sequential._scriptLines.GetSize(); i++) sequential.TokenizeLine(i);
  EXPECT_TRUE(sequential.ParseScript());
  EXPECT_EQ(sequential._uninstallLogs.GetSize(), 3000);
}

// Each row begins with a new object, so a value that is not understood shows the default:
// welcome:off leaves 1 and directx:maybe leaves 0. Q:info looks for a small yes anywhere in its
// value, so maybe yes please gives 1 and YES gives 0. A registry entry of type dword adds nothing.
TEST_F(ParseTest, Options)
{
  struct Case
  {
    const char *line;
    std::function<std::string(CSetupObject &)> read;
    const char *expected;
  } cases[] = {
    {"Q:DIRECTX:NO", [](CSetupObject &s) { return std::to_string(s._directXMode); }, "2"},
    {"Q:directx:silent", [](CSetupObject &s) { return std::to_string(s._directXMode); }, "1"},
    {"Q:directx:maybe", [](CSetupObject &s) { return std::to_string(s._directXMode); }, "0"},
    {"Q:gameexplorer:{GUID}:x", [](CSetupObject &s) { return U8(s._gameExplorer); }, "{GUID}:x"},
    {"Q:geplaytask:Play:game.exe", [](CSetupObject &s) { return U8(s._gePlayTasks[0]); }, "Play:game.exe"},
    {"Q:gesupporttask:Web", [](CSetupObject &s) { return U8(s._geSupportTasks[0]); }, "Web"},
    {"Q:filetype:.fvs", [](CSetupObject &s) { return U8(s._fileTypes[0]); }, ".fvs"},
    {"Q:filetypeex:.fvx", [](CSetupObject &s) { return U8(s._fileTypesEx[0]); }, ".fvx"},
    {"Q:firewall:game.exe:Frostvale", [](CSetupObject &s) { return U8(s._firewallEntries[0]); }, "game.exe:Frostvale"},
    {"Q:openAL:no", [](CSetupObject &s) { return std::to_string(s._runOpenAL); }, "0"},
    {"Q:openAL:yes", [](CSetupObject &s) { return std::to_string(s._runOpenAL); }, "1"},
    {"Q:harddest:YES", [](CSetupObject &s) { return std::to_string(s._hardDest); }, "1"},
    {"Q:license:yes", [](CSetupObject &s) { return std::to_string(s._showLicence); }, "1"},
    {"Q:welcome:no", [](CSetupObject &s) { return std::to_string(s._showWelcome); }, "0"},
    {"Q:welcome:off", [](CSetupObject &s) { return std::to_string(s._showWelcome); }, "1"},
    {"Q:showresultok:no", [](CSetupObject &s) { return std::to_string(s._showResultOk); }, "0"},
    {"Q:forceinstall:silent", [](CSetupObject &s) { return std::to_string(s._forceInstall); }, "2"},
    {"Q:forceinstall:yes", [](CSetupObject &s) { return std::to_string(s._forceInstall); }, "1"},
    {"Q:info:maybe yes please", [](CSetupObject &s) { return std::to_string(s._showInfo); }, "1"},
    {"Q:info:YES", [](CSetupObject &s) { return std::to_string(s._showInfo); }, "0"},
    {"Q:allusers:No", [](CSetupObject &s) { return std::to_string(s._allUsersChoice); }, "1"},
    {"Q:allusers:none", [](CSetupObject &s) { return std::to_string(s._allUsersChoice); }, "0"},
    {"Q:unknown:yes", [](CSetupObject &s) { return std::to_string(s._copyQueue.GetSize()); }, "0"},
    {"Q:welcome", [](CSetupObject &s) { return std::to_string(s._showWelcome); }, "1"},
    {"Q:registry:Path:string:HKLM:Software\\Frostvale:C:\\Games",
     [](CSetupObject &s) {
       const CRegistryItem &r = s._registryItems[0];
       return U8(r._valueName) + "|" + std::to_string(r._root == SetupRootLocalMachine) + "|" + U8(r._key) + "|" +
              U8(r._data) + "|" + std::to_string(r._isString);
     },
     "Path|1|Software\\Frostvale|C:\\Games|1"},
    {"Q:registry:Path:dword:HKLM:Software\\Frostvale:1", [](CSetupObject &s) { return std::to_string(s._registryItems.Size()); }, "0"},
  };
  for (const Case &c : cases)
  {
    CSetupObject setup;
    setup._scriptLines.Add(W(c.line));
    setup.TokenizeLine(0);
    setup.ParseScript();
    EXPECT_EQ(c.read(setup), c.expected) << c.line;
  }

  // openAL "yes" after "no" leaves it off; "silent" turns it on again.
  EXPECT_TRUE(Parse({"L:1", "Q:openAL:no", "Q:openAL:yes", "Q:testVolumeLabel:no", "Q:langprefix:short"}));
  EXPECT_FALSE(_setup._runOpenAL);
  EXPECT_FALSE(GTestVolumeLabel);
  EXPECT_EQ(GLanguageSuffixes, GLanguageSuffixesShort);
  EXPECT_TRUE(_fake.Boxes().empty());
}

TEST_F(ParseTest, RunApp)
{
  AddPayloadFileList(_fake, {{RString("redist\\tool.exe.gz"), 10, 0}});
  _setup._currentLogs.Add(W("main.log"));
  // The fields are the program, its arguments and a condition; a further field is dropped. Each
  // line both queues the file for copying and adds a run entry, with the .gz suffix cut from the
  // target. The condition goes to the run entry only, so the copy of fix.exe does not depend on
  // done.txt, and the copies take no log.
  EXPECT_TRUE(Parse({"L:1", "Q:runapp:redist\\tool.exe.gz:/quiet /norestart:", "Q:runapp:fix.exe:-a:!done.txt:x"}));
  ASSERT_EQ(_setup._runApps.GetSize(), 2);
  EXPECT_EQ(QueueTexts(), (std::vector<std::string>{"redist\\tool.exe.gz>redist\\tool.exe|||0|0", "fix.exe>fix.exe|||0|-1"}));
  CSetupFileItem *run = static_cast<CSetupFileItem *>(_setup._runApps[0]);
  EXPECT_EQ(U8(run->_target), "redist\\tool.exe");
  EXPECT_EQ(U8(run->_arguments), "/quiet /norestart");
  EXPECT_EQ(U8(run->_condition), "");
  EXPECT_EQ(run->_logs.GetSize(), 0);
  EXPECT_EQ(U8(static_cast<CSetupFileItem *>(_setup._runApps[1])->_condition), "!done.txt");
}

// The text is value name, type, root, key and data, each up to a colon except the data, which
// takes the rest, as in C:\G. Name and data may be empty, but the colon before the data has to be
// there: v:string:hklm:k fails. Type and root ignore case, and a dword is refused.
TEST(RegistrySpec, Parse)
{
  struct Case
  {
    const char *text;
    bool ok;
    SetupRegistryRoot root;
    const char *name;
    const char *key;
    const char *data;
  } cases[] = {
    {"Path:string:hklm:Software\\F:C:\\G", true, SetupRootLocalMachine, "Path", "Software\\F", "C:\\G"},
    {":STRING:HKCU:Software\\F:", true, SetupRootCurrentUser, "", "Software\\F", ""},
    {"v:String:hkcr:.fvs:Frostvale.Save", true, SetupRootClassesRoot, "v", ".fvs", "Frostvale.Save"},
    {"v:dword:hklm:k:1", false, SetupRootNone, "", "", ""},
    {"v:string:hkxx:k:1", false, SetupRootNone, "", "", ""},
    {"v:string:hklm:k", false, SetupRootNone, "", "", ""},
    {"v:string:hklm", false, SetupRootNone, "", "", ""},
    {"v", false, SetupRootNone, "", "", ""},
    {"", false, SetupRootNone, "", "", ""},
  };
  for (const Case &c : cases)
  {
    CRegistryItem item;
    EXPECT_EQ(item.Parse(W(c.text)), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(item._root, c.root) << c.text;
    EXPECT_EQ(U8(item._valueName), c.name) << c.text;
    EXPECT_EQ(U8(item._key), c.key) << c.text;
    EXPECT_EQ(U8(item._data), c.data) << c.text;
  }
}
} // namespace

namespace
{
TEST_F(ParseTest, CrcList)
{
  _setup._sourceDir = W("C:\\Src\\");
  _fake.AddFile(W("C:\\Src\\setup.crc"), "ignored.bin 11111111\n");
  // The list of the payload's data bank, unpacked by this run, comes first.
  const std::string list = "data\\game.exe 89ABCDEF\r\nDATA\\GAME.EXE 00000001\n\r\n\nmaps\\a.map.gz 1a2b trailing\n"
                           "wide 0x00ff\nhuge 123456789abc\nread me\\the credits.txt.gz 0badf00d\r\nlast ffffffff";
  // (The unpacking itself is the payload tests'.)
  const CString folder = GetTempPayloadFolder(GAppName) + CSTR(" 0123456789abcdef");
  _fake.AddFile(folder + CSTR("\\setup.crc"), list);
  // The list in the payload folder is read only if this run unpacked it, so the flag, the folder
  // and the digest recorded for setup.crc are all set by hand here.
  _setup._payloadBankExtracted = true;
  _setup._payloadFolder.state = 1;
  _setup._payloadFolder.path = folder;
  _setup._trust.unpackedFiles[CSTR("setup.crc")] = DSSha256::Of(list.data(), list.size());
  EXPECT_TRUE(Parse({"L:1"}));
  uint32_t crc = 0;
  struct Case
  {
    // Lookups ignore case and a compression suffix on either side: maps\a.map.gz is found as
    // maps\A.MAP.xz. Values are hexadecimal, with or without 0x, and the 12 digits of huge end at
    // 0xFFFFFFFF.
    const char *name;
    bool found;
    uint32_t crc;
  } cases[] = {
    {"data\\game.exe", true, 0x89ABCDEF}, {"Data\\Game.exe.gz", true, 0x89ABCDEF}, {"maps\\a.map", true, 0x1A2B},
    {"maps\\A.MAP.xz", true, 0x1A2B},     {"last", true, 0xFFFFFFFF},               {"wide", true, 0xFF},
    {"huge", true, 0xFFFFFFFF},           {"ignored.bin", false, 0},                {"missing", false, 0},
    // A name with blanks keeps its CRC (the line ends in a blank and digits).
    {"read me\\the credits.txt", true, 0x0BADF00D}, {"read", false, 0},
  };
  for (const Case &c : cases)
  {
    // Cleared so that a failed lookup shows it wrote nothing.
    crc = 0;
    EXPECT_EQ(_setup.FindCrc(W(c.name), crc), c.found) << c.name;
    EXPECT_EQ(crc, c.crc) << c.name;
  }
  // Seven names, blank lines left out. The second spelling of data\game.exe is stored as well, but
  // the lookup keeps to the first, 89ABCDEF and not 00000001.
  EXPECT_EQ(_setup._crcFiles.GetSize(), 7);
  // An entry added after the first lookups is found as well.
  _setup._crcFiles.Add(new CCrcFile(W("later.bin"), 0x42));
  EXPECT_TRUE(_setup.FindCrc(W("LATER.bin.gz"), crc));
  EXPECT_EQ(crc, 0x42u);
  RemovePayloadFolder(_setup);

  // Without a data bank the one beside the setup is read.
  CSetupObject beside;
  beside._sourceDir = W("C:\\Src\\");
  beside._scriptLines.Add(W("L:1"));
  beside.TokenizeLine(0);
  EXPECT_TRUE(beside.ParseScript());
  // Nothing was unpacked for this object, so the file that was ignored above is now the one read.
  EXPECT_TRUE(beside.FindCrc(W("ignored.bin"), crc));
  EXPECT_EQ(crc, 0x11111111u);
}

// A list found in the temporary payload folder that this run did not
// unpack there (a payload without a data bank) is never read: the one
// beside the setup is.
TEST_F(ParseTest, CrcListPlantedInThePayloadFolderIsNotRead)
{
  _setup._sourceDir = W("C:\\Src\\");
  _fake.AddFile(W("C:\\Src\\setup.crc"), "game.exe 00000001\n");
  _fake.AddFile(GetTempPayloadFolder(GAppName) + CSTR("\\setup.crc"), "game.exe 00000002\n");
  EXPECT_TRUE(Parse({"L:1", "F:game.exe:game.exe"}));
  uint32_t crc = 0;
  EXPECT_TRUE(_setup.FindCrc(W("game.exe"), crc));
  EXPECT_EQ(crc, 1u);
  EXPECT_EQ(0, _setup._payloadFolder.state) << "no folder without a data bank";
}

// setup.crc not in its form, or missing while the files lie beside the
// setup, is a damaged setup: the box for a damaged part, and the script
// does not parse.
TEST_F(ParseTest, DamagedOrMissingCrcList)
{
  LoadTestTable("LANGUAGE,English\nSETUP_STR_ERR_FILE_CRC,The file %1 is damaged.\n"
                "SETUP_STR_ERR_FILE_NOT_FOUND,The file %1 was not found.\n");
  const std::string damaged = "The file C:\\Src\\setup.crc is damaged.";
  const struct
  {
    bool present;
    // A std::string, since one row holds a zero byte: the length 13 covers game.exe 0A, the zero
    // and the line feed.
    std::string text;
    std::string box; // empty: parses
  } cases[] = {
    {true, "game.exe 0000000A\n", ""},
    {true, "", ""},
    {true, "\r\n\n", ""},
    {true, "game.exe 0000000A\nnoblank\n", damaged},
    {true, "game.exe \n", damaged},
    {true, "game.exe zz\n", damaged},
    {true, std::string("game.exe 0A\0\n", 13), damaged},
    {true, "\xff\xfe\x01\x02 garbage", damaged},
    // A line past 1023 bytes reads as pieces, the first without a blank.
    {true, std::string(1500, 'x') + " 5\n", damaged},
    {false, "", "The file C:\\Src\\setup.crc was not found."},
  };
  for (const auto &c : cases)
  {
    // Each row starts without the setup.crc that SetUp put into _fake, which the row for a missing
    // list depends on.
    FakeSystemScope scope;
    FakeSystem &fake = scope.fake;
    if (c.present) fake.AddFile(W("C:\\Src\\setup.crc"), c.text);
    CSetupObject setup;
    setup._sourceDir = W("C:\\Src\\");
    for (const char *line : {"L:1", "F:game.exe:game.exe"}) setup._scriptLines.Add(W(line));
    for (int i = 0; i < setup._scriptLines.GetSize(); i++) setup.TokenizeLine(i);
    EXPECT_EQ(setup.ParseScript(), c.box.empty()) << c.text;
    std::vector<FakeSystem::MessageBoxCall> boxes = fake.Boxes();
    if (!c.box.empty())
    {
      ASSERT_EQ(boxes.size(), 1u) << c.text;
      EXPECT_EQ(U8(boxes[0].text), c.box);
      EXPECT_EQ(boxes[0].flags & SysConst::MbIconError, SysConst::MbIconError);
      // That box was the refusal: the run's end adds none, and the exit
      // code is that of a damaged setup.
      EXPECT_TRUE(setup._refusal.shown);
      // Plays the end of a failed run: the refusal has been shown, so the result state has to end
      // without a second box.
      setup._result = ResultInternalError;
      EXPECT_EQ(StateExit, setup.ExecuteState(StateResult));
      EXPECT_EQ(1u, fake.Boxes().size());
      EXPECT_EQ(ExitInternalError, ExitCode(setup));
    }
    else
      EXPECT_TRUE(boxes.empty()) << c.text;
  }
  // With every file in the program's own resources, no list is needed.
  AddPayloadFileList(_fake, {SetupFileListEntry{RString("game.exe"), 4, 0}});
  // Put there by SetUp; it has to go, or the parse could succeed by reading it.
  _fake.RemoveFile(W("C:\\Src\\setup.crc"));
  _setup._sourceDir = W("C:\\Src\\");
  EXPECT_TRUE(Parse({"L:1", "F:game.exe:game.exe"}));
  EXPECT_TRUE(_fake.Boxes().empty());
}
} // namespace
