// Helpers of the data-signature tests: a scratch folder with files, the
// bytes of signature files, and a crypto backend that fails on request with
// the lines its failures log.
#pragma once

#include "enginelib/DataSignatures/dataSignatures.hpp"
#include "foundation/testing/scratchFolder.hpp"
#include "foundation/testing/scopedReplacement.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "enginelib/DataSignatures/tests/data/signedFixtures.inc"

namespace dstest
{
typedef std::vector<uint8_t> Bytes;

inline Bytes ToBytes(const void *data, size_t size)
{
  const uint8_t *p = static_cast<const uint8_t *>(data);
  return Bytes(p, p + size);
}

template <size_t N>
Bytes ToBytes(const uint8_t (&data)[N])
{
  return Bytes(data, data + N);
}

// n bytes of the pattern (i * 7 + 3) & 0xFF that the fixture digests cover.
inline Bytes Pattern(size_t n)
{
  Bytes bytes(n);
  for (size_t i = 0; i < n; i++) bytes[i] = (uint8_t)((i * 7 + 3) & 0xFF);
  return bytes;
}

inline Bytes ToBytes(const AutoArray<uint8_t> &array)
{
  return Bytes(array.Data(), array.Data() + array.Size());
}

inline Bytes ToBytes(const OwnedBuffer &buffer)
{
  return Bytes(buffer.Data(), buffer.Data() + buffer.Size());
}

inline OwnedBuffer Owned(const Bytes &bytes)
{
  return OwnedBuffer(bytes.data(), (int32_t)bytes.size());
}

// Builds the bytes of a signature file field by field.
class SigFileBytes
{
public:
  SigFileBytes &Text(const std::string &text)
  {
    _bytes.insert(_bytes.end(), text.begin(), text.end());
    _bytes.push_back(0);
    return *this;
  }
  SigFileBytes &Int(int32_t value)
  {
    uint32_t v = (uint32_t)value;
    for (int i = 0; i < 4; i++) _bytes.push_back((uint8_t)(v >> (8 * i)));
    return *this;
  }
  SigFileBytes &Raw(const Bytes &bytes)
  {
    _bytes.insert(_bytes.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // A length and the bytes.
  SigFileBytes &Field(const Bytes &bytes) { return Int((int32_t)bytes.size()).Raw(bytes); }
  // The key of the first test key pair.
  SigFileBytes &TestKey(const std::string &name = "Test authority")
  {
    return Text(name).Field(ToBytes(TestKeyBlob));
  }
  const Bytes &Get() const { return _bytes; }
  // The first n bytes.
  Bytes Cut(size_t n) const { return Bytes(_bytes.begin(), _bytes.begin() + (n < _bytes.size() ? n : _bytes.size())); }

private:
  Bytes _bytes;
};

// The platform's backend, with single calls made to fail on request, and a
// count of what is held, so that a test can see that all was released.
class FailingCrypto : public DSCryptoFunctions
{
public:
  enum Step
  {
    None,
    Acquire,
    AcquireBadKeySet, // the first acquisition fails with NTE_BAD_KEYSET
    Create,
    HashDataStep,
    GetParam,
    SetParam,
    Import,
  };

  explicit FailingCrypto(Step step = None) : _step(step) {}

  bool AcquireContext(Handle &provider, uint32_t flags, uint32_t &error) override
  {
    acquireFlags.push_back(flags);
    if (_step == Acquire || (_step == AcquireBadKeySet && acquireFlags.size() == 1))
    {
      provider = 0;
      error = _step == Acquire ? 5u : DSCrypto::NteBadKeySet;
      return false;
    }
    bool ok = DSCryptoFunctions::AcquireContext(provider, flags, error);
    if (ok) held++;
    return ok;
  }
  void ReleaseContext(Handle provider) override
  {
    if (provider) held--;
    DSCryptoFunctions::ReleaseContext(provider);
  }
  bool CreateHash(Handle provider, uint32_t algorithm, Handle &hash) override
  {
    if (_step == Create) return false;
    bool ok = DSCryptoFunctions::CreateHash(provider, algorithm, hash);
    if (ok) held++;
    return ok;
  }
  bool HashData(Handle hash, const void *data, uint32_t count) override
  {
    hashCalls++;
    if (_step == HashDataStep) return false;
    return DSCryptoFunctions::HashData(hash, data, count);
  }
  bool GetHashParam(Handle hash, uint32_t param, uint8_t *data, uint32_t &size) override
  {
    if (_step == GetParam) return false;
    return DSCryptoFunctions::GetHashParam(hash, param, data, size);
  }
  bool SetHashParam(Handle hash, uint32_t param, const uint8_t *data) override
  {
    if (_step == SetParam) return false;
    return DSCryptoFunctions::SetHashParam(hash, param, data);
  }
  bool ImportKey(Handle provider, const uint8_t *blob, uint32_t size, Handle &key) override
  {
    if (_step == Import) return false;
    bool ok = DSCryptoFunctions::ImportKey(provider, blob, size, key);
    if (ok) held++;
    return ok;
  }
  int VerifySignature(Handle hash, const uint8_t *signature, uint32_t size, Handle key) override
  {
    verifyCalls++;
    return DSCryptoFunctions::VerifySignature(hash, signature, size, key);
  }
  void DestroyHash(Handle hash) override
  {
    if (hash) held--;
    DSCryptoFunctions::DestroyHash(hash);
  }
  void DestroyKey(Handle key) override
  {
    if (key) held--;
    DSCryptoFunctions::DestroyKey(key);
  }

  std::vector<uint32_t> acquireFlags;
  int held = 0; // providers, hashes and keys not yet released
  int hashCalls = 0;
  int verifyCalls = 0;

private:
  Step _step;
  ScopedReplacement<DSCryptoFunctions> _inPlace{GDSCryptoFunctions, this};
};

// A backend call made to fail, and the line the code under test logs for it.
struct StepFailure
{
  FailingCrypto::Step step;
  const char *line;
};

// Every call of a hashing made to fail in turn.
const StepFailure HashStepFailures[] = {{FailingCrypto::Acquire, "AcquireContext failed"},
                                        {FailingCrypto::Create, "CryptCreateHash failed"},
                                        {FailingCrypto::HashDataStep, "CryptHashData failed"},
                                        {FailingCrypto::GetParam, "CryptGetHashParam failed"}};
} // namespace dstest
