#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/base/setupSignature.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "Setup/Setup/tests/payloadResources.hpp"
#include "Setup/Platform/testing/fakeSystem.hpp"
#include "Setup/Setup/tests/setupTestHelpers.hpp"

#include "enginelib/QStream/qOStream.hpp"
#include "enginelib/QStream/serializeBinStream.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Setup/Setup/tests/data/scriptFixtures.inc"

namespace
{
template <size_t N> std::string Bytes(const uint8_t (&data)[N]) { return std::string(reinterpret_cast<const char *>(data), N); }

// The signature record with one of its fields changed, written again.
std::string Changed(const std::string &record, const std::function<void(DSSignature &)> &change)
{
  DSSignature signature;
  EXPECT_TRUE(ReadSignatureRecord(record.data(), (uint32_t)record.size(), signature));
  change(signature);
  QOStrStream out;
  SerializeBinStream f(&out);
  signature.Transfer(f);
  return std::string(out.Data(), (size_t)out.GetTotalSize());
}

class LoadTest : public testing::Test
{
protected:
  void SetUp() override
  {
    SetScriptKey(&_trusted);
    LoadTestTable("LANGUAGE,English\nSETUP_STR_ERR_FILE_READ,Cannot read %1\n"
                  "SETUP_STR_SIGNATURE_REFUSED,Not the publisher's: %1\n");
    _setup._sourceDir = W("C:\\Setup\\");
    _setup._scriptPath = W("C:\\Setup\\setup.dat");
  }
  void TearDown() override
  {
    SetScriptKey(nullptr);
    ClearTestTables();
  }
  void Loose(const std::string &script, const std::string &signature)
  {
    if (!script.empty()) _system.fake.AddFile(W("C:\\Setup\\setup.dat"), script);
    if (!signature.empty()) _system.fake.AddFile(W("C:\\Setup\\setup.dat.qzsign"), signature);
  }
  std::vector<std::string> Lines()
  {
    std::vector<std::string> out;
    for (int i = 0; i < _setup._scriptLines.GetSize(); i++) out.push_back(U8(_setup._scriptLines[i]));
    return out;
  }
  // The one read-error box of a failed load, naming the path.
  void ExpectReadError(const char *path)
  {
    EXPECT_EQ(_setup._result, ResultInternalError);
    std::vector<FakeSystem::MessageBoxCall> boxes = _system.fake.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(U8(boxes[0].text), std::string("Cannot read ") + path);
    EXPECT_EQ(boxes[0].flags, SysConst::MbIconError);
    EXPECT_EQ(_setup._scriptLines.GetSize(), 0);
  }

  // The box of a refused signature: its own text, captioned with the
  // program's file name; the payload's script (whose table came with it)
  // gets the built-in English text.
  void ExpectRefused(FakeSystem &fake, const char *path, bool payload)
  {
    std::vector<FakeSystem::MessageBoxCall> boxes = fake.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    const std::string text = U8(boxes[0].text);
    if (payload)
      EXPECT_EQ(text, std::string(path) + " does not carry its publisher's signature: this setup has been changed "
                                          "since it was made and cannot be trusted. It stops here; nothing has been changed.");
    else
      EXPECT_EQ(text, std::string("Not the publisher's: ") + path);
    CString program = fake.ModulePath();
    EXPECT_EQ(U8(boxes[0].caption), U8(program.Mid(program.ReverseFind('\\') + 1)));
    EXPECT_NE(std::string::npos, U8(boxes[0].caption).find(".exe")) << U8(boxes[0].caption);
    EXPECT_EQ(boxes[0].flags, SysConst::MbIconError);
  }

