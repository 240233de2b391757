/*
 * Builds complete setups with BuildPayload in a scratch folder and reads them back through the
 * setup's own readers, so builder and reader are tested against each other. The fixture writes a
 * small product whose files are spread over resources, plain files and two bank parts; ReadBack,
 * BankEntry, Decoded and CrcList then fetch the stored bytes from wherever they went. The tests
 * compare names, sizes, CRCs and contents with the fixture's files map, check the script's
 * signature, and cover a payload in a separate module and refused input.
 */
#include "tools/payloadBuilder/payloadBuild.hpp"

#include "Setup/Setup/payload/setupCrc.hpp"
#include "Setup/Setup/payload/setupFileListRead.hpp"
#include "Setup/Setup/base/setupSignature.hpp"
#include "enginelib/DataSignatures/dataSignatures.hpp"
#include "enginelib/QStream/qGzStream.hpp"
#include "enginelib/QStream/qLzmaStream.hpp"
#include "enginelib/QStream/qfBank.hpp"
#include "enginelib/QStream/serializeBinStream.hpp"
#include "foundation/testing/scratchFolder.hpp"
#include "foundation/testing/captureSink.hpp"
#include "tools/payloadBuilder/peResources.hpp"
#include "enginelib/QStream/testing/streamBytes.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <sstream>

namespace
{
#include "enginelib/DataSignatures/tests/data/signedFixtures.inc"

std::string Text(size_t n)
{
  std::string s;
  while (s.size() < n) s += "The Lantern Keepers of Oskarvik guard the northern pass. ";
  return s.substr(0, n);
}

// Decompresses stored bytes through the engine's stream classes. The loop ends at the first read
// of 0 bytes, which by itself does not tell a complete stream from a failed one, so the error
// state is checked afterwards.
std::string Decoded(const std::string &data, bool xz)
{
  QIStream *source = new QIStrStream(data.data(), (int)data.size());
  std::unique_ptr<QIStream> in(xz ? (QIStream *)new QILzmaStream(source) : (QIStream *)new QIGzStream(source));
  std::string out;
  char buffer[4096];
  unsigned n;
  while ((n = in->Read(buffer, sizeof buffer)) > 0) out.append(buffer, n);
  EXPECT_EQ(LSNoError, in->GetError());
  return out;
}

std::string Upper(std::string s)
{
  for (char &c : s) c = (char)toupper((unsigned char)c);
  return s;
}

// What the setup's readers find in a built setup.
struct Found
{
  std::map<std::string, std::string> resources; // name -> bytes
  AutoArray<SetupFileListEntry> list;
  AutoArray<SetupPart> parts;
  std::string container;
};

// Reads the resources first, because the file list is itself one of them, and then looks for a
// part index in the container. Failures are reported with EXPECT, so the caller still gets a
// result, possibly with empty lists.
Found ReadBack(const std::string &container)
{
  Found found;
  found.container = container;
  std::vector<PeResources::Resource> resources;
  std::string error;
  EXPECT_TRUE(PeResources::Read(container, resources, error)) << error;
  // Resources named by number, such as the script key that SetUp puts in, stay out of the map. The
  // UTF-16 names are narrowed unit by unit, which keeps the ASCII names used here.
  for (const auto &r : resources)
    if (r.type.isNumber && r.type.number == PeResources::TypeRcData && !r.name.isNumber)
      found.resources[std::string(r.name.text.begin(), r.name.text.end())] = r.data;
  const std::string &list = found.resources["SETUP_FILE_LIST"];
  EXPECT_TRUE(ReadSetupFileList(list.data(), (uint32_t)list.size(), found.list));
  QIStrStream in(container.data(), (int)container.size());
  // The result is not checked, as a build with separate part files has no index to find; the tests
  // check the number of parts.
  ReadPartIndexRecord(in, (uint32_t)container.size(), found.parts);
  return found;
}

// The installed bytes of a bank entry.
std::string BankEntry(const std::string &bankBytes, const std::string &name)
{
  Ref<QFBank> bank = new QFBank;
  EXPECT_TRUE(bank->OpenFromBuffer(new FileBufferFromMemory(bankBytes.data(), (int)bankBytes.size())));
  EXPECT_TRUE(bank->Load());
  Ref<IFileBuffer> entry = bank->Read(name.c_str());
  // A missing entry comes back as a text naming it, so the caller's comparison fails with the name
  // in its message.
  if (!entry) return "<missing " + name + ">";
  return std::string(entry->GetData(), (size_t)entry->GetSize());
}

// Splits a line at its first blank, which is enough for the fixture's names, none of which holds a
// blank. For example "logo.bmp 1a2b" gives logo.bmp the value 0x1a2b; strtoul stops at a CR left
// at the end.
std::map<std::string, uint32_t> CrcList(const std::string &text)
{
  std::map<std::string, uint32_t> crcs;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line))
  {
    size_t blank = line.find(' ');
    if (blank != std::string::npos) crcs[line.substr(0, blank)] = (uint32_t)strtoul(line.c_str() + blank + 1, nullptr, 16);
  }
  return crcs;
}

class PayloadBuildTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The program carries the script key, as a built setup.exe does.
    std::string key(reinterpret_cast<const char *>(TestKeyBlob), sizeof TestKeyBlob);
    folder.Write("setup.exe", PeResources::BuildResourceModule(
                                {PeResources::Resource{PeResources::Key::Number(24), PeResources::Key::Number(1), 0, "m"},
                                 PeResources::Resource{PeResources::Key::Number(10), PeResources::Key::Number(7), 0, key}}));
    folder.Write("setup.dat", "A:Demo: Gold\r\nL:1\r\nQ:openAL:no\r\nQ:directx:no\r\nF:readme.txt:readme.txt\r\n");
    folder.Write("SETUP.CSV", "LANGUAGE,English\r\n");
    std::filesystem::create_directories(folder.Path("product/data"));
    std::filesystem::create_directories(folder.Path("extra"));
    // Keys are the names the setup lists, with backslashes, and values are the installed bytes.
    // The files named .xz and .gz are written uncompressed too; the tests expect decoding the
    // stored form to give these bytes back.
    files = {
      {"readme.txt", Text(3000)},          {"data\\random.bin", Random(5000, 1)},
      {"data\\notes.txt.xz", Text(9000)},  {"X.BIN.GZ", Random(700, 2)},
      {"logo.bmp", Random(300, 3)},        {"manual.txt.gz", Text(2000)},
      {"second.dat", Text(100)},
    };
    for (const auto &f : files)
    {
      std::string path = f.first;
      std::replace(path.begin(), path.end(), '\\', '/');
      folder.Write("product/" + path, f.second);
    }
    folder.Write("extra/license.txt", Text(500));
    options.program = folder.Path("setup.exe");
    options.script = folder.Path("setup.dat");
    options.strings = folder.Path("SETUP.CSV");
    options.key = PAYLOAD_TEST_KEY;
    options.product = folder.Path("product");
    options.data = folder.Path("extra");
    options.out = folder.Path("out");
    // Part 0 is a resource, -1 a plain file beside the program and 1 or more a bank. Patterns
    // match without regard to case, so x.bin.gz takes X.BIN.GZ. Files that match none go to part
    // 1.
    options.places = {{"x.bin.gz", 0}, {"logo.*", 0}, {"manual*", -1}, {"second.dat", 2}};
    // A product of tests: no uninstaller, a table of one text.
    options.testProduct = true;
  }

  ScratchFolder folder{"payloadbuild"};
  std::map<std::string, std::string> files;
  PayloadBuildOptions options;
};
} // namespace

