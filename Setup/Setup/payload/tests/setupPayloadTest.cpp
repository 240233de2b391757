/*
 * Runs the payload side of the setup against a fake system: finding resources, reading the file
 * list, unpacking a data bank into a folder, reading texts and clearing up. The tests put
 * resources, files and random bytes into the fake, call the setup object or the free payload
 * functions, and then compare the fake's files, boxes and records. The folder tests follow the
 * order of a run: ExtractDataBank makes and fills a new folder, PayloadFolder and
 * UnpackedPayloadFile look into it, and RemovePayloadFolder lets go of it and deletes it.
 */
#include "Setup/Setup/payload/setupPayload.hpp"

#include "Setup/Common/privateFolder.hpp"
#include "Setup/Platform/testing/fakeSystem.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "foundation/testing/captureSink.hpp"
#include "enginelib/QStream/bankWriter.hpp"
#include "Setup/ClassLib/testing/textHelpers.hpp"
#include "Setup/Setup/tests/setupTestHelpers.hpp"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string Resource(CSetupObject &setup, const char *name)
{
  uint32_t size = 0;
  const void *data = GetPayloadResource(setup, name, size);
  return data ? std::string((const char *)data, size) : "<none>";
}

// The private folders' parent: the Windows folder's Temp, whatever TEMP says.
const std::string Temp = "C:\\Windows\\Temp\\";

// The member order matters: the globals scope and the fake system exist before the setup object is
// built and are still there when it is destroyed. The constructor body runs after all three, so
// the name and texts it sets fall within the globals scope.
class SetupPayloadTest : public ::testing::Test
{
protected:
  SetupPayloadTest()
  {
    GAppName = W("Demo: Gold");
    const char table[] = "LANGUAGE,English\r\nSETUP_STR_UNABLE_CREATE_PATH,PATH %1\r\nSETUP_STR_ERR_FILE_NOT_FOUND,MISSING %1\r\n";
    // The size leaves out the literal's closing zero byte, which is not part of the table.
    LoadSetupTableFromMemory(table, sizeof table - 1);
  }
  SetupGlobalsScope globals;
  FakeSystemScope scope;
  CSetupObject setup;
};
} // namespace

TEST_F(SetupPayloadTest, ResourcesByNameInUpperCase)
{
  scope.fake.AddResource(CString(), W("SETUP.CSV"), "program table");
  scope.fake.AddResource(CString(), W("DATA\\SUB\\X.BIN.GZ"), "nested");
  scope.fake.AddResource(W("C:\\Setup\\payload.dll"), W("SETUP.CSV"), "module table");
  // The payload module holds a resource of the same name, but as long as _modulePath is not set
  // the program's own is the one returned.
  EXPECT_EQ("program table", Resource(setup, "setup.csv"));
  EXPECT_EQ("nested", Resource(setup, "data\\sub\\x.bin.gz"));
  EXPECT_EQ("<none>", Resource(setup, "missing"));
  // With a payload module, the program's own resources are not searched.
  setup._modulePath = W("C:\\Setup\\payload.dll");
  EXPECT_EQ("module table", Resource(setup, "Setup.Csv"));
  EXPECT_EQ("<none>", Resource(setup, "data\\sub\\x.bin.gz"));
  // A module that does not load gives nothing, and is tried again.
  setup._modulePath = W("C:\\Setup\\other.dll");
  EXPECT_EQ("<none>", Resource(setup, "SETUP.CSV"));
  scope.fake.AddResource(W("C:\\Setup\\other.dll"), W("SETUP.CSV"), "late");
  EXPECT_EQ("late", Resource(setup, "SETUP.CSV"));
}

