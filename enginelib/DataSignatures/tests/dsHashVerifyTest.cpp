/*
 * Exercises hashing and signature verification against stored messages, digests, keys and
 * signatures. Data goes into a DSHash directly, through HashStreamRest from a stream or through
 * DSHashFile from a path, and comes out as a 20-byte digest, which DSVerify checks against one
 * signature of a record. Two observers stand around the calls without being passed to them: a
 * FailingCrypto counts backend calls and held handles and can fail one chosen step, and a
 * CaptureSink collects log lines. Both must therefore be created before the code they watch, in a
 * scope that covers it.
 */
#include "enginelib/DataSignatures/tests/dsTestSupport.hpp"

#include "enginelib/QStream/qStream.hpp"
#include "foundation/testing/captureSink.hpp"

#include <cstring>

using namespace dstest;

namespace
{
// Digests one buffer with a fresh DSHash. A failed GetResult is reported but does not stop the
// caller, which then compares whatever the array holds.
Bytes Sha1(const void *data, size_t size)
{
  DSHash hash;
  hash.AddData(data, (int)size);
  AutoArray<uint8_t> result;
  EXPECT_TRUE(hash.GetResult(result));
  return ToBytes(result);
}

// A record signed with the first test key: signature 1 over message A,
// signature 2 over message B and signature 3 over message C.
DSSignature TestSignature(int version)
{
  DSSignature signature;
  signature._key._name = "Test authority";
  signature._key._blob = Owned(ToBytes(TestKeyBlob));
  signature._signature1 = Owned(ToBytes(MessageASignature));
  // All three signatures are filled in whatever the version, so that the version and the level
  // alone decide which one DSVerify uses.
  signature._version = version;
  signature._signature2 = Owned(ToBytes(MessageBSignature));
  signature._signature3 = Owned(ToBytes(MessageCSignature));
  return signature;
}

// Takes arrays of exactly 20 bytes, so the tests that need a wrong length, a null digest or a
// computed one call DSVerify themselves.
bool Verify(const uint8_t (&digest)[20], const DSSignature &signature, int level)
{
  return DSVerify(digest, 20, signature, level);
}
} // namespace

TEST(DSHash, DigestsMatchKnownValues)
{
  const uint8_t abc[20] = {0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e,
                           0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d};
  EXPECT_EQ(Sha1("abc", 3), ToBytes(abc));
  EXPECT_EQ(Sha1("", 0), ToBytes(Pattern0Sha1));
  EXPECT_EQ(Sha1(MessageA, strlen(MessageA)), ToBytes(MessageASha1));

  // Data added in parts of any size gives the digest of the whole.
  Bytes data = Pattern(10000);
  DSHash hash;
  // 10000 bytes make 13 parts: twelve of 777 (9324 bytes) and a last one of 676, which the min
  // keeps inside the buffer.
  for (size_t pos = 0; pos < data.size(); pos += 777)
    hash.AddData(data.data() + pos, (int)std::min<size_t>(777, data.size() - pos));
  AutoArray<uint8_t> result;
  ASSERT_TRUE(hash.GetResult(result));
  EXPECT_EQ(ToBytes(result), ToBytes(Pattern10000Sha1));
}

TEST(DSHash, NoDataAfterTheResultUntilReset)
{
  CaptureSink sink;
  // GetResult ends the hash. Data added afterwards fails in the backend and leaves the object
  // invalid, so even the result that could be read before is refused. Reset starts an empty hash
  // with "abc" forgotten, hence the digest of no data at the end.
  DSHash hash;
  hash.AddData("abc", 3);
  AutoArray<uint8_t> result;
  ASSERT_TRUE(hash.GetResult(result));
  hash.AddData("d", 1);
  EXPECT_FALSE(hash.IsValid());
  EXPECT_EQ(sink.Texts(CaptureSink::Log), (std::vector<std::string>{"CryptHashData failed"}));
  EXPECT_FALSE(hash.GetResult(result));

  hash.Reset();
  EXPECT_TRUE(hash.IsValid());
  ASSERT_TRUE(hash.GetResult(result));
  EXPECT_EQ(ToBytes(result), ToBytes(Pattern0Sha1));
}

