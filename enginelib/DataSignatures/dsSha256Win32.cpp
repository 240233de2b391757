// SHA-256 through the CryptoAPI: the provider type that has it is
// PROV_RSA_AES (the PROV_RSA_FULL providers know SHA-1 only).
#include <windows.h>
#include <wincrypt.h>

#include "enginelib/DataSignatures/dsSha256.hpp"

struct DSSha256::State
{
  HCRYPTPROV provider = 0;
  HCRYPTHASH hash = 0;
  bool ok = false;
};

DSSha256::DSSha256() : _state(new State)
{
  // The hash is created only when the provider opened. The context needs no stored keys and may
  // show no dialog.
  _state->ok = CryptAcquireContextW(&_state->provider, nullptr, nullptr, PROV_RSA_AES,
                                    CRYPT_VERIFYCONTEXT | CRYPT_SILENT) &&
               CryptCreateHash(_state->provider, CALG_SHA_256, 0, 0, &_state->hash);
}

DSSha256::~DSSha256()
{
  // The hash goes before the provider it was created from; either is 0 if its creation failed.
  if (_state->hash) CryptDestroyHash(_state->hash);
  if (_state->provider) CryptReleaseContext(_state->provider, 0);
  delete _state;
}

bool DSSha256::Update(const void *data, size_t count)
{
  const BYTE *bytes = static_cast<const BYTE *>(data);
  while (_state->ok && count > 0)
  {
    // CryptHashData takes a 32-bit count, so larger input goes in pieces of at most 1 GiB: 2.5 GiB
    // becomes three calls.
    DWORD piece = count > 0x40000000u ? 0x40000000u : (DWORD)count;
    _state->ok = CryptHashData(_state->hash, bytes, piece, 0) != FALSE;
    bytes += piece;
    count -= piece;
  }
  return _state->ok;
}

bool DSSha256::Final(uint8_t digest[Size])
{
  DWORD length = Size;
  bool ok = _state->ok && CryptGetHashParam(_state->hash, HP_HASHVAL, digest, &length, 0) && length == (DWORD)Size;
  // Reading the value closes the hash to more data, so later calls must fail.
  _state->ok = false;
  return ok;
}
