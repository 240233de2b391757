/*
 * Checks signature verification against fixture scripts and records. The first tests call
 * VerifyScriptSignature directly, putting the fixture key into the record themselves, to tell its
 * result codes apart. WholeCheck then goes the way a caller does, from reading the record to
 * accepting or refusing it, with the fixture key set as the active one. Tests that replace the
 * process-wide key put the built-in one back before they end, because later tests read it.
 */
#include "Setup/Setup/base/setupSignature.hpp"
#include "Setup/Setup/tests/setupTestHelpers.hpp"

#include <gtest/gtest.h>
#include <string>

#include "Setup/Setup/tests/data/scriptFixtures.inc"

namespace
{
// The explicit size keeps zero bytes, which binary records may contain and which would end a plain
// C string.
std::string Bytes(const uint8_t *data, size_t size) { return std::string(reinterpret_cast<const char *>(data), size); }
template <size_t N> std::string Bytes(const uint8_t (&data)[N]) { return Bytes(data, N); }

DSSignature Record(const std::string &bytes)
{
  DSSignature signature;
  EXPECT_TRUE(ReadSignatureRecord(bytes.data(), (uint32_t)bytes.size(), signature));
  return signature;
}

// Does by hand the key replacement that IsScriptSignatureAccepted makes, since
// VerifyScriptSignature uses whatever key the record holds.
void UseTrustedKey(DSSignature &signature) { signature._key._blob = OwnedBuffer(TrustedKeyBlob, sizeof(TrustedKeyBlob)); }

TEST(ScriptSignature, Fixtures)
{
  const std::string script = Bytes(SignedScript);
  std::string changed = script;
  // Flips a single bit and keeps the length, so only the hash can reveal the change.
  changed[10] ^= 0x20;
  struct Case
  {
    const char *name;
    std::string script;
    std::string record;
    bool trustedKey;
    ScriptSignatureResult expected;
  } cases[] = {
    {"valid", script, Bytes(SignatureV2), true, ScriptSignatureValid},
    {"one byte changed", changed, Bytes(SignatureV2), true, ScriptSignatureMismatch},
    {"byte-order mark removed", script.substr(3), Bytes(SignatureV2), true, ScriptSignatureMismatch},
    {"final CR LF removed", script.substr(0, script.size() - 2), Bytes(SignatureV2), true, ScriptSignatureMismatch},
    {"a byte added", script + "\n", Bytes(SignatureV2), true, ScriptSignatureMismatch},
    {"version 1 record", script, Bytes(SignatureV1), true, ScriptSignatureValid},
    {"another key's record, trusted key put in", script, Bytes(SignatureOtherKey), true, ScriptSignatureMismatch},
    // What the replacement guards against: the record's own key would pass.
    {"another key's record as it came", script, Bytes(SignatureOtherKey), false, ScriptSignatureValid},
    {"empty script", "", Bytes(SignatureV2), true, ScriptSignatureMismatch},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    // Read anew for each case, because UseTrustedKey overwrites the key in the record.
    DSSignature signature = Record(c.record);
    if (c.trustedKey) UseTrustedKey(signature);
    EXPECT_EQ(VerifyScriptSignature(c.script.data(), (uint32_t)c.script.size(), signature, SignedKind::LooseScript),
              c.expected);
  }

  // VerifyScriptSignature does not look at the version, which is why the version 1 case above is
  // valid; these lines show that the two fixtures really differ in it.
  DSSignature version1 = Record(Bytes(SignatureV1));
  EXPECT_EQ(version1._version, 1);
  EXPECT_EQ(Record(Bytes(SignatureV2))._version, 2);

  DSSignature noKey = Record(Bytes(SignatureV2));
  // An empty blob is rejected by the size test, before any import is tried.
  noKey._key._blob = OwnedBuffer();
  EXPECT_EQ(VerifyScriptSignature(script.data(), (uint32_t)script.size(), noKey, SignedKind::LooseScript),
            ScriptSignatureKeyRejected);
  DSSignature badKey = Record(Bytes(SignatureV2));
  // These 14 bytes pass the size test, so here it is ImportKey that has to refuse them.
  badKey._key._blob = OwnedBuffer("not a key blob", 14);
  EXPECT_EQ(VerifyScriptSignature(script.data(), (uint32_t)script.size(), badKey, SignedKind::LooseScript),
            ScriptSignatureKeyRejected);
}

// One key signs every kind: a signature verifies only as the kind it was
// made for.
TEST(ScriptSignature, EachKindOnlyAsItself)
{
  const std::string script = Bytes(SignedScript);
  const struct
  {
    const char *record;
    std::string bytes;
    SignedKind madeFor;
  } signatures[] = {{"loose", Bytes(SignatureV2), SignedKind::LooseScript},
                    {"payload", Bytes(PayloadSignatureV2), SignedKind::PayloadScript}};
  // Two signatures tried as three kinds make six checks, of which just two may succeed. No
  // signature here was made for a digest list, so that kind must fail both times.
  for (const auto &made : signatures)
    for (SignedKind asKind : {SignedKind::LooseScript, SignedKind::PayloadScript, SignedKind::DigestList})
    {
      SCOPED_TRACE(std::string(made.record) + " as kind " + std::to_string(int(asKind)));
      // The bytes and the key are the same in every round; the kind's tag is the only thing that
      // varies within one signature.
      DSSignature signature = Record(made.bytes);
      UseTrustedKey(signature);
      EXPECT_EQ(VerifyScriptSignature(script.data(), (uint32_t)script.size(), signature, asKind),
                asKind == made.madeFor ? ScriptSignatureValid : ScriptSignatureMismatch);
    }
  // The tags are of one length and differ, so no tag and bytes can read as
  // another kind's tag and other bytes.
  EXPECT_EQ(SignedKindTag(SignedKind::LooseScript).size(), SignedKindTagSize);
  EXPECT_NE(SignedKindTag(SignedKind::LooseScript), SignedKindTag(SignedKind::PayloadScript));
  EXPECT_NE(SignedKindTag(SignedKind::DigestList), SignedKindTag(SignedKind::PayloadScript));
}

TEST(ScriptSignature, WholeCheck)
{
  const std::string script = Bytes(SignedScript);
  ScriptKey trusted = {TrustedKeyBlob, sizeof(TrustedKeyBlob)};
  // SetScriptKey keeps the pointer to this local variable, so it must be reset before the test
  // returns.
  SetScriptKey(&trusted);
  // Passes only the first cut bytes of the record, and counts a record that cannot be read as
  // refused, just like one that does not verify.
  auto accepted = [&](const std::string &record, size_t cut) {
    DSSignature signature;
    if (!ReadSignatureRecord(record.data(), (uint32_t)cut, signature)) return false;
    return IsScriptSignatureAccepted(script.data(), (uint32_t)script.size(), signature, SignedKind::LooseScript);
  };
  const std::string v2 = Bytes(SignatureV2);
  // The uncut record has to pass first; otherwise the refusals below would prove nothing.
  EXPECT_TRUE(accepted(v2, v2.size()));
  EXPECT_FALSE(accepted(Bytes(SignatureV1), sizeof(SignatureV1))) << "version 1 is refused";
  EXPECT_FALSE(accepted(Bytes(SignatureOtherKey), sizeof(SignatureOtherKey))) << "the carried key is ignored";
  // A record cut anywhere is refused, also where its fields happen to end
  // (signatures 2 and 3, which the setup does not use, must be there too).
  for (size_t cut = 0; cut < v2.size(); cut++) EXPECT_FALSE(accepted(v2, cut)) << cut;
  // The same record that was accepted above must now fail, which shows that the outcome follows
  // the active key and not the key carried in the record.
  SetScriptKey(nullptr);
  // The demo key of the build did not sign the fixture.
  EXPECT_FALSE(accepted(v2, v2.size()));
  DSSignature signature;
  // The null pointer must be caught before a stream is built on it, even though the count says
  // there are bytes.
  EXPECT_FALSE(ReadSignatureRecord(nullptr, 10, signature));
}

TEST(ScriptSignature, BuiltInKeyIsAPublicKeyBlob)
{
  const ScriptKey &key = BuiltInScriptKey();
  // In the CryptoAPI layout, 8 bytes of blob header, 12 of RSA header and 128 of modulus make 148,
  // a 1024-bit key.
  ASSERT_EQ(key._size, 148u);
  EXPECT_EQ(key._blob[0], 0x06) << "PUBLICKEYBLOB";
  // The magic follows the 8-byte blob header. "RSA1" marks a public key; a blob with the private
  // half would read "RSA2".
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(key._blob) + 8, 4), "RSA1") << "public half only";
  // Compares addresses, not contents: with no replacement set, GetScriptKey must hand out the
  // built-in object itself.
  EXPECT_EQ(&GetScriptKey(), &key);
  ScriptKey test = {TrustedKeyBlob, sizeof(TrustedKeyBlob)};
  SetScriptKey(&test);
  EXPECT_EQ(GetScriptKey()._blob, TrustedKeyBlob);
  SetScriptKey(nullptr);
  // Null must bring the built-in key back, and it also drops the pointer to the local test key.
  EXPECT_EQ(&GetScriptKey(), &key);
}
} // namespace