  ScriptKey _trusted = {TrustedKeyBlob, sizeof(TrustedKeyBlob)};
  FakeSystemScope _system;
  CSetupObject _setup;
  const std::vector<std::string> _expected = {"// Frostvale demo script", "A:Frostvale", "L:4000", "F:data\\game.exe:game.exe",
                                              "Q:welcome:no", "J:Gr\xC3\xBC\xC3\x9F" "e Studio"};
};

TEST_F(LoadTest, LooseFiles)
{
  Loose(Bytes(SignedScript), Bytes(SignatureV2));
  ASSERT_TRUE(_setup.LoadScript());
  EXPECT_EQ(Lines(), _expected);
  ASSERT_EQ(_setup._scriptTokens.Size(), 6);
  EXPECT_EQ(U8(_setup._scriptTokens[3].Field(2)), "game.exe");
  EXPECT_TRUE(_system.fake.Boxes().empty());
  EXPECT_EQ(_setup._result, ResultOk);
}

TEST_F(LoadTest, ResourcesWinOverLooseFiles)
{
  AddPayloadResource(_system.fake, "SETUP.DAT", Bytes(SignedScript));
  AddPayloadResource(_system.fake, "SETUP.DAT.QZSIGN", Bytes(PayloadSignatureV2));
  Loose(Bytes(LongLineScript), Bytes(LongLineSignature));
  ASSERT_TRUE(_setup.LoadScript());
  EXPECT_EQ(Lines(), _expected);
}

// Each is signed as what it is: a payload build's script and signature
// (its resources) laid beside the plain program are refused, and a loose
// script's signature does not make a payload.
TEST_F(LoadTest, APayloadScriptIsRefusedLooseAndALooseOneInThePayload)
{
  Loose(Bytes(SignedScript), Bytes(PayloadSignatureV2));
  EXPECT_FALSE(_setup.LoadScript());
  ExpectRefused(_system.fake, "C:\\Setup\\setup.dat", false);
  EXPECT_EQ(ExitCode(_setup), ExitSignatureRefused);
  EXPECT_EQ(_setup._scriptLines.GetSize(), 0);

  FakeSystemScope system;
  CSetupObject setup;
  AddPayloadResource(system.fake, "SETUP.DAT", Bytes(SignedScript));
  AddPayloadResource(system.fake, "SETUP.DAT.QZSIGN", Bytes(SignatureV2));
  EXPECT_FALSE(setup.LoadScript());
  ExpectRefused(system.fake, "C:\\Setup\\setup.exe (setup.dat)", true);
}

// A module named on the command line that does not load, or holds no
// script, stops the setup with a box of its own naming it (in English: its
// string table is not there either); a script beside it is never taken.
TEST_F(LoadTest, AModuleThatCannotBeReadIsRefused)
{
  for (bool loads : {false, true})
  {
    SCOPED_TRACE(loads ? "a module without a script" : "a module that does not load");
    FakeSystemScope system;
    CSetupObject setup;
    setup._scriptPath = W("C:\\Setup\\setup.dat");
    setup._modulePath = W("C:\\Setup\\patch.dll");
    system.fake.AddFile(W("C:\\Setup\\setup.dat"), Bytes(SignedScript));
    system.fake.AddFile(W("C:\\Setup\\setup.dat.qzsign"), Bytes(SignatureV2));
    if (loads) system.fake.AddResource(W("C:\\Setup\\patch.dll"), W("SETUP.CSV"), "LANGUAGE,English\n");
    EXPECT_FALSE(setup.LoadScript());
    EXPECT_EQ(setup._scriptLines.GetSize(), 0);
    EXPECT_EQ(setup._result, ResultInternalError);
    EXPECT_EQ(ExitCode(setup), ExitInternalError);
    std::vector<FakeSystem::MessageBoxCall> boxes = system.fake.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(U8(boxes[0].text), "C:\\Setup\\patch.dll cannot be read as this setup's module: it does not load, or it "
                                 "holds no setup. It stops here; nothing has been changed.");
    EXPECT_EQ(U8(boxes[0].caption), "setup.exe");
    EXPECT_EQ(boxes[0].flags, SysConst::MbIconError);
  }
}

TEST_F(LoadTest, ResourceScriptTakesItsSignatureFromTheResourcesOnly)
{
  AddPayloadResource(_system.fake, "SETUP.DAT", Bytes(SignedScript));
  Loose(Bytes(SignedScript), Bytes(SignatureV2));
  EXPECT_FALSE(_setup.LoadScript());
  // The script that was refused is the program's own, not the loose file.
  EXPECT_EQ(_setup._result, ResultInternalError);
  ExpectRefused(_system.fake, "C:\\Setup\\setup.exe (setup.dat)", true);
  EXPECT_EQ(ExitCode(_setup), ExitSignatureRefused);
}

// A script of the payload that is refused: the box names the file that
// carries it, the program or the module of the command line.
TEST_F(LoadTest, ARefusedPayloadScriptNamesItsContainer)
{
  std::string changed = Bytes(SignedScript);
  changed[20] ^= 1;
  AddPayloadResource(_system.fake, "SETUP.DAT", changed);
  AddPayloadResource(_system.fake, "SETUP.DAT.QZSIGN", Bytes(PayloadSignatureV2));
  EXPECT_FALSE(_setup.LoadScript());
  EXPECT_EQ(_setup._result, ResultInternalError);
  ExpectRefused(_system.fake, "C:\\Setup\\setup.exe (setup.dat)", true);
  EXPECT_EQ(ExitCode(_setup), ExitSignatureRefused);
}

TEST_F(LoadTest, Refused)
{
  std::string script = Bytes(SignedScript);
  std::string changed = script;
  changed[20] ^= 1;
  std::string v2 = Bytes(SignatureV2);
  struct Case
  {
    const char *name;
    std::string script;
    std::string signature;
    const char *reported;
    int exitCode;
  } cases[] = {
    {"no script", "", v2, "C:\\Setup\\setup.dat", ExitInternalError},
    {"no signature", script, "", "C:\\Setup\\setup.dat.qzsign", ExitInternalError},
    {"one byte changed", changed, v2, "C:\\Setup\\setup.dat", ExitSignatureRefused},
    {"mark removed", script.substr(3), v2, "C:\\Setup\\setup.dat", ExitSignatureRefused},
    {"final CR LF removed", script.substr(0, script.size() - 2), v2, "C:\\Setup\\setup.dat", ExitSignatureRefused},
    {"version 1", script, Bytes(SignatureV1), "C:\\Setup\\setup.dat", ExitSignatureRefused},
    {"another key", script, Bytes(SignatureOtherKey), "C:\\Setup\\setup.dat", ExitSignatureRefused},
    {"truncated signature", script, v2.substr(0, 200), "C:\\Setup\\setup.dat", ExitSignatureRefused},
    {"signature of nothing", script, std::string(3, '\0'), "C:\\Setup\\setup.dat", ExitSignatureRefused},
    {"1000-byte line", Bytes(LongLineScript), Bytes(LongLineSignature), "C:\\Setup\\setup.dat", ExitInternalError},
    // The record's other fields as the format has them.
    {"key copy changed", script, Changed(v2, [](DSSignature &s) { s._key._blob.Data()[40] ^= 1; }),
     "C:\\Setup\\setup.dat", ExitSignatureRefused},
    {"key copy left out", script, Changed(v2, [](DSSignature &s) { s._key._blob.Free(); }), "C:\\Setup\\setup.dat",
     ExitSignatureRefused},
    {"version 3", script, Changed(v2, [](DSSignature &s) { s._version = 3; }), "C:\\Setup\\setup.dat",
     ExitSignatureRefused},
    {"a byte after the trailer", script, v2 + "x", "C:\\Setup\\setup.dat", ExitSignatureRefused},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    FakeSystemScope system;
    CSetupObject setup;
    setup._scriptPath = W("C:\\Setup\\setup.dat");
    if (!c.script.empty()) system.fake.AddFile(W("C:\\Setup\\setup.dat"), c.script);
    if (!c.signature.empty()) system.fake.AddFile(W("C:\\Setup\\setup.dat.qzsign"), c.signature);
    EXPECT_FALSE(setup.LoadScript());
    EXPECT_EQ(setup._result, ResultInternalError);
    std::vector<FakeSystem::MessageBoxCall> boxes = system.fake.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    if (c.exitCode == ExitSignatureRefused)
      ExpectRefused(system.fake, c.reported, false);
    else
      EXPECT_EQ(U8(boxes[0].text), std::string("Cannot read ") + c.reported);
    EXPECT_EQ(setup._scriptLines.GetSize(), 0);
    EXPECT_EQ(ExitCode(setup), c.exitCode);
  }
}

// A program without its script and without any table (a module build
// started without its module): the box is built-in English, captioned with
// the program's file name, and names the missing data file.
TEST_F(LoadTest, NoScriptAndNoTableSaysTheDataFileIsMissing)
{
  ClearTestTables();
  EXPECT_FALSE(_setup.LoadScript());
  EXPECT_EQ(_setup._result, ResultInternalError);
  EXPECT_EQ(ExitCode(_setup), ExitInternalError);
  std::vector<FakeSystem::MessageBoxCall> boxes = _system.fake.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  const std::string text = U8(boxes[0].text);
  EXPECT_EQ(text.find("!!! MISSING STRING"), std::string::npos) << text;
  EXPECT_EQ(text.rfind("The setup's data file C:\\Setup\\setup.dat is missing", 0), 0u) << text;
  EXPECT_NE(text.find("setup.exe <module>.dll"), std::string::npos) << text;
  EXPECT_EQ(U8(boxes[0].caption), "setup.exe");
  EXPECT_EQ(boxes[0].flags, SysConst::MbIconError);
}

// The signer's name is neither shown nor used: another name changes
// nothing.
TEST_F(LoadTest, TheSignersNameIsNotUsed)
{
  Loose(Bytes(SignedScript), Changed(Bytes(SignatureV2), [](DSSignature &s) { s._key._name = RString("Someone Else"); }));
  EXPECT_TRUE(_setup.LoadScript());
  EXPECT_EQ(Lines(), _expected);
}

TEST_F(LoadTest, TheBuildsKeyDidNotSignTheFixture)
{
  SetScriptKey(nullptr);
  Loose(Bytes(SignedScript), Bytes(SignatureV2));
  EXPECT_FALSE(_setup.LoadScript());
  ExpectRefused(_system.fake, "C:\\Setup\\setup.dat", false);
}
} // namespace