// The setup's own readers list exactly what the builder put in: names,
// sizes, parts and CRCs, and every file's bytes come back as installed.
TEST_F(PayloadBuildTest, TheSetupsReadersFindEveryFile)
{
  for (bool partFiles : {false, true})
  {
    // Without part files the two banks are appended to setup.exe and found through its part index;
    // with them they are setup01.bin and setup02.bin, and there is no index.
    options.partFiles = partFiles;
    std::ostringstream report;
    std::string error;
    ASSERT_TRUE(BuildPayload(options, report, error)) << error;
    EXPECT_NE(std::string::npos, report.str().find("setup.crc")) << report.str();
    Found found = ReadBack(folder.Read("out/setup.exe"));
    EXPECT_EQ(partFiles ? 0 : 2, found.parts.Size());

    std::map<std::string, int> parts = {{"readme.txt", 1}, {"data\\random.bin", 1}, {"data\\notes.txt.xz", 1},
                                        {"X.BIN.GZ", 0},   {"logo.bmp", 0},         {"manual.txt.gz", -1},
                                        {"second.dat", 2}};
    std::map<std::string, uint32_t> crcs = CrcList(folder.Read("out/setup.crc"));
    ASSERT_EQ(files.size(), (size_t)found.list.Size());
    for (int i = 0; i < found.list.Size(); i++)
    {
      std::string name = found.list[i]._name.Data();
      ASSERT_TRUE(files.count(name)) << name;
      const std::string &installed = files[name];
      EXPECT_EQ(parts[name], found.list[i]._part) << name;
      EXPECT_EQ(installed.size(), found.list[i]._size) << name;
      std::string crcName = name;
      // setup.crc lists a compressed file by its installed name, so X.BIN.GZ is looked up as
      // X.BIN, with the CRC of the uncompressed bytes. A missing line reads as CRC 0 and fails the
      // comparison.
      if (crcName.size() > 3 && (Upper(crcName.substr(crcName.size() - 3)) == ".GZ" || Upper(crcName.substr(crcName.size() - 3)) == ".XZ"))
        crcName.resize(crcName.size() - 3);
      EXPECT_EQ(CCrc32::Compute(installed.data(), installed.size()), crcs[crcName]) << name;

      bool gz = Upper(name).size() > 3 && Upper(name).substr(name.size() - 3) == ".GZ";
      bool xz = Upper(name).size() > 3 && Upper(name).substr(name.size() - 3) == ".XZ";
      std::string stored;
      int part = found.list[i]._part;
      if (part == 0)
        stored = found.resources[Upper(name)];
      else if (part < 0)
      {
        std::string path = name;
        std::replace(path.begin(), path.end(), '\\', '/');
        stored = folder.Read("out/" + path);
      }
      else
      {
        char suffix[16];
        snprintf(suffix, sizeof suffix, "%02d.bin", part);
        // Part numbers start at 1 and the index array at 0, so part 2 is setup02.bin or
        // found.parts[1], whose offset counts from the start of the container.
        std::string bank = partFiles ? folder.Read(std::string("out/setup") + suffix)
                                     : found.container.substr(found.parts[part - 1]._start, found.parts[part - 1]._size);
        stored = BankEntry(bank, name);
      }
      EXPECT_EQ(installed, gz || xz ? Decoded(stored, xz) : stored) << name;
    }
    EXPECT_EQ("LANGUAGE,English\r\n", found.resources["SETUP.CSV"]);
    EXPECT_EQ(Text(500), BankEntry(found.resources["SETUP_3RD_PARTY_AND_DATA"], "license.txt"));
  }
}

