#include "Setup/Platform/testing/fakeSystem.hpp"
#include "Setup/UnInstall/uninstallRun.hpp"
#include "Setup/UnInstall/userData.hpp"
#include "enginelib/ParamFile/paramFile.hpp"
#include "enginelib/QStream/qOStream.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "foundation/testing/captureSink.hpp"
#include "foundation/testing/scratchFolder.hpp"

#include <gtest/gtest.h>

#include <string>

namespace
{
const CStringChar *const LocalAppData = CSTR("C:\\Users\\Tester\\AppData\\Local");
const CStringChar *const Documents = CSTR("C:\\Users\\Tester\\Documents");
const CStringChar *const ConfigFolder = CSTR("C:\\Users\\Tester\\AppData\\Local\\Brindle Works\\Quarry Tale");
const CStringChar *const ProductFolder = CSTR("C:\\Games\\Quarry Tale");

const char *const ConfigText = "version=3;\n"
                               "profileFolder=\"Quarry Tale\";\n"
                               "missionsFolder=\"Quarry Tale Missions\\own\";\n"
                               "class Graphics { gamma=1.2; };\n";

std::string BinaryForm(const char *text)
{
  ParamFile file;
  std::string source(text);
  QIPreprocessedStream in(new QIStrStream(source.data(), static_cast<int>(source.size())));
  EXPECT_EQ(file.ParseStreamNamed(in, "cfg", nullptr, nullptr, nullptr), LSNoError);
  QOStrStream out;
  EXPECT_TRUE(file.SaveBinaryStream(out));
  return std::string(out.Data(), static_cast<size_t>(out.GetTotalSize()));
}

class UserDataTest : public testing::Test
{
protected:
  UserDataTest()
  {
    _fake.SetShellFolder(SysConst::CsidlLocalAppData, LocalAppData);
    _fake.SetShellFolder(SysConst::CsidlPersonal, Documents);
    _fake.AddFolder(LocalAppData);
    _fake.AddFolder(Documents);
  }

  CString Doc(const char *name) { return CString(Documents) + CSTR("\\") + CString::FromUtf8(name); }
  CString Local(const char *name) { return CString(LocalAppData) + CSTR("\\") + CString::FromUtf8(name); }

  // The records in the order the uninstaller meets them (last line first).
  void Add(UserDataRecords &records, std::initializer_list<const char *> lines)
  {
    for (const char *line : lines) records.AddRecord(CString::FromUtf8(line));
  }
  void AddGameRecords(UserDataRecords &records)
  {
    Add(records, {"E:missionsFolder", "E:profileFolder",
                  "M:C:\\Users\\Tester\\AppData\\Local\\Brindle Works\\Quarry Tale", "P:quarry.cfg",
                  "A:Brindle Works"});
  }