TEST_F(SetupPayloadTest, TheFolderNameAndTheFileList)
{
  // Never in the user's TEMP, wherever the user points it: in the Windows
  // folder's own Temp, found through the system's folder call.
  EXPECT_EQ(Temp + "Demo  Gold - Installer", GetTempPayloadFolder(GAppName).ToUtf8());
  // Each pass points both TEMP and windir elsewhere: to nothing, to a link into the user's
  // documents, and to a system folder. The result must not change, so neither variable may be used
  // to find the parent folder. The two spaces in "Demo  Gold" come from the colon, which a folder
  // name cannot hold and which becomes a space.
  for (const CStringChar *temp : {CSTR(""), CSTR("C:\\Users\\Tester\\Link"), CSTR("C:\\Windows\\System32")})
  {
    FakeSystemScope userTemp;
    userTemp.fake.AddFolderLink(W("C:\\Users\\Tester\\Link"), W("C:\\Users\\Tester\\Documents"));
    userTemp.fake.SetEnvironment(W("TEMP"), temp);
    userTemp.fake.SetEnvironment(W("windir"), temp);
    EXPECT_EQ(Temp + "Demo  Gold - Installer", GetTempPayloadFolder(GAppName).ToUtf8());
  }
  {
    // The Windows folder named here was never added to the fake. The answer is then an empty path,
    // not a fallback to some other temporary folder.
    FakeSystemScope noWindows;
    noWindows.fake.SetShellFolder(SysConst::CsidlWindows, W("C:\\No Windows"));
    EXPECT_EQ("", GetTempPayloadFolder(GAppName).ToUtf8());
  }

  // Three entries, each a name, a zero byte, a four-byte size and a part byte: "Setup.csv" in part
  // 0, "a.pbo" in part 2, and "SETUP.CSV" in part 3, which repeats the first name in another case.
  std::string list = std::string("\x03\0\0\0", 4) + std::string("Setup.csv\0\x05\0\0\0\0", 15) +
                     std::string("a.pbo\0\x01\0\0\0\x02", 11) + std::string("SETUP.CSV\0\x01\0\0\0\x03", 15);
  EXPECT_EQ(-1, setup.FindFileListPart(CSTR("setup.csv"))); // no list yet
  EXPECT_FALSE(setup.HasBankParts());
  // The lookups above failed for want of a list, yet that failure is not remembered: the list
  // added now is found by the next call.
  scope.fake.AddResource(CString(), W("SETUP_FILE_LIST"), list);
  EXPECT_EQ(0, setup.FindFileListPart(CSTR("setup.csv")));
  // Matches the third entry letter for letter but still gives 0 and not 3: case is ignored and the
  // first entry of a name wins.
  EXPECT_EQ(0, setup.FindFileListPart(CSTR("SETUP.CSV")));
  EXPECT_EQ(2, setup.FindFileListPart(CSTR("A.PBO")));
  EXPECT_EQ(-1, setup.FindFileListPart(CSTR("b.pbo")));
  EXPECT_TRUE(setup.HasBankParts());
  EXPECT_FALSE(setup.LoadFileList()); // loaded once
}

TEST_F(SetupPayloadTest, UnpackingMakesAPrivateFolderOfItsOwnAndSkipsUnsafeNames)
{
  // A folder of the plain name, made before the run, is never used.
  const std::string plain = Temp + "Demo  Gold - Installer";
  scope.fake.AddFile(W(plain + "\\planted.exe"), "planted before the run");
  scope.fake.AddFile(W(plain + "\\licence.txt"), "planted licence");
  scope.fake.AddResource(CString(), W("SETUP_3RD_PARTY_AND_DATA"),
                         BankWriter()
                           .Stored("licence.txt", "the licence")
                           .Packed("pictures\\slide1.bmp", std::string(5000, 'p'))
                           .Stored("..\\escape.txt", "outside")
                           .Stored("c:\\rooted.txt", "rooted")
                           .Stored("sub\\..\\..\\up.txt", "up")
                           .Stored(std::string(1100, 'n'), "long")
                           .Bytes());
  // These eight bytes become the folder's suffix as 16 lower-case hex digits, which makes the name
  // checked below predictable.
  scope.fake.QueueRandomBytes("\x01\x23\x45\x67\x89\xab\xcd\xef");
  CaptureSink sink;
  setup.ExtractDataBank();
  EXPECT_EQ(ResultOk, setup._result);
  const std::string folder = plain + " 0123456789abcdef";
  EXPECT_EQ(folder, PayloadFolder(setup).ToUtf8()) << "a name nobody can foresee";
  EXPECT_EQ("D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", scope.fake.FolderDescriptor(W(folder)).ToUtf8())
    << "only the system and the administrators, nothing inherited";
  EXPECT_EQ(1, scope.fake.PinnedFolders()) << "held so that it cannot be renamed";
  EXPECT_FALSE(scope.fake.RenameFile(W(folder), W(Temp + "moved")));
  EXPECT_EQ((std::vector<CString>{W(folder + "\\licence.txt"), W(folder + "\\pictures"), W(folder + "\\pictures\\slide1.bmp")}),
            scope.fake.TreeBelow(W(folder)));
  EXPECT_EQ("the licence", scope.fake.FileData(W(folder + "\\licence.txt")));
  EXPECT_EQ(std::string(5000, 'p'), scope.fake.FileData(W(folder + "\\pictures\\slide1.bmp")));
  EXPECT_EQ("planted licence", scope.fake.FileData(W(plain + "\\licence.txt")));
  EXPECT_FALSE(scope.fake.Exists(W(Temp + "escape.txt")));
  EXPECT_FALSE(scope.fake.Exists(W(Temp + "up.txt")));
  EXPECT_TRUE(sink.Contains("..\\escape.txt"));
  // Only what this run unpacked is taken from it, in any case.
  EXPECT_EQ(folder + "\\pictures\\slide1.bmp", UnpackedPayloadFile(setup, CSTR("pictures/slide1.bmp")).ToUtf8());
  // Only a non-empty answer is asked for here, so the case of the returned path is left open.
  EXPECT_NE("", UnpackedPayloadFile(setup, CSTR("PICTURES\\Slide1.BMP")).ToUtf8());
  scope.fake.AddFile(W(folder + "\\later.txt"), "x");
  // The file does exist in the payload folder, but the run did not unpack it, so being there is
  // not enough to be returned.
  EXPECT_EQ("", UnpackedPayloadFile(setup, CSTR("later.txt")).ToUtf8());
  EXPECT_EQ("", UnpackedPayloadFile(setup, CSTR("planted.exe")).ToUtf8());
  // Once per run.
  setup.ExtractDataBank();
  // A second unpacking into a new or emptied folder would have lost later.txt.
  EXPECT_TRUE(scope.fake.Exists(W(folder + "\\later.txt")));
  // The end of the run lets go of it and removes it; the plain one stays.
  RemovePayloadFolder(setup);
  EXPECT_EQ(0, scope.fake.PinnedFolders());
  EXPECT_FALSE(scope.fake.Exists(W(folder)));
  EXPECT_EQ("planted before the run", scope.fake.FileData(W(plain + "\\planted.exe")));
}

