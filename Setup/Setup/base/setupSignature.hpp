// The signature check of what the setup trusts: the install script
// setup.dat and the digest list of the files shipped beside the program.
//
// Only bytes signed with the key built into the program are used. A
// signature file (such as setup.dat.qzsign) carries a key of its own, which
// is ignored: the built-in key replaces it before the check.
#pragma once

#include "Setup/ClassLib/classLib.hpp"
#include "enginelib/DataSignatures/dataSignatures.hpp"

#include <cstdint>
#include <string>

// Results of VerifyScriptSignature.
enum ScriptSignatureResult
{
  ScriptSignatureValid = 0,
  ScriptSignatureNoProvider = 3,
  ScriptSignatureKeyRejected = 4,
  ScriptSignatureNoHash = 5,
  ScriptSignatureHashFailed = 6,
  ScriptSignatureMismatch = 7,
};

// The public key (a CryptoAPI public-key blob) that scripts must be signed
// with: the one the build put in (a build setting), unless a test replaced
// it.
struct ScriptKey
{
  const uint8_t *_blob;
  uint32_t _size;
};
const ScriptKey &GetScriptKey();
// Replaces the key; null puts the built-in one back. For tests.
void SetScriptKey(const ScriptKey *key);
// The key the build put in.
const ScriptKey &BuiltInScriptKey();

// What a signature was made for. One key signs the scripts of payload
// builds, the scripts that lie loose beside a plain program and the digest
// lists, so each kind is signed over its own tag (SignedKindTag) followed
// by the bytes: a signature made for one kind never verifies as another,
// such as a payload build's script and signature taken out of its
// resources and laid beside the plain program.
enum class SignedKind
{
  LooseScript,
  PayloadScript,
  DigestList,
};
constexpr uint32_t SignedKindTagSize = 48;
// The tag of a kind: SignedKindTagSize bytes, "installer-engine signed " and
// the kind's word, padded with zero bytes (the payload builder signs the
// same bytes).
std::string SignedKindTag(SignedKind kind);

// A verify-only provider (PROV_RSA_FULL), retried with a new key set when
// the first attempt fails with NTE_BAD_KEYSET.
bool AcquireVerifyContext(DSCrypto::Handle &provider);

// A verify context held while several signatures are checked one after
// another (the script's, then the digest list's): each check still
// acquires and releases its own, but the provider's library stays loaded
// between them instead of being loaded and unloaded for each.
class HeldVerifyContext
{
public:
  HeldVerifyContext();
  ~HeldVerifyContext();
  HeldVerifyContext(const HeldVerifyContext &) = delete;
  HeldVerifyContext &operator=(const HeldVerifyContext &) = delete;

private:
  DSCrypto::Handle _provider = 0;
};
// Checks signature 1 of the record, under the record's key blob, against
// the SHA-1 of the kind's tag and all count bytes.
ScriptSignatureResult VerifyScriptSignature(const void *bytes, uint32_t count, const DSSignature &signature,
                                            SignedKind kind);

// The whole check of signed bytes: the record's key blob must be the script
// key (GetScriptKey), the record must have version 2 and its signature 1
// must verify over the kind's tag and all count bytes.
bool IsScriptSignatureAccepted(const void *bytes, uint32_t count, DSSignature &signature, SignedKind kind);

// Reads a signature record from bytes in memory; false when they do not
// hold a whole record.
bool ReadSignatureRecord(const void *bytes, uint32_t count, DSSignature &signature);