TEST(DSHash, BackendFailuresMakeTheHashInvalid)
{
  for (const StepFailure &c : HashStepFailures)
  {
    SCOPED_TRACE(c.line);
    FailingCrypto crypto(c.step);
    {
      CaptureSink sink;
      // A failure sticks: the calls after it add no second log line, so the log holds just the
      // line of the failed step, whether the constructor, AddData or GetResult met it.
      DSHash hash;
      hash.AddData("abc", 3);
      AutoArray<uint8_t> result;
      EXPECT_FALSE(hash.GetResult(result));
      EXPECT_FALSE(hash.IsValid());
      EXPECT_EQ(sink.Texts(CaptureSink::Log), (std::vector<std::string>{c.line}));
    }
    // Counted after the inner block, when the DSHash is destroyed and must have given back what
    // the steps before the failure acquired.
    EXPECT_EQ(crypto.held, 0);
  }
}

TEST(DSHash, ProviderIsAcquiredAsAVerifyContextWithOneRetryForABadKeySet)
{
  {
    FailingCrypto crypto;
    DSCrypto::Handle provider = 0;
    ASSERT_TRUE(AcquireCryptContext(false, provider));
    crypto.ReleaseContext(provider);
    EXPECT_EQ(crypto.acquireFlags, (std::vector<uint32_t>{0xF0000000u}));
  }
  {
    FailingCrypto crypto(FailingCrypto::AcquireBadKeySet);
    // The constructor itself acquires the provider. The first attempt reports a bad key set, so a
    // second follows with the same flags plus 0x8, and its success leaves the hash usable.
    DSHash hash;
    EXPECT_TRUE(hash.IsValid());
    EXPECT_EQ(crypto.acquireFlags, (std::vector<uint32_t>{0xF0000000u, 0xF0000008u}));
  }
  {
    // Any other failure is not retried.
    FailingCrypto crypto(FailingCrypto::Acquire);
    DSCrypto::Handle provider = 0;
    EXPECT_FALSE(AcquireCryptContext(false, provider));
    EXPECT_EQ(crypto.acquireFlags.size(), 1u);
  }
}

TEST(DSHashFile, HashesExactlyTheFileBytes)
{
  ScratchFolder folder("dsTest", ScratchFolder::Options().InCurrentFolder().EngineSeparators());
  // The sizes sit around the 4096-byte read: 4095 and 4096 take one hash call, 4097 takes two
  // (4096 + 1) and 10000 takes three (4096 + 4096 + 1808).
  const struct
  {
    size_t size;
    const uint8_t *digest;
  } cases[] = {{0, Pattern0Sha1}, {4095, Pattern4095Sha1}, {4096, Pattern4096Sha1}, {4097, Pattern4097Sha1},
               {10000, Pattern10000Sha1}};
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.size);
    std::string path = folder.Write("file" + std::to_string(c.size) + ".bin", Pattern(c.size));
    FailingCrypto crypto;
    CaptureSink sink;
    AutoArray<uint8_t> digest;
    ASSERT_TRUE(DSHashFile(digest, path.c_str()));
    EXPECT_EQ(ToBytes(digest), ToBytes(c.digest, 20));
    EXPECT_TRUE(sink.Texts().empty());
    // Reads of at most 4096 bytes; an empty file needs none.
    EXPECT_EQ(crypto.hashCalls, (int)((c.size + 4095) / 4096));
    EXPECT_EQ(crypto.held, 0);
  }
}

// Streams that decode as they go (gzip, xz) do not know their size.
TEST(HashStreamRest, HashesStreamsThatDoNotTellTheirSize)
{
  class SizeUnknown : public QIStrStream
  {
  public:
    using QIStrStream::QIStrStream;
    // Reports no bytes while the base class still delivers them. A reader that relied on the size
    // would hash nothing and return the empty digest, so reading has to go on until the stream
    // ends.
    int GetDataSize() const override { return 0; }
  };
  const struct
  {
    size_t size;
    const uint8_t *digest;
  } cases[] = {{0, Pattern0Sha1}, {4095, Pattern4095Sha1}, {4096, Pattern4096Sha1}, {10000, Pattern10000Sha1}};
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.size);
    Bytes data = Pattern(c.size);
    SizeUnknown in(data.data(), (int)data.size());
    FailingCrypto crypto;
    DSHash hash;
    bool ok = true;
    // Feeds the backend handle directly instead of going through AddData; the digest is still
    // fetched from the DSHash that owns the handle.
    HashStreamRest(in, hash.GetHashHandle(), ok);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(in.Fail());
    AutoArray<uint8_t> digest;
    ASSERT_TRUE(hash.GetResult(digest));
    EXPECT_EQ(ToBytes(digest), ToBytes(c.digest, 20));
    EXPECT_EQ(crypto.hashCalls, (int)((c.size + 4095) / 4096));
  }
}

