// The data signatures' backend outside Windows, on OpenSSL, with the
// results the CryptoAPI gives (see dsCrypto.hpp).
#include "enginelib/DataSignatures/dsCrypto.hpp"
#include "foundation/Framework/byteOrder.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <cstring>
#include <new>
#include <vector>

namespace
{
// Each kind of object carries its own tag, by which FromHandle tells whether a handle is of the
// kind a call expects.
enum : uint32_t
{
  ProviderMagic = 0x50525631,
  HashMagic = 0x48534831,
  KeyMagic = 0x4B455931,
};

// Holds no state beyond its tag, since the OpenSSL calls here need no provider; it exists so that
// a handle can be given out and checked.
struct Provider
{
  uint32_t magic = ProviderMagic;
};

// Owns its digest context. The value means something only once finished is set.
struct Hash
{
  uint32_t magic = HashMagic;
  EVP_MD_CTX *context = nullptr;
  uint8_t value[DSCrypto::Sha1Size] = {};
  // The value is known (read or set); the hash takes no more data.
  bool finished = false;
};

// Owns the OpenSSL key. The modulus size is kept because a signature must have exactly that
// length.
struct Key
{
  uint32_t magic = KeyMagic;
  EVP_PKEY *key = nullptr;
  uint32_t bytes = 0; // modulus size
};

// Gives null for handle 0 and for an object of another kind, which the callers turn into a failure
// or a no-op. The tag is read before the kind is known, so it must stay the first member of every
// struct, and a handle other than 0 must point to a living object.
template <class Object, uint32_t Magic>
Object *FromHandle(DSCrypto::Handle handle)
{
  Object *object = reinterpret_cast<Object *>(handle);
  return object && object->magic == Magic ? object : nullptr;
}

Hash *AsHash(DSCrypto::Handle handle)
{
  return FromHandle<Hash, HashMagic>(handle);
}

Key *AsKey(DSCrypto::Handle handle)
{
  return FromHandle<Key, KeyMagic>(handle);
}

// OpenSSL can finalize a context only once, so the digest is kept and later calls return at once.
// A value put in by SetHashParam is likewise left as it is.
bool Finish(Hash &hash)
{
  if (hash.finished) return true;
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(hash.context, hash.value, &length) != 1 || length != DSCrypto::Sha1Size) return false;
  hash.finished = true;
  return true;
}

// Returns a key the caller must free, or null. The chain stops at the first step that fails, and
// the frees below run in every case; they accept null for what was not made.
EVP_PKEY *MakeRsaKey(const uint8_t *modulusLe, uint32_t bytes, uint32_t exponent)
{
  EVP_PKEY *key = nullptr;
  BIGNUM *n = BN_lebin2bn(modulusLe, (int)bytes, nullptr);
  BIGNUM *e = BN_new();
  OSSL_PARAM_BLD *build = OSSL_PARAM_BLD_new();
  OSSL_PARAM *params = nullptr;
  EVP_PKEY_CTX *context = nullptr;
  if (n && e && build && BN_set_word(e, exponent) && OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, n) &&
      OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, e) && (params = OSSL_PARAM_BLD_to_param(build)) &&
      (context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr)) && EVP_PKEY_fromdata_init(context) == 1)
  {
    if (EVP_PKEY_fromdata(context, &key, EVP_PKEY_PUBLIC_KEY, params) != 1) key = nullptr;
  }
  EVP_PKEY_CTX_free(context);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(build);
  BN_free(e);
  BN_free(n);
  return key;
}
} // namespace

// The flags are ignored. The only failure is a failed allocation, and its code is not
// NteBadKeySet, so it does not trigger the retry with a new key set in AcquireCryptContext.
bool DSCryptoFunctions::AcquireContext(Handle &provider, uint32_t, uint32_t &error)
{
  Provider *object = new (std::nothrow) Provider;
  provider = reinterpret_cast<Handle>(object);
  error = object ? 0 : 0x8007000E;
  return object != nullptr;
}

void DSCryptoFunctions::ReleaseContext(Handle provider)
{
  // Handle 0 or a handle of another kind becomes null here, and deleting null does nothing.
  delete FromHandle<Provider, ProviderMagic>(provider);
}

bool DSCryptoFunctions::CreateHash(Handle provider, uint32_t algorithm, Handle &hash)
{
  // Cleared first, so every failure leaves the caller with handle 0.
  hash = 0;
  if (!FromHandle<Provider, ProviderMagic>(provider) || algorithm != DSCrypto::CalgSha1) return false;
  Hash *object = new (std::nothrow) Hash;
  if (!object) return false;
  object->context = EVP_MD_CTX_new();
  if (!object->context || EVP_DigestInit_ex(object->context, EVP_sha1(), nullptr) != 1)
  {
    EVP_MD_CTX_free(object->context);
    delete object;
    return false;
  }
  hash = reinterpret_cast<Handle>(object);
  return true;
}

bool DSCryptoFunctions::HashData(Handle hash, const void *data, uint32_t count)
{
  Hash *object = AsHash(hash);
  // A finished hash refuses even an empty addition, while an open one accepts count 0 with null
  // data.
  if (!object || object->finished || (count > 0 && !data)) return false;
  return count == 0 || EVP_DigestUpdate(object->context, data, count) == 1;
}

