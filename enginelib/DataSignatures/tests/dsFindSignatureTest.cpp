#include "enginelib/DataSignatures/tests/dsTestSupport.hpp"

#include "foundation/testing/captureSink.hpp"

#include <cstring>

using namespace dstest;

namespace
{
DSKey MakeKey(const char *name, const Bytes &blob)
{
  DSKey key;
  key._name = name;
  key._blob = Owned(blob);
  return key;
}

DSKey TestKey(const char *name = "Test authority")
{
  return MakeKey(name, ToBytes(TestKeyBlob));
}

DSKey TestKey2(const char *name = "Other authority")
{
  return MakeKey(name, ToBytes(TestKey2Blob));
}

AutoArray<DSKey> Keys(std::initializer_list<DSKey> keys)
{
  AutoArray<DSKey> array;
  for (const DSKey &key : keys) array.Add(key);
  return array;
}

// A version 2 signature file: key, signature 1 and two more signatures.
Bytes SignatureFile(const std::string &name, const Bytes &blob, const Bytes &signature1, int version = 2)
{
  SigFileBytes file;
  file.Text(name).Field(blob).Field(signature1);
  if (version != 1) file.Int(version).Field(ToBytes(MessageBSignature)).Field(ToBytes(MessageCSignature));
  return file.Get();
}

Bytes TestSignatureFile(int version = 2)
{
  return SignatureFile("Test authority", ToBytes(TestKeyBlob), ToBytes(MessageASignature), version);
}

std::string MessageAText()
{
  return std::string(MessageA);
}
} // namespace

TEST(DSFindSignature, MatchesFileNameDotSomethingDotQzsignInAnyCase)
{
  ScratchFolder folder("dsTest", ScratchFolder::Options().InCurrentFolder().EngineSeparators());
  std::string data = folder.Write("a.pbo", MessageAText());
  folder.Write("a.pbo.qzsign", TestSignatureFile());     // no middle part
  folder.Write("b.pbo.x.qzsign", TestSignatureFile());   // another file's
  folder.Write("a.pbo.x.qzsign.bak", TestSignatureFile());
  AutoArray<DSKey> accepted = Keys({TestKey()});
  DSSignature found;
  EXPECT_FALSE(DSFindSignature(found, data.c_str(), accepted, 0));

  folder.Write("A.PBO.AUTHORITY.QZSIGN", TestSignatureFile());
  ASSERT_TRUE(DSFindSignature(found, data.c_str(), accepted, 2));
  EXPECT_EQ(found._version, 2);
  EXPECT_TRUE(found._key == TestKey());
  EXPECT_EQ(ToBytes(found._signature1), ToBytes(MessageASignature));
  EXPECT_EQ(ToBytes(found._signature3), ToBytes(MessageCSignature));
  // The path's letter case does not matter either.
  for (char &c : data)
    if (c == 'a') c = 'A';
  EXPECT_TRUE(DSFindSignature(found, data.c_str(), accepted, 2));
}

TEST(DSFindSignature, NeedsAnAcceptedKeyAndTheMinimumVersion)
{
  ScratchFolder folder("dsTest", ScratchFolder::Options().InCurrentFolder().EngineSeparators());
  std::string data = folder.Write("game.dat", MessageAText());
  folder.Write("game.dat.v1.qzsign", TestSignatureFile(1));
  folder.Write("game.dat.bad.qzsign", SigFileBytes().TestKey().Int(1000).Get()); // does not load
  folder.MakeFolder("game.dat.dir.qzsign");
  DSSignature found;
  found._version = 77;
  // Same name, other blob; same blob, other name.
  EXPECT_FALSE(DSFindSignature(found, data.c_str(), Keys({MakeKey("Test authority", ToBytes(TestKey2Blob))}), 0));
  EXPECT_FALSE(DSFindSignature(found, data.c_str(), Keys({TestKey("test authority")}), 0));
  EXPECT_EQ(found._version, 77);
  // Version 1 is below a minimum of 2.
  EXPECT_FALSE(DSFindSignature(found, data.c_str(), Keys({TestKey()}), 2));
  ASSERT_TRUE(DSFindSignature(found, data.c_str(), Keys({TestKey2(), TestKey()}), 1));
  EXPECT_EQ(found._version, 1);

  // The version 1 file does not qualify, the other key's file does.
  folder.Write("game.dat.other.qzsign", SignatureFile("Other authority", ToBytes(TestKey2Blob),
                                                      ToBytes(MessageASignatureKey2)));
  ASSERT_TRUE(DSFindSignature(found, data.c_str(), Keys({TestKey2(), TestKey()}), 2));
  EXPECT_TRUE(found._key == TestKey2());
  // A missing folder finds nothing.
  EXPECT_FALSE(DSFindSignature(found, "no such folder\\game.dat", Keys({TestKey()}), 0));
}

