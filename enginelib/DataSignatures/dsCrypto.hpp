// The cryptographic backend of the data signatures: a provider, SHA-1 hash
// objects, public RSA keys and signature verification, in the calls and the
// byte order of the Windows CryptoAPI.
//
// On Windows the default object behind GDSCryptoFunctions is the CryptoAPI
// itself (dsCryptoWin32.cpp); elsewhere it is built on OpenSSL
// (dsCryptoPosix.cpp) and gives the same results for the same input:
// - a key is a public-key blob as CryptImportKey takes it: an 8-byte blob
//   header (type 6, version 2, two zero bytes, algorithm CALG_RSA_SIGN or
//   CALG_RSA_KEYX), the magic "RSA1", the modulus size in bits and the
//   public exponent (32-bit little-endian each), then the modulus, least
//   significant byte first;
// - a signature is an RSA PKCS #1 v1.5 signature over a SHA-1 digest, least
//   significant byte first, as long as the modulus;
// - a hash whose value was read (or set) takes no more data.
//
// Handles are opaque values, 0 for none. Tests put an object of their own
// behind the pointer to make single calls fail.
#pragma once

#include <cstdint>

namespace DSCrypto
{
typedef uintptr_t Handle;

constexpr uint32_t ProvRsaFull = 1;
constexpr uint32_t CalgSha1 = 0x8004;
constexpr uint32_t CalgRsaSign = 0x2400;
constexpr uint32_t CalgRsaKeyx = 0xA400;
constexpr uint32_t HpHashVal = 2;
constexpr uint32_t CryptVerifyContext = 0xF0000000;
constexpr uint32_t CryptNewKeySet = 8;
constexpr uint32_t NteBadKeySet = 0x80090016;

constexpr int Sha1Size = 20;
} // namespace DSCrypto

class DSCryptoFunctions
{
public:
  typedef DSCrypto::Handle Handle;

  virtual ~DSCryptoFunctions() {}
  // CryptAcquireContextW with no container, the default provider and
  // PROV_RSA_FULL. On failure error holds the system's error code.
  virtual bool AcquireContext(Handle &provider, uint32_t flags, uint32_t &error);
  virtual void ReleaseContext(Handle provider);
  virtual bool CreateHash(Handle provider, uint32_t algorithm, Handle &hash);
  virtual bool HashData(Handle hash, const void *data, uint32_t count);
  // HP_HASHVAL: with data null only size is set (to the digest's size);
  // otherwise the digest is copied when size is large enough for it, and
  // size becomes the digest's size.
  virtual bool GetHashParam(Handle hash, uint32_t param, uint8_t *data, uint32_t &size);
  // HP_HASHVAL: the hash takes the 20 bytes as its value.
  virtual bool SetHashParam(Handle hash, uint32_t param, const uint8_t *data);
  virtual bool ImportKey(Handle provider, const uint8_t *blob, uint32_t size, Handle &key);
  // CryptVerifySignatureW without description and flags: 1 when the
  // signature is that of the hash's value under the key.
  virtual int VerifySignature(Handle hash, const uint8_t *signature, uint32_t size, Handle key);
  virtual void DestroyHash(Handle hash);
  virtual void DestroyKey(Handle key);
};

// The current instance; points at the built-in default. Only tests replace it.
extern DSCryptoFunctions *GDSCryptoFunctions;