// Asking for the size with null data leaves the hash open; copying the digest closes it.
bool DSCryptoFunctions::GetHashParam(Handle hash, uint32_t param, uint8_t *data, uint32_t &size)
{
  Hash *object = AsHash(hash);
  if (!object || param != DSCrypto::HpHashVal) return false;
  if (!data)
  {
    size = DSCrypto::Sha1Size;
    return true;
  }
  bool room = size >= (uint32_t)DSCrypto::Sha1Size;
  size = DSCrypto::Sha1Size;
  // Room is tested before Finish, so a buffer that is too small does not close the hash. Size is
  // already 20 by then, and the caller can try again with enough room.
  if (!room || !Finish(*object)) return false;
  memcpy(data, object->value, DSCrypto::Sha1Size);
  return true;
}

// Replaces whatever was hashed before and closes the hash, so that VerifySignature can check a
// digest computed elsewhere.
bool DSCryptoFunctions::SetHashParam(Handle hash, uint32_t param, const uint8_t *data)
{
  Hash *object = AsHash(hash);
  if (!object || param != DSCrypto::HpHashVal || !data) return false;
  memcpy(object->value, data, DSCrypto::Sha1Size);
  object->finished = true;
  return true;
}

// Takes the blob apart by fixed offsets: header at 0, magic at 8, bits at 12, exponent at 16,
// modulus from 20. A 1024-bit key thus needs 20 + 128 = 148 bytes; extra bytes after the modulus
// are ignored.
bool DSCryptoFunctions::ImportKey(Handle provider, const uint8_t *blob, uint32_t size, Handle &key)
{
  key = 0;
  // The 20-byte minimum covers all the fixed fields read below.
  if (!FromHandle<Provider, ProviderMagic>(provider) || !blob || size < 20) return false;
  // Blob header: public-key blob, version 2, reserved word 0, an RSA
  // signature or exchange key.
  uint32_t algorithm = GetLittleEndian32(blob + 4);
  if (blob[0] != 0x06 || blob[1] != 0x02 || blob[2] != 0 || blob[3] != 0 ||
      (algorithm != DSCrypto::CalgRsaSign && algorithm != DSCrypto::CalgRsaKeyx))
    return false;
  uint32_t magic = GetLittleEndian32(blob + 8);
  uint32_t bits = GetLittleEndian32(blob + 12);
  uint32_t exponent = GetLittleEndian32(blob + 16);
  if (magic != 0x31415352 || bits % 8 != 0 || bits < 384 || bits > 16384 || exponent == 0) return false;
  uint32_t bytes = bits / 8;
  // Written as a subtraction, which cannot wrap because size is at least 20 here.
  if (size - 20 < bytes) return false;
  const uint8_t *modulus = blob + 20;
  // The modulus fills its size: its most significant byte is not 0.
  if (modulus[bytes - 1] == 0) return false;
  Key *object = new (std::nothrow) Key;
  if (!object) return false;
  object->key = MakeRsaKey(modulus, bytes, exponent);
  object->bytes = bytes;
  if (!object->key)
  {
    delete object;
    return false;
  }
  key = reinterpret_cast<Handle>(object);
  return true;
}

// Closes the hash: once its value has been taken for the check, no data can be added. Every
// failure, including a signature whose length differs from the modulus, gives 0.
int DSCryptoFunctions::VerifySignature(Handle hash, const uint8_t *signature, uint32_t size, Handle key)
{
  Hash *hashObject = AsHash(hash);
  Key *keyObject = AsKey(key);
  if (!hashObject || !keyObject || !signature || size != keyObject->bytes) return 0;
  if (!Finish(*hashObject)) return 0;
  std::vector<uint8_t> bigEndian(signature, signature + size);
  // OpenSSL takes the signature most significant byte first, so a copy is reversed. ImportKey
  // admits no modulus under 48 bytes, so size - 1 cannot wrap.
  for (size_t i = 0, j = size - 1; i < j; i++, j--) std::swap(bigEndian[i], bigEndian[j]);
  EVP_PKEY_CTX *context = EVP_PKEY_CTX_new(keyObject->key, nullptr);
  int result = 0;
  // The digest is passed ready-made, so OpenSSL must be told that it is SHA-1: PKCS #1 v1.5
  // padding includes the hash algorithm.
  if (context && EVP_PKEY_verify_init(context) == 1 && EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) == 1 &&
      EVP_PKEY_CTX_set_signature_md(context, EVP_sha1()) == 1)
  {
    // EVP_PKEY_verify can also return negative error codes; comparing with 1 turns them into 0.
    result = EVP_PKEY_verify(context, bigEndian.data(), bigEndian.size(), hashObject->value, DSCrypto::Sha1Size) == 1;
  }
  EVP_PKEY_CTX_free(context);
  return result;
}

void DSCryptoFunctions::DestroyHash(Handle hash)
{
  Hash *object = AsHash(hash);
  if (!object) return;
  EVP_MD_CTX_free(object->context);
  object->magic = 0;
  delete object;
}

// Frees the OpenSSL key together with its wrapper; handle 0 or another kind of handle is ignored.
void DSCryptoFunctions::DestroyKey(Handle key)
{
  Key *object = AsKey(key);
  if (!object) return;
  EVP_PKEY_free(object->key);
  object->magic = 0;
  delete object;
}