  FakeSystem _fake;
  ScopedReplacement<ISystem> _system{SetSystem, &_fake};
};

TEST_F(UserDataTest, TextAndBinaryConfigurationsGiveTheSameFolders)
{
  for (const std::string &form : {std::string(ConfigText), BinaryForm(ConfigText)})
  {
    _fake.AddFile(CString(ConfigFolder) + CSTR("\\quarry.cfg"), form);
    _fake.AddFolder(Doc("Quarry Tale\\saves"));
    _fake.AddFolder(Doc("Quarry Tale Missions\\own"));
    UserDataRecords records;
    AddGameRecords(records);
    ASSERT_TRUE(records._read);
    ASSERT_EQ(records._entryValues.Size(), 2);
    EXPECT_STREQ(records._entryValues[0].Data(), "Quarry Tale Missions\\own");
    // The configuration lies inside the local folder, so it is listed too.
    EXPECT_STREQ(ListUserDataFolders(records).Data(), "\nC:\\Users\\Tester\\AppData\\Local\\Brindle Works"
                                                      "\nC:\\Users\\Tester\\Documents\\Quarry Tale Missions\\own"
                                                      "\nC:\\Users\\Tester\\Documents\\Quarry Tale\n");
  }
}

TEST_F(UserDataTest, RecordsReadTheConfigurationOnceAllAreKnown)
{
  _fake.AddFile(CString(ConfigFolder) + CSTR("\\quarry.cfg"), ConfigText);
  UserDataRecords records;
  Add(records, {"e:profileFolder", "E:missionsFolder", "m:C:\\Users\\Tester\\AppData\\Local\\Brindle Works\\Quarry Tale"});
  EXPECT_FALSE(records._read);
  Add(records, {"p:quarry.cfg"});
  EXPECT_TRUE(records._read);
  ASSERT_EQ(records._entryValues.Size(), 2);
  EXPECT_STREQ(records._entryValues[0].Data(), "Quarry Tale");
  // Only the local folder record, nothing on disk yet: an empty list.
  UserDataRecords onlyLocal;
  Add(onlyLocal, {"A:Tally Works", "X:ignored", "A"});
  EXPECT_STREQ(ListUserDataFolders(onlyLocal).Data(), "");
  _fake.AddFolder(Local("Tally Works"));
  EXPECT_STREQ(ListUserDataFolders(onlyLocal).Data(), "\nC:\\Users\\Tester\\AppData\\Local\\Tally Works\n");
}

TEST_F(UserDataTest, TheConfigurationIsLookedForInTheProductFolderNext)
{
  _fake.AddFile(CString(ProductFolder) + CSTR("\\quarry.cfg"), ConfigText);
  UserDataRecords records;
  AddGameRecords(records);
  EXPECT_FALSE(records._read) << "no product folder recorded";
  _fake.SeedString(RegRoot::LocalMachine, CString::FromAnsi(UserDataProductKey), CSTR("MAIN"), ProductFolder);
  EXPECT_STREQ(ReadProductFolder().ToUtf8().c_str(), "C:\\Games\\Quarry Tale\\");
  records.ReadConfiguration();
  EXPECT_TRUE(records._read);
  // A file that does not load keeps the earlier values.
  _fake.AddFile(CString(ProductFolder) + CSTR("\\quarry.cfg"), "class Broken {");
  records._entryValues.Clear();
  records._entryValues.Add(RString("Quarry Tale"));
  records.ReadConfiguration();
  ASSERT_EQ(records._entryValues.Size(), 1);
}

TEST_F(UserDataTest, BadFolderNamesAreSkippedAndNothingOutsideIsDeleted)
{
  struct Case
  {
    const char *value;
    bool accepted;
  } cases[] = {
    {"", false},         {".", false},      {"..", false},        {"..\\..", false}, {"\\abs", false},
    {"C:\\abs", false},  {"a\\..\\..\\b", false}, {"a\\..", false}, {"/abs", false},   {"a/../../b", false},
    {"...", false},      {". .", false},    {"x:stream", false},  {"a\\\\b", false},  {"Quarry Tale", true},
    {"Quarry Tale\\saves\\", true}, {"Quarry.Tale", true},
  };
  for (const Case &c : cases)
    EXPECT_EQ(IsSafeUserDataName(Documents, CString::FromUtf8(c.value)), c.accepted) << c.value;

  // Every bad value at once in the configuration, a bad local folder name
  // too: the user says Yes and only the one good folder goes.
  std::string config = "good=\"Quarry Tale\";";
  std::string records;
  for (const Case &c : cases)
  {
    if (c.accepted) continue;
    static int n = 0;
    std::string name = "bad" + std::to_string(n++);
    std::string value;
    for (const char *p = c.value; *p; ++p) value += *p == '\\' ? std::string("\\") : std::string(1, *p);
    config += name + "=\"" + value + "\";";
    records += name + "\n";
  }
  _fake.AddFile(CString(ConfigFolder) + CSTR("\\quarry.cfg"), config);
  _fake.AddFile(Doc("Quarry Tale\\save1.sav"), "s");
  _fake.AddFile(Doc("letter.txt"), "keep");
  _fake.AddFile(CSTR("C:\\Users\\Tester\\other.txt"), "keep");
  _fake.AddFile(CSTR("C:\\abs\\keep.txt"), "keep");
  _fake.AddFile(CSTR("C:\\b\\keep.txt"), "keep");
  _fake.AddFile(CString(LocalAppData) + CSTR("\\keep.txt"), "keep");
  UserDataRecords data;
  size_t start = 0;
  for (size_t end; (end = records.find('\n', start)) != std::string::npos; start = end + 1)
    data.AddRecord(CString::FromUtf8(("E:" + records.substr(start, end - start)).c_str()));
  Add(data, {"E:good", "E:missingEntry", "M:C:\\Users\\Tester\\AppData\\Local\\Brindle Works\\Quarry Tale",
             "P:quarry.cfg", "A:..\\.."});
  CaptureSink sink;
  EXPECT_STREQ(ListUserDataFolders(data).Data(), "\nC:\\Users\\Tester\\Documents\\Quarry Tale\n");
  EXPECT_TRUE(sink.Contains("is left alone"));
  DeleteUserDataFolders(data);
  EXPECT_FALSE(_fake.Exists(Doc("Quarry Tale")));
  for (const CStringChar *kept : {CSTR("C:\\Users\\Tester\\Documents\\letter.txt"), CSTR("C:\\Users\\Tester\\other.txt"),
                                  CSTR("C:\\abs\\keep.txt"), CSTR("C:\\b\\keep.txt"),
                                  CSTR("C:\\Users\\Tester\\AppData\\Local\\keep.txt"),
                                  CSTR("C:\\Users\\Tester\\AppData\\Local\\Brindle Works\\Quarry Tale\\quarry.cfg")})
    EXPECT_TRUE(_fake.Exists(kept)) << CString(kept).ToUtf8();
}

TEST_F(UserDataTest, ALinkedFolderInsideASaveFolderKeepsItsTarget)
{
  _fake.AddFile(CSTR("C:\\Shared\\Cloud\\precious.sav"), "keep");
  _fake.AddFile(Local("Brindle Works\\profile.txt"), "p");
  _fake.AddFolderLink(Local("Brindle Works\\cloud"), CSTR("C:\\Shared\\Cloud"));
  UserDataRecords records;
  Add(records, {"A:Brindle Works"});
  DeleteUserDataFolders(records);
  EXPECT_FALSE(_fake.Exists(Local("Brindle Works\\profile.txt")));
  EXPECT_TRUE(_fake.Exists(Local("Brindle Works\\cloud"))) << "the link stays, and with it its folder";
  EXPECT_TRUE(_fake.Exists(CSTR("C:\\Shared\\Cloud\\precious.sav")));
  // A save folder that is itself a link is not entered either.
  _fake.AddFolderLink(Local("Linked Works"), CSTR("C:\\Shared\\Cloud"));
  UserDataRecords linked;
  Add(linked, {"A:Linked Works"});
  DeleteUserDataFolders(linked);
  EXPECT_TRUE(_fake.Exists(CSTR("C:\\Shared\\Cloud\\precious.sav")));
}

// A user name that the ANSI code page cannot hold (Cyrillic): the folders
// go by their short forms, are offered and deleted; so is a configuration
// folder (the install folder) outside the code page.
TEST_F(UserDataTest, FoldersOutsideTheCodePageGoByTheirShortForms)
{
  const std::string user = "C:\\Users\\\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82\xD0\xB5\xD1\x80";
  const std::string product = "C:\\Games\\\xD0\x9A\xD0\xB0\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x8C";
  _fake.SetShellFolder(SysConst::CsidlLocalAppData, CString::FromUtf8(user + "\\AppData\\Local"));
  _fake.SetShellFolder(SysConst::CsidlPersonal, CString::FromUtf8(user + "\\Documents"));
  _fake.AddFolder(CString::FromUtf8(user + "\\AppData\\Local\\Brindle Works"));
  _fake.AddFolder(CString::FromUtf8(user + "\\Documents\\Quarry Tale"));
  _fake.AddFile(CString::FromUtf8(product + "\\quarry.cfg"), ConfigText);
  _fake.SetShortPath(CString::FromUtf8(user), CSTR("C:\\Users\\5D2A~1"));
  _fake.SetShortPath(CString::FromUtf8(product), CSTR("C:\\Games\\3C41~1"));
  UserDataRecords records;
  Add(records, {"E:profileFolder", ("M:" + product).c_str(), "P:quarry.cfg", "A:Brindle Works"});
  EXPECT_TRUE(records._read);
  EXPECT_STREQ(ListUserDataFolders(records).Data(), "\nC:\\Users\\5D2A~1\\AppData\\Local\\Brindle Works"
                                                    "\nC:\\Users\\5D2A~1\\Documents\\Quarry Tale\n");
  DeleteUserDataFolders(records);
  EXPECT_FALSE(_fake.Exists(CString::FromUtf8(user + "\\AppData\\Local\\Brindle Works")));
  EXPECT_FALSE(_fake.Exists(CString::FromUtf8(user + "\\Documents\\Quarry Tale")));
  EXPECT_TRUE(_fake.Exists(CString::FromUtf8(user + "\\Documents")));
}

// A folder name with accents, as a game writes it today (UTF-8) and as an
// older one wrote it (the code page's bytes, which are not UTF-8), and one
// that the code page cannot hold (by its short form): each is offered and
// deleted, its neighbour kept.
TEST_F(UserDataTest, AFolderNameIsReadAsUtf8OrInTheCodePage)
{
  struct Case
  {
    const char *config;   // the entry as the file holds it
    const char *folder;   // the folder on disk (UTF-8)
    const char *shortForm; // its short form, when the code page lacks it
    const char *listed;   // the list's line (ANSI code page bytes)
  };
  const Case cases[] = {
      {"saveFolder=\"Sternwarte Kolonie Spielst\xC3\xA4nde\";", "Sternwarte Kolonie Spielst\xC3\xA4nde", nullptr,
       "C:\\Users\\Tester\\Documents\\Sternwarte Kolonie Spielst\xE4nde"},
      {"saveFolder=\"Sternwarte Kolonie Spielst\xE4nde\";", "Sternwarte Kolonie Spielst\xC3\xA4nde", nullptr,
       "C:\\Users\\Tester\\Documents\\Sternwarte Kolonie Spielst\xE4nde"},
      {"saveFolder=\"\xD0\xA1\xD0\xBE\xD1\x85\xD1\x80\";", "\xD0\xA1\xD0\xBE\xD1\x85\xD1\x80",
       "C:\\Users\\Tester\\Documents\\4F1B~1", "C:\\Users\\Tester\\Documents\\4F1B~1"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.config);
    _fake.AddFile(CString(ConfigFolder) + CSTR("\\quarry.cfg"), c.config);
    _fake.AddFolder(Doc(c.folder));
    _fake.AddFile(Doc(c.folder) + CSTR("\\slot1.sav"), "save");
    _fake.AddFolder(Doc("Sternwarte Kolonie Spielstande"));
    if (c.shortForm) _fake.SetShortPath(Doc(c.folder), CString::FromUtf8(c.shortForm));
    UserDataRecords records;
    Add(records, {"E:saveFolder", "M:C:\\Users\\Tester\\AppData\\Local\\Brindle Works\\Quarry Tale", "P:quarry.cfg"});
    ASSERT_TRUE(records._read);
    EXPECT_EQ(std::string(ListUserDataFolders(records).Data()), std::string("\n") + c.listed + "\n");
    DeleteUserDataFolders(records);
    EXPECT_FALSE(_fake.Exists(Doc(c.folder)));
    EXPECT_TRUE(_fake.Exists(Doc("Sternwarte Kolonie Spielstande")));
  }
}

TEST_F(UserDataTest, MissingShellFoldersAreReportedAndLeftOut)
{
  _fake.SetShellFolder(SysConst::CsidlLocalAppData, CString());
  _fake.SetShellFolder(SysConst::CsidlPersonal, CString());
  UserDataRecords records;
  records._localFolderName = RString("Brindle Works");
  records._entryValues.Add(RString("Quarry Tale"));
  CaptureSink sink;
  EXPECT_STREQ(ListUserDataFolders(records).Data(), "");
  EXPECT_TRUE(sink.Contains("Setup\\UnInstall\\gameDirs(42) : Cannot access Local settings Application data"));
  EXPECT_TRUE(sink.Contains("Setup\\UnInstall\\gameDirs(26) : Cannot access My Documents"));
}

// The configuration lies in the user's own folders: a file whose macros
// expand it past what a configuration holds (here 448 bytes to 4,194,304
// array items), or a file that large, is unreadable and offers no folder.
TEST_F(UserDataTest, AConfigurationPastTheSizeOfOneIsUnreadable)
{
  std::string expanding = "#define B0 1,1\n";
  for (int i = 1; i < 22; i++)
    expanding += "#define B" + std::to_string(i) + " B" + std::to_string(i - 1) + ",B" + std::to_string(i - 1) + "\n";
  const std::string values = "profileFolder=\"Quarry Tale\";\n";
  struct Case
  {
    std::string text;
    bool read;
    bool macros;
  } cases[] = {
    {expanding + values + "pad[]={B21};\n", false, true},
    {expanding + values + "pad[]={B8};\n", true, true},
    {values + "pad[]={\"" + std::string(5 << 20, 'x') + "\"};\n", false, false},
    {values + "pad[]={\"" + std::string(3 << 20, 'x') + "\"};\n", true, false},
  };
  // On the program's own disk the library reads the file (preprocessed);
  // elsewhere the bytes come through the system interface and are read as
  // they are.
  ScratchFolder folder("userdata", ScratchFolder::Options().MakeCurrent());
  for (bool onDisk : {true, false})
    for (const Case &c : cases)
    {
      if (c.macros && !onDisk) continue;
      SCOPED_TRACE(std::to_string(onDisk) + " " + std::to_string(c.text.size()));
      std::filesystem::remove_all("cfg");
      if (onDisk) folder.Write("cfg/quarry.cfg", c.text);
      _fake.AddFile(CSTR("cfg\\quarry.cfg"), c.text);
      UserDataRecords records;
      CaptureSink sink;
      Add(records, {"E:profileFolder", "M:cfg", "P:quarry.cfg"});
      EXPECT_EQ(records._read, c.read);
      EXPECT_EQ(records._entryValues.Size(), c.read ? 1 : 0);
      _fake.AddFolder(Doc("Quarry Tale"));
      EXPECT_EQ(ListUserDataFolders(records).GetLength() > 0, c.read);
    }
}

TEST(UserDataText, AppendCharIfMissing)
{
  RString a("x\\");
  AppendCharIfMissing(a, '\\');
  RString b;
  AppendCharIfMissing(b, '\\');
  CString c(CSTR("x"));
  AppendCharIfMissing(c, '\\');
  EXPECT_STREQ(a.Data(), "x\\");
  EXPECT_STREQ(b.Data(), "\\");
  EXPECT_EQ(c.ToUtf8(), "x\\");
}
} // namespace