TEST_F(PayloadBuildTest, TheScriptCarriesAVerifiableSignature)
{
  std::ostringstream report;
  std::string error;
  ASSERT_TRUE(BuildPayload(options, report, error)) << error;
  Found found = ReadBack(folder.Read("out/setup.exe"));
  const std::string &script = found.resources["SETUP.DAT"];
  const std::string &file = found.resources["SETUP.DAT.QZSIGN"];
  // The fixture's script already has CR LF line ends and a byte count, so it must arrive
  // unchanged.
  EXPECT_EQ(folder.Read("setup.dat"), script);
  QIStrStream in(file.data(), (int)file.size());
  SerializeBinStream s(&in);
  DSSignature signature;
  signature.Transfer(s);
  ASSERT_EQ(LSNoError, s.GetError());
  EXPECT_EQ(2, signature._version);
  ASSERT_EQ((int)sizeof TestKeyBlob, signature._key._blob.Size());
  EXPECT_EQ(0, memcmp(TestKeyBlob, signature._key._blob.Data(), sizeof TestKeyBlob));
  // The setup checks signature 1 over the payload script's tag and the
  // script's bytes, which DSVerify does for a record of version 1.
  signature._version = 1;
  DSHash hash;
  const std::string tagged = SignedKindTag(SignedKind::PayloadScript) + script;
  hash.AddData(tagged.data(), (int)tagged.size());
  AutoArray<uint8_t> digest;
  ASSERT_TRUE(hash.GetResult(digest));
  EXPECT_TRUE(DSVerify(digest.Data(), digest.Size(), signature, 0));
  // The same script under another kind's tag must not verify: the tag is part of the signed bytes,
  // so a signature made for a payload script cannot pass for a loose one.
  std::string other = SignedKindTag(SignedKind::LooseScript) + script;
  DSHash otherHash;
  otherHash.AddData(other.data(), (int)other.size());
  ASSERT_TRUE(otherHash.GetResult(digest));
  EXPECT_FALSE(DSVerify(digest.Data(), digest.Size(), signature, 0));
}

TEST_F(PayloadBuildTest, AResourceOnlyModuleCarriesThePayload)
{
  // The name is relative to the output folder. Resources and appended parts go into this module,
  // so ReadBack opens it instead of setup.exe.
  options.module = "payload.dll";
  std::ostringstream report;
  std::string error;
  ASSERT_TRUE(BuildPayload(options, report, error)) << error;
  // The program is copied unchanged; the module has the resources and the parts.
  EXPECT_EQ(folder.Read("setup.exe"), folder.Read("out/setup.exe"));
  Found found = ReadBack(folder.Read("out/payload.dll"));
  EXPECT_EQ(2, found.parts.Size());
  EXPECT_EQ(files.size(), (size_t)found.list.Size());
  EXPECT_TRUE(found.resources.count("X.BIN.GZ"));
}

TEST_F(PayloadBuildTest, BadInputGivesAClearError)
{
  // A case changes one option of a copy, so the cases do not affect one another.
  struct
  {
    const char *what;
    std::function<void(PayloadBuildOptions &)> change;
    const char *fragment;
  } cases[] = {
    {"missing script", [&](PayloadBuildOptions &o) { o.script = folder.Path("none.dat"); }, "none.dat"},
    {"no key", [&](PayloadBuildOptions &o) { o.key = folder.Path("setup.dat"); }, "private key"},
    {"a key file that is not there", [&](PayloadBuildOptions &o) { o.key = folder.Path("none.pem"); },
     "none.pem cannot be read"},
    {"program not a module", [&](PayloadBuildOptions &o) { o.program = folder.Path("SETUP.CSV"); }, "not a Windows module"},
    {"no product folder", [&](PayloadBuildOptions &o) { o.product = folder.Path("nothing"); }, "no folder"},
  };
  for (auto &c : cases)
  {
    PayloadBuildOptions o = options;
    c.change(o);
    std::ostringstream report;
    std::string error;
    EXPECT_FALSE(BuildPayload(o, report, error)) << c.what;
    EXPECT_NE(std::string::npos, error.find(c.fragment)) << c.what << ": " << error;
  }
  // A name that says gzip over data that is damaged gzip.
  folder.Write("product/broken.gz", std::string("\x1f\x8b\x08\x00garbage", 12));
  std::ostringstream report;
  std::string error;
  // The options are the fixture's own, so the added file is what the refusal must name.
  EXPECT_FALSE(BuildPayload(options, report, error));
  EXPECT_NE(std::string::npos, error.find("broken.gz")) << error;

  // Bank parts run from 1 to 127, so 0 and 128 lie just outside. The text 0 is refused although
  // the options use that number for a resource, and plain is the word for -1.
  int part = 0;
  for (const char *word : {"0", "128", "-1", "x", ""}) EXPECT_FALSE(ParsePlacePart(word, part)) << word;
  EXPECT_TRUE(ParsePlacePart("plain", part));
  EXPECT_EQ(-1, part);
  EXPECT_TRUE(ParsePlacePart("127", part));
  EXPECT_EQ(127, part);
}
