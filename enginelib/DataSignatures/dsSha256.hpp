// SHA-256 digests of byte runs fed in pieces: the CryptoAPI's (provider
// PROV_RSA_AES, CALG_SHA_256) on Windows, OpenSSL's elsewhere, both giving
// the digest of FIPS 180-4.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class DSSha256
{
public:
  static const int Size = 32;

  DSSha256();
  ~DSSha256();
  DSSha256(const DSSha256 &) = delete;
  DSSha256 &operator=(const DSSha256 &) = delete;

  // False once the system's hash could not be made or fed; the digest is
  // then never given.
  bool Update(const void *data, size_t count);
  // The 32 bytes of the digest of everything fed since construction; false
  // when there is none (a failure of the system's hash). Takes no more data
  // after it.
  bool Final(uint8_t digest[Size]);

  // The digest of one buffer (32 bytes), empty on failure.
  static std::string Of(const void *data, size_t count);
  // The digest as 64 lower-case hexadecimal digits.
  static std::string Hex(const std::string &digest);

private:
  struct State;
  State *_state;
};