TEST(DSHashFile, FailuresAreLoggedAndReleased)
{
  ScratchFolder folder("dsTest", ScratchFolder::Options().InCurrentFolder().EngineSeparators());
  std::string path = folder.Write("data.bin", Pattern(5000));
  {
    CaptureSink sink;
    AutoArray<uint8_t> digest;
    EXPECT_FALSE(DSHashFile(digest, folder.Path("missing.bin").c_str()));
    // A file that cannot be read is logged with the same line as a failed hash call, so the log
    // does not tell the two apart.
    EXPECT_EQ(sink.Texts(CaptureSink::Log), (std::vector<std::string>{"CryptHashData failed"}));
  }
  for (const StepFailure &c : HashStepFailures)
  {
    SCOPED_TRACE(c.line);
    FailingCrypto crypto(c.step);
    CaptureSink sink;
    AutoArray<uint8_t> digest;
    EXPECT_FALSE(DSHashFile(digest, path.c_str()));
    EXPECT_EQ(sink.Texts(CaptureSink::Log), (std::vector<std::string>{c.line}));
    EXPECT_EQ(crypto.held, 0);
    // A failing hash does not stop the reading.
    if (c.step == FailingCrypto::HashDataStep)
    {
      // 5000 bytes take two reads, 4096 and 904. Both reach the backend, yet the failure is logged
      // once.
      EXPECT_EQ(crypto.hashCalls, 2);
    }
  }
}

TEST(DSVerify, AcceptsTheSignedDigestOnly)
{
  CaptureSink sink;
  DSSignature signature = TestSignature(1);
  EXPECT_TRUE(Verify(MessageASha1, signature, 0));

  // One byte of the data changed.
  std::string changed = MessageA;
  changed[5] ^= 1;
  Bytes digest = Sha1(changed.data(), changed.size());
  EXPECT_FALSE(DSVerify(digest.data(), 20, signature, 0));
  // The digest of other data.
  EXPECT_FALSE(Verify(MessageBSha1, signature, 0));

  // One byte of the signature changed, at either end.
  for (int i : {0, 64, 127})
  {
    // A fresh copy for each position. Copies own their buffers, so the flipped bit does not reach
    // the record used by the cases below.
    DSSignature bad = signature;
    bad._signature1.Data()[i] ^= 0x10;
    EXPECT_FALSE(Verify(MessageASha1, bad, 0)) << i;
  }
  // Signed with the other key.
  DSSignature other = signature;
  other._signature1 = Owned(ToBytes(MessageASignatureKey2));
  EXPECT_FALSE(Verify(MessageASha1, other, 0));
  // With the blob of the key that signed, the same signature verifies. The record's name is still
  // that of the first key: DSVerify goes by the blob, not the name.
  other._key._blob = Owned(ToBytes(TestKey2Blob));
  EXPECT_TRUE(Verify(MessageASha1, other, 0));
  // A signature of the wrong length, or none.
  DSSignature shortSig = signature;
  Bytes cut = ToBytes(MessageASignature);
  cut.pop_back();
  shortSig._signature1 = Owned(cut);
  EXPECT_FALSE(Verify(MessageASha1, shortSig, 0));
  shortSig._signature1.Free();
  EXPECT_FALSE(Verify(MessageASha1, shortSig, 0));
  // A signature that does not match is an ordinary answer, so none of the refusals above may log
  // anything. Failures to set up the check do log.
  EXPECT_TRUE(sink.Texts().empty());
}