// A killed run leaves its payload folder behind: the next run of the
// application removes it before it makes its own, and the end of that run
// leaves no record of either.
TEST_F(SetupPayloadTest, TheNextRunRemovesTheFolderOfAKilledRun)
{
  const CString prefix = W(Temp + "Demo  Gold - Installer ");
  SysHandle pin = 0;
  // The record of this folder, made here along with it, is what lets the next run find it; the
  // name alone holds random digits.
  const CString stale = MakePrivateFolder(prefix, CString(), pin);
  ASSERT_FALSE(stale.IsEmpty());
  scope.fake.AddFile(stale + CSTR("\\dxsetup.exe"), "unpacked by the killed run");
  // Closing the pin without removing the folder gives the state a killed process leaves: its
  // handles are gone, but the folder and its record remain.
  scope.fake.CloseSysHandle(pin);
  scope.fake.AddResource(CString(), W("SETUP_3RD_PARTY_AND_DATA"), BankWriter().Stored("licence.txt", "text").Bytes());

  setup.ExtractDataBank();
  EXPECT_EQ(ResultOk, setup._result);
  EXPECT_FALSE(scope.fake.Exists(stale));
  // Exactly one record is left, that of the new folder, so the stale one was dropped together with
  // its folder.
  EXPECT_EQ(std::vector<CString>{PayloadFolder(setup)}, RecordedPrivateFolders());
  RemovePayloadFolder(setup);
  EXPECT_TRUE(RecordedPrivateFolders().empty());
  // The registry key itself must be gone, not just emptied.
  EXPECT_NE(SysConst::ErrorSuccess, scope.fake.OpenRegKey(RegRoot::LocalMachine, PrivateFolderRecordKey));
}

TEST_F(SetupPayloadTest, ANameThatExistsIsNeverReused)
{
  const std::string plain = Temp + "Demo  Gold - Installer";
  // Built with a count because a plain literal would end at its first zero byte. Eight zero bytes
  // give the suffix of 16 zeros used in the next line.
  const std::string zeros(8, '\0');
  const std::string taken = plain + " 0000000000000000";
  for (bool linkIsTaken : {true, false})
  {
    FakeSystemScope inner;
    inner.fake.AddFile(W("C:\\Users\\Tester\\Documents\\saves\\game.sav"), "precious");
    inner.fake.AddResource(CString(), W("SETUP_3RD_PARTY_AND_DATA"), BankWriter().Stored("game.sav", "overwritten").Bytes());
    // The first name drawn is taken already: by a link to the user's
    // saves, or by a folder with a file in it.
    if (linkIsTaken)
      inner.fake.AddFolderLink(W(taken), W("C:\\Users\\Tester\\Documents\\saves"));
    else
      inner.fake.AddFile(W(taken + "\\game.sav"), "planted");
    // Queued once, so only the first name drawn is the taken one and a later draw can succeed.
    inner.fake.QueueRandomBytes(zeros);
    // A new object for each pass, as one object unpacks its bank only once.
    CSetupObject run;
    run.ExtractDataBank();
    EXPECT_EQ(ResultOk, run._result) << linkIsTaken;
    EXPECT_TRUE(inner.fake.Boxes().empty());
    EXPECT_NE(taken, PayloadFolder(run).ToUtf8());
    EXPECT_EQ("overwritten", inner.fake.FileData(PayloadFolder(run) + CSTR("\\game.sav")));
    EXPECT_EQ("precious", inner.fake.FileData(W("C:\\Users\\Tester\\Documents\\saves\\game.sav"))) << linkIsTaken;
    // With the link in place this path leads to the user's saves, hence "precious"; otherwise it
    // is the planted file itself.
    EXPECT_EQ(linkIsTaken ? "precious" : "planted", inner.fake.FileData(W(taken + "\\game.sav")));
    RemovePayloadFolder(run);
  }

  // Every name drawn taken: no folder, the box, ResultInternalError, and
  // nothing unpacked later in the run either.
  FakeSystemScope inner;
  inner.fake.AddResource(CString(), W("SETUP_3RD_PARTY_AND_DATA"), BankWriter().Stored("game.sav", "overwritten").Bytes());
  inner.fake.AddFolder(W(taken));
  // Enough equal draws that every attempt meets the taken name, until the setup gives up.
  for (int i = 0; i < 20; i++) inner.fake.QueueRandomBytes(zeros);
  inner.fake.QueueAnswer(SysConst::IdOk);
  CSetupObject run;
  run.ExtractDataBank();
  EXPECT_EQ(ResultInternalError, run._result);
  ASSERT_EQ(1u, inner.fake.Boxes().size());
  EXPECT_NE(std::string::npos, inner.fake.Boxes()[0].text.ToUtf8().find("Demo  Gold - Installer"));
  EXPECT_EQ("", PayloadFolder(run).ToUtf8());
  EXPECT_EQ((std::vector<CString>{}), inner.fake.TreeBelow(W(taken)));
  run.ExtractDirectXBank();
  // Still one box: after the first failure the other bank neither tries again nor reports a second
  // time.
  EXPECT_EQ(1u, inner.fake.Boxes().size());
}

