// The data signatures' backend on Windows: the CryptoAPI.
#include <windows.h>
#include <wincrypt.h>

#include "enginelib/DataSignatures/dsCrypto.hpp"

// The constants that the portable side spells out are the SDK's.
static_assert(sizeof(DSCrypto::Handle) == sizeof(HCRYPTPROV), "handle size");
static_assert(DSCrypto::ProvRsaFull == PROV_RSA_FULL, "PROV_RSA_FULL");
static_assert(DSCrypto::CalgSha1 == CALG_SHA1, "CALG_SHA1");
static_assert(DSCrypto::CalgRsaSign == CALG_RSA_SIGN, "CALG_RSA_SIGN");
static_assert(DSCrypto::CalgRsaKeyx == CALG_RSA_KEYX, "CALG_RSA_KEYX");
static_assert(DSCrypto::HpHashVal == HP_HASHVAL, "HP_HASHVAL");
static_assert(DSCrypto::CryptVerifyContext == CRYPT_VERIFYCONTEXT, "CRYPT_VERIFYCONTEXT");
static_assert(DSCrypto::CryptNewKeySet == CRYPT_NEWKEYSET, "CRYPT_NEWKEYSET");
// NTE_BAD_KEYSET is a signed HRESULT, so the cast lets it compare with the unsigned error value
// that AcquireContext hands out.
static_assert(DSCrypto::NteBadKeySet == (uint32_t)NTE_BAD_KEYSET, "NTE_BAD_KEYSET");
static_assert(DSCrypto::Sha1Size == 20, "SHA-1 digest size");

// Opens the default PROV_RSA_FULL provider without naming a key container. On failure provider
// becomes 0, which ReleaseContext skips.
bool DSCryptoFunctions::AcquireContext(Handle &provider, uint32_t flags, uint32_t &error)
{
  HCRYPTPROV handle = 0;
  if (CryptAcquireContextW(&handle, nullptr, nullptr, PROV_RSA_FULL, (DWORD)flags))
  {
    provider = (Handle)handle;
    error = 0;
    return true;
  }
  provider = 0;
  // Read at once, before another system call can replace the thread's last error.
  error = (uint32_t)GetLastError();
  return false;
}

void DSCryptoFunctions::ReleaseContext(Handle provider)
{
  if (provider) CryptReleaseContext((HCRYPTPROV)provider, 0);
}

// A failed call leaves hash at 0, so DestroyHash may be called on it either way.
bool DSCryptoFunctions::CreateHash(Handle provider, uint32_t algorithm, Handle &hash)
{
  HCRYPTHASH handle = 0;
  bool ok = CryptCreateHash((HCRYPTPROV)provider, (ALG_ID)algorithm, 0, 0, &handle) != 0;
  hash = ok ? (Handle)handle : 0;
  return ok;
}

bool DSCryptoFunctions::HashData(Handle hash, const void *data, uint32_t count)
{
  return CryptHashData((HCRYPTHASH)hash, static_cast<const BYTE *>(data), (DWORD)count, 0) != 0;
}

// size goes in as the capacity of data and comes back as the length the API reports, 20 for a
// SHA-1 value; it is written back on failure too.
bool DSCryptoFunctions::GetHashParam(Handle hash, uint32_t param, uint8_t *data, uint32_t &size)
{
  DWORD length = (DWORD)size;
  bool ok = CryptGetHashParam((HCRYPTHASH)hash, (DWORD)param, data, &length, 0) != 0;
  size = (uint32_t)length;
  return ok;
}

// No length is passed: for HP_HASHVAL the API reads as many bytes as the hash's algorithm yields,
// so data must hold 20 for SHA-1.
bool DSCryptoFunctions::SetHashParam(Handle hash, uint32_t param, const uint8_t *data)
{
  return CryptSetHashParam((HCRYPTHASH)hash, (DWORD)param, data, 0) != 0;
}

bool DSCryptoFunctions::ImportKey(Handle provider, const uint8_t *blob, uint32_t size, Handle &key)
{
  HCRYPTKEY handle = 0;
  bool ok = CryptImportKey((HCRYPTPROV)provider, blob, (DWORD)size, 0, 0, &handle) != 0;
  key = ok ? (Handle)handle : 0;
  return ok;
}

// Zero stands both for a signature that does not match and for a call that failed.
int DSCryptoFunctions::VerifySignature(Handle hash, const uint8_t *signature, uint32_t size, Handle key)
{
  return (int)CryptVerifySignatureW((HCRYPTHASH)hash, signature, (DWORD)size, (HCRYPTKEY)key, nullptr, 0);
}

void DSCryptoFunctions::DestroyHash(Handle hash)
{
  if (hash) CryptDestroyHash((HCRYPTHASH)hash);
}

void DSCryptoFunctions::DestroyKey(Handle key)
{
  if (key) CryptDestroyKey((HCRYPTKEY)key);
}