TEST(DSVerify, VersionAndLevelChooseTheSignature)
{
  // Version 1: signature 1 whatever the level.
  for (int level : {0, 1, 2, 3}) EXPECT_TRUE(Verify(MessageASha1, TestSignature(1), level)) << level;
  // Version 2: signature 3 at level 2, signature 2 otherwise.
  DSSignature v2 = TestSignature(2);
  EXPECT_TRUE(Verify(MessageBSha1, v2, 0));
  EXPECT_TRUE(Verify(MessageBSha1, v2, 1));
  EXPECT_FALSE(Verify(MessageBSha1, v2, 2));
  EXPECT_TRUE(Verify(MessageCSha1, v2, 2));
  // Signature 1 does match message A, but a version 2 record does not fall back to it.
  EXPECT_FALSE(Verify(MessageASha1, v2, 0));
  // Any other version: false, without a verification.
  for (int version : {3, 0, -1})
  {
    // Signatures 1 and 2 of the record match these two digests, so a refusal can only come from
    // the version.
    FailingCrypto crypto;
    EXPECT_FALSE(Verify(MessageASha1, TestSignature(version), 0)) << version;
    EXPECT_FALSE(Verify(MessageBSha1, TestSignature(version), 0)) << version;
    EXPECT_EQ(crypto.verifyCalls, 0);
  }
}

TEST(DSVerify, BadKeysAndBackendFailuresAreLogged)
{
  DSSignature signature = TestSignature(1);
  Bytes blob = ToBytes(TestKeyBlob);
  struct KeyCase
  {
    const char *what;
    Bytes blob;
  };
  // The whole blob is 148 bytes: 20 bytes of headers and a 128-byte modulus. "cut" lacks the last
  // modulus byte and "header only" lacks the modulus altogether.
  std::vector<KeyCase> keys = {{"empty", {}}, {"cut", Bytes(blob.begin(), blob.end() - 1)}, {"header only", Bytes(blob.begin(), blob.begin() + 20)}};
  Bytes wrongType = blob;
  wrongType[0] = 0x07; // a private-key blob
  keys.push_back({"type", wrongType});
  Bytes wrongMagic = blob;
  wrongMagic[11] = '2'; // "RSA2"
  keys.push_back({"magic", wrongMagic});
  Bytes reserved = blob;
  reserved[2] = 0x05; // the blob header's reserved word is not 0
  keys.push_back({"reserved", reserved});
  for (const KeyCase &k : keys)
  {
    SCOPED_TRACE(k.what);
    FailingCrypto crypto;
    CaptureSink sink;
    signature._key._blob = Owned(k.blob);
    EXPECT_FALSE(Verify(MessageASha1, signature, 0));
    EXPECT_EQ(sink.Texts(CaptureSink::Log), (std::vector<std::string>{"CryptImportKey failed"}));
    EXPECT_EQ(crypto.held, 0);
  }

  // The loop above left a broken blob in the record. Without a new one the import would fail first
  // and hide the steps after it.
  signature = TestSignature(1);
  // Adding data and reading a result are not among the steps, because DSVerify receives a finished
  // digest and sets it into a new hash object.
  const StepFailure cases[] = {{FailingCrypto::Acquire, "AcquireContext failed"},
                               {FailingCrypto::Import, "CryptImportKey failed"},
                               {FailingCrypto::Create, "CryptCreateHash failed"},
                               {FailingCrypto::SetParam, "CryptSetHashParam failed"}};
  for (const StepFailure &c : cases)
  {
    SCOPED_TRACE(c.line);
    FailingCrypto crypto(c.step);
    CaptureSink sink;
    EXPECT_FALSE(Verify(MessageASha1, signature, 0));
    EXPECT_EQ(sink.Texts(CaptureSink::Log), (std::vector<std::string>{c.line}));
    EXPECT_EQ(crypto.verifyCalls, 0);
    EXPECT_EQ(crypto.held, 0);
  }
  // A digest that is not 20 bytes long is not set.
  CaptureSink sink;
  EXPECT_FALSE(DSVerify(MessageASha1, 19, signature, 0));
  // A null digest fails at the same step as a short one, which gives the second of the two equal
  // log lines.
  EXPECT_FALSE(DSVerify(nullptr, 20, signature, 0));
  EXPECT_EQ(sink.Texts(CaptureSink::Log),
            (std::vector<std::string>{"CryptSetHashParam failed", "CryptSetHashParam failed"}));
}
