// SHA-256 through OpenSSL.
#include "enginelib/DataSignatures/dsSha256.hpp"

#include <openssl/evp.h>

// ok drops to false at the first failure and once Final has run, and every later Update or Final
// then reports false.
struct DSSha256::State
{
  EVP_MD_CTX *context = nullptr;
  bool ok = false;
};

DSSha256::DSSha256() : _state(new State)
{
  _state->context = EVP_MD_CTX_new();
  _state->ok = _state->context && EVP_DigestInit_ex(_state->context, EVP_sha256(), nullptr) == 1;
}

DSSha256::~DSSha256()
{
  EVP_MD_CTX_free(_state->context);
  delete _state;
}

bool DSSha256::Update(const void *data, size_t count)
{
  // An empty piece leaves the state as it is and never reaches OpenSSL.
  if (_state->ok && count > 0) _state->ok = EVP_DigestUpdate(_state->context, data, count) == 1;
  return _state->ok;
}

bool DSSha256::Final(uint8_t digest[Size])
{
  unsigned int length = 0;
  bool ok = _state->ok && EVP_DigestFinal_ex(_state->context, digest, &length) == 1 && length == (unsigned)Size;
  _state->ok = false;
  return ok;
}