TEST(DSFindSignature, APathWithoutAFolderSearchesTheCurrentFolder)
{
  // The scratch folder lies in the current folder, so its own name is a
  // path without a backslash.
  ScratchFolder folder("dsTest", ScratchFolder::Options().InCurrentFolder().EngineSeparators());
  std::string sigName = folder.Root() + ".k.qzsign";
  FILE *file = fopen(sigName.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  Bytes bytes = TestSignatureFile();
  fwrite(bytes.data(), 1, bytes.size(), file);
  fclose(file);
  DSSignature found;
  EXPECT_TRUE(DSFindSignature(found, folder.Root().c_str(), Keys({TestKey()}), 2));
  std::remove(sigName.c_str());
}

TEST(DSIsSignedBy, NeedsTheTrustedKeyAndAVerifyingSignature)
{
  ScratchFolder folder("dsTest", ScratchFolder::Options().InCurrentFolder().EngineSeparators());
  const std::string text = MessageAText();
  std::string good = folder.Write("good.dat", text);
  folder.Write("good.dat.test.qzsign", TestSignatureFile());
  EXPECT_TRUE(DSIsSignedBy(good.c_str(), Keys({TestKey2(), TestKey()})));
  EXPECT_TRUE(DSIsSignedBy(good.c_str(), Keys({TestKey("TEST AUTHORITY")}))); // names in any case
  // The name alone is not enough.
  EXPECT_FALSE(DSIsSignedBy(good.c_str(), Keys({MakeKey("Test authority", ToBytes(TestKey2Blob))})));
  EXPECT_FALSE(DSIsSignedBy(good.c_str(), Keys({})));

  // A changed file: the signature no longer verifies.
  std::string changed = folder.Write("changed.dat", text + " ");
  folder.Write("changed.dat.test.qzsign", TestSignatureFile());
  EXPECT_FALSE(DSIsSignedBy(changed.c_str(), Keys({TestKey()})));

  // A signature file that names the trusted key but carries a signature of
  // another key.
  std::string forged = folder.Write("forged.dat", text);
  folder.Write("forged.dat.test.qzsign",
               SignatureFile("Test authority", ToBytes(TestKeyBlob), ToBytes(MessageASignatureKey2)));
  EXPECT_FALSE(DSIsSignedBy(forged.c_str(), Keys({TestKey()})));
  // ... or the trusted key's name on another key that really signed it.
  std::string renamed = folder.Write("renamed.dat", text);
  folder.Write("renamed.dat.x.qzsign",
               SignatureFile("Test authority", ToBytes(TestKey2Blob), ToBytes(MessageASignatureKey2)));
  EXPECT_FALSE(DSIsSignedBy(renamed.c_str(), Keys({TestKey()})));
  EXPECT_TRUE(DSIsSignedBy(renamed.c_str(), Keys({MakeKey("Test authority", ToBytes(TestKey2Blob))})));

  // No signature files, or a missing file.
  std::string plain = folder.Write("plain.dat", text);
  EXPECT_FALSE(DSIsSignedBy(plain.c_str(), Keys({TestKey()})));
  {
    CaptureSink sink;
    folder.Write("gone.dat.test.qzsign", TestSignatureFile());
    EXPECT_FALSE(DSIsSignedBy(folder.Path("gone.dat").c_str(), Keys({TestKey()})));
  }
}

TEST(DSIsSignedBy, AnswersFromTheCacheAfterTheFirstQuestion)
{
  ScratchFolder folder("dsTest", ScratchFolder::Options().InCurrentFolder().EngineSeparators());
  std::string data = folder.Write("cached.dat", MessageAText());
  EXPECT_FALSE(DSIsSignedBy(data.c_str(), Keys({TestKey()})));
  // Added later: not seen for this path, in any letter case.
  folder.Write("cached.dat.test.qzsign", TestSignatureFile());
  std::string upper = data;
  for (char &c : upper) c = (char)toupper((unsigned char)c);
  {
    FailingCrypto crypto;
    EXPECT_FALSE(DSIsSignedBy(data.c_str(), Keys({TestKey()})));
    EXPECT_FALSE(DSIsSignedBy(upper.c_str(), Keys({TestKey()})));
    // Nothing hashed or verified again.
    EXPECT_EQ(crypto.acquireFlags.size(), 0u);
  }

  std::string second = folder.Write("second.dat", MessageAText());
  folder.Write("second.dat.test.qzsign", TestSignatureFile());
  EXPECT_TRUE(DSIsSignedBy(second.c_str(), Keys({TestKey()})));
  {
    FailingCrypto crypto;
    EXPECT_TRUE(DSIsSignedBy(second.c_str(), Keys({TestKey()})));
    EXPECT_FALSE(DSIsSignedBy(second.c_str(), Keys({TestKey2()})));
    EXPECT_EQ(crypto.acquireFlags.size(), 0u);
  }
}
