/*
 * Decides whether bytes were signed with the active script key. The caller decodes a signature
 * record with ReadSignatureRecord, then hands it with the bytes to IsScriptSignatureAccepted,
 * which checks the record's format, puts the active key into it and leaves the cryptographic work
 * to VerifyScriptSignature. The active key is the state these functions share: a pointer that is
 * null while the built-in key applies.
 */
#include "Setup/Setup/base/setupSignature.hpp"

#include "enginelib/QStream/qStream.hpp"
#include "enginelib/QStream/serializeBinStream.hpp"

#include <cstring>

namespace
{
const ScriptKey *GCurrentScriptKey = nullptr;
} // namespace

const ScriptKey &GetScriptKey() { return GCurrentScriptKey ? *GCurrentScriptKey : BuiltInScriptKey(); }

// Only the pointer is kept, so the caller's key must stay alive until it is replaced or reset with
// null.
void SetScriptKey(const ScriptKey *key) { GCurrentScriptKey = key; }

bool AcquireVerifyContext(DSCrypto::Handle &provider) { return AcquireCryptContext(false, provider); }

HeldVerifyContext::HeldVerifyContext()
{
  // Zero tells the destructor that there is nothing to release. The failure goes unreported,
  // because each check acquires its own context and reports for itself.
  if (!AcquireVerifyContext(_provider)) _provider = 0;
}

HeldVerifyContext::~HeldVerifyContext()
{
  if (_provider) GDSCryptoFunctions->ReleaseContext(_provider);
}

std::string SignedKindTag(SignedKind kind)
{
  const char *word = kind == SignedKind::LooseScript     ? "loose script"
                     : kind == SignedKind::PayloadScript ? "payload script"
                                                         : "digest list";
  std::string tag = std::string("installer-engine signed ") + word;
  // The prefix has 24 characters and "payload script" 14, so 10 zero bytes fill that tag up to 48.
  tag.resize(SignedKindTagSize, '\0');
  return tag;
}

ScriptSignatureResult VerifyScriptSignature(const void *bytes, uint32_t count, const DSSignature &signature,
                                            SignedKind kind)
{
  DSCrypto::Handle provider = 0;
  if (!AcquireVerifyContext(provider)) return ScriptSignatureNoProvider;
  DSCrypto::Handle key = 0;
  const OwnedBuffer &blob = signature._key._blob;
  if (blob.Size() <= 0 || !GDSCryptoFunctions->ImportKey(provider, blob.Data(), (uint32_t)blob.Size(), key))
  {
    GDSCryptoFunctions->ReleaseContext(provider);
    return ScriptSignatureKeyRejected;
  }
  ScriptSignatureResult result = ScriptSignatureMismatch;
  DSCrypto::Handle hash = 0;
  if (!GDSCryptoFunctions->CreateHash(provider, DSCrypto::CalgSha1, hash))
    result = ScriptSignatureNoHash;
  else if (!GDSCryptoFunctions->HashData(hash, SignedKindTag(kind).data(), SignedKindTagSize) ||
           (count > 0 && !GDSCryptoFunctions->HashData(hash, bytes, count)))
    result = ScriptSignatureHashFailed;
  else
  {
    const OwnedBuffer &s = signature._signature1;
    // Only a return of exactly 1 counts as verified; an empty signature becomes 0 without a call.
    int verified = s.Size() > 0 ? GDSCryptoFunctions->VerifySignature(hash, s.Data(), (uint32_t)s.Size(), key) : 0;
    result = verified == 1 ? ScriptSignatureValid : ScriptSignatureMismatch;
  }
  // The hash may not exist when CreateHash failed. Hash and key go before the provider they were
  // made in.
  if (hash) GDSCryptoFunctions->DestroyHash(hash);
  GDSCryptoFunctions->DestroyKey(key);
  GDSCryptoFunctions->ReleaseContext(provider);
  return result;
}

bool IsScriptSignatureAccepted(const void *bytes, uint32_t count, DSSignature &signature, SignedKind kind)
{
  const ScriptKey &key = GetScriptKey();
  // The record's other fields are held to the format the builder writes:
  // the key copy is the built-in key itself (never used in its place), the
  // version is 2, and nothing follows the trailer (ReadSignatureRecord).
  // The signer's name is neither shown nor used.
  const OwnedBuffer &copy = signature._key._blob;
  // The sizes are compared first, so memcmp never reads past the shorter blob.
  if (signature._version != 2 || copy.Size() != (int32_t)key._size ||
      (key._size > 0 && memcmp(copy.Data(), key._blob, key._size) != 0))
    return false;
  signature._key._blob = OwnedBuffer(key._blob, (int32_t)key._size);
  return VerifyScriptSignature(bytes, count, signature, kind) == ScriptSignatureValid;
}

bool ReadSignatureRecord(const void *bytes, uint32_t count, DSSignature &signature)
{
  // The stream takes its length as an int, so a larger count would turn negative in the cast.
  if (!bytes || count > (uint32_t)INT32_MAX) return false;
  QIStrStream in(bytes, (int)count);
  SerializeBinStream f(&in);
  signature.Transfer(f);
  return !in.Fail() && f.GetError() == LSNoError && f.BytesLeft() == 0;
}