TEST_F(SetupPayloadTest, PayloadTextsAndTheirFallbacks)
{
  const std::string folder = Temp + "Demo  Gold - Installer";
  // The 25 bytes are a 3-byte UTF-8 mark, 16 of text, a zero byte and 5 more. The bank below also
  // has a license.txt, and the resource must win over it.
  scope.fake.AddResource(CString(), W("LICENSE.TXT"), std::string("\xEF\xBB\xBFresource licence\0after", 25));
  scope.fake.AddResource(CString(), W("SETUP_3RD_PARTY_AND_DATA"),
                         BankWriter().Stored("license.txt", "unpacked").Stored("info.txt", "\xEF\xBB\xBFunpacked info").Bytes());
  scope.fake.AddFolder(W("C:\\Setup"));
  // Little-endian UTF-16: the mark FF FE, then "p", "l" and E9, two bytes each. It is expected
  // back as UTF-8, where E9 becomes C3 A9.
  scope.fake.AddFile(W("C:\\Setup\\plain.txt"), std::string("\xFF\xFEp\0l\0\xE9\0", 8));
  setup._sourceDir = W("C:\\Setup\\");
  // The current folder is not the start folder: its files are not the
  // setup's.
  scope.fake.AddFolder(W("C:\\Users\\Tester\\Downloads"));
  scope.fake.SetCurrentFolder(W("C:\\Users\\Tester\\Downloads"));
  scope.fake.AddFile(W("C:\\Users\\Tester\\Downloads\\plain.txt"), "planted");
  scope.fake.AddFile(W("C:\\Users\\Tester\\Downloads\\other.txt"), "planted");
  EXPECT_STREQ("resource licence", setup.ReadPayloadText(CSTR("license.txt"), true).Data());
  // Nothing in this test calls ExtractDataBank, so reading the text is itself what unpacks the
  // bank.
  EXPECT_STREQ("unpacked info", setup.ReadPayloadText(CSTR("info.txt"), true).Data());
  EXPECT_STREQ("pl\xC3\xA9", setup.ReadPayloadText(CSTR("plain.txt"), true).Data());
  // The file exists only in the current folder, so the text counts as missing.
  EXPECT_EQ(0, setup.ReadPayloadText(CSTR("other.txt"), false).GetLength());
  EXPECT_EQ(ResultOk, setup._result);
  scope.fake.QueueAnswer(SysConst::IdOk);
  EXPECT_EQ(0, setup.ReadPayloadText(CSTR("none.txt"), false).GetLength());
  EXPECT_EQ(ResultOk, setup._result);
  // The second argument decides what a missing text means: with false the result above stayed
  // ResultOk, with true the run fails with ResultInternalError.
  EXPECT_EQ(0, setup.ReadPayloadText(CSTR("none.txt"), true).GetLength());
  EXPECT_EQ(ResultInternalError, setup._result);

  EXPECT_EQ(0, TextFromResource(nullptr, 5).GetLength());
  // Big-endian UTF-16 this time: after the mark FE FF the high byte of each pair comes first.
  EXPECT_STREQ("ab", TextFromResource("\xFE\xFF\0a\0b", 6).Data());
  EXPECT_STREQ("x", TextFromResource("x", 1).Data());
}
